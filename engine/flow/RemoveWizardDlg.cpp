/*
 * Asks WMI for the running RUNDLL32.EXE processes, then walks the top-level windows and posts
 * WM_CLOSE to captioned pop-ups whose process was started with newdev.dll. RemoveWizardDlg calls
 * MyGetProcessInfo twice, first to count and then to fill, and hands the records to the window
 * callback through a WalkState. When no records come back, the callback judges a window by its
 * module file and its process file instead, using GetWindowFileName. The close is only posted, so
 * a result of true says that the walk was not stopped, not that a window is gone.
 */
#include "engine/flow/RemoveWizardDlg.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "platform/base/com.h"
#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/process/process_list.h"
#include "platform/ui/machine_windows.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace {

constexpr const WCHAR* kRundll = u"RUNDLL32.EXE";
constexpr HRESULT kChangedMode = static_cast<HRESULT>(0x80010106);  // RPC_E_CHANGED_MODE

using PFN_ENUM_PROCESSES = BOOL (*)(DWORD*, DWORD, DWORD*);
using PFN_ENUM_PROCESS_MODULES = BOOL (*)(HANDLE, HMODULE*, DWORD, DWORD*);
using PFN_GET_MODULE_FILE_NAME_EX = DWORD (*)(HANDLE, HMODULE, LPWSTR, DWORD);

bool Contains(std::u16string_view text, std::u16string_view part) {
  // Both sides are raised to upper case, so paths and command lines match whatever case they were
  // typed in.
  return plat::ToUpper(text).find(plat::ToUpper(part)) != std::u16string::npos;
}

// Frees a library when it goes out of scope.
class ScopedLibrary {
 public:
  explicit ScopedLibrary(const WCHAR* pszName) : m_h(LoadLibraryW(pszName)) {}
  ~ScopedLibrary() {
    if (m_h) FreeLibrary(m_h);
  }
  // A copy would hold the same handle and free the library twice.
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;
  HMODULE get() const { return m_h; }

 private:
  HMODULE m_h;
};

// Passed to the callback by address; EnumWindows returns only after the walk, so a local object
// lives long enough. A null pRecords selects the test by file names.
struct WalkState {
  CRemoveWizardDlg* pSelf;
  const __WIZARD_PROCESS_INFO* pRecords;
  int nCount;
  bool bStopped;
};

bool Qualifies(HWND hWnd) {
  const DWORD dwStyle = static_cast<DWORD>(GetWindowLongPtr(hWnd, GWL_STYLE));
  const DWORD dwExStyle = static_cast<DWORD>(GetWindowLongPtr(hWnd, GWL_EXSTYLE));
  // WS_CAPTION is two bits, 0x00C00000, shared with the border styles, so the whole mask is
  // compared: a window with just WS_BORDER (0x00800000) does not pass.
  return IsWindowVisible(hWnd) && (dwStyle & WS_CAPTION) == WS_CAPTION && (dwStyle & WS_POPUP) &&
         !(dwExStyle & WS_EX_TOOLWINDOW);
}

