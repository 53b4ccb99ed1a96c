// The plug-in host: CInterface loads the UI plug-in libraries and the
// IP-setting library that Data.xml names, once per run, and calls them (the
// calls and their contract are in plugin_abi.h). CAppInterface, the
// application's member reached through glGetInterface, adds the system
// variables and the agreement flags of the internet options.
//
// Loading happens on first need (a command, a page class, the printer list of
// the IP-setting library) or by the script command "load_dlls", on whichever
// thread comes first. The load state moves 0 -> 1 -> 2 once, by
// compare-exchange: one thread loads; a caller that finds it loading waits up
// to 5 x 1000 ms on the layer's clock for it, then goes on with what has been
// published. The libraries are published all at once when the load ends, so
// a caller never reads a list that is still being built.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/host/plugins/plugin_abi.h"
#include "foundation/shared/CommandInfo.h"
#include "platform/base/types.h"

// The load state.
inline constexpr LONG INTERFACE_NOT_LOADED = 0;
inline constexpr LONG INTERFACE_LOADING = 1;
inline constexpr LONG INTERFACE_LOADED = 2;  // also after a failed load

// One loaded UI plug-in library: its module and entry points (null when the
// library does not export one). Destroying it calls KW3_Close and unloads it.
struct __cmd_ui_dll_info {
  __cmd_ui_dll_info() = default;
  ~__cmd_ui_dll_info();
  __cmd_ui_dll_info(const __cmd_ui_dll_info&) = delete;
  __cmd_ui_dll_info& operator=(const __cmd_ui_dll_info&) = delete;

  HMODULE hModule = 0;
  PFN_KW3_PROCESSCOMMAND KW3_ProcessCommand = nullptr;
  PFN_KW3_CREATEDLG KW3_CreateDlg = nullptr;
  PFN_KW3_CLOSE KW3_Close = nullptr;
  PFN_KW3_INIT KW3_Init = nullptr;
};

class CInterface {
 public:
  CInterface();
  virtual ~CInterface();
  CInterface(const CInterface&) = delete;
  CInterface& operator=(const CInterface&) = delete;

  // The script command "load_dlls": loads the libraries unless they are
  // loaded or being loaded (then nothing happens). Always succeeds.
  BOOL LoadLibraries();
  // Offers a command the processor does not know to the plug-ins in load
  // order until one handles it (the arguments of KW3_ProcessCommand). True
  // when one did.
  bool ProcessCommand(HKEY hProductKey, __COMMAND_INFO* pCmd, LONG* pResult, const WCHAR* pszParam0,
                      const WCHAR* pszParam1, const WCHAR* pszParam2, const WCHAR* pszParam3,
                      const WCHAR* pszParam4, const WCHAR* pszOption, DWORD dwParam, HWND hWizard,
                      HWND hParamWnd);
  // Asks the plug-ins in load order to create a page of a class the wizard
  // does not know (the arguments of KW3_CreateDlg; *pResult is preset to 3).
  // True when one created it: *ppDlg is the page.
  bool CreateDlg(HKEY hProductKey, KW3_WINDOW_OBJECT* pPagePanel, KW3_WINDOW_OBJECT* pWizard,
                 const WCHAR* pszName, HINSTANCE hInstance, CKW3Dlg** ppDlg, int* pResult);
  // The IP-setting library's printer list (GetNetPrinterEx): its result, or
  // 1 when the library or its entry point is missing. With a buffer, the
  // count never exceeds the entries the caller's *pdwSize bytes hold.
  DWORD SetIP_GetNetPrinter(BYTE* pBuffer, DWORD* pdwSize, DWORD* pdwCount);
  // Loads one UI plug-in library into the record: false for an empty path, a
  // library that does not load, or one with neither KW3_ProcessCommand nor
  // KW3_CreateDlg (the record then still holds it, for its destruction).
  bool LoadUIDll(__cmd_ui_dll_info* pInfo, const WCHAR* pszPath);

  LONG GetLoadState() const { return m_lLoadState.load(); }

 private:
  // Loads when nobody has, waits while another thread loads. True when the
  // libraries are published.
  bool WaitForLibraries();
  // The IP-setting library of `path`, with its entry points.
  void LoadSetIPDll(const std::u16string& path);

  std::vector<std::unique_ptr<__cmd_ui_dll_info>> m_UIDlls;
  HMODULE m_hSetIPDll;
  PFN_GETNETPRINTEREX m_pfnGetNetPrinterEx;
  PFN_SETIP m_pfnSetIP;
  std::atomic<LONG> m_lLoadState;
};

// The system variables of the run: texts that nothing assigns yet.
class CSystemVariable {
 public:
  virtual ~CSystemVariable() = default;
  // The target folder whose drive the free-space check measures.
  const std::u16string& GetTargetPath() const { return m_strTargetPath; }

 private:
  std::u16string m_strTargetPath;
};

class CAppInterface : public CInterface {
 public:
  // The process's plug-in host from now on (glGetInterface).
  CAppInterface();
  ~CAppInterface() override;

  CSystemVariable m_SystemVariable;
  // The agreement flags VODA_AGREE, WEBTS_AGREE and SMARTUPDATE_AGREE of the
  // welcome and internet-option pages.
  LONG VodaAgree;
  LONG WebtsAgree;
  LONG SmartUpdateAgree;
};

// The application's plug-in host; nullptr when there is none.
CAppInterface* glGetInterface();
