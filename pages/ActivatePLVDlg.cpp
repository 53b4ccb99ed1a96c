/*
 * Drives activation and binding from two threads: the page's thread owns the controls and the
 * state list, and a worker started by Start or by Retry talks to the printer and reports through
 * posted states. m_nRun numbers the runs, and OnUserPLVRegistering drops states that carry another
 * number. SetStaticControls has to fill the strings before Start, InitURL and the state handler
 * use them. Outside mode AUTO, Start launches no worker and End does the binding when the user
 * moves forward. The worker uses the page object, so the thread is joined before a retry, in End
 * and in the destructor.
 */
#include "pages/ActivatePLVDlg.h"

#include <memory>

#include "cloud/PLVPrinter.h"
#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "engine/flow/MainInstApp.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/settings/ProgramSettings.h"
#include "pages/PageSupport.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/thread.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "platform/ui/geometry.h"

namespace {

constexpr int kStaticDesc = 1171;
constexpr int kListState = 1169;
constexpr int kBtnOpenJxp = 1141;
constexpr int kBtnOpenJxpHelp = 1143;
constexpr int kBtnRetry = 1142;
constexpr int kStaticErrorDesc = 1184;
constexpr int kCautionBitmap = 1185;
constexpr int kRadioAgent = 1186;
constexpr int kRadioJxp = 1187;

// The activation thread's parameter.
struct ActivateArg {
  CActivatePLVDlg* page;
  // Fixed when the thread starts, so a run's states keep their own number after m_nRun has moved
  // on.
  int run;
};

}  // namespace

CActivatePLVDlg::CActivatePLVDlg(HWND hParent)
    : CKW3Dlg(211, hParent),
      m_nRadio(0),
      m_szMode{},
      m_bEV(false),
      m_hThread(0),
      m_nRun(0),
      m_bEndBinding(false),
      m_szSelectedPrinter{},
      m_szStateActivate{},
      m_szStateNotActivate{},
      m_szStateCompleteActivate{},
      m_szStateConnectServer{},
      m_szStateNotConnectServer{},
      m_szStateCompleteConnectServer{},
      m_szJxpURLFormat{},
      m_szJxpHelpURLFormat{},
      m_szFailBindPrinter{},
      m_szAutoEnableSuccess{},
      m_szJxpURL{},
      m_szJxpHelpURL{},
      m_szLayoutErrorDesc{} {
  // Gives IsMode a defined answer before Start has set the real mode.
  plat::CopyTruncate(m_szMode, 256, u"AUTO");
}

CActivatePLVDlg::~CActivatePLVDlg() {
  // With m_bActive cleared, and m_bEndBinding false outside End, a state handled from here on is
  // dropped instead of changing a page that is being torn down.
  m_bActive = 0;
  // A login page the activation thread waits in would keep it for ever.
  pages::JoinThreadCancellingLogin(m_hThread, GetSafeHwnd());
}

HWND CActivatePLVDlg::List() const { return GetDlgItem(kListState); }

bool CActivatePLVDlg::IsMode(const WCHAR* pszMode) const { return plat::EqualsNoCase(m_szMode, pszMode); }

