/*
 * Brings the selected printer through download, installation, activation and binding, and shows
 * each stage as a row in a list. The work runs on a thread in ProcActivate, which reports to the
 * page by posted messages; OnUserDownload and OnUserPLVRegistering turn them into changes of the
 * controls on the UI thread. Both sides share the cancel flag, the pause flag and the run number.
 * One run exists at a time: Start, Retry and End join the old thread before they go on.
 */
#include "pages/InstallAndActivatePlvDlg.h"

#include <algorithm>

#include "cloud/PLVPrinter.h"
#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "pages/PLVCloudState.h"
#include "pages/PageSupport.h"
#include "platform/base/clock.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "platform/ui/geometry.h"
#include "platform/ui/queue.h"

namespace {

constexpr int kStaticDesc = 1171;
constexpr int kListState = 1169;
constexpr int kStaticErrorDesc = 1184;
constexpr int kCautionBitmap = 1185;
constexpr int kBtnRetry = 1142;
constexpr int kProgress = 1192;
constexpr int kBtnDownloadCancel = 1141;
// Upper end of the progress bar. Download sizes are scaled onto this range, so the bar does not
// depend on the size of the file.
constexpr int kRange = 50000;

// Codes of WM_USER_DOWNLOAD this page posts itself.
constexpr WPARAM kDownloadRowBegin = 6;
// Posted when the file arrived but the user had cancelled by then; a download that fails or stops
// midway is reported as SW_DOWNLOAD_FAIL. These codes share one message with the SW_DOWNLOAD_
// codes, so the values must stay distinct.
constexpr WPARAM kDownloadCancelled = 7;
constexpr WPARAM kInstallBegin = 9;
constexpr WPARAM kInstallDone = 10;
constexpr WPARAM kInstallFailed = 11;

// Start data for the thread: StartActivation allocates it and ProcActivate frees it.
struct ActivateArg {
  CInstallAndActivatePlvDlg* page;
  int run;
};

// Posts and does not send, so the worker never waits here for the UI thread to handle the message.
// Without a window the code is dropped.
void PostDownload(HWND hPage, WPARAM code) {
  if (hPage && ::IsWindow(hPage)) ::PostMessage(hPage, WM_USER_DOWNLOAD, code, 0);
}

}  // namespace

CInstallAndActivatePlvDlg::CInstallAndActivatePlvDlg(HWND hParent)
    : CKW3Dlg(228, hParent),
      m_bEV(false),
      m_bRecheck(false),
      m_nDownloadRow(0),
      m_nCancel(0),
      m_bPause(false),
      m_fProgressFactor(0),
      m_fProgressValue(0),
      m_hThread(0),
      m_nRun(0),
      m_szPackageFile{},
      m_szSelectedPrinter{},
      m_szStateSuccessInstall{},
      m_szStateFailInstall{},
      m_szStateInstall{},
      m_szStateFailDownload{},
      m_szStateDownload{},
      m_szStateCancelDownload{},
      m_szConfirmCancelDownload{},
      m_szStateFailAgentMsg{},
      m_szStateAgentDesc{},
      m_szStateActivate{},
      m_szStateNotActivate{},
      m_szStateCompleteActivate{},
      m_szStateConnectServer{},
      m_szStateNotConnectServer{},
      m_szStateCompleteConnectServer{},
      m_szFailBindPrinter{},
      m_szAutoEnableSuccess{} {}

CInstallAndActivatePlvDlg::~CInstallAndActivatePlvDlg() {
  // From here on both message handlers return at once, so nothing touches the controls while the
  // page is being torn down.
  m_bActive = 0;
  // A login page the activation thread waits in would keep it for ever.
  std::atomic_ref<int>(m_nCancel).store(1);
  // The worker sleeps for as long as the pause flag is set, so joining it with the flag still up
  // would not end.
  m_bPause = false;
  pages::JoinThreadCancellingLogin(m_hThread, GetSafeHwnd());
}

HWND CInstallAndActivatePlvDlg::List() const { return GetDlgItem(kListState); }
HWND CInstallAndActivatePlvDlg::Progress() const { return GetDlgItem(kProgress); }

