// The wizard window: requests, commands, the cancel protocol, device events
// and the keyboard hook. Page hosting is in WizardPages.cpp.
#include "engine/host/wizard/Wizard.h"

#include <algorithm>
#include <cstring>

#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "engine/flow/FlowPipe.h"
#include "engine/flow/RemoveWizardDlg.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/DeviceInfo.h"
#include "foundation/shared/FlowPipe.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "pages/HistorySimpleDlg.h"
#include "pages/InitDlg.h"
#include "platform/base/handles.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/devices/notify.h"
#include "platform/module/module.h"
#include "platform/process/thread.h"
#include "platform/ui/hook.h"
#include "platform/ui/ui.h"

// The page whose dialog keys KeyboardHookProc handles. It is global because a hook procedure
// receives no object pointer; while it is null, keys pass through untouched.
CKW3Dlg* g_pCurrentPage = nullptr;

namespace {

constexpr const WCHAR* kDefaultCancelText =
    u"Setup is not complete. If you quit the setup program now, the components you requested to add/remove will "
    u"not be installed/uninstalled.\r\n\r\nAre you sure you want to quit the setup?";

HHOOK g_hHook = 0;

// Gives the current page Tab, arrows, Enter and Esc.
LRESULT KeyboardHookProc(int code, WPARAM wp, LPARAM lp) {
  try {
    auto* msg = reinterpret_cast<MSG*>(lp);
    // Acts only on messages being taken off the queue: one that is merely peeked comes round again
    // and would be handled twice. The range 0x100-0x109 holds the keyboard messages.
    if (code >= 0 && wp == PM_REMOVE && msg && msg->message >= 0x100 && msg->message <= 0x109 && g_pCurrentPage &&
        g_pCurrentPage->GetSafeHwnd() && IsDialogMessage(g_pCurrentPage->GetSafeHwnd(), msg)) {
      // IsDialogMessage has already processed the key, so it is blanked to keep the message loop
      // from delivering it a second time.
      msg->message = WM_NULL;
      msg->wParam = 0;
      msg->lParam = 0;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::KeyboardHookProc !!!");
  }
  return CallNextHookEx(g_hHook, code, wp, lp);
}

DWORD RegistryDword(const WCHAR* pszSubKey, const WCHAR* pszName, DWORD* pdw) {
  return g_ScriptManager.GetProductKey().GetDwordValue(pszSubKey, pszName, pdw);
}

}  // namespace

CWizard::CWizard()
    : plat::ui::Dialog(IDD_WIZARD),
      m_nCurrentPage(-1),
      m_nCurrentNavigation(-1),
      m_nModalPage(-1),
      m_pCurrentCmd(std::make_unique<__COMMAND_INFO>()),
      m_pCmdProcessor(nullptr),
      m_hProductKey(0),
      m_pUI(nullptr),
      m_hInstance(0),
      m_hFlowPipe(0),
      m_hKeyboardHook(0),
      m_hDevNotify(0),
      m_hOwner(0),
      m_szProgramName{},
      m_szCDSourceDir{},
      m_szCaption{},
      m_bNoPnPThread(0),
      m_bKeepDisabled(0),
      m_bBlockCancel(0),
      m_bInitDlgShown(0),
      m_bMaximized(0),
      m_UISize{},
      m_LastTotal{0, 0},
      m_crBackColor(RGB(255, 255, 255)) {
  InitCommandInfo(m_pCurrentCmd.get());
}

CWizard::~CWizard() {
  try {
    // The dialogs go first, then the device registration, which is bound to this window's handle,
    // and the window itself last.
    CleadAllDialogs();
    if (m_hDevNotify) UnregisterDeviceNotification(m_hDevNotify);
    m_hDevNotify = 0;
    DestroyWindow();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CWizard::~CWizard !!!");
  }
}

// Only the command processor is required. An owner handle that is not a window is dropped and the
// wizard is made without an owner. The script and key members are filled before Create, because
// OnInitDialog already reads m_pUI.
BOOL CWizard::Init(HWND hOwner, CCmdProcessor* pCmdProcessor, HMODULE hInstance, const WCHAR* pszCaption) {
  try {
    if (!pCmdProcessor) {
      g_LogWriter.Write(u"Init Wizard Fail!!! ==> parameters are invalid");
      return FALSE;
    }
    m_hOwner = 0;
    if (hOwner) {
      g_LogWriter.Write(u"Parent is [%ld]", static_cast<long>(hOwner));
      if (::IsWindow(hOwner)) {
        g_LogWriter.Write(u"Parent is valid!!");
        m_hOwner = hOwner;
        g_LogWriter.Write(u"Create window with parent hwnd success!!");
      }
    }
    m_hProductKey = g_ScriptManager.GetProductKey().m_hKey;
    m_pUI = g_ScriptManager.GetScript(SCRIPT_UI);
    m_hInstance = hInstance;
    m_pCmdProcessor = pCmdProcessor;
    CKWRegistry& key = g_ScriptManager.GetProductKey();
    m_szProgramName[0] = m_szCDSourceDir[0] = 0;
    key.GetStringValue(u"KXInst_Installing\\Setup\\Program", u"Program_Name", m_szProgramName, 256);
    if (key.GetStringValue(u"KXInst_Installing\\Setup\\Program", u"CD_Source_Dir", m_szCDSourceDir, 256) == 0)
      CUtl::TrimRight(u"\\ ", m_szCDSourceDir);
    plat::CopyTruncate(m_szCaption, 1024, pszCaption ? pszCaption : u"");
    if (!Create(m_hOwner)) {
      g_LogWriter.Write(u"Create Wizard Fail!!!");
      return FALSE;
    }
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::Init !!!");
    return FALSE;
  }
}

void CWizard::SetLayoutDirection() {
  DWORD dwRTL = 0;
  if (RegistryDword(u"KXInst_Installing\\Setup\\Language", u"RTL_Layout", &dwRTL) == 0 && dwRTL != 0) {
    ModifyStyleEx(0, WS_EX_LAYOUTRTL);
    g_LogWriter.Write(u"UI Layout is RTL!!!!");
    return;
  }
  ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
  g_LogWriter.Write(u"UI Layout is LTR!!!!");
}

BOOL CWizard::OnInitDialog() {
  // Has to precede m_PagePanel.Create below, whose OnInitDialog copies this window's layout
  // direction.
  SetLayoutDirection();
  Dialog::OnInitDialog();
  ShowWindow(SW_HIDE);
  plat::ui::SetWindowName(GetSafeHwnd(), u"WIZARD");
  if (m_pUI && m_pUI->IsLoaded()) {
    WCHAR szText[1024] = {};
    if (m_pUI->GetSingleNodeValue(u"WIZARD/CAPTION", szText, 1024) != 0 || !szText[0])
      plat::CopyTruncate(szText, 1024, u"Korvane Printer");
    SetWindowText(szText);
    WCHAR szColor[256] = {};
    m_crBackColor = RGB(255, 255, 255);
    if (m_pUI->GetSingleNodeValue(u"WIZARD/BACK_COLOR", szColor, 256) == 0) {
      // Three numbers, else white.
      std::u16string text(szColor);
      // The text "255,128,0" has the two commas wanted and gives RGB(255, 128, 0). Each part keeps
      // just its low byte, so 300 would become 44.
      if (std::count(text.begin(), text.end(), u',') == 2) {
        DWORD r = 0, g = 0, b = 0;
        if (CUtl::StringToXYZ(&r, szColor, &g, &b) == 0) m_crBackColor = RGB(r & 0xFF, g & 0xFF, b & 0xFF);
      }
    }
  } else {
    SetWindowText(u"Korvane Printer");
  }
  m_PagePanel.Create(IDD_UI_PANNEL, this);

  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
  // The flag asks for every interface class, so the class in the filter does not narrow what
  // arrives and OnDeviceChange has to look up each device. A failed registration is logged and the
  // wizard still opens.
  m_hDevNotify = RegisterDeviceNotificationW(GetSafeHwnd(), &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  if (!m_hDevNotify) g_LogWriter.WriteError(GetLastError(), u"RegisterDeviceNotification fail");
  return TRUE;
}

// Returns nullptr for -1 or an index past the list, so callers test the result before use.
// CurrentNavigation follows the same rule.
CKW3Dlg* CWizard::CurrentPage() const {
  if (m_nCurrentPage < 0 || m_nCurrentPage >= static_cast<int>(m_Pages.size())) return nullptr;
  return m_Pages[m_nCurrentPage].get();
}

CNavigationDlg* CWizard::CurrentNavigation() const {
  if (m_nCurrentNavigation < 0 || m_nCurrentNavigation >= static_cast<int>(m_Navigations.size())) return nullptr;
  return m_Navigations[m_nCurrentNavigation].get();
}

bool CWizard::IsAgentRun() const {
  CPLVRequest* request = glGetPLVRequest();
  return request && request->m_bStartedByAgent;
}

// Takes back the disabling done by go_next and go_back, for the cases where no new page will
// appear and the user must be able to act on the present one.
void CWizard::EnablePageAndPanel() {
  if (CNavigationDlg* navi = CurrentNavigation()) navi->EnableWindow(TRUE);
  if (CKW3Dlg* page = CurrentPage()) page->EnableWindow(TRUE);
}

// Handles requests that carry their code in wParam and often a __COMMAND_INFO in lParam. Such a
// record is copied into m_pCurrentCmd and the cases read that copy. The answer is TRUE for unknown
// codes and failures as well, so a sender cannot tell from it whether the request worked.
LRESULT CWizard::OnUserWizard(WPARAM wParam, LPARAM lParam) {
  try {
    auto* record = reinterpret_cast<const __COMMAND_INFO*>(lParam);
    // Requests without a record (the start) skip the copy.
    if (record && wParam != WIZARD_NAVIGATION && wParam != WIZARD_UPDATE_HISTORY && wParam != 10 &&
        record != m_pCurrentCmd.get())
      std::memcpy(m_pCurrentCmd.get(), record, sizeof(__COMMAND_INFO));
    __COMMAND_INFO* cmd = m_pCurrentCmd.get();
    switch (wParam) {
      case WIZARD_START:
        if (!m_hKeyboardHook) {
          m_hKeyboardHook = SetWindowsHookEx(WH_GETMESSAGE, KeyboardHookProc, 0, plat::ui::CurrentThreadId());
          g_hHook = m_hKeyboardHook;
        }
        if (!m_hFlowPipe) {
          g_LogWriter.Write(u"Could not start Flow.. because the flow pipe is invalid!!!");
        } else if (WriteFlowPipeData(m_hFlowPipe, FLOW_CMD_START, 0, 0) != 0) {
          g_LogWriter.WriteError(GetLastError(), u"WriteFile of Flow Pipe Data");
        }
        break;
      case WIZARD_OPEN_DLG: {
        const DWORD start = GetTickCount();
        // cmd points at the shared record, which a command handled while the dialog opens can
        // overwrite; the local copies keep the name and text stable.
        WCHAR szName[1024];
        plat::CopyTruncate(szName, 1024, cmd->param0);
        const int index = FindDialog(szName, false);
        if (index < 0) {
          g_LogWriter.Write(u"Find or Create Dialog [%s] fail!!", szName);
          // Nothing new is shown: the page and its panel take input again.
          EnableWindow(TRUE);
          EnablePageAndPanel();
        } else {
          const bool back = plat::EqualsNoCase(cmd->option, u"back");
          WCHAR szText[1024];
          plat::CopyTruncate(szText, 1024, cmd->param1);
          if (ShowDialog(index, static_cast<DWORD>(cmd->dwParam), szText, back)) {
            g_LogWriter.Write(u"Show [%s] window success!!", szName);
          } else {
            g_LogWriter.Write(u"Show [%s] window fail!!", szName);
            EnableWindow(TRUE);
            EnablePageAndPanel();
          }
        }
        g_LogWriter.Write(u"Total time of open dialog [%s] is %d", szName, static_cast<int>(GetTickCount() - start));
        break;
      }
      case WIZARD_DO_MODAL: {
        // The medium-removal warning comes with a record of its own: the page
        // asked to cancel hears that nobody cancelled once the warning is gone.
        const bool warning = !m_PostedRecords.empty() && record == m_PostedRecords.front().get();
        DoModalPage(cmd);
        if (warning) {
          m_PostedRecords.erase(m_PostedRecords.begin());
          if (CKW3Dlg* page = CurrentPage()) page->SendMessage(WM_USER_CANCEL, 2, 0);
        }
        break;
      }
      case WIZARD_SHOW_INIT_DLG: ShowInitDlg(true); break;
      case WIZARD_HIDE_INIT_DLG: ShowInitDlg(false); break;
      case WIZARD_NAVIGATION: {
        const int code = static_cast<int>(lParam);
        // Code 24 takes the system menu off the caption and 25 restores it; SWP_FRAMECHANGED makes
        // the frame follow the new style. The code is passed on as well, but the navigation panel
        // ignores anything above 21.
        if (code == 24) ModifyStyle(WS_SYSMENU, 0, SWP_FRAMECHANGED);
        else if (code == 25) ModifyStyle(0, WS_SYSMENU, SWP_FRAMECHANGED);
        if (CNavigationDlg* navi = CurrentNavigation()) navi->PostMessage(WM_USER_NAVIGATION, code, 0);
        break;
      }
      case WIZARD_SET_HISTORY: CreateHistoryPanel(cmd->param0); break;
      case WIZARD_SET_HISTORY_SECTION:
        if (m_pHistoryDlg && m_pHistoryDlg->GetSafeHwnd()) {
          // Code 3 marks a step back, 2 any other move. The message is sent, not posted, because
          // param0 lies in the shared record and must be read before the next command changes it.
          const WPARAM code = cmd->option[0] && plat::EqualsNoCase(cmd->option, u"back") ? 3 : 2;
          ::SendMessage(m_pHistoryDlg->GetSafeHwnd(), WM_USER_HISTORY, code, reinterpret_cast<LPARAM>(cmd->param0));
        }
        break;
      case WIZARD_STOP_PNP_THREAD: m_bNoPnPThread = 1; break;
      case WIZARD_NAVI_INFO:
        // Sent for the same reason: cmd is the shared record.
        if (CNavigationDlg* navi = CurrentNavigation()) navi->SendMessage(WM_USER_COMMAND, 0, reinterpret_cast<LPARAM>(cmd));
        break;
      default: break;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CKW3Dlg::OnUserWizard !!!");
  }
  return TRUE;
}

// Runs a page as a modal dialog and returns once it is closed. A request for the page that is
// already the modal one is dropped, so a page is not run inside itself.
void CWizard::DoModalPage(const __COMMAND_INFO* pCmd) {
  WCHAR szName[1024];
  plat::CopyTruncate(szName, 1024, pCmd->param0);
  const int index = FindDialog(szName, true);
  if (index < 0) {
    g_LogWriter.Write(u"Find or Create Dialog [%s] fail!!", szName);
    return;
  }
  if (m_nModalPage == index) return;
  // Modal pages can nest: with page 4 open, opening page 6 saves 4 and puts it back afterwards, so
  // device events from OnDeviceChange reach the innermost page.
  const int previous = m_nModalPage;
  m_nModalPage = index;
  m_Pages[index]->DoModal();
  m_nModalPage = previous;
  ::SetForegroundWindow(GetSafeHwnd());
  ::SetActiveWindow(GetSafeHwnd());
}

// Takes the record over into m_pCurrentCmd, then runs it with the wizard disabled, so that the
// user cannot start a second command through the window meanwhile. A record without a command word
// is refused with 0.
LRESULT CWizard::OnUserCommand(WPARAM wParam, LPARAM lParam) {
  auto* record = reinterpret_cast<const __COMMAND_INFO*>(lParam);
  if (!record || !record->cmd[0]) {
    g_LogWriter.Write(u"COMMAND : Invalid Data");
    return 0;
  }
  if (record != m_pCurrentCmd.get()) std::memcpy(m_pCurrentCmd.get(), record, sizeof(__COMMAND_INFO));
  EnableWindow(FALSE);
  const LRESULT result = OnProcessCommand(wParam, 0);
  // ConfirmCancel raises the flag while its box is open; a command arriving then must not
  // re-enable the wizard behind the box.
  if (!m_bKeepDisabled) EnableWindow(TRUE);
  return result;
}

// Works on m_pCurrentCmd and ignores both arguments, so the record has to be in place beforehand.
// Page movements and endings are handled here, with the flow told through the pipe; other words go
// to the command processor, the one branch that can set a result other than 0.
LRESULT CWizard::OnProcessCommand(WPARAM, LPARAM) {
  LONG lResult = 0;
  try {
    __COMMAND_INFO* cmd = m_pCurrentCmd.get();
    CKW3Dlg* page = CurrentPage();
    CNavigationDlg* navi = CurrentNavigation();
    const WCHAR* pageName = page ? page->m_UIManager.m_DlgInfo.szDlgName : u"";
    if (plat::EqualsNoCase(cmd->cmd, u"go_next")) {
      if (navi) navi->EnableWindow(FALSE);
      LONG value = 0;
      if (page) {
        g_LogWriter.Write(u"call End function for next");
        DWORD end;
        // With USE_RET_VALUE the number comes from the sender's dwParam, as for the Set-IP button,
        // and param1 can turn the call into a backward End. Otherwise it is the page's m_nResult,
        // read after End so that a value End sets is included.
        if (plat::EqualsNoCase(cmd->param0, u"USE_RET_VALUE")) {
          end = page->End(!plat::EqualsNoCase(cmd->param1, u"back"));
          value = static_cast<LONG>(static_cast<DWORD>(cmd->dwParam));
          g_LogWriter.Write(u"The <%s> dialog result from GO Next Command is [%d]", pageName, static_cast<int>(value));
        } else {
          end = page->End(TRUE);
          value = page->m_nResult;
          g_LogWriter.Write(u"The <%s> dialog result is [%d]", pageName, static_cast<int>(value));
        }
        // A non-zero End means the page will not be left: it is marked active again, input is
        // restored and the flow hears nothing.
        if (end != 0) {
          g_LogWriter.Write(u"The Dialog End function resturns fail!!!");
          page->m_bActive = 1;
          EnablePageAndPanel();
          return 0;
        }
      }
      if (!m_hFlowPipe) {
        g_LogWriter.Write(u"Could not go Flow.. because the flow pipe is invalid!!!");
        EnablePageAndPanel();
      } else if (WriteFlowPipeData(m_hFlowPipe, FLOW_CMD_NEXT, value, 1) != 0) {
        // The flow did not get the step, so the present page must take input again.
        g_LogWriter.WriteError(GetLastError(), u"WriteFile of Flow Pipe Data");
        EnablePageAndPanel();
      }
    } else if (plat::EqualsNoCase(cmd->cmd, u"go_back")) {
      if (navi) navi->EnableWindow(FALSE);
      if (page) {
        g_LogWriter.Write(u"call End function for Back");
        if (page->End(FALSE) != 0) {
          g_LogWriter.Write(u"The Dialog End function resturns fail!!!");
          EnablePageAndPanel();
          return 0;
        }
      }
      const DWORD count = static_cast<DWORD>(cmd->dwParam);
      if (!m_hFlowPipe) {
        g_LogWriter.Write(u"Could not back Flow.. because the flow pipe is invalid!!!");
        EnablePageAndPanel();
      } else if (WriteFlowPipeData(m_hFlowPipe, FLOW_CMD_BACK, 0, count) != 0) {
        g_LogWriter.WriteError(GetLastError(), u"WriteFile of Flow Pipe Data");
        EnablePageAndPanel();
      }
    } else if (plat::EqualsNoCase(cmd->cmd, u"finish")) {
      if (page) {
        g_LogWriter.Write(u"call Finish function for finish");
        // The result of End is ignored here, so a page cannot refuse to finish.
        page->End(TRUE);
        ShowWindow(SW_HIDE);
      }
      if (!m_hFlowPipe) {
        g_LogWriter.Write(u"Could not go Flow.. because the flow pipe is invalid!!!");
      } else if (WriteFlowPipeData(m_hFlowPipe, FLOW_CMD_NEXT, 0, 1) != 0) {
        g_LogWriter.WriteError(GetLastError(), u"WriteFile of Flow Pipe Data");
      }
    } else if (plat::EqualsNoCase(cmd->cmd, u"cancel")) {
      // The page hears 0 when a cancel is asked for, then 1 if the user confirms or 2 if not.
      // After 1 this branch does not quit by itself; the wizard finishes when WM_USER_CANCEL comes
      // back to it with 3, which leaves the page time to wind up. Without a page it finishes at
      // once.
      if (page) page->SendMessage(WM_USER_CANCEL, 0, 0);
      if (ConfirmCancel()) {
        if (page) {
          g_LogWriter.Write(u"Send Process Cancel Message to current dialog");
          page->SendMessage(WM_USER_CANCEL, 1, 0);
        } else {
          ProcessFinishing();
        }
      } else if (page) {
        page->SendMessage(WM_USER_CANCEL, 2, 0);
      }
    } else if (plat::EqualsNoCase(cmd->cmd, u"terminate")) {
      if (page) {
        g_LogWriter.Write(u"call End function for terminate");
        page->End(TRUE);
      }
      ShowWindow(SW_HIDE);
      PostMessage(WM_QUIT, 0, 0);
    } else if (!m_pCmdProcessor) {
      g_LogWriter.Write(u"[Wizard] Command Processor is not avaiable !!!!");
    } else {
      m_pCmdProcessor->ExecuteCmd(cmd, &lResult);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::OnProcessCommand !!!");
  }
  return lResult;
}

LRESULT CWizard::OnUserCancel(WPARAM wParam, LPARAM) {
  // 3 is the go-ahead to close down; other codes have no effect on the wizard itself.
  if (wParam == 3) ProcessFinishing();
  return 0;
}

// Returns true when the setup may be abandoned. A run started by the agent counts as confirmed and
// shows no box.
bool CWizard::ConfirmCancel() {
  try {
    if (IsAgentRun()) return true;
    WCHAR szText[4096] = {};
    if (!m_pUI || m_pUI->GetSingleNodeValue(u"DIALOGS/DIALOG_COMMON/MESSAGE.CANCEL", szText, 4096) != 0 || !szText[0])
      plat::CopyTruncate(szText, 4096, kDefaultCancelText);
    WCHAR szCaption[256] = {};
    CXMLScript* setup = g_ScriptManager.GetScript(SCRIPT_SETUP);
    WCHAR szRaw[256] = {};
    if (!setup || setup->GetSingleNodeValue(u"MODEL_INFO/MODEL/NAME", szRaw, 256) != 0 || !szRaw[0])
      plat::CopyTruncate(szRaw, 256, u"$MFG$ $MDL$");
    // Without a model name the caption comes from the placeholders $MFG$ and $MDL$, which
    // ChangeString is to fill in; if that fails the raw text is shown.
    if (g_ScriptManager.ChangeString(szRaw, szCaption, 256) != 0) plat::CopyTruncate(szCaption, 256, szRaw);
    // MB_DEFBUTTON2 puts the default on Cancel, so pressing Enter by habit keeps the setup
    // running.
    UINT type = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SYSTEMMODAL;
    DWORD dwRTL = 0;
    if (RegistryDword(u"KXInst_Installing\\Setup\\Language", u"RTL_Layout", &dwRTL) == 0 && dwRTL != 0)
      type |= MB_RTLREADING;
    m_bKeepDisabled = 1;
    const int answer = MessageBox(GetSafeHwnd(), szText, szCaption, type);
    m_bKeepDisabled = 0;
    return answer == IDOK;
  } catch (...) {
    // Must be reset here too, or OnUserCommand would go on leaving the wizard disabled.
    m_bKeepDisabled = 0;
    g_LogWriter.Write(u"GPF !!! CWizard::ConfirmCancel !!!");
    return false;
  }
}

void CWizard::ProcessFinishing() {
  try {
    ShowWindow(SW_HIDE);
    // For search state 1 the stop command runs before the wait command, and WM_QUIT is posted
    // after both calls return. The window is hidden first, so it is not left standing during the
    // wait.
    if (glGetIO().GetSearchState() == 1 && m_pCmdProcessor) {
      LONG lUnused = 0;
      ExecuteCmdWithParam(m_pCmdProcessor, &lUnused, u"stop_quick_search", u"", 0);
      ExecuteCmdWithParam(m_pCmdProcessor, &lUnused, u"wait_quick_search", u"", 0);
    }
    PostMessage(WM_QUIT, 0, 0);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CWizard::ProcessFinishing !!!");
  }
}

void CWizard::OnCommandCancel() {
  if (m_bBlockCancel) return;
  __COMMAND_INFO record;
  InitCommandInfo(&record);
  plat::CopyTruncate(record.cmd, 256, u"cancel");
  // The record lives on the stack, so the message has to be sent; a posted one would be read after
  // this method has returned.
  SendMessage(WM_USER_COMMAND, 0, reinterpret_cast<LPARAM>(&record));
}

void CWizard::OnCancel() { OnCommandCancel(); }

BOOL CWizard::OnCommand(WPARAM wp, LPARAM lp) {
  // A control's command that reached the wizard goes to the window that holds
  // the control; a command without a control goes to the current page.
  if (HIWORD(wp) == 0) {
    const HWND control = static_cast<HWND>(lp);
    if (control) {
      const HWND parent = ::GetParent(control);
      // The wizard itself is excluded as parent, since posting the command back to this window
      // would repeat it without end.
      if (parent && parent != GetSafeHwnd() && ::IsWindowVisible(parent)) ::PostMessage(parent, WM_COMMAND, wp, lp);
    } else if (CKW3Dlg* page = CurrentPage()) {
      page->PostMessage(WM_COMMAND, wp, lp);
    }
  }
  return Dialog::OnCommand(wp, lp);
}

void CWizard::OnOK() {
  // Event codes sent to pages from this class: 0 a device is connecting, 1 a device was removed, 2
  // the wizard's OK.
  if (CKW3Dlg* page = CurrentPage()) page->PostMessage(WM_USER_EVENT, 2, 0);
}

// Sorts device messages into two kinds. For volumes, removal requests are denied and losing the
// setup medium opens a warning. For device interfaces, the device records are updated through
// glGetIO and the page shown is told.
LRESULT CWizard::OnDeviceChange(WPARAM wParam, LPARAM lParam) {
  try {
    const auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (!hdr) return 0;
    if (hdr->dbch_devicetype == DBT_DEVTYP_VOLUME) {
      const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam);
      if (wParam == DBT_DEVICEQUERYREMOVE) {
        g_LogWriter.Write(u"block cd removal!!!!");
        return BROADCAST_QUERY_DENY;
      }
      WCHAR letter = 0;
      // The lowest set bit names the drive: a mask of 0x8 is bit 3 and gives D.
      for (int bit = 0; bit < 26; ++bit) {
        if (volume->dbcv_unitmask & (1u << bit)) {
          letter = static_cast<WCHAR>(u'A' + bit);
          break;
        }
      }
      // Set for a change of medium in a drive, as opposed to a drive coming or going. The warning
      // also needs the letter to match the first letter of CD_Source_Dir, without case.
      const bool media = (volume->dbcv_flags & DBTF_MEDIA) != 0;
      // The flow writes the medium's folder after the window was made: read it then.
      if (!m_szCDSourceDir[0] &&
          g_ScriptManager.GetProductKey().GetStringValue(u"KXInst_Installing\\Setup\\Program", u"CD_Source_Dir",
                                                         m_szCDSourceDir, 256) != 0)
        m_szCDSourceDir[0] = 0;
      if (wParam == DBT_DEVICEARRIVAL && media) {
        g_LogWriter.Write(u"CD ROM was inserted!!!");
      } else if (wParam == DBT_DEVICEREMOVECOMPLETE && media && letter && m_szCDSourceDir[0] &&
                 plat::ToUpper(std::u16string(1, m_szCDSourceDir[0]))[0] == letter) {
        // The modal warning gets a record of its own, not the one every command rewrites.
        auto posted = std::make_unique<__COMMAND_INFO>();
        InitCommandInfo(posted.get());
        plat::CopyTruncate(posted->param0, 1024, u"CD_REMOVAL_WARNING_DLG");
        CKW3Dlg* page = CurrentPage();
        // Sent before the warning is queued, so the page knows of the pending cancel first; the
        // matching 2 comes from WIZARD_DO_MODAL once the warning is gone.
        if (page) page->SendMessage(WM_USER_CANCEL, 0, 0);
        PostMessage(WM_USER_WIZARD, WIZARD_DO_MODAL, reinterpret_cast<LPARAM>(posted.get()));
        // Moving the pointer does not move the record, so the address already posted stays good.
        // The list owns it until WIZARD_DO_MODAL is done with it.
        m_PostedRecords.push_back(std::move(posted));
      }
      return 0;
    }
    if (hdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return 0;
    const auto* iface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
    const WCHAR* name = iface->dbcc_name;
    if (!name[0]) return 0;
    if (wParam == DBT_DEVICEREMOVECOMPLETE) {
      g_LogWriter.Write(u"[%s] Device was disconnected!!", name);
      // The page is told only when RemoveDevice returns 0; other unplugged devices are just
      // logged.
      if (glGetIO().RemoveDevice(name) == 0) {
        CKW3Dlg* page = CurrentPage();
        if (page && page->GetSafeHwnd()) page->PostMessage(WM_USER_EVENT, 1, 0);
      }
    } else if (wParam == DBT_DEVICEARRIVAL) {
      g_LogWriter.Write(u"[%s] Device is being connected!!", name);
      auto info = std::make_unique<__DEVICE_INFO>();
      InitDeviceInfo(info.get());
      info->nIOType = IO_TYPE_USB;
      plat::CopyTruncate(info->szDevicePath, 1024, name);
      if (glGetIO().GetDeviceInfo(info.get()) == 0 && info->bFound) {
        if (!m_bNoPnPThread) {
          // Runs on a thread of its own because the procedure sleeps and waits in a loop, which
          // would freeze the window. Closing the handle does not stop the thread.
          HANDLE h = plat::process::StartThread([] { return ProcCloseNewHardwareWizard(); });
          if (h) CloseHandle(h);
        }
        CNavigationDlg* navi = CurrentNavigation();
        // go_next and go_back disable the navigation panel while a move to another page is under
        // way; the event is not sent then. Without a panel it goes through.
        if (!(navi && navi->GetSafeHwnd() && !navi->IsWindowEnabled())) {
          if (m_nModalPage >= 0 && m_nModalPage < static_cast<int>(m_Pages.size())) {
            g_LogWriter.Write(u"Send EVENT_DEVICE_CONNECTING to the modal dialog!!!!");
            m_Pages[m_nModalPage]->PostMessage(WM_USER_EVENT, 0, 0);
          } else if (CKW3Dlg* page = CurrentPage()) {
            g_LogWriter.Write(u"Send EVENT_DEVICE_CONNECTING to the current dialog!!!!");
            page->PostMessage(WM_USER_EVENT, 0, 0);
          }
        }
      }
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CWizard::OnDeviceChange");
  }
  return 0;
}

LRESULT CWizard::OnSetSize(WPARAM wp, LPARAM lp) {
  const int width = static_cast<int>(wp), height = static_cast<int>(lp);
  if (width && height) {
    g_LogWriter.Write(u"OnSetSize(%d,%d)", width, height);
    if (!m_bMaximized) SetWindowPos(0, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  } else {
    g_LogWriter.Write(u"OnSetSize : Invalid Data");
  }
  return 0;
}

void CWizard::OnSize(UINT type, int width, int height) {
  g_LogWriter.Write(u"ONSIZE [%d] (%d,%d)", static_cast<int>(type), width, height);
  m_bMaximized = type == SIZE_MAXIMIZED ? 1 : 0;
  if (m_bInitDlgShown && m_pInitDlg) {
    CenterChild(m_pInitDlg->GetSafeHwnd());
  } else if (type == SIZE_RESTORED && m_LastTotal.cx && (width != m_LastTotal.cx || height != m_LastTotal.cy)) {
    // WM_SIZE reports the client area while SetWindowPos wants the outer size, so the frame is
    // added: a 600 x 450 layout with edges of 16 x 39 asks for 616 x 489. Once the client area
    // matches m_LastTotal, the correction stops.
    const SIZE edge = GetFrameEdgeSize();
    g_LogWriter.Write(u"SETWINDOWPOS [%d(%d),%d(%d)]", m_LastTotal.cx + edge.cx, width, m_LastTotal.cy + edge.cy, height);
    SetWindowPos(0, 0, 0, m_LastTotal.cx + edge.cx, m_LastTotal.cy + edge.cy, SWP_NOMOVE | SWP_NOZORDER);
  }
  if (m_PagePanel.GetSafeHwnd()) CenterChild(m_PagePanel.GetSafeHwnd());
}

LRESULT CWizard::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_USER_WIZARD: return OnUserWizard(wp, lp);
    case WM_USER_COMMAND: return OnUserCommand(wp, lp);
    case WM_PROCESS_COMMAND: return OnProcessCommand(wp, lp);
    case WM_USER_CANCEL: return OnUserCancel(wp, lp);
    case WM_DEVICECHANGE: return OnDeviceChange(wp, lp);
    case WM_SET_SIZE: return OnSetSize(wp, lp);
    case WM_USER_RESIZE:
      g_LogWriter.Write(u"OnUserResize");
      SetWizardUI(nullptr, nullptr);
      return 0;
    case WM_USER_ACTIVATE:
      g_LogWriter.Write(u"CWizard OnActivate !!!");
      ::BringWindowToTop(GetSafeHwnd());
      ::SetForegroundWindow(GetSafeHwnd());
      return 0;
    case WM_ERASEBKGND: {
      RECT rc{};
      GetClientRect(&rc);
      HBRUSH brush = CreateSolidBrush(m_crBackColor);
      FillRect(static_cast<HDC>(wp), &rc, brush);
      // A brush is made for each erase, so it must be freed here or GDI objects pile up.
      DeleteObject(brush);
      return TRUE;
    }
    case WM_SIZE: {
      const LRESULT r = Dialog::WindowProc(msg, wp, lp);
      OnSize(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));
      return r;
    }
    default: return Dialog::WindowProc(msg, wp, lp);
  }
}

DWORD CWizard::ProcCloseNewHardwareWizard() {
  g_LogWriter.Write(u"Begin Process for compressing PnP Dialog!!!");
  // From Windows 7 on the system shows no new-hardware wizard to close.
  if (CUtl::MyGetOSVersion(nullptr, nullptr) < OS_WIN7) {
    using PFN_WAIT_NO_PENDING = DWORD (*)(DWORD);
    HMODULE hCfgMgr = LoadLibraryW(u"Cfgmgr32.dll");
    auto pfnWait = hCfgMgr ? reinterpret_cast<PFN_WAIT_NO_PENDING>(GetProcAddress(hCfgMgr, "CMP_WaitNoPendingInstallEvents"))
                           : nullptr;
    // The body runs at least once, and again while the wait reports WAIT_TIMEOUT, meaning
    // installations are still pending after a second. If the function could not be found there is
    // a single pass.
    do {
      CRemoveWizardDlg().RemoveWizardDlg();
      Sleep(500);
    } while (pfnWait && pfnWait(1000) == WAIT_TIMEOUT);
    if (hCfgMgr) FreeLibrary(hCfgMgr);
  }
  g_LogWriter.Write(u"End Process for compressing PnP Dialog!!!");
  return 0;
}
