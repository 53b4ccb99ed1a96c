// CStringXML: String.xml, whose texts are looked up in the setup's language
// with English as the fall-back.
#pragma once

#include "foundation/xml/XMLScript.h"

class CStringXML : public CXMLScript {
 public:
  CStringXML() : m_wLangID(9) {}

  // One text (pszText holds 4096 characters); the output stays unchanged on failure.
  DWORD GetString(const WCHAR* pszName, WCHAR* pszText);
  WORD GetLanguageID() const { return m_wLangID; }
  void SetLanguageID(WORD wLangID) { m_wLangID = wLangID; }

 private:
  WORD m_wLangID;
};
