/*
 * Builds an XPath-like path from the language number and the text's name, reads the node, and
 * retries once under language 0X0009 before giving up with the second error.
 */
#include "foundation/script/StringXML.h"

#include <string>

#include "foundation/log/LogWriter.h"
#include "platform/base/format.h"
#include "platform/base/text.h"

DWORD CStringXML::GetString(const WCHAR* pszName, WCHAR* pszText) {
  if (!pszName || !*pszName) return 87;
  WCHAR szValue[4096] = {};
  // Language 9 and the name NEXT give STRINGS[@id="0X0009"]/NEXT.
  std::u16string path = plat::Format(u"STRINGS[@id=\"0X%04X\"]/%s", m_wLangID, pszName);
  DWORD r = GetSingleNodeValue(path.c_str(), szValue, 4096, true);
  if (r != 0) {
    g_LogWriter.Write(u"Fail to read a string from [%s]", path);
    path = plat::Format(u"STRINGS[@id=\"0X0009\"]/%s", pszName);
    r = GetSingleNodeValue(path.c_str(), szValue, 4096, true);
    if (r != 0) {
      g_LogWriter.Write(u"Fail to read a string from [%s]", path);
      return r;
    }
  }
  // "\r\n" written as four characters is a line break.
  std::u16string text(plat::BufferView(szValue, 4096));
  // Four characters shrink to two, so stepping p by 2 resumes right after the inserted break.
  for (std::size_t p = 0; (p = text.find(u"\\r\\n", p)) != std::u16string::npos; p += 2) text.replace(p, 4, u"\r\n");
  if (pszText) plat::CopyTruncate(pszText, 4096, text);
  return 0;
}
