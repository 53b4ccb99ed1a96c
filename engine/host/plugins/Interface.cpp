/*
 * Loads the libraries that Data.xml lists and passes calls on to their entry points. Commands,
 * page requests and printer queries first go through WaitForLibraries, so the first of them
 * triggers the load and none reads the list or the pointers before the state is INTERFACE_LOADED.
 * The state is the only synchronisation: the loading thread fills the members before it stores the
 * final value, and they then stay unchanged until destruction. One process-wide pointer, set and
 * cleared by CAppInterface, leads callers to the host.
 */
#include "engine/host/plugins/Interface.h"

#include <exception>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/module/module.h"

namespace {

// Indexes 0 to 9 are read; an eleventh entry in Data.xml is ignored.
constexpr int kMaxUIDlls = 10;
// Paths read from Data.xml, with their terminator.
constexpr DWORD kPathSize = 1024;
// The bounded wait for another thread's load.
constexpr int kLoadWaitSteps = 5;
constexpr DWORD kLoadWaitStepMs = 1000;

std::atomic<CAppInterface*> g_pInterface{nullptr};

// Gives null for a name the library does not export. The cast is unchecked, so F has to be the
// type that plugin_abi.h declares for that name.
template <class F>
F Entry(HMODULE hModule, const char* pszName) {
  return reinterpret_cast<F>(GetProcAddress(hModule, pszName));
}

// The text of a Data.xml element with its "$" tokens expanded; nothing when
// the element is missing or has no text.
bool ReadDataPath(CXMLScript* pData, const WCHAR* pszPath, std::u16string* pOut) {
  WCHAR szValue[kPathSize] = {};
  if (!pData || pData->GetSingleNodeValue(pszPath, szValue, kPathSize) != 0) return false;
  WCHAR szExpanded[kPathSize] = {};
  g_ScriptManager.ChangeString(szValue, szExpanded, kPathSize);
  *pOut = std::u16string(plat::BufferView(szExpanded, kPathSize));
  return true;
}

}  // namespace

__cmd_ui_dll_info::~__cmd_ui_dll_info() {
  if (!hModule) return;
  // Has to come before FreeLibrary, because the function lives in the library being unloaded. It
  // also runs for a library that LoadUIDll rejected.
  if (KW3_Close) KW3_Close();
  FreeLibrary(hModule);
}

CInterface::CInterface()
    : m_hSetIPDll(0), m_pfnGetNetPrinterEx(nullptr), m_pfnSetIP(nullptr), m_lLoadState(INTERFACE_NOT_LOADED) {}

CInterface::~CInterface() {
  // In load order: each library's KW3_Close, then its unloading.
  for (auto& pInfo : m_UIDlls) pInfo.reset();
  m_UIDlls.clear();
  if (m_hSetIPDll) FreeLibrary(m_hSetIPDll);
}

