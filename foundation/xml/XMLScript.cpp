/*
 * Answers name, number and existence queries on XML nodes by leaving the path lookup to the
 * inherited CKWXML calls and passing their error codes on. In the methods that return a DWORD, 0
 * is success and 87 a missing argument.
 */
#include "foundation/xml/XMLScript.h"

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"

DWORD CXMLScript::GetNodeName(const WCHAR* pszPath, WCHAR* pszName) {
  if (!pszPath || !*pszPath || !pszName) return 87;
  try {
    XMLNODE node;
    DWORD r = GetPathedNode(pszPath, &node);
    if (r != 0) return r;
    plat::CopyTruncate(pszName, 1024, node.Name());
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CXMLScript::GetNodeName!!");
    return 1;
  }
}

DWORD CXMLScript::GetNodeName(const XMLNODE& node, WCHAR* pszName) {
  if (!node || !pszName) return 87;
  try {
    plat::CopyTruncate(pszName, 1024, node.Name());
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CXMLScript::GetNodeName!!");
    return 1;
  }
}

DWORD CXMLScript::GetSingleNodeNumber(const WCHAR* pszPath, DWORD* pdwNumber) {
  if (!pszPath || !*pszPath) return 87;
  WCHAR szValue[256] = {};
  DWORD r = GetSingleNodeValue(pszPath, szValue, 256, false);
  // Written only after a successful read, so on an error the caller's number keeps its old value.
  // A null pdwNumber only checks that the value can be read.
  if (r == 0 && pdwNumber) *pdwNumber = CUtl::StringToDword(szValue);
  return r;
}

DWORD CXMLScript::GetAttributeNumber(const WCHAR* pszPath, const WCHAR* pszAttr, DWORD* pdwNumber) {
  if (!pszPath || !*pszPath) return 87;
  WCHAR szValue[256] = {};
  DWORD r = GetAttributeValue(pszPath, pszAttr, szValue, 256);
  if (r == 0 && pdwNumber) *pdwNumber = CUtl::StringToDword(szValue);
  return r;
}

bool CXMLScript::IsNodeExist(const WCHAR* pszPath) {
  if (!pszPath || !*pszPath) return false;
  XMLNODE node;
  // An error in the lookup counts as "does not exist" too.
  return GetPathedNode(pszPath, &node) == 0;
}