DWORD CActivatePLVDlg::SetStaticControls() {
  try {
    // For windows that have no control member. A window that SetStaticControl cannot bind is
    // hidden, and the set-up of the others goes on.
    auto bindWindow = [&](int id, const WCHAR* name) {
      const HWND h = GetDlgItem(id);
      plat::ui::SetWindowName(h, name);
      if (m_UIManager.SetStaticControl(h, name) != 0) ::ShowWindow(h, SW_HIDE);
    };
    plat::ui::SetWindowName(GetDlgItem(kStaticDesc), u"STATIC_DESC");
    if (m_UIManager.SetStaticControl(&m_stcDesc, kStaticDesc, u"STATIC_DESC") != 0) m_stcDesc.ShowWindow(SW_HIDE);
    bindWindow(kListState, u"LIST_STATE");
    for (auto [button, id, name] : {std::tuple{&m_btnOpenJxp, kBtnOpenJxp, u"BTN_OPEN_JXP"},
                                    std::tuple{&m_btnOpenJxpHelp, kBtnOpenJxpHelp, u"BTN_OPEN_JXP_HELP"},
                                    std::tuple{&m_btnRetry, kBtnRetry, u"BTN_RETRY"}})
      if (pages::BindButton(*this, *button, id, name) != 0) button->ShowWindow(SW_HIDE);
    plat::ui::SetWindowName(GetDlgItem(kStaticErrorDesc), u"STATIC_ERROR_DESC");
    if (m_UIManager.SetStaticControl(&m_stcErrorDesc, kStaticErrorDesc, u"STATIC_ERROR_DESC") != 0)
      m_stcErrorDesc.ShowWindow(SW_HIDE);
    plat::ui::SetWindowName(GetDlgItem(kCautionBitmap), u"CAUTION_BITMAP");
    if (m_UIManager.SetStaticControl(&m_imgCaution, kCautionBitmap, u"CAUTION_BITMAP") != 0)
      m_imgCaution.ShowWindow(SW_HIDE);
    bindWindow(kRadioAgent, u"BTN_RADIO_AGENT");
    bindWindow(kRadioJxp, u"BTN_RADIO_JXP");
    // Read before anything overwrites the control: a successful binding puts m_szAutoEnableSuccess
    // there, and a later failure needs the layout's wording back.
    m_stcErrorDesc.GetText(m_szLayoutErrorDesc);
    ShowResult(false);

    const struct {
      const WCHAR* id;
      WCHAR* text;
    } texts[] = {{u"STR_SELECTED_PRINTER", m_szSelectedPrinter},
                 {u"STATE_ACTIVATE_PLV", m_szStateActivate},
                 {u"STATE_NOT_ACTIVATE_PLV", m_szStateNotActivate},
                 {u"STATE_COMPLETE_ACTIVATE_PLV", m_szStateCompleteActivate},
                 {u"STATE_CONNECT_SERVER", m_szStateConnectServer},
                 {u"STATE_NOT_CONNECT_SERVER", m_szStateNotConnectServer},
                 {u"STATE_COMPLETE_CONNECT_SERVER", m_szStateCompleteConnectServer},
                 {u"JXP_URL", m_szJxpURLFormat},
                 {u"JXP_HELP_URL", m_szJxpHelpURLFormat},
                 {u"STR_FAIL_BIND_PRINTER", m_szFailBindPrinter},
                 {u"STR_PLV_AUTO_ENABLE_SUCCESS", m_szAutoEnableSuccess}};
    // A string that cannot be read becomes empty. InitURL tests its two formats for that and falls
    // back to other sources.
    for (const auto& t : texts)
      if (m_UIManager.GetDialogString(t.id, t.text, 1024) != 0) t.text[0] = 0;
    pages::InitStateList(List());
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CActivatePLVDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

// Error text, caution image and Retry button belong together and change as one. A successful
// binding shows the text alone, so it does not come through here.
void CActivatePLVDlg::ShowResult(bool bShow) {
  const int show = bShow ? SW_SHOW : SW_HIDE;
  m_stcErrorDesc.ShowWindow(show);
  m_imgCaution.ShowWindow(show);
  m_btnRetry.ShowWindow(show);
}

// Puts the controls into their starting state for Start and for Retry, according to the mode and
// the direction the page was entered from.
void CActivatePLVDlg::UpdateControls() {
  const HWND agent = GetDlgItem(kRadioAgent);
  // The choice returns to the agent only while its radio button can be seen; otherwise m_nRadio
  // and the two link buttons stay as they are. Entering the page backward selects the agent even
  // if the other radio button was chosen before.
  if ((m_bBackward || m_nRadio == 0) && agent && ::IsWindowVisible(agent)) {
    m_nRadio = 0;
    pages::SetChecked(agent, true);
    pages::SetChecked(GetDlgItem(kRadioJxp), false);
    m_btnOpenJxp.EnableWindow(FALSE);
    m_btnOpenJxpHelp.EnableWindow(FALSE);
  }
  if (!m_bBackward && IsMode(u"AUTO")) {
    // The next run inserts rows 0 and 1 again, so rows left from the run before must go first.
    // Navigation stays off until a failed or bound state, or a thread that cannot start, turns it
    // on again.
    ShowResult(false);
    ::SendMessage(List(), LVM_DELETEALLITEMS, 0, 0);
    pages::DisableNavigation(*this);
  }
  if (IsMode(u"USER")) InitURL();
}

// pszText chooses the mode, with AUTO for null or empty text, and dwNumber 1 chooses EnableEV
// instead of EnableGV for the worker. The mode must be set before UpdateControls, which branches
// on it.
DWORD CActivatePLVDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    plat::CopyTruncate(m_szMode, 256, pszText && *pszText ? pszText : u"AUTO");
    m_bEV = dwNumber == 1;
    const __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
    m_stcDesc.SetText(pages::FormatFirst(m_szSelectedPrinter, plat::BufferView(printer.szModelName, 256)).c_str());
    UpdateControls();
    // Coming back to the page does not activate a second time.
    if (!m_bBackward && IsMode(u"AUTO")) StartActivation();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CActivatePLVDlg::Start !!");
    return 1;
  }
  return 0;
}