BOOL VisitWindow(HWND hWnd, LPARAM lParam) {
  auto* pState = reinterpret_cast<WalkState*>(lParam);
  if (!Qualifies(hWnd)) return TRUE;
  bool bClose = false;
  if (pState->pRecords) {
    bClose = pState->pSelf->IsNewDevProcess(hWnd, pState->pRecords, pState->nCount);
  } else {
    WCHAR szModule[260] = {};
    WCHAR szProcessFile[260] = {};
    GetWindowModuleFileNameW(hWnd, szModule, 260);
    // Without records, a qualifying window whose files cannot be read ends the walk, and
    // RemoveWizardDlg then returns false. Closes already posted stay posted.
    if (pState->pSelf->GetWindowFileName(hWnd, szProcessFile) != 0 || !szModule[0] || !szProcessFile[0]) {
      pState->bStopped = true;
      return FALSE;
    }
    bClose = Contains(szModule, u"COMCTL32.DLL") && Contains(szProcessFile, kRundll);
  }
  if (bClose) PostMessage(hWnd, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

bool CRemoveWizardDlg::RemoveWizardDlg() {
  try {
    std::vector<__WIZARD_PROCESS_INFO> records;
    // Processes may start or end between the two calls: with 3 counted and 2 left, nFilled is 2
    // and just those records are searched.
    const int n = MyGetProcessInfo(nullptr, 0);
    int nFilled = 0;
    if (n > 0) {
      records.assign(static_cast<std::size_t>(n), __WIZARD_PROCESS_INFO{});
      nFilled = MyGetProcessInfo(records.data(), n);
      if (nFilled > n) nFilled = n;
    }
    // A count of 0, which also stands for a failed query, gives a null pointer and so the test by
    // file names.
    WalkState state{this, nFilled > 0 ? records.data() : nullptr, nFilled, false};
    EnumWindows(&VisitWindow, reinterpret_cast<LPARAM>(&state));
    return !state.bStopped;
  } catch (...) {
    g_LogWriter.Write(u"E [CRemoveWizardDlg::RemoveWizardDlg] GPF occurred.");
    return false;
  }
}

int CRemoveWizardDlg::MyGetProcessInfo(__WIZARD_PROCESS_INFO* pRecords, int nCapacity) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (hr == kChangedMode) {
    CoUninitialize();
    hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  // S_FALSE, for a thread already set up in this mode, is positive and passes; it too needs its
  // CoUninitialize.
  if (hr < 0) return 0;
  // Declared outside the try block, so the WMI pointers inside are released before COM is shut
  // down.
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } com;
  try {
    // Cleared so that the test below does not see an older error: a failed security call ends the
    // query only when it also left a last error.
    SetLastError(0);
    hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                              nullptr, EOAC_NONE, nullptr);
    if (hr < 0 && GetLastError() != 0) return 0;
    std::shared_ptr<plat::wmi::Locator> locator;
    std::shared_ptr<plat::wmi::Services> services;
    if (plat::wmi::CreateLocator(&locator) < 0 || locator->ConnectServer(u"ROOT\\CIMV2", &services) < 0 ||
        services->SetProxyBlanket(RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, RPC_C_AUTHN_LEVEL_CALL,
                                  RPC_C_IMP_LEVEL_IMPERSONATE) < 0)
      return 0;
    std::shared_ptr<plat::wmi::Enumerator> objects;
    const std::u16string query = plat::Format(u"SELECT * FROM Win32_Process WHERE Name = '%s'", kRundll);
    // A forward-only result cannot be rewound, which is why counting and filling each run their
    // own query.
    if (services->ExecQuery(u"WQL", query.c_str(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, &objects) <
        0)
      return 0;
    int nCount = 0;
    std::vector<std::shared_ptr<plat::wmi::ClassObject>> next;
    while (objects->Next(WBEM_INFINITE, 1, &next) >= 0 && !next.empty()) {
      // Without records the count has no limit; with them it stops past the capacity.
      if (pRecords && nCount >= nCapacity) break;
      if (pRecords) {
        __WIZARD_PROCESS_INFO& r = pRecords[nCount];
        std::u16string text;
        // A property that cannot be read leaves the record's field as the caller set it, zero when
        // called from RemoveWizardDlg.
        next[0]->GetNumber(u"ProcessId", &r.dwProcessID);
        if (next[0]->GetText(u"Name", &text) >= 0) plat::CopyTruncate(r.szProcessName, 260, text);
        if (next[0]->GetText(u"CommandLine", &text) >= 0) plat::CopyTruncate(r.szCommandLine, 1024, text);
      }
      ++nCount;
    }
    return nCount;
  } catch (...) {
    return 0;
  }
}

bool CRemoveWizardDlg::IsNewDevProcess(HWND hWnd, const __WIZARD_PROCESS_INFO* pRecords, int nCount) {
  DWORD dwProcessID = 0;
  GetWindowThreadProcessId(hWnd, &dwProcessID);
  for (int i = 0; i < nCount; ++i) {
    if (pRecords[i].dwProcessID != dwProcessID) continue;
    // The first record with the window's process id decides; an empty command line counts as no
    // match.
    return pRecords[i].szCommandLine[0] && Contains(pRecords[i].szCommandLine, u"newdev.dll");
  }
  return false;
}

DWORD CRemoveWizardDlg::GetWindowFileName(HWND hWnd, WCHAR* pszFile) {
  if (!hWnd) {
    g_LogWriter.Write(u"E [CRemoveWizardDlg::GetWindowFileName] hWnd handle to the window is NULL.");
    return 6;
  }
  // The entries fetched below point into this library, so it has to stay loaded until the function
  // returns.
  ScopedLibrary psapi(u"PSAPI.DLL");
  ScopedLibrary vdmdbg(u"VDMDBG.DLL");
  if (!psapi.get() || !vdmdbg.get()) return 6;
  auto pfnEnumProcesses = reinterpret_cast<PFN_ENUM_PROCESSES>(GetProcAddress(psapi.get(), "EnumProcesses"));
  auto pfnEnumModules = reinterpret_cast<PFN_ENUM_PROCESS_MODULES>(GetProcAddress(psapi.get(), "EnumProcessModules"));
  auto pfnModuleName =
      reinterpret_cast<PFN_GET_MODULE_FILE_NAME_EX>(GetProcAddress(psapi.get(), "GetModuleFileNameExW"));
  if (!pfnEnumProcesses || !pfnEnumModules || !pfnModuleName) return 1;
  DWORD dwProcessID = 0;
  GetWindowThreadProcessId(hWnd, &dwProcessID);
  const HANDLE hProcess = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, dwProcessID);
  if (!hProcess) return GetLastError();
  DWORD dwResult = 0;
  HMODULE hModule = 0;
  DWORD dwNeeded = 0;
  // There is room for one handle, which receives the first module, the program file itself; a
  // larger dwNeeded is no error.
  if (!pfnEnumModules(hProcess, &hModule, sizeof hModule, &dwNeeded)) {
    dwResult = GetLastError();
  } else {
    WCHAR szFile[260] = {};
    // On failure pszFile stays untouched, so the caller has to clear it beforehand.
    if (pfnModuleName(hProcess, hModule, szFile, 260) == 0) dwResult = GetLastError();
    else plat::CopyTruncate(pszFile, 260, szFile);
  }
  CloseHandle(hProcess);
  return dwResult;
}