BOOL CInterface::LoadLibraries() {
  LONG lExpected = INTERFACE_NOT_LOADED;
  // One caller wins the exchange and loads. Any other returns TRUE at once, even while the load is
  // still running, so TRUE does not mean the libraries are ready; WaitForLibraries is what tells.
  if (!m_lLoadState.compare_exchange_strong(lExpected, INTERFACE_LOADING)) return TRUE;

  // Built aside and published with the state, so no reader sees it half made.
  std::vector<std::unique_ptr<__cmd_ui_dll_info>> loaded;
  try {
    CXMLScript* pData = g_ScriptManager.GetScript(SCRIPT_DATA);
    const HKEY hProductKey = g_ScriptManager.GetProductKey().m_hKey;
    for (int i = 0; i < kMaxUIDlls; ++i) {
      const std::u16string element = plat::Format(u"%s[%d]", u"INSTALLER_FILES/UI_DLL/FILE", i);
      std::u16string path;
      // The first missing index ends the list: with FILE[0], FILE[1] and FILE[3], only the first
      // two are loaded. A listed library that fails to load is merely skipped.
      if (!ReadDataPath(pData, element.c_str(), &path)) break;
      auto pInfo = std::make_unique<__cmd_ui_dll_info>();
      if (!LoadUIDll(pInfo.get(), path.c_str())) continue;  // the record closes the library
      // The state is still INTERFACE_LOADING here. A plug-in that called back into the host from
      // KW3_Init would wait out all five steps and get a failure.
      if (pInfo->KW3_Init) pInfo->KW3_Init(hProductKey);
      loaded.push_back(std::move(pInfo));
    }

    std::u16string setIPPath;
    if (!ReadDataPath(pData, u"INSTALLER_FILES/SETIP_DLL", &setIPPath)) {
      WCHAR szExpanded[kPathSize] = {};
      g_ScriptManager.ChangeString(u"$INST_SRCDIR$\\bin\\SetIP.dll", szExpanded, kPathSize);
      setIPPath = std::u16string(plat::BufferView(szExpanded, kPathSize));
    }
    LoadSetIPDll(setIPPath);
  } catch (const std::exception&) {
    g_LogWriter.Write(u"LoadLibraries in Interface");
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInterface::LoadLibraries !!!!!!!");
  }
  // Reached after an exception too: the libraries loaded up to then are kept, and the state still
  // becomes final, so later callers do not wait for a load that has ended.
  m_UIDlls = std::move(loaded);
  m_lLoadState.store(INTERFACE_LOADED);
  return TRUE;
}

void CInterface::LoadSetIPDll(const std::u16string& path) {
  HMODULE hModule = LoadLibraryW(path.c_str());
  if (!hModule) {
    g_LogWriter.WriteError(GetLastError(), u"Load DLL fail: [%s]", path);
    return;
  }
  // The library is kept even when an entry point is missing; the null pointer then makes
  // SetIP_GetNetPrinter return 1.
  m_hSetIPDll = hModule;
  m_pfnGetNetPrinterEx = Entry<PFN_GETNETPRINTEREX>(hModule, "GetNetPrinterEx");
  if (!m_pfnGetNetPrinterEx)
    g_LogWriter.WriteError(GetLastError(), u"Get GetNetPrinterEx function point fail from Set IP DLL");
  m_pfnSetIP = Entry<PFN_SETIP>(hModule, "SetIP");
  if (!m_pfnSetIP) g_LogWriter.WriteError(GetLastError(), u"Get SetIP function point fail from Set IP DLL");
}

bool CInterface::LoadUIDll(__cmd_ui_dll_info* pInfo, const WCHAR* pszPath) {
  if (!pInfo || !pszPath || !pszPath[0]) return false;
  HMODULE hModule = LoadLibraryW(pszPath);
  if (!hModule) {
    g_LogWriter.WriteError(GetLastError(), u"Load DLL fail: [%s]", pszPath);
    return false;
  }
  // Stored before the entry points are checked, so the record owns the module on the rejecting
  // path as well and its destructor unloads it.
  pInfo->hModule = hModule;
  pInfo->KW3_ProcessCommand = Entry<PFN_KW3_PROCESSCOMMAND>(hModule, "KW3_ProcessCommand");
  pInfo->KW3_CreateDlg = Entry<PFN_KW3_CREATEDLG>(hModule, "KW3_CreateDlg");
  pInfo->KW3_Close = Entry<PFN_KW3_CLOSE>(hModule, "KW3_Close");
  pInfo->KW3_Init = Entry<PFN_KW3_INIT>(hModule, "KW3_Init");
  if (!pInfo->KW3_ProcessCommand && !pInfo->KW3_CreateDlg) return false;
  g_LogWriter.Write(u"[%s] was loaded!!", pszPath);
  return true;
}