void CActivatePLVDlg::StartActivation() {
  // Raised before the thread exists, so states still queued from the run before are already out of
  // date when the new run posts its first one.
  const int run = ++m_nRun;
  auto arg = std::make_unique<ActivateArg>(ActivateArg{this, run});
  m_hThread = CreateThread(nullptr, 0, &CActivatePLVDlg::ProcActivate, arg.get(), 0, nullptr);
  if (m_hThread) {
    // The running thread now owns the argument and frees it. If CreateThread fails, the unique_ptr
    // here still does.
    arg.release();
    return;
  }
  g_LogWriter.Write(u"Fail to start ProcActivate !!");
  // Nothing runs: the user can go back or cancel.
  pages::EnableBackCancel(*this);
}

void CActivatePLVDlg::InitURL() {
  const __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
  std::u16string address(plat::BufferView(printer.szIPAddress, 256));
  // A colon marks an IPv6 address, which a URL must carry in square brackets so that its colons
  // are not read as the port separator. An IPv4 address has no colon and passes unchanged.
  if (address.find(u':') != std::u16string::npos) address = u"[" + address + u"]";
  const std::u16string url = pages::FormatFirst(m_szJxpURLFormat[0] ? m_szJxpURLFormat : u"http://%s", address);
  plat::CopyTruncate(m_szJxpURL, 1024, url);
  // The help string is taken as a finished URL, with no address put into it. Without one in the
  // layout, the SupportPage setting is used.
  if (m_szJxpHelpURLFormat[0]) plat::CopyTruncate(m_szJxpHelpURL, 1024, plat::BufferView(m_szJxpHelpURLFormat, 1024));
  else plat::CopyTruncate(m_szJxpHelpURL, 1024, GetProgramSetting(u"Support", u"SupportPage"));
}

namespace {

void OpenUrl(const WCHAR* pszURL) {
  LONG result = 0;
  if (ExecuteCmdWithParam(glGetCmdProcessor(), &result, u"open_url", pszURL, 0) == 0)
    g_LogWriter.Write(u"Success to open (%s)", pszURL);
  else
    g_LogWriter.Write(u"Fail to open (%s)", pszURL);
}

}  // namespace

void CActivatePLVDlg::OnBnClickedBtnOpenJxp() { OpenUrl(m_szJxpURL); }

void CActivatePLVDlg::OnBnClickedBtnOpenJxpHelp() { OpenUrl(m_szJxpHelpURL); }

// Takes the choice from the Jxp radio button, then writes both buttons back so that exactly one is
// checked. The link buttons are enabled only for choice 1, since binding through the agent does
// not need the printer's web page.
void CActivatePLVDlg::OnBnClickedRadio() {
  m_nRadio = pages::IsChecked(GetDlgItem(kRadioJxp)) ? 1 : 0;
  pages::SetChecked(GetDlgItem(kRadioJxp), m_nRadio == 1);
  pages::SetChecked(GetDlgItem(kRadioAgent), m_nRadio == 0);
  m_btnOpenJxp.EnableWindow(m_nRadio == 1);
  m_btnOpenJxpHelp.EnableWindow(m_nRadio == 1);
}

void CActivatePLVDlg::OnBnClickedBtnRetry() {
  try {
    // On a page entered forward in mode AUTO this clears the old rows and turns navigation off, so
    // the page already looks busy while the join below waits.
    UpdateControls();
    g_LogWriter.Write(u"Start to retry PLV activation !! ");
    // The old run must be over before a new one touches the printer and the cloud object.
    pages::JoinThread(m_hThread);
    StartActivation();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CActivatePLVDlg::OnBnClickedBtnRetry !!");
  }
}

