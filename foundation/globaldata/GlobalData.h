// CGlobalData: the variable store of the setup. The Data map holds the
// variables (folders, model data, language, operating system, configuration
// file), the Option map the attributes of Setup.xml's PROGRAM_INFO/OPTION,
// the param map the command-line parameters. Names compare exactly; reading a
// missing name of the Data or param map adds it with an empty value, and an
// empty value counts as absent everywhere.
//
// The parameters are stored under "KXInst_Installing\Setup\Parameters" of the
// product key and replayed by a start without a command line. A secret
// parameter (the access token) is stored sealed by the machine's data
// protection and opened again when replayed, and its value never reaches the
// log.
//
// The maps are guarded by a lock: pages read the store from worker threads.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "foundation/xml/KWXML.h"
#include "platform/base/types.h"

class CScriptManager;

class CGlobalData {
 public:
  using PFN_GETPREFERREDUILANGUAGES = BOOL (*)(DWORD, ULONG*, WCHAR*, ULONG*);
  using PFN_LOCALENAMETOLCID = LCID (*)(LPCWSTR, DWORD);

  CGlobalData();
  ~CGlobalData();
  CGlobalData(const CGlobalData&) = delete;
  CGlobalData& operator=(const CGlobalData&) = delete;

  // Initialises everything; false only without an owner.
  bool Init(const WCHAR* pszCommandLine, CScriptManager* pOwner);

  // nMap: 0 Data, 1 Option, 2 param. True when a non-empty (or computed)
  // value was copied, cut to nSize - 1.
  bool GetValue(const WCHAR* pszName, bool bHex, WCHAR* pszValue, DWORD nSize, int nMap = 0);
  std::u16string GetData(const WCHAR* pszName);
  std::u16string GetParam(const WCHAR* pszName);
  // "Dest_Dir" under "KXInst_Installing\Setup" of the product key.
  std::u16string GetSetupDestDir();
  // A message box captioned with PROGRAM_NAME, right to left when the
  // language is; 1 without a text.
  int ShowMessage(const WCHAR* pszText, UINT uType, HWND hOwner);

  // The application's main window (the wizard): the owner of the boxes shown
  // for the application and the source of the pages' starting font; 0 without one.
  void SetMainWindow(HWND hWnd) { m_hMainWnd = hWnd; }
  HWND GetMainWindow() const { return m_hMainWnd; }

  WORD GetLanguageID() const { return m_wLangID; }
  bool IsRTLLayout() const { return m_bRTLLayout; }
  const XML_ATTR_MAP& GetOptionMap() const { return m_OptionMap; }

  // The steps of Init, in its order.
  void InitSystemDirs();
  void InitModelData();
  void InitOption();
  WORD SelectLanguage();
  void InitLangData(WORD wLangID);
  void WriteLanguageToRegistry();
  void ParseParam(const WCHAR* pszCommandLine);
  void LoadParameters();
  void InitDirs();
  void InitOSData();
  void InitConfigFile();

  bool IsSupportedLanguage(WORD wLangID);
  bool LoadKernel32Functions();
  WORD GetThreadPreferredUILanguage();
  WORD GetUserPreferredUILanguage();
  WORD GetSystemPreferredUILanguage();
  bool GetWindowsDirectoryFromRegistry(WCHAR* pszDir);

 private:
  void SetData(const std::u16string& name, const std::u16string& value);
  void WriteToLog();
  WORD PreferredUILanguage(PFN_GETPREFERREDUILANGUAGES pfn, DWORD dwFlags, const char16_t* pszSizeFail,
                           const char16_t* pszFail, const char16_t* pszResult);
  // The language node's attribute, or nothing.
  std::optional<std::u16string> LanguageAttribute(const std::u16string& path, const char16_t* pszName);
  void SetOSDefaults(bool bWow64);

  CScriptManager* m_pOwner;
  XML_ATTR_MAP m_OptionMap;
  std::map<std::u16string, std::u16string> m_DataMap;
  XML_ATTR_MAP m_ParamMap;
  WORD m_wLangID;
  WORD m_wOrgLangID;
  bool m_bRTLLayout;
  HMODULE m_hKernel32;
  PFN_GETPREFERREDUILANGUAGES m_pfnGetThreadPreferredUILanguages;
  PFN_GETPREFERREDUILANGUAGES m_pfnGetUserPreferredUILanguages;
  PFN_GETPREFERREDUILANGUAGES m_pfnGetSystemPreferredUILanguages;
  PFN_LOCALENAMETOLCID m_pfnLocaleNameToLCID;
  std::recursive_mutex m_Lock;
  std::atomic<HWND> m_hMainWnd{};
};