// Ties the controls to the layout and loads the page's texts. A control that the layout does not
// describe is hidden, so a layout can leave parts out.
DWORD CInstallAndActivatePlvDlg::SetStaticControls() {
  try {
    plat::ui::SetWindowName(GetDlgItem(kStaticDesc), u"STATIC_DESC");
    if (m_UIManager.SetStaticControl(&m_stcDesc, kStaticDesc, u"STATIC_DESC") != 0) m_stcDesc.ShowWindow(SW_HIDE);
    for (auto [id, name] : {std::pair{kListState, u"LIST_STATE"}, std::pair{kProgress, u"STATIC_PROGRESS"}}) {
      const HWND h = GetDlgItem(id);
      plat::ui::SetWindowName(h, name);
      if (m_UIManager.SetStaticControl(h, name) != 0) ::ShowWindow(h, SW_HIDE);
    }
    plat::ui::SetWindowName(GetDlgItem(kStaticErrorDesc), u"STATIC_ERROR_DESC");
    if (m_UIManager.SetStaticControl(&m_stcErrorDesc, kStaticErrorDesc, u"STATIC_ERROR_DESC") != 0)
      m_stcErrorDesc.ShowWindow(SW_HIDE);
    plat::ui::SetWindowName(GetDlgItem(kCautionBitmap), u"CAUTION_BITMAP");
    if (m_UIManager.SetStaticControl(&m_imgCaution, kCautionBitmap, u"CAUTION_BITMAP") != 0)
      m_imgCaution.ShowWindow(SW_HIDE);
    if (pages::BindButton(*this, m_btnRetry, kBtnRetry, u"BTN_RETRY") != 0) m_btnRetry.ShowWindow(SW_HIDE);
    if (pages::BindButton(*this, m_btnDownloadCancel, kBtnDownloadCancel, u"BTN_DOWNLOAD_CANCEL") != 0)
      m_btnDownloadCancel.ShowWindow(SW_HIDE);
    // These three start hidden even when the layout has them; the message handlers show them when
    // they are needed.
    m_stcErrorDesc.ShowWindow(SW_HIDE);
    m_imgCaution.ShowWindow(SW_HIDE);
    m_btnRetry.ShowWindow(SW_HIDE);
    // Pairs each string id with its member. Every buffer listed must hold 1024 characters, because
    // that size is passed for all of them.
    const struct {
      const WCHAR* id;
      WCHAR* text;
    } texts[] = {{u"STR_SELECTED_PRINTER", m_szSelectedPrinter},
                 {u"STATE_SUCCESS_INSTALL_PLV", m_szStateSuccessInstall},
                 {u"STATE_FAIL_INSTALL_PLV", m_szStateFailInstall},
                 {u"STATE_INSTALL_PLV", m_szStateInstall},
                 {u"STATE_FAIL_DOWNLOAD_PLV", m_szStateFailDownload},
                 {u"STATE_DOWNLOAD_PLV", m_szStateDownload},
                 {u"STATE_CANCEL_DOWNLOAD_PLV", m_szStateCancelDownload},
                 {u"CONFIRM_CANCEL_DOWNLOAD_PLV", m_szConfirmCancelDownload},
                 {u"STATE_FAIL_PLV_AGENT_MSG", m_szStateFailAgentMsg},
                 {u"STATE_PLV_AGENT_DESC", m_szStateAgentDesc},
                 {u"STATE_ACTIVATE_PLV", m_szStateActivate},
                 {u"STATE_NOT_ACTIVATE_PLV", m_szStateNotActivate},
                 {u"STATE_COMPLETE_ACTIVATE_PLV", m_szStateCompleteActivate},
                 {u"STATE_CONNECT_SERVER", m_szStateConnectServer},
                 {u"STATE_NOT_CONNECT_SERVER", m_szStateNotConnectServer},
                 {u"STATE_COMPLETE_CONNECT_SERVER", m_szStateCompleteConnectServer},
                 {u"STR_FAIL_BIND_PRINTER", m_szFailBindPrinter},
                 {u"STR_PLV_AUTO_ENABLE_SUCCESS", m_szAutoEnableSuccess}};
    // A string the layout lacks becomes empty, so a row then shows blank text and not leftovers.
    for (const auto& t : texts)
      if (m_UIManager.GetDialogString(t.id, t.text, 1024) != 0) t.text[0] = 0;
    pages::InitStateList(List());
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallAndActivatePlvDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

void CInstallAndActivatePlvDlg::ShowProgress(bool bShow) { ::ShowWindow(Progress(), bShow ? SW_SHOW : SW_HIDE); }

// Switches the bar between a running band, for the installation that reports no amount, and a
// normal position bar.
void CInstallAndActivatePlvDlg::SetMarquee(bool bOn) {
  const HWND bar = Progress();
  if (bOn) {
    // The style goes on before PBM_SETMARQUEE, which needs it to work; switching off takes the
    // reverse order.
    plat::ui::ModifyStyle(bar, 0, PBS_MARQUEE, 0);
    ::SendMessage(bar, PBM_SETRANGE32, 0, kRange);
    ::SendMessage(bar, PBM_SETPOS, kRange, 0);
    ::SendMessage(bar, PBM_SETMARQUEE, TRUE, 100);
  } else {
    ::SendMessage(bar, PBM_SETMARQUEE, FALSE, 0);
    plat::ui::ModifyStyle(bar, PBS_MARQUEE, 0, 0);
  }
}

// Puts the page back to its state before a run. No worker may be running, since the cancel flag
// and the package path cleared here are also used by the thread; both callers join it first.
void CInstallAndActivatePlvDlg::ResetPage() {
  m_fProgressFactor = 0;
  m_fProgressValue = 0;
  m_bRecheck = false;
  m_nDownloadRow = 0;
  // Without this, a cancel from the previous run would stop the next one as well.
  std::atomic_ref<int>(m_nCancel).store(0);
  m_btnDownloadCancel.ShowWindow(SW_HIDE);
  ShowProgress(false);
  SetMarquee(false);
  ::SendMessage(Progress(), PBM_SETRANGE32, 0, kRange);
  ::SendMessage(Progress(), PBM_SETPOS, 0, 0);
  m_szPackageFile[0] = 0;
  // When the user comes back to this page, the rows, the messages and the navigation buttons stay
  // as the last run left them.
  if (!m_bBackward) {
    m_stcErrorDesc.ShowWindow(SW_HIDE);
    m_imgCaution.ShowWindow(SW_HIDE);
    m_btnRetry.ShowWindow(SW_HIDE);
    ::SendMessage(List(), LVM_DELETEALLITEMS, 0, 0);
    pages::DisableNavigation(*this);
  }
}

// Prepares the page each time it is shown and starts a run, unless it is reached by going back.
// The number 1 selects the EV path that ProcActivate follows.
DWORD CInstallAndActivatePlvDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    m_bEV = dwNumber == 1;
    const __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
    m_stcDesc.SetText(pages::FormatFirst(m_szSelectedPrinter, plat::BufferView(printer.szModelName, 256)).c_str());
    // A run still going (the page shown again before its end) ends first.
    pages::JoinThread(m_hThread);
    ResetPage();
    if (!m_bBackward) StartActivation();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallAndActivatePlvDlg::Start !!");
    return 1;
  }
  return 0;
}