// Turns one posted state into rows, texts and navigation; wParam is the state and lParam the run.
// Row 0 shows the activation and row 1 the connection to the server. A BEGIN state inserts its
// row, and the later states change that row in place.
LRESULT CActivatePLVDlg::OnUserPLVRegistering(WPARAM wParam, LPARAM lParam) {
  try {
    const int state = static_cast<int>(wParam);
    g_LogWriter.Write(u"OnUserPLVRegistering : %d, %d", state, static_cast<int>(lParam));
    // For example, after one retry m_nRun is 2, so a late state of the first run arrives with
    // lParam 1 and is ignored. Without this test it would mark a row of the new run as done or
    // failed.
    if (static_cast<int>(lParam) != m_nRun.load() || !(m_bActive || m_bEndBinding)) return 0;
    const HWND list = List();
    switch (state) {
      case PLV_STATE_ACTIVATE_BEGIN: pages::InsertStateRow(list, 0, m_szStateActivate, PLV_ICON_BUSY); break;
      case PLV_STATE_ACTIVATED: pages::SetItemStatus(list, 0, PLV_ICON_DONE, m_szStateCompleteActivate); break;
      case PLV_STATE_ACTIVATE_FAILED:
        pages::SetItemStatus(list, 0, PLV_ICON_FAILED, m_szStateNotActivate);
        // FinishActivation and the worker's catch block post BIND_FAILED right after this state,
        // so row 1 is settled there.
        pages::EnableBackCancel(*this);
        break;
      case PLV_STATE_BIND_BEGIN: pages::InsertStateRow(list, 1, m_szStateConnectServer, PLV_ICON_BUSY); break;
      case PLV_STATE_BOUND:
        g_LogWriter.Write(u"Success to binding phone !!!");
        if (IsMode(u"AUTO")) pages::SetItemStatus(list, 1, PLV_ICON_DONE, m_szStateCompleteConnectServer);
        m_stcErrorDesc.SetText(m_szAutoEnableSuccess);
        m_stcErrorDesc.ShowWindow(SW_SHOW);
        // The request object can be missing, so it is tested here; the rest of the success
        // handling does not depend on it.
        if (CPLVRequest* request = glGetPLVRequest()) request->UpdateDefaultAgentRegistry();
        pages::EnableNavigation(*this);
        break;
      case PLV_STATE_BIND_FAILED:
        g_LogWriter.Write(u"Fail to binding phone !!!");
        // With an empty list, as when End binds without BEGIN states, SetItemStatus finds the row
        // out of range and changes nothing.
        pages::SetItemStatus(list, 1, PLV_ICON_FAILED, m_szStateNotConnectServer);
        if (IsMode(u"AUTO")) {
          // An earlier success may have replaced the text, so the layout's wording is put back
          // before it is shown.
          m_stcErrorDesc.SetText(m_szLayoutErrorDesc);
          ShowResult(true);
        } else {
          // The string may hold the request's own error message by now: PostBindResult copies it
          // in before it posts this state.
          g_ScriptManager.m_GlobalData.ShowMessage(m_szFailBindPrinter, MB_OK | MB_ICONWARNING,
                                                   g_ScriptManager.m_GlobalData.GetMainWindow());
        }
        pages::EnableBackCancel(*this);
        break;
      default: break;
    }
    ::InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CActivatePLVDlg::OnUserPLVRegistering !!");
  }
  return 0;
}

// Runs one activation up to its last state: it announces both rows, enables the function where
// that is still needed, and lets FinishActivation bind and report. It sets no control itself.
DWORD CActivatePLVDlg::ProcActivate(LPVOID pParam) {
  // Takes ownership first, so the argument is freed on every return path.
  std::unique_ptr<ActivateArg> arg(static_cast<ActivateArg*>(pParam));
  if (!arg || !arg->page) return ERROR_INVALID_PARAMETER;
  CActivatePLVDlg* page = arg->page;
  const int run = arg->run;
  const HWND hPage = page->GetSafeHwnd();
  int result = 0;
  try {
    g_LogWriter.Write(u"Start ProcActivate !!");
    // Both rows are announced up front, so row 1 exists even when activation fails and BIND_FAILED
    // arrives without a binding attempt.
    pages::PostState(hPage, PLV_STATE_ACTIVATE_BEGIN, run);
    pages::PostState(hPage, PLV_STATE_BIND_BEGIN, run);
    __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
    g_LogWriter.Write(u"PLV status : Enable (%d), Activate (%d)", static_cast<int>(printer.bPLVEnabled),
                      static_cast<int>(printer.bPLVActivated));
    // Kept apart because the enabling step can change printer.bPLVEnabled, and FinishActivation
    // must know whether ACTIVATED has been posted already.
    const bool bEnabledBefore = printer.bPLVEnabled;
    if (bEnabledBefore) {
      g_LogWriter.Write(u"PLV Enabled and Activated !!!!!");
      pages::PostState(hPage, PLV_STATE_ACTIVATED, run);
    } else if (page->m_bEV) {
      pages::EnableEV(printer, pages::LoginOf(printer, true));
    } else {
      pages::EnableGV(hPage, page->m_UIManager.m_pWizard, printer, result);
    }
    pages::FinishActivation(hPage, printer, bEnabledBefore, [page, run] { return page->BindPhoneNumber(run); }, run);
    return static_cast<DWORD>(result);
  } catch (...) {
    g_LogWriter.Write(u"GPF in  CActivatePLVDlg::ProcActivate");
    // Navigation comes back whatever failed.
    pages::PostState(hPage, PLV_STATE_ACTIVATE_FAILED, run);
    pages::PostState(hPage, PLV_STATE_BIND_FAILED, run);
    return 1;
  }
}

