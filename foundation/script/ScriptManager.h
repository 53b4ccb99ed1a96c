// CScriptManager: the five data files of the setup, the product's registry
// key and the variable store, and the token rules of the data files:
//   $NAME$   a variable (ChangeString); a name found nowhere becomes empty
//            while the product key and Data.xml are there;
//   __NAME__ a string of STRINGS in Setup.xml, else Data.xml;
//   @NAME@   a text of String.xml in the setup's language, else English;
//            (ChangeStringRef: "__" then "@"); tokens that find nothing stay.
// Each token is replaced where the scan found it: text inserted by a pass is
// never scanned again by that pass. Values are expanded again by the getters
// that read them, so tokens nest; nesting stops at a depth of 16, leaving the
// deeper token as it stands.
//
// g_ScriptManager is the process-wide instance; the command thread builds a
// local one loaded from the paths the main instance records in the registry.
#pragma once

#include <string>
#include <string_view>

#include "foundation/globaldata/GlobalData.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/StringXML.h"
#include "foundation/xml/XMLScript.h"

inline constexpr int SCRIPT_SETUP = 0;
inline constexpr int SCRIPT_DATA = 1;
inline constexpr int SCRIPT_FLOW = 2;
inline constexpr int SCRIPT_UI = 3;
inline constexpr int SCRIPT_STRING = 4;

// How deep token expansion nests through the getters.
inline constexpr int SCRIPT_MAX_EXPANSION_DEPTH = 16;

class CScriptManager {
 public:
  CScriptManager();
  ~CScriptManager();
  CScriptManager(const CScriptManager&) = delete;
  CScriptManager& operator=(const CScriptManager&) = delete;

  // SCRIPT_SETUP ... SCRIPT_STRING; any other index gives Setup.
  CXMLScript* GetScript(int nIndex);

  // The five files of the Data folder beside the program.
  DWORD Load();
  // Opens the product key and records the script paths under it.
  DWORD InitRegistry();
  // The five files from the paths recorded under the given product key.
  DWORD Load(HKEY hKey);

  DWORD ChangeString(const WCHAR* pszText, WCHAR* pszOut, DWORD nSize);
  // The text with its "$" variables expanded into nSize characters (a longer
  // result is cut there, as ChangeString cuts it); an empty text stays empty.
  std::u16string ExpandText(std::u16string_view text, DWORD nSize);
  DWORD ChangeStringRef(const WCHAR* pszText, WCHAR* pszOut, DWORD nSize);
  DWORD ChangeStringByToken(const WCHAR* pszText, WCHAR* pszOut, DWORD nSize, const WCHAR* pszDelimiter);
  // One variable's value (pszValue holds 4096 characters).
  DWORD GetValueString(const WCHAR* pszName, WCHAR* pszValue);

  // Whether a script node applies to this language, OS, maker and options.
  bool IsValidNode(const XMLNODE& node, CKWXML* pDoc, const WCHAR* pszPath);
  // Whether the current OS (with its service pack) is one of the comma list.
  static bool IsOSIncluded(const WCHAR* pszList);

  bool IsProductKeyOpen() const { return m_ProductKey.m_hKey != 0; }
  CKWRegistry& GetProductKey() { return m_ProductKey; }
  CGlobalData& GetGlobalData() { return m_GlobalData; }
  // A string value under "KXInst_Installing\Setup" of this manager's product key; empty when missing.
  std::u16string SetupData(const WCHAR* pszName);

  CXMLScript m_Setup;
  CXMLScript m_Data;
  CXMLScript m_Flow;
  CXMLScript m_UI;
  CStringXML m_String;
  CKWRegistry m_ProductKey;
  CGlobalData m_GlobalData;

 private:
  // Resolves one token; false when it finds nothing.
  bool ResolveToken(const std::u16string& token, const std::u16string& delimiter, std::u16string& value);
};

extern CScriptManager g_ScriptManager;