void CInstallAndActivatePlvDlg::StartActivation() {
  // The thread sends this number back with its activation and binding states, so that
  // OnUserPLVRegistering can tell a late message of an older run from a current one.
  const int run = ++m_nRun;
  auto arg = std::make_unique<ActivateArg>(ActivateArg{this, run});
  m_hThread = CreateThread(nullptr, 0, &CInstallAndActivatePlvDlg::ProcActivate, arg.get(), 0, nullptr);
  if (m_hThread) {
    // Once the thread exists it owns the argument; if CreateThread fails, the unique_ptr still
    // frees it.
    arg.release();
    return;
  }
  g_LogWriter.Write(u"Fail to start ProcActivate !!");
  // ResetPage has locked the navigation and no thread will report an outcome to unlock it, so it
  // is done here.
  pages::EnableBackCancel(*this);
}

void CInstallAndActivatePlvDlg::OnBnClickedBtnRetry() {
  try {
    // The old run must be over, and what it left queued is dropped.
    pages::JoinThread(m_hThread);
    MSG msg;
    // Download messages carry no run number, so one left in the queue would change the rows of the
    // new run. Activation states need no such clearing, because their run number is checked.
    while (::PeekMessage(&msg, GetSafeHwnd(), WM_USER_DOWNLOAD, WM_USER_DOWNLOAD, PM_REMOVE)) {
    }
    ResetPage();
    g_LogWriter.Write(u"Start to retry PLV activation !! ");
    // Set after ResetPage, which clears it, and before the thread starts, which reads it. It makes
    // the run ask the printer for its state again.
    m_bRecheck = true;
    StartActivation();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallAndActivatePlvDlg::OnBnClickedBtnRetry !!");
  }
}

