// CXMLScript: the script documents' CKWXML, with names, numbers and
// existence by path from the root element.
#pragma once

#include "foundation/xml/KWXML.h"

class CXMLScript : public CKWXML {
 public:
  using CKWXML::GetNodeName;

  // The node's name into pszName (1024 characters).
  DWORD GetNodeName(const WCHAR* pszPath, WCHAR* pszName);
  DWORD GetNodeName(const XMLNODE& node, WCHAR* pszName);
  // The value or attribute converted by CUtl::StringToDword.
  DWORD GetSingleNodeNumber(const WCHAR* pszPath, DWORD* pdwNumber);
  DWORD GetAttributeNumber(const WCHAR* pszPath, const WCHAR* pszAttr, DWORD* pdwNumber);
  bool IsNodeExist(const WCHAR* pszPath);
};
