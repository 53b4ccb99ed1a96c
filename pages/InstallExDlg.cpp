/*
 * Runs an installation when the page is shown going forward and turns its course into bar
 * positions, status texts and wizard buttons. Start ends an earlier run, resets the display and
 * hands ProcInstall a shared parameter block. The worker reports by posted messages, which
 * WindowProc passes to OnUserDownload and OnUserInstall, so the bar's position, step and timer
 * belong to the window's thread and need no lock. The bar climbs to 5000 by downloaded amount, to
 * 10000 by elapsed seconds, and jumps to 11000 with the result. The block's stop flag is the
 * page's way to reach the worker.
 */
#include "pages/InstallExDlg.h"

#include "cloud/PLVRequest.h"
#include "engine/install/SoftwareList.h"
#include "foundation/fileop/FileOperation.h"
#include "foundation/http/HttpDownloader.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "platform/base/clock.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

// In seconds, because the timer that advances the installation part of the bar ticks every 1000
// ms.
constexpr int kDefaultExpectedTime = 60;

// Navigation codes of WM_USER_WIZARD WIZARD_NAVIGATION.
constexpr LPARAM kEnableNext = 0;
constexpr LPARAM kDisableNext = 1;
constexpr LPARAM kShowNext = 2;
constexpr LPARAM kHideNext = 3;
constexpr LPARAM kEnableBack = 4;
constexpr LPARAM kEnableFinish = 8;
constexpr LPARAM kDisableFinish = 9;
constexpr LPARAM kShowFinish = 10;
constexpr LPARAM kHideFinish = 11;
constexpr LPARAM kEnableCancel = 20;

// A string of the layout into pszText; its own key name when it is missing.
void ReadText(CKW3UIManager& ui, const WCHAR* pszKey, WCHAR* pszText, DWORD nSize, bool bKeyWhenMissing) {
  // Cleared here and again after a failed read, so the test for an empty text covers a missing key
  // and an empty entry alike. With bKeyWhenMissing false the caller gets an empty string it can
  // branch on.
  pszText[0] = 0;
  const std::u16string path = plat::Format(u"STRINGS/%s", pszKey);
  if (ui.GetDlgData(path.c_str(), pszText, nSize) != 0) pszText[0] = 0;
  if (!pszText[0] && bKeyWhenMissing) plat::CopyTruncate(pszText, nSize, pszKey);
}

// Called from the worker. PostMessage does not wait for the page, which may be blocked in
// EndInstallThread at that moment; a SendMessage here would leave the two threads waiting for each
// other. Once the window is gone the message is dropped.
void Post(const std::shared_ptr<__INSTALL_THREAD_PARAM>& p, WPARAM wParam, LPARAM lParam) {
  if (p->hPage && ::IsWindow(p->hPage)) ::PostMessage(p->hPage, WM_USER_INSTALL, wParam, lParam);
}

// A text of Data.xml with its variables expanded; the raw text when that fails.
std::u16string DataText(CXMLScript* data, const WCHAR* pszPath) {
  WCHAR szRaw[1024] = {};
  // No script, no node or a failed read gives an empty string, which GetDriverInstallFile takes as
  // "not configured".
  if (!data || data->GetSingleNodeValue(pszPath, szRaw, 1024) != 0) return {};
  WCHAR szExpanded[1024] = {};
  if (g_ScriptManager.ChangeString(szRaw, szExpanded, 1024) != 0) return szRaw;
  return szExpanded;
}

}  // namespace

CInstallExDlg::CInstallExDlg(HWND hParent)
    : CKW3Dlg(IDD_INSTALLEX, hParent),
      m_szDownloading{},
      m_szInstalling{},
      m_szInstallSuccess{},
      m_szInstallFail{},
      m_szMsgDownloadFail{},
      m_nExpectedTime(kDefaultExpectedTime),
      m_dPosition(0),
      m_dStep(0),
      m_nTimerID(0),
      m_bAutoGoNext(1),
      m_bDriverOnly(0),
      m_dwStartTick(0),
      m_hThread(0) {}

CInstallExDlg::~CInstallExDlg() {
  // The wait comes first so that no run outlives the page. When WM_DESTROY has already done this
  // work, there is no thread or timer left and the calls change nothing.
  EndInstallThread();
  StopTimer();
  m_pAdvertising.reset();
}