// The worker calls this in mode AUTO and End in the other modes. The run is captured by value, so
// the job's states carry the number of the run that asked for it.
int CActivatePLVDlg::BindPhoneNumber(int run) {
  return pages::RunWaitJob(*this, [this, run] { return WaitBindingPhoneNumber(this, run); });
}

int CActivatePLVDlg::WaitBindingPhoneNumber(CActivatePLVDlg* pPage, int run) {
  if (!pPage) return ERROR_INVALID_PARAMETER;
  try {
    const __DEVICE_INFO printer = glGetIO().GetSelectPrinter();
    CPLVRequest* request = glGetPLVRequest();
    // Stays the result when there is no request object, so PostBindResult still reports a failure
    // and the page does not wait for an outcome.
    DWORD r = ERROR_INVALID_FUNCTION;
    if (!request) {
      g_LogWriter.Write(u"No PLV request object for binding !!");
    } else if (pPage->IsMode(u"AGENT") || (pPage->IsMode(u"USER") && pPage->m_nRadio == 0)) {
      g_LogWriter.Write(u"Start to bind PhoneNumber With Agent ...........");
      request->SetPrinterRegistration(true);
      r = request->BindingPhoneNumberWithAgent(printer.szMDL);
      g_LogWriter.Write(u"End to bind PhoneNumber With Agent ...........");
    } else {
      r = pages::BindWithPrinter(*request, printer);
    }
    pages::PostBindResult(pPage->GetSafeHwnd(), request, r, pPage->m_szFailBindPrinter, run);
    return static_cast<int>(r);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CActivatePLVDlg::WaitBindingPhoneNumber !!");
    return 1;
  }
}

// Waits for the worker in both directions, and binds only on the way forward outside mode AUTO,
// where the worker has done it. The binding's result code becomes the return value, so 0 stands
// for success.
DWORD CActivatePLVDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
    pages::JoinThread(m_hThread);
    if (!bForward || IsMode(u"AUTO")) return 0;
    m_bEndBinding = true;
    // A number of its own keeps states of an earlier attempt from being taken for this binding's
    // result.
    const int r = BindPhoneNumber(++m_nRun);
    m_bEndBinding = false;
    return static_cast<DWORD>(r);
  } catch (...) {
    // The flag has to fall on an exception too, or the inactive page would go on taking states.
    m_bEndBinding = false;
    g_LogWriter.Write(u"GPF !!! CActivatePLVDlg::End !!");
    return 1;
  }
}

BOOL CActivatePLVDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED) {
    switch (LOWORD(wp)) {
      case kBtnOpenJxp: OnBnClickedBtnOpenJxp(); return TRUE;
      case kBtnOpenJxpHelp: OnBnClickedBtnOpenJxpHelp(); return TRUE;
      case kBtnRetry: OnBnClickedBtnRetry(); return TRUE;
      // Both buttons share one handler because it reads which one is checked, not which one was
      // clicked.
      case kRadioAgent:
      case kRadioJxp: OnBnClickedRadio(); return TRUE;
      default: break;
    }
  }
  return CKW3Dlg::OnCommand(wp, lp);
}

LRESULT CActivatePLVDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER_PLV_REGISTERING) return OnUserPLVRegistering(wp, lp);
  return CKW3Dlg::WindowProc(msg, wp, lp);
}