// The pause flag is up while the question is open: the bar stands still, and a download that
// finishes meanwhile does not move on to the installation.
void CInstallAndActivatePlvDlg::OnBnClickedBtnDownloadCancel() {
  m_bPause = true;
  const int answer = g_ScriptManager.m_GlobalData.ShowMessage(m_szConfirmCancelDownload, MB_YESNO | MB_ICONINFORMATION,
                                                              g_ScriptManager.m_GlobalData.GetMainWindow());
  if (answer == IDYES) {
    m_btnDownloadCancel.ShowWindow(SW_HIDE);
    // The flag is an int whose address is also given to DownloadItem, so the page reaches it
    // through atomic_ref.
    std::atomic_ref<int>(m_nCancel).store(1);
  }
  // Lowered after the cancel flag is set. The worker waits for the pause to end and then reads the
  // cancel flag; in the other order it could begin installing before the answer was stored.
  m_bPause = false;
}

// Shows one general text for every failure along with the Retry button; the list row names the
// stage that failed.
void CInstallAndActivatePlvDlg::ShowFailure() {
  m_stcErrorDesc.SetText(m_szStateFailAgentMsg);
  m_stcErrorDesc.ShowWindow(SW_SHOW);
  m_btnRetry.ShowWindow(SW_SHOW);
  m_imgCaution.ShowWindow(SW_SHOW);
}