BOOL CInstallExDlg::OnInitDialog() {
  const BOOL result = CKW3Dlg::OnInitDialog();
  try {
    m_pAdvertising = std::make_unique<CAdvertisingDlg>(m_UIManager.m_pWizard, true);
    // The slide show is optional: if its window cannot be created the pointer is emptied, and
    // Start tests it before use. Otherwise it stays hidden until Start shows it.
    if (!m_pAdvertising->Create(GetSafeHwnd())) {
      g_LogWriter.Write(u"Create Advertising Dialog Fail!!!!");
      m_pAdvertising.reset();
    } else {
      m_pAdvertising->InitAdvertisingData();
      // The slide show's place on the page comes from the layout, its size from its own section.
      m_UIManager.SetStaticControl(m_pAdvertising->GetSafeHwnd(), u"ADVERTIZING");
      m_pAdvertising->ShowWindow(SW_HIDE);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallExDlg::OnInitDialog !!");
  }
  return result;
}

DWORD CInstallExDlg::SetStaticControls() {
  try {
    ReadText(m_UIManager, u"DOWNLOADING", m_szDownloading, 1024, true);
    ReadText(m_UIManager, u"INSTALLING", m_szInstalling, 1024, true);
    ReadText(m_UIManager, u"INSTALL_SUCCESS", m_szInstallSuccess, 1024, true);
    ReadText(m_UIManager, u"INSTALL_FAIL", m_szInstallFail, 1024, true);
    // No key name as a fallback here: OnUserInstall opens a message box only when this text is not
    // empty, and would otherwise show the bare key to the user.
    ReadText(m_UIManager, u"MSG_DOWNLOAD_FAIL", m_szMsgDownloadFail, 4096, false);
    WCHAR szTime[256] = {};
    ReadText(m_UIManager, u"EXPECTED_INSTALL_TIME", szTime, 256, false);
    m_nExpectedTime = static_cast<int>(CUtl::StringToDword(szTime));
    // The time is a divisor in OnUserInstall, so zero must not get through. A DWORD above
    // 2147483647 turns negative in the cast and falls back to 60 as well.
    if (m_nExpectedTime <= 0) m_nExpectedTime = kDefaultExpectedTime;

    if (const HWND item = GetDlgItem(IDC_INSTALL_STATUS)) plat::ui::SetWindowName(item, u"INSTALL_STATUS");
    m_UIManager.SetStaticControl(&m_stStatus, IDC_INSTALL_STATUS, u"INSTALL_STATUS");
    const HWND bar = GetDlgItem(IDC_INSTALL_PROGRESS);
    if (bar) {
      plat::ui::SetWindowName(bar, u"INSTALL_PROGRESS");
      m_UIManager.SetStaticControl(bar, u"INSTALL_PROGRESS");
      ::SendMessage(bar, PBM_SETRANGE32, 0, INSTALL_PROGRESS_END);
      ::SendMessage(bar, PBM_SETPOS, 0, 0);
    }
    SetStatus(u"");
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallExDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

DWORD CInstallExDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    m_dwStartTick = 0;
    // Nothing is installed again when the page is reached backwards: the mode flags, the bar and
    // the status text keep what the last run left, and Next is enabled at once.
    if (m_bBackward) {
      Navigate(kEnableNext);
      return 0;
    }
    const std::u16string_view text = pszText ? std::u16string_view(pszText) : std::u16string_view();
    // The text is compared as a whole, so it selects one case at most. WRITE_REGISTRY is an
    // addition to the normal run and takes the else branch below.
    if (plat::EqualsNoCase(text, u"WRITE_REGISTRY")) {
      if (CPLVRequest* request = glGetPLVRequest()) request->WriteRegistryKey();
    }
    // Every showing decides the mode anew.
    if (plat::EqualsNoCase(text, u"ONLY_DRIVER_INSTALL")) {
      m_bAutoGoNext = 0;
      m_bDriverOnly = 1;
      // The run ends here: Finish takes Next's place.
      Navigate(kHideNext);
      Navigate(kShowFinish);
      Navigate(kDisableFinish);
    } else {
      m_bAutoGoNext = 1;
      m_bDriverOnly = 0;
      Navigate(kHideFinish);
      Navigate(kShowNext);
      Navigate(kDisableNext);
    }
    // The old run must be over before the display is reset. Its queued messages would otherwise
    // move the new bar or pass off the old result as the new one.
    EndInstallThread();
    StopTimer();
    m_dPosition = 0;
    m_dStep = 0;
    SetBar(0);
    SetStatus(u"");
    if (m_pAdvertising) {
      m_pAdvertising->ShowWindow(SW_SHOW);
      m_pAdvertising->StartAdvertising();
    }
    m_dwStartTick = GetTickCount();
    // A new block for each run starts with nStop at 0, so a stop raised for the previous run
    // cannot reach this one. The lambda keeps its own copy of the pointer, and the block stays
    // alive for the thread even after the page resets m_pThreadParam.
    m_pThreadParam = std::make_shared<__INSTALL_THREAD_PARAM>(__INSTALL_THREAD_PARAM{GetSafeHwnd(), 0, m_bDriverOnly});
    auto param = m_pThreadParam;
    m_hThread = plat::process::StartThread([param] { return ProcInstall(param); });
    if (!m_hThread) {
      // Without its thread the page ends as a failed installation does, with a way out.
      g_LogWriter.Write(u"Create Install Thread fail!!");
      PostMessage(WM_USER_INSTALL, INSTALL_ERROR, 0);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallExDlg::Start !!");
    return 1;
  }
  return 0;
}

// The order is fixed: raise the flag, wait, then empty the queue, because the thread can post
// until its very end. The window's thread is blocked meanwhile. Without a running thread only the
// queue is emptied, so a repeated call does no harm.
void CInstallExDlg::EndInstallThread() {
  // A download waiting on a silent server ends now, not at its time-out.
  // FIXME: a server that accepts the connection and never sends its reply's
  // headers, and the cloud uploads, still hold this wait until their own
  // time-outs: the net layer cannot end a request that is still opening.
  if (m_pThreadParam) CHttpDownloader::Cancel(&m_pThreadParam->nStop);
  if (m_hThread) {
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = 0;
  }
  m_pThreadParam.reset();
  // What the ended thread posted belongs to its run, not the next.
  if (const HWND h = GetSafeHwnd()) {
    // Both kinds of message are removed. A leftover INSTALL_DONE with lParam 1 could turn the page
    // forward while the next run is still working.
    MSG msg;
    while (PeekMessage(&msg, h, WM_USER_INSTALL, WM_USER_INSTALL, PM_REMOVE)) {
    }
    while (PeekMessage(&msg, h, WM_USER_DOWNLOAD, WM_USER_DOWNLOAD, PM_REMOVE)) {
    }
  }
}

// Takes one of three ways: the package shipped with the setup, software that is already present,
// or a download. Each closes with INSTALL_DONE or INSTALL_ERROR, which the page needs to go on or
// to enable a button. Driver-only mode skips the two uploads and otherwise runs the same steps.
// The request may be null, so every use is guarded.
DWORD CInstallExDlg::ProcInstall(std::shared_ptr<__INSTALL_THREAD_PARAM> pParam) {
  try {
    CPLVRequest* request = glGetPLVRequest();
    if (!pParam->bDriverOnly && request) {
      request->UploadMarketingAgree();
      request->UploadPushNotiInfo();
    }
    CItem item;
    item.Init();

    std::u16string strFile, strParam;
    if (GetDriverInstallFile(strFile, strParam)) {
      // Posted before the agent is installed, so that the page's timer already moves the bar
      // during that work and during the package's run.
      Post(pParam, INSTALL_STARTED, 0);
      if (request) request->InstallPCAgentAndLoadAgentDLL(true);
      g_LogWriter.Write(u" Call the package included in PLV Setup!!");
      const std::u16string program = plat::Format(u"\"%s\"", strFile.c_str());
      DWORD dwExitCode = 0;
      bool bSuccess = false;
      if (CUtl::RunExecute(program.c_str(), strParam.c_str(), &dwExitCode, INFINITE) == 0) {
        CopyPLVSetupFilesToPLVAgentFolder();
        if (request) request->UploadClientInfo();
        bSuccess = true;
      }
      Post(pParam, INSTALL_DONE, bSuccess ? 1 : 0);
      return 0;
    }

    // The list's query has no part of the bar: the package's download fills it.
    if (!item.QuerySWList(0, &pParam->nStop)) {
      Post(pParam, INSTALL_ERROR, 0);
      return 0;
    }
    __SW_ITEM_INFO* pItem = nullptr;
    // The first valid entry is taken and later ones are not considered. pItem points into
    // item.m_vecItems, so the vector must not be resized while the pointer is in use.
    for (auto& entry : item.m_vecItems)
      if (entry.bValid) {
        pItem = &entry;
        break;
      }
    if (!pItem) {
      // Nothing to install: the page offers what a failed download offers.
      g_LogWriter.Write(u"No valid software in the list!!");
      Post(pParam, INSTALL_ERROR, 0);
      return 0;
    }
    // Only these two states lead to a download. For any other the page still gets INSTALL_STARTED
    // and INSTALL_DONE with 1, so the bar passes 5000, reaches 11000 and the page ends as after a
    // successful installation.
    if (pItem->nInstallStatus != INSTALL_STATUS_NOT_INSTALLED && pItem->nInstallStatus != INSTALL_STATUS_LOW) {
      g_LogWriter.Write(u"The software is already installed!!");
      if (request) request->UploadClientInfo();
      Post(pParam, INSTALL_STARTED, 0);
      CopyPLVSetupFilesToPLVAgentFolder();
      Post(pParam, INSTALL_DONE, 1);
      return 0;
    }
    g_LogWriter.Write(u"Download and install Start!!!");
    const HWND hProgress = pParam->hPage && ::IsWindow(pParam->hPage) ? pParam->hPage : 0;
    // The installer runs only if the call succeeded and the entry is marked as downloaded; either
    // one missing ends in INSTALL_ERROR.
    if (item.DownloadItem(hProgress, pItem, &pParam->nStop) && pItem->bDownloaded) {
      Post(pParam, INSTALL_STARTED, 0);
      if (request) request->InstallPCAgentAndLoadAgentDLL(true);
      const bool bSuccess = item.InstallItem(pItem) != FALSE;
      if (bSuccess) {
        CopyPLVSetupFilesToPLVAgentFolder();
        if (request) request->UploadClientInfo();
      }
      Post(pParam, INSTALL_DONE, bSuccess ? 1 : 0);
    } else {
      Post(pParam, INSTALL_ERROR, 0);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallExDlg::ProcInstall !!");
    // An exception must end in a message too, or the page would keep waiting with Next or Finish
    // disabled.
    Post(pParam, INSTALL_ERROR, 0);
  }
  return 0;
}

// Decides whether ProcInstall can do without the software list. On false both strings stay
// untouched; on true strParam may still hold what the caller put in.
bool CInstallExDlg::GetDriverInstallFile(std::u16string& strFile, std::u16string& strParam) {
  CXMLScript* data = g_ScriptManager.GetScript(SCRIPT_DATA);
  if (!data || !data->IsLoaded()) return false;
  const std::u16string file = DataText(data, u"PLV_AGENT_DATA/DRIVER_INSTALL_FILE");
  if (file.empty() || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  strFile = file;
  const std::u16string param = DataText(data, u"PLV_AGENT_DATA/DRIVER_INSTALL_PARAM");
  if (!param.empty()) strParam = param;
  return true;
}

void CInstallExDlg::CopyPLVSetupFilesToPLVAgentFolder() {
  try {
    HKEY hRoot = HKEY_LOCAL_MACHINE;
    std::u16string key = u"Software\\Korvane\\Pellavo PC Agent";
    std::u16string value = u"Path";
    std::u16string subdir = u"PLVAgent";
    CXMLScript* data = g_ScriptManager.GetScript(SCRIPT_DATA);
    XMLNODE node;
    // Each setting replaces its default only when it is present and not empty, and a rootkey other
    // than HKCU leaves HKEY_LOCAL_MACHINE. The buffer is emptied between reads so that one
    // setting's text cannot pass for the next.
    if (data && data->IsLoaded() && data->GetPathedNode(u"PLV_AGENT_DATA/AGENT_REG_PATH", &node) == 0 && node) {
      WCHAR szText[1024] = {};
      if (data->GetAttributeValue(node, u"rootkey", szText, 1024) == 0 && plat::EqualsNoCase(szText, u"HKCU"))
        hRoot = HKEY_CURRENT_USER;
      szText[0] = 0;
      if (data->GetAttributeValue(node, u"subdirname", szText, 1024) == 0 && szText[0]) subdir = szText;
      szText[0] = 0;
      if (data->GetSingleNodeValue(u"PLV_AGENT_DATA/AGENT_REG_PATH/KEY", szText, 1024) == 0 && szText[0]) key = szText;
      szText[0] = 0;
      if (data->GetSingleNodeValue(u"PLV_AGENT_DATA/AGENT_REG_PATH/VALUE", szText, 1024) == 0 && szText[0])
        value = szText;
    }
    std::u16string target;
    const auto folder = CKWRegistry::GetStringValue(hRoot, key.c_str(), value.c_str(), 1024);
    if (folder && !folder->empty()) {
      target = *folder;
      if (target.back() != u'\\') target += u'\\';
      target += subdir;
    } else {
      const std::u16string dest = g_ScriptManager.m_GlobalData.GetSetupDestDir();
      // Without a destination the target would hang off the drive root.
      if (dest.empty()) {
        g_LogWriter.Write(u"The agent folder is not known: no copy of the setup files");
        return;
      }
      target = plat::Format(u"%s\\%s", dest.c_str(), subdir.c_str());
    }
    const std::u16string source = g_ScriptManager.m_GlobalData.GetData(u"SRC_DIR");
    // Has to stand before the delete. With an empty source the old folder would be lost with
    // nothing to replace it, and when the setup runs from the agent folder itself the delete would
    // remove the source.
    if (source.empty() || plat::EqualsNoCase(target, source)) return;
    CFileOperation::Delete(target.c_str(), 0);
    CFileOperation::Copy(source.c_str(), 0, target.c_str(), TRUE);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CopyPLVSetupFilesToPLVAgentFolder::End !!");
  }
}

LRESULT CInstallExDlg::OnUserCommand(WPARAM, LPARAM lParam) {
  const auto* record = reinterpret_cast<const __COMMAND_INFO*>(lParam);
  // Lasts until the next forward Start, which sets the flag anew, so the command has to come after
  // Start and before INSTALL_DONE.
  if (record && plat::EqualsNoCase(record->cmd, u"no_auto_go_next")) m_bAutoGoNext = 0;
  return 0;
}

LRESULT CInstallExDlg::OnUserDownload(WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case SW_DOWNLOAD_BEGIN:
      // A new total starts the download part of the bar again. An unknown
      // total (0) moves nothing until the learned size comes.
      m_dPosition = 0;
      // The step is the bar distance for one unit of the total. With a total of 8000000 it is 5000
      // / 8000000 = 0.000625, so a report of 65536 adds 40.96.
      m_dStep = lParam > 0 ? static_cast<double>(INSTALL_PROGRESS_DOWNLOAD) / static_cast<double>(lParam) : 0;
      SetBar(0);
      SetStatus(m_szDownloading);
      break;
    case SW_DOWNLOAD_SIZE:
      // Fills in a total that was unknown at the beginning; a step already set is kept. Amounts
      // reported before this moved the bar by nothing.
      if (m_dStep == 0 && lParam > 0)
        m_dStep = static_cast<double>(INSTALL_PROGRESS_DOWNLOAD) / static_cast<double>(lParam);
      break;
    case SW_DOWNLOAD_STEP:
      // Summed as a double and cut to an integer only for display, so small reports are not lost:
      // two of 40.96 show as 81. The limit keeps surplus amounts out of the installation part.
      m_dPosition += m_dStep * static_cast<double>(lParam);
      if (m_dPosition > INSTALL_PROGRESS_DOWNLOAD) m_dPosition = INSTALL_PROGRESS_DOWNLOAD;
      SetBar(static_cast<int>(m_dPosition));
      break;
    case SW_DOWNLOAD_SUCCESS: g_LogWriter.Write(u"Download File Success!!!"); break;
    case SW_DOWNLOAD_FAIL:
      SetStatus(m_szInstallFail);
      Navigate(kEnableCancel);
      Navigate(kEnableBack);
      break;
    default: break;
  }
  return 0;
}

LRESULT CInstallExDlg::OnUserInstall(WPARAM wParam, LPARAM lParam) {
  switch (wParam) {
    case INSTALL_STARTED:
      m_dPosition = INSTALL_PROGRESS_DOWNLOAD;
      // With 60 expected seconds each tick adds 5000 / 60, about 83.3, and the bar reaches 10000
      // after a minute. The position is set to 5000 even if nothing was downloaded.
      m_dStep = static_cast<double>(INSTALL_PROGRESS_INSTALL - INSTALL_PROGRESS_DOWNLOAD) / m_nExpectedTime;
      SetBar(INSTALL_PROGRESS_DOWNLOAD);
      StopTimer();
      m_nTimerID = ::SetTimer(GetSafeHwnd(), INSTALL_TIMER_ID, 1000, nullptr);
      SetStatus(m_szInstalling);
      break;
    case INSTALL_DONE:
      SetBar(INSTALL_PROGRESS_END);
      if (lParam) {
        SetStatus(m_szInstallSuccess);
      } else {
        SetStatus(m_szInstallFail);
        // Cleared before the flag is tested below, so a failed installation keeps the page open
        // with its text visible and enables Next or Finish instead of going on.
        m_bAutoGoNext = 0;
      }
      StopTimer();
      if (m_bAutoGoNext) GoNext(this, FALSE);
      else Navigate(m_bDriverOnly ? kEnableFinish : kEnableNext);
      break;
    case INSTALL_ERROR:
      // Stopped before the message box opens, since timer messages are still handled while the box
      // is up and would keep the bar moving behind it.
      StopTimer();
      SetStatus(m_szInstallFail);
      if (m_szMsgDownloadFail[0]) {
        const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
        if (m_UIManager.ShowMessage(m_szMsgDownloadFail, MB_OK | MB_ICONEXCLAMATION, wizard) == IDOK) m_nResult = 100;
        Navigate(m_bDriverOnly ? kEnableFinish : kEnableCancel);
      } else if (m_bDriverOnly) {
        Navigate(kEnableFinish);
      } else {
        // Without a message the page offers what a failed download offers.
        Navigate(kEnableCancel);
        Navigate(kEnableBack);
      }
      break;
    default: break;
  }
  return 0;
}

void CInstallExDlg::OnTimer(UINT_PTR id) {
  if (id != INSTALL_TIMER_ID) return CKW3Dlg::OnTimer(id);
  // An installation slower than expected leaves the bar waiting at 10000; the last 1000 belong to
  // INSTALL_DONE.
  if (m_dPosition < INSTALL_PROGRESS_INSTALL) {
    m_dPosition += m_dStep;
    if (m_dPosition > INSTALL_PROGRESS_INSTALL) m_dPosition = INSTALL_PROGRESS_INSTALL;
    SetBar(static_cast<int>(m_dPosition));
  }
}

LRESULT CInstallExDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_USER_DOWNLOAD: return OnUserDownload(wp, lp);
    case WM_USER_INSTALL: return OnUserInstall(wp, lp);
    case WM_DESTROY:
      // Done while the window still exists: the queue is emptied and the timer killed through its
      // handle, which the destructor may no longer have.
      EndInstallThread();
      StopTimer();
      return CKW3Dlg::WindowProc(msg, wp, lp);
    default: return CKW3Dlg::WindowProc(msg, wp, lp);
  }
}

void CInstallExDlg::SetStatus(const WCHAR* pszText) {
  if (!m_stStatus.GetSafeHwnd()) return;
  m_stStatus.SetText(pszText);
  // The window's own text says the same, for screen readers and the automation.
  m_stStatus.SetWindowText(pszText);
}

void CInstallExDlg::SetBar(int nPosition) {
  if (const HWND bar = GetDlgItem(IDC_INSTALL_PROGRESS)) ::SendMessage(bar, PBM_SETPOS, nPosition, 0);
}

void CInstallExDlg::StopTimer() {
  if (m_nTimerID && GetSafeHwnd()) ::KillTimer(GetSafeHwnd(), m_nTimerID);
  // Forgotten even without a window, so that a later call does not kill a timer started in the
  // meantime under a stale id.
  m_nTimerID = 0;
}

void CInstallExDlg::Navigate(LPARAM nCode) {
  const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  // Sent, not posted: each change has been handled when the call returns, so Start can show a
  // button and then disable it in that order.
  if (wizard) ::SendMessage(wizard, WM_USER_WIZARD, WIZARD_NAVIGATION, nCode);
}