bool CInterface::WaitForLibraries() {
  // The thread that loads finds the state final and skips the wait. Another thread checks once per
  // 1000 ms and gives up with false after five waits.
  if (m_lLoadState.load() == INTERFACE_NOT_LOADED) LoadLibraries();
  for (int i = 0; i < kLoadWaitSteps && m_lLoadState.load() != INTERFACE_LOADED; ++i) Sleep(kLoadWaitStepMs);
  return m_lLoadState.load() == INTERFACE_LOADED;
}

bool CInterface::ProcessCommand(HKEY hProductKey, __COMMAND_INFO* pCmd, LONG* pResult, const WCHAR* pszParam0,
                                const WCHAR* pszParam1, const WCHAR* pszParam2, const WCHAR* pszParam3,
                                const WCHAR* pszParam4, const WCHAR* pszOption, DWORD dwParam, HWND hWizard,
                                HWND hParamWnd) {
  if (!WaitForLibraries()) return false;
  for (const auto& pInfo : m_UIDlls) {
    // A library may export only KW3_CreateDlg, so a null entry is passed over.
    if (!pInfo->KW3_ProcessCommand) continue;
    if (pInfo->KW3_ProcessCommand(hProductKey, pCmd, pResult, pszParam0, pszParam1, pszParam2, pszParam3,
                                  pszParam4, pszOption, dwParam, hWizard, hParamWnd))
      return true;
  }
  return false;
}

bool CInterface::CreateDlg(HKEY hProductKey, KW3_WINDOW_OBJECT* pPagePanel, KW3_WINDOW_OBJECT* pWizard,
                           const WCHAR* pszName, HINSTANCE hInstance, CKW3Dlg** ppDlg, int* pResult) {
  int nUnused = 0;
  // Plug-ins thus always get a valid result pointer, and the preset of 3 is in place even when the
  // libraries are not ready.
  if (!pResult) pResult = &nUnused;
  *pResult = 3;
  if (!WaitForLibraries()) return false;
  for (const auto& pInfo : m_UIDlls) {
    if (!pInfo->KW3_CreateDlg) continue;
    if (pInfo->KW3_CreateDlg(hProductKey, pPagePanel, pWizard, pszName, hInstance, ppDlg, pResult)) return true;
  }
  return false;
}

DWORD CInterface::SetIP_GetNetPrinter(BYTE* pBuffer, DWORD* pdwSize, DWORD* pdwCount) {
  try {
    const bool bLoaded = WaitForLibraries();
    if (!bLoaded || !m_pfnGetNetPrinterEx) {
      g_LogWriter.Write(u" SetIPExtPacket Function is invalid!!!!!!!!!!!!!!!!!!!!!!!");
      return 1;
    }
    // The library's count is trusted only as far as the caller's buffer goes.
    const DWORD dwCapacity = pBuffer && pdwSize ? *pdwSize / SETIP_ENTRY_SIZE : 0;
    g_LogWriter.Write(u"Call Get SetIPExtPacket");
    const DWORD dwResult = m_pfnGetNetPrinterEx(pBuffer, pdwSize, pdwCount);
    g_LogWriter.Write(u" ==> Return 0x%04x", dwResult);
    // The capacity was taken before the call, since the library can write to *pdwSize. A buffer of
    // 1000 bytes holds 1000 / 321 = 3 entries, so a reported count of 5 becomes 3. With a null
    // buffer the count is left as the library set it.
    if (pBuffer && pdwCount && *pdwCount > dwCapacity) *pdwCount = dwCapacity;
    return dwResult;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CInterface::SetIP_GetNetPrinter!!");
    return 1;
  }
}

CAppInterface::CAppInterface() : VodaAgree(1), WebtsAgree(1), SmartUpdateAgree(1) { g_pInterface = this; }

CAppInterface::~CAppInterface() {
  CAppInterface* self = this;
  // Clears the pointer only if it still names this object, so a host created later stays
  // reachable. This runs before the base destructor, so the pointer no longer leads here while the
  // libraries are being closed.
  g_pInterface.compare_exchange_strong(self, nullptr);
}

CAppInterface* glGetInterface() { return g_pInterface; }