// Applies one download or installation report to the page. Download and installation share row 0
// of the list, whose text and icon change as the work goes on.
LRESULT CInstallAndActivatePlvDlg::OnUserDownload(WPARAM wParam, LPARAM lParam) {
  try {
    if (!m_bActive) return 0;
    const HWND list = List();
    const HWND bar = Progress();
    const bool cancelled = std::atomic_ref<int>(m_nCancel).load() != 0;
    switch (wParam) {
      case SW_DOWNLOAD_STEP: {
        // A factor of 0 means that no size has been received, so each unit of lParam then counts
        // as one unit of the bar.
        if (m_fProgressFactor == 0) m_fProgressFactor = 1.0f;
        const float next = m_fProgressValue + static_cast<float>(lParam) * m_fProgressFactor;
        // A step that would reach the end of the range is not added, so the counted value stays
        // below 50000 however much data is reported.
        if (next < kRange) m_fProgressValue = next;
        const int position = static_cast<int>(::SendMessage(bar, PBM_GETPOS, 0, 0));
        // The bar never moves backwards here. It begins at 5000 when the row appears while the
        // value counts from 0, so it rests at 5000 until the value passes that. During a pause the
        // value still grows and the bar catches up afterwards.
        if (!m_bPause) ::SendMessage(bar, PBM_SETPOS, std::max(position, static_cast<int>(m_fProgressValue)), 0);
        break;
      }
      case SW_DOWNLOAD_SUCCESS: g_LogWriter.Write(u"Download File Success !!!"); break;
      case SW_DOWNLOAD_FAIL:
        g_LogWriter.Write(u"Download File Fail !!!");
        ShowProgress(false);
        m_btnDownloadCancel.ShowWindow(SW_HIDE);
        // A cancelled download also ends with the failure code; the cancel flag decides which of
        // the two texts the row gets.
        pages::SetItemStatus(list, 0, PLV_ICON_FAILED, cancelled ? m_szStateCancelDownload : m_szStateFailDownload);
        pages::EnableBackCancel(*this);
        ShowFailure();
        break;
      case SW_DOWNLOAD_SIZE:
        // Scales the reported size onto the bar: a size of 10,000,000 gives 0.005, so a step of
        // 1,000,000 moves it by 5000. A size of 0 is ignored, which avoids a division by zero.
        if (lParam != 0) m_fProgressFactor = static_cast<float>(kRange) / static_cast<float>(lParam);
        break;
      case kDownloadRowBegin:
        ShowProgress(true);
        m_btnDownloadCancel.ShowWindow(SW_SHOW);
        pages::InsertStateRow(list, 0, m_szStateDownload, PLV_ICON_BUSY);
        // Row 0 is taken now, so the activation and connection rows move down by one.
        m_nDownloadRow = 1;
        ::SendMessage(bar, PBM_SETPOS, 5000, 0);
        m_stcErrorDesc.SetText(m_szStateAgentDesc);
        m_stcErrorDesc.ShowWindow(SW_SHOW);
        m_imgCaution.ShowWindow(SW_SHOW);
        break;
      case kDownloadCancelled:
        ShowProgress(false);
        m_btnDownloadCancel.ShowWindow(SW_HIDE);
        pages::SetItemStatus(list, 0, PLV_ICON_FAILED, m_szStateCancelDownload);
        pages::EnableBackCancel(*this);
        ShowFailure();
        break;
      // Cancel disappears here because DownloadAndInstallPLV does not look at the cancel flag
      // again once it has posted this code.
      case kInstallBegin:
        pages::SetItemStatus(list, 0, PLV_ICON_BUSY, m_szStateInstall);
        SetMarquee(true);
        ShowProgress(true);
        m_btnDownloadCancel.ShowWindow(SW_HIDE);
        break;
      // The navigation stays locked, since activation and binding still follow in the same run.
      case kInstallDone:
        SetMarquee(false);
        ShowProgress(false);
        pages::SetItemStatus(list, 0, PLV_ICON_DONE, m_szStateSuccessInstall);
        break;
      case kInstallFailed:
        SetMarquee(false);
        ShowProgress(false);
        pages::SetItemStatus(list, 0, PLV_ICON_FAILED, m_szStateFailInstall);
        pages::EnableBackCancel(*this);
        ShowFailure();
        break;
      default: break;
    }
    ::InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallAndActivatePlvDlg::OnUserDownload !!");
  }
  return 0;
}

// Applies one activation or binding state to the page. lParam is the run number, and a state from
// an older run or for an inactive page is dropped.
LRESULT CInstallAndActivatePlvDlg::OnUserPLVRegistering(WPARAM wParam, LPARAM lParam) {
  try {
    const int state = static_cast<int>(wParam);
    g_LogWriter.Write(u"OnUserPLVRegistering : %d, %d", state, static_cast<int>(lParam));
    if (static_cast<int>(lParam) != m_nRun.load() || !m_bActive) return 0;
    const HWND list = List();
    // Without a download the activation row is 0 and the connection row 1; after a download they
    // are 1 and 2.
    const int rowA = m_nDownloadRow;
    const int rowB = rowA + 1;
    switch (state) {
      case PLV_STATE_ACTIVATE_BEGIN:
      case PLV_STATE_BIND_BEGIN:
        // Hides the description and the caution image that the download stage put up.
        m_stcErrorDesc.ShowWindow(SW_HIDE);
        m_imgCaution.ShowWindow(SW_HIDE);
        if (state == PLV_STATE_ACTIVATE_BEGIN) pages::InsertStateRow(list, rowA, m_szStateActivate, PLV_ICON_BUSY);
        else pages::InsertStateRow(list, rowB, m_szStateConnectServer, PLV_ICON_BUSY);
        break;
      case PLV_STATE_ACTIVATED: pages::SetItemStatus(list, rowA, PLV_ICON_DONE, m_szStateCompleteActivate); break;
      case PLV_STATE_ACTIVATE_FAILED:
        pages::SetItemStatus(list, rowA, PLV_ICON_FAILED, m_szStateNotActivate);
        pages::EnableBackCancel(*this);
        break;
      // Binding is the last stage, so its success opens the navigation; finishing activation alone
      // does not.
      case PLV_STATE_BOUND:
        g_LogWriter.Write(u"Success to binding phone !!!");
        pages::SetItemStatus(list, rowB, PLV_ICON_DONE, m_szStateCompleteConnectServer);
        m_stcErrorDesc.SetText(m_szAutoEnableSuccess);
        m_stcErrorDesc.ShowWindow(SW_SHOW);
        if (CPLVRequest* request = glGetPLVRequest()) request->UpdateDefaultAgentRegistry();
        pages::EnableNavigation(*this);
        break;
      // This is the one state here that offers Retry; a failed activation by itself marks its row
      // and enables the buttons to leave.
      case PLV_STATE_BIND_FAILED:
        g_LogWriter.Write(u"Fail to binding phone !!!");
        pages::SetItemStatus(list, rowB, PLV_ICON_FAILED, m_szStateNotConnectServer);
        m_stcErrorDesc.ShowWindow(SW_SHOW);
        m_imgCaution.ShowWindow(SW_SHOW);
        m_btnRetry.ShowWindow(SW_SHOW);
        pages::EnableBackCancel(*this);
        break;
      default: break;
    }
    ::InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallAndActivatePlvDlg::OnUserPLVRegistering !!");
  }
  return 0;
}

// Thread body of one run. It settles whether the application is already enabled, downloads,
// installs or enables it where needed, and then passes the binding step to FinishActivation. It
// works on a copy of the selected printer, so changes meant to last are written back separately.
DWORD CInstallAndActivatePlvDlg::ProcActivate(LPVOID pParam) {
  std::unique_ptr<ActivateArg> arg(static_cast<ActivateArg*>(pParam));
  if (!arg || !arg->page) return ERROR_INVALID_PARAMETER;
  CInstallAndActivatePlvDlg* page = arg->page;
  const int run = arg->run;
  const HWND hPage = page->GetSafeHwnd();
  int result = 0;
  try {
    g_LogWriter.Write(u"Start ProcActivate !!");
    __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
    if (page->m_bRecheck) {
      // On a retry the stored flags may be out of date, so both are cleared and the printer is
      // asked again.
      printer.bPLVEnabled = false;
      printer.bPLVActivated = false;
      if (page->m_bEV) {
        const pages::PrinterLogin login = pages::LoginOf(printer, true);
        if (CPLVPrinter::IsEnablePLV_EV(login.id.c_str(), login.password.c_str(), printer.szIPAddress) ==
            PLV_APP_ENABLED) {
          printer.bPLVEnabled = true;
          printer.bPLVActivated = true;
        }
      } else {
        UpdatePLVEnableStatus(&glGetIO(), &printer);
        UpdatePLVActivateStatus(&glGetIO(), &printer);
      }
      if (page->m_bEV) pages::StorePLVFlags(printer);
    }
    // Both rows appear at once when no download can come first. An EV printer that is not enabled
    // gets them further down, after a possible download, so that their row numbers allow for the
    // download row. Each path posts the pair once.
    if (printer.bPLVEnabled || !page->m_bEV) {
      pages::PostState(hPage, PLV_STATE_ACTIVATE_BEGIN, run);
      pages::PostState(hPage, PLV_STATE_BIND_BEGIN, run);
    }
    g_LogWriter.Write(u"PLV status : Enable (%d), Activate (%d)", static_cast<int>(printer.bPLVEnabled),
                      static_cast<int>(printer.bPLVActivated));
    // Kept before the enabling calls below, so that FinishActivation is given the state in which
    // the run started.
    const bool bEnabledBefore = printer.bPLVEnabled;
    if (bEnabledBefore) {
      g_LogWriter.Write(u"PLV Enabled and Activated !!!!!");
      pages::PostState(hPage, PLV_STATE_ACTIVATED, run);
    } else {
      const pages::PrinterLogin login = pages::LoginOf(printer, page->m_bEV);
      if (page->m_bEV) {
        if (printer.bNeedPLVApp) {
          // The run can end here without another message: the download and installation code has
          // already posted its failure, and that handler unlocks the navigation.
          if (DownloadAndInstallPLV(page, printer.szIPAddress, login.id.c_str(), login.password.c_str()) != 0) {
            g_LogWriter.Write(u"Fail to download or install PLV Agent for EV model (%s) !!!!!",
                              plat::BufferView(printer.szIPAddress, 256));
            return 1;
          }
          // The application is on the printer now: a Retry does not fetch it again.
          printer.bNeedPLVApp = false;
          // The line above changes just the local copy; this call changes the stored entry, which
          // later runs read.
          glGetIO().ChangeDevice(printer, [](__DEVICE_INFO& entry) { entry.bNeedPLVApp = false; });
        }
        pages::PostState(hPage, PLV_STATE_ACTIVATE_BEGIN, run);
        pages::PostState(hPage, PLV_STATE_BIND_BEGIN, run);
        pages::EnableEV(printer, login);
      } else {
        pages::EnableGV(hPage, page->m_UIManager.m_pWizard, printer, result);
      }
    }
    // The lambda captures the page pointer and the run number by value, so the binding step
    // reports under the same run as the rest.
    pages::FinishActivation(hPage, printer, bEnabledBefore, [page, run] { return page->BindPhoneNumber(run); }, run);
    return static_cast<DWORD>(result);
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CActivatePLVDlg::ProcActivate");
    // Both failures are posted, so neither row is left showing as busy, and the second one brings
    // up the Retry button.
    pages::PostState(hPage, PLV_STATE_ACTIVATE_FAILED, run);
    pages::PostState(hPage, PLV_STATE_BIND_FAILED, run);
    return 1;
  }
}

int CInstallAndActivatePlvDlg::BindPhoneNumber(int run) {
  return pages::RunWaitJob(*this, [this, run] { return WaitBindingPhoneNumber(this, run); });
}

// Binds with the selected printer and posts the outcome.
int CInstallAndActivatePlvDlg::WaitBindingPhoneNumber(CInstallAndActivatePlvDlg* pPage, int run) {
  if (!pPage) return ERROR_INVALID_PARAMETER;
  try {
    const __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
    CPLVRequest* request = glGetPLVRequest();
    // Starts as an error, so a missing request object is reported as a failed binding and not as a
    // success.
    DWORD r = ERROR_INVALID_FUNCTION;
    if (request) {
      r = pages::BindWithPrinter(*request, printer);
    } else {
      g_LogWriter.Write(u"No PLV request object for binding !!");
    }
    pages::PostBindResult(pPage->GetSafeHwnd(), request, r, pPage->m_szFailBindPrinter, run);
    return static_cast<int>(r);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallAndActivatePlvDlg::WaitBindingPhoneNumber !!");
    return 1;
  }
}

// Fetches the list of software items and downloads the first application whose web item type is
// "PLV Agent", ignoring case. Returns 0 with the file's path in m_szPackageFile, otherwise 1.
int CInstallAndActivatePlvDlg::DownloadPLVApp(CInstallAndActivatePlvDlg* pPage) {
  if (!pPage) return 1;
  const HWND hPage = pPage->GetSafeHwnd();
  try {
    g_LogWriter.Write(u"Start DownloadPLVApp !!");
    // Posted before the query, so that a failed query already has a row to mark.
    PostDownload(hPage, kDownloadRowBegin);
    pPage->m_Item.Init();
    if (!pPage->m_Item.QuerySWList(hPage)) {
      PostDownload(hPage, SW_DOWNLOAD_FAIL);
      return 1;
    }
    for (__SW_ITEM_INFO& item : pPage->m_Item.m_vecItems) {
      if (item.nSoftwareType != SOFTWARE_TYPE_APPLICATION ||
          !plat::EqualsNoCase(plat::BufferView(item.szWebItemType, 256), u"PLV Agent"))
        continue;
      // The download gets the address of the cancel flag, so a cancel on the UI thread can reach
      // it while it runs. Either result returns: later matching items are not tried.
      if (pPage->m_Item.DownloadItem(hPage, &item, &pPage->m_nCancel)) {
        g_LogWriter.Write(u"Successs to DownloadPLVApp !!");
        plat::CopyTruncate(pPage->m_szPackageFile, 1024, plat::BufferView(item.szDownloadedFile, 1024));
        return 0;
      }
      g_LogWriter.Write(u"Fail to DownloadPLVApp !!");
      // Every failure shows, whatever the download itself reported.
      PostDownload(hPage, SW_DOWNLOAD_FAIL);
      return 1;
    }
    // Reached when no item matched; the page shows this like any other failed download.
    PostDownload(hPage, SW_DOWNLOAD_FAIL);
    return 1;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CInstallAndActivatePlvDlg::DownloadPLVApp");
    PostDownload(hPage, SW_DOWNLOAD_FAIL);
    return 1;
  }
}

// Runs the download and then the installation, and returns 0 when both succeed. Each failure is
// posted to the page before the return, so the caller just has to stop.
int CInstallAndActivatePlvDlg::DownloadAndInstallPLV(CInstallAndActivatePlvDlg* pPage, const WCHAR* pszAddress,
                                                     const WCHAR* pszID, const WCHAR* pszPassword) {
  if (!pPage) return ERROR_INVALID_DATA;
  const HWND hPage = pPage->GetSafeHwnd();
  try {
    g_LogWriter.Write(u"Start DownloadAndInstallPLV !!");
    if (DownloadPLVApp(pPage) != 0) {
      g_LogWriter.Write(u"Download to InstallPLV !!");
      return ERROR_INVALID_DATA;
    }
    while (pPage->m_bPause) Sleep(500);
    // The wait above, in steps of 500 ms, lets an open cancel question be answered first. This is
    // the last point at which a cancel prevents the installation.
    if (std::atomic_ref<int>(pPage->m_nCancel).load() != 0) {
      PostDownload(hPage, kDownloadCancelled);
      return ERROR_INVALID_DATA;
    }
    PostDownload(hPage, kInstallBegin);
    if (CPLVPrinter::InstallPLVApp(pszAddress, pszID, pszPassword, pPage->m_szPackageFile) != 0) {
      g_LogWriter.Write(u"Fail to InstallPLV !!");
      PostDownload(hPage, kInstallFailed);
      return ERROR_INVALID_DATA;
    }
    g_LogWriter.Write(u"Success to InstallPLV !!");
    PostDownload(hPage, kInstallDone);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CInstallAndActivatePlvDlg::DownloadAndInstallPLV");
    PostDownload(hPage, kInstallFailed);
    return ERROR_INVALID_DATA;
  }
}

DWORD CInstallAndActivatePlvDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
    // Leaving waits for the worker to end, because it uses this page's members and window.
    pages::JoinThread(m_hThread);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstallAndActivatePlvDlg::End !!");
    return 1;
  }
  return 0;
}

// Handles clicks on Retry and on the download's Cancel button; every other command goes to the
// base class.
BOOL CInstallAndActivatePlvDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kBtnRetry) {
    OnBnClickedBtnRetry();
    return TRUE;
  }
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kBtnDownloadCancel) {
    OnBnClickedBtnDownloadCancel();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}

// Takes the two messages that the worker posts; everything else goes to the base class.
LRESULT CInstallAndActivatePlvDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER_DOWNLOAD) return OnUserDownload(wp, lp);
  if (msg == WM_USER_PLV_REGISTERING) return OnUserPLVRegistering(wp, lp);
  return CKW3Dlg::WindowProc(msg, wp, lp);
}
