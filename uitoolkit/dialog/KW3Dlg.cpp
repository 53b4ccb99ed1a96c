/*
 * Runs a page as a dialog whose content comes from a layout. Init reads the layout into
 * m_UIManager, so it has to come before the window exists: OnInitDialog builds the controls from
 * it, and painting and colouring draw on it afterwards. WindowProc sends the user messages to
 * handlers that either pass a command to the manager or change the page's result and cancel state.
 * GoNext and OnUserCancel share m_nCancelState and m_bHoldNext, so that a move requested during
 * the cancel question waits for its answer.
 */
#include "uitoolkit/dialog/KW3Dlg.h"

#include <cstring>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"
#include "uitoolkit/core/PostedCommand.h"

namespace {

// The type the WM_CTLCOLOR handler gets for an edit box.
constexpr UINT kCtlColorEdit = 1;

// Gives null for a script that is absent or not loaded, so callers need a single test before they
// look up nodes.
CXMLScript* Layout() {
  CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
  return ui && ui->IsLoaded() ? ui : nullptr;
}

}  // namespace

CKW3Dlg::CKW3Dlg(UINT nIDTemplate, HWND hParent)
    : plat::ui::Dialog(nIDTemplate),
      m_hParentWnd(hParent),
      m_nIDTemplate(nIDTemplate),
      m_nResult(0),
      m_bModal(0),
      m_bBackward(0),
      m_bHoldNext(0),
      m_nCancelState(KW3_CANCEL_NONE),
      m_bActive(0) {
  InitCommandInfo(&m_CmdInfo);
}

CKW3Dlg::~CKW3Dlg() {
  // The controls go with the manager, before the page window.
  m_UIManager.DeleteObject();
  // The base destroys the window without this class's handler.
  tk::UnregisterRelay(GetSafeHwnd());
}

// The handle is checked again on each call, so a wizard window that has been destroyed gives 0 and
// callers skip their message.
HWND CKW3Dlg::WizardWindow() const {
  const HWND h = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  return h && IsWindow(h) ? h : 0;
}

DWORD CKW3Dlg::Init(HWND hParent, plat::ui::Window* pWizard, const WCHAR* pszDlgName, HMODULE hInstance,
                    const WCHAR* pszRootSection) {
  if (!pszDlgName || !*pszDlgName) return ERROR_INVALID_PARAMETER;
  // The parent is kept before the layout is read, since CreateUI and DoModal take it from here and
  // not from a parameter.
  m_hParentWnd = hParent;
  return m_UIManager.Init(pszRootSection, pszDlgName, hInstance, pWizard);
}

DWORD CKW3Dlg::CreateUI() {
  try {
    // A page that already has its window reports success, so a repeated call creates no second
    // one.
    if (GetSafeHwnd()) return 0;
    return Create(m_hParentWnd) ? 0 : 1;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Dlg::CreateUI!!!");
    return 1;
  }
}

DWORD CKW3Dlg::Start(DWORD, const WCHAR*) {
  m_bHoldNext = 0;
  m_nCancelState = KW3_CANCEL_NONE;
  m_bActive = 1;
  if (GetSafeHwnd()) EnableWindow(TRUE);
  m_nResult = 0;
  // Sent last because SendMessage waits for the wizard's handler, which then finds the page
  // already active with its state reset.
  SendNaviInfo();
  return 0;
}

// The result is left as it is, so the wizard can still read m_nResult until the next Start sets it
// to 0.
DWORD CKW3Dlg::End(BOOL) {
  m_bActive = 0;
  if (GetSafeHwnd()) EnableWindow(FALSE);
  return 0;
}

DWORD CKW3Dlg::Refresh() {
  try {
    const DWORD result = m_UIManager.Refresh();
    // The manager can be refreshed before the window exists; binding controls and framing need a
    // live window and a layout that was read without error.
    if (result == 0 && GetSafeHwnd() && IsWindow(GetSafeHwnd())) {
      SetStaticControls();
      if (m_bModal) ApplyModalFrame();
    }
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Dlg::Refresh!!!");
    return 1;
  }
}

DWORD CKW3Dlg::SetStaticControls() { return 0; }

void CKW3Dlg::ApplyModalFrame() {
  const HWND h = GetSafeHwnd();
  // SWP_FRAMECHANGED makes the system recalculate the frame, without which the removed system menu
  // could stay on screen.
  if (m_UIManager.m_DlgInfo.bBlockCancel) plat::ui::ModifyStyle(h, WS_SYSMENU, 0, SWP_FRAMECHANGED);
  ::SetWindowText(h, m_UIManager.m_DlgInfo.szCaption);
  ::ShowWindow(h, SW_SHOW);
  ::InvalidateRect(h, nullptr, TRUE);
  ::UpdateWindow(h);
}

// An unforced move while the question is open is just noted in m_bHoldNext. For example, state
// ASKED stores 1 and posts nothing; a later cancel code 2 sets DECLINED and calls back with
// bForced, which skips this test and posts. Code 1 leaves the move unsent.
void CKW3Dlg::GoNext(CKW3Dlg* pPage, BOOL bForced) {
  if (!m_bActive) return;
  if (!bForced) {
    if (m_nCancelState == KW3_CANCEL_ASKED) {
      m_bHoldNext = 1;
      return;
    }
    m_bHoldNext = 0;
  }
  // The record is a member because the message is posted: the wizard reads it through the pointer
  // after this call has returned. The page must therefore outlive the message, and a further
  // GoNext overwrites the same record.
  InitCommandInfo(&m_CmdInfo);
  plat::CopyTruncate(m_CmdInfo.cmd, 256, u"go_next");
  if (const HWND wizard = WizardWindow())
    ::PostMessage(wizard, WM_USER_COMMAND, reinterpret_cast<WPARAM>(pPage), reinterpret_cast<LPARAM>(&m_CmdInfo));
}

// Walks NAVI_INFO twice, base element first and page element second, so the page's records reach
// the wizard after the base's. A base without the node is skipped, while a page without it ends
// the call with the error, the base's records having been sent by then.
DWORD CKW3Dlg::SendNaviInfo() {
  try {
    CXMLScript* ui = Layout();
    if (!ui) return ERROR_INVALID_HANDLE;
    const HWND wizard = WizardWindow();
    WCHAR szPath[1024];
    for (int pass = 0; pass < 2; ++pass) {
      const bool base = pass == 0;
      const DWORD got = base ? m_UIManager.GetBaseDialogNodePath(szPath, 1024)
                             : m_UIManager.GetDialogNodePath(szPath, 1024);
      XMLNODE navi;
      DWORD result = got;
      if (got == 0) {
        const std::u16string path = plat::Format(u"%s/%s", szPath, u"NAVI_INFO");
        result = ui->GetPathedNode(path.c_str(), &navi);
        // A lookup may succeed and still give no node; that counts as not found.
        if (result == 0 && !navi) result = ERROR_PATH_NOT_FOUND;
      }
      if (result != 0) {
        if (base) continue;
        return result;
      }
      XML_NAME_LIST names;
      ui->GetChileElementsName(navi, &names);
      for (std::size_t i = 0; i < names.size(); ++i) {
        // A local record is enough here, unlike in GoNext, because SendMessage returns after the
        // wizard has handled it.
        __COMMAND_INFO record;
        InitCommandInfo(&record);
        plat::CopyTruncate(record.param0, 1024, names[i]);
        XMLNODE child;
        // The element's name goes to param0 and its text to cmd. The child is fetched by position,
        // 0 for the first name, so the list and the node must keep the same order. A child without
        // readable text is still sent, with the cmd that InitCommandInfo left.
        const std::u16string childPath = plat::Format(u"*[%d]", static_cast<int>(i));
        if (ui->GetPathedNode(navi, childPath.c_str(), &child) == 0 && child) {
          WCHAR szText[256] = {};
          if (ui->GetNodeValue(child, szText, 256) == 0) plat::CopyTruncate(record.cmd, 256, szText);
        }
        if (wizard) ::SendMessage(wizard, WM_USER_WIZARD, WIZARD_NAVI_INFO, reinterpret_cast<LPARAM>(&record));
      }
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Dlg::SendNaviInfo!!!");
    return 1;
  }
}

DWORD CKW3Dlg::ReadClass(const WCHAR* pszDlgName, WCHAR* pszClass) {
  try {
    if (!pszDlgName || !*pszDlgName || !pszClass) return ERROR_INVALID_PARAMETER;
    pszClass[0] = 0;
    CXMLScript* ui = Layout();
    if (!ui) return ERROR_PATH_NOT_FOUND;
    // The base element is tried first, so its class wins when both exist. For a page named PAGE
    // the paths are DIALOGS/PAGE[@base_dialog="TRUE"] and then DIALOGS/PAGE.
    const std::u16string paths[] = {plat::Format(u"%s/%s[@base_dialog=\"TRUE\"]", u"DIALOGS", pszDlgName),
                                    plat::Format(u"%s/%s", u"DIALOGS", pszDlgName)};
    for (const std::u16string& path : paths) {
      if (path.size() >= 1024) continue;
      XMLNODE node;
      if (ui->GetPathedNode(path.c_str(), &node) != 0 || !node) continue;
      if (ui->GetAttributeValue(node, u"class", pszClass, 1024) == 0 && pszClass[0]) return 0;
      // Clears what a failed read may have left, so the caller gets an empty class when neither
      // path gives one.
      pszClass[0] = 0;
    }
    return ERROR_PATH_NOT_FOUND;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Dlg::ReadClass!!!");
    return 1;
  }
}

LRESULT CKW3Dlg::OnUserSetResult(WPARAM wParam, LPARAM) {
  try {
    const int value = static_cast<int>(wParam);
    if (value != -1) m_nResult = value;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CKW3Dlg::OnUserSetResult !!!");
  }
  return 0;
}

// Compares the command name without regard to case and runs the first match; an unknown name does
// nothing. param0 names the control and param1 carries the text or bitmap name. set_result takes
// its number from dwParam and, unlike OnUserSetResult, also stores -1: 0xFFFFFFFF becomes -1.
// end_dialog treats any name other than IDOK as a cancel.
LRESULT CKW3Dlg::OnUserCommand(WPARAM, LPARAM lParam) {
  try {
    auto* record = reinterpret_cast<__COMMAND_INFO*>(lParam);
    if (!record) return 0;
    const WCHAR* cmd = record->cmd;
    const WCHAR* name = record->param0;
    CKW3UIManager& ui = m_UIManager;
    if (plat::EqualsNoCase(cmd, u"show_toggle")) ui.ShowControl(name);
    else if (plat::EqualsNoCase(cmd, u"set_text")) ui.CmdSetText(name, record->param1);
    else if (plat::EqualsNoCase(cmd, u"set_bitmap")) ui.CmdSetBitmap(name, record->param1);
    else if (plat::EqualsNoCase(cmd, u"show")) ui.CmdShow(name);
    else if (plat::EqualsNoCase(cmd, u"hide")) ui.CmdHide(name);
    else if (plat::EqualsNoCase(cmd, u"enable")) ui.CmdEnable(name);
    else if (plat::EqualsNoCase(cmd, u"disable")) ui.CmdDisable(name);
    else if (plat::EqualsNoCase(cmd, u"set_result")) m_nResult = static_cast<int>(static_cast<DWORD>(record->dwParam));
    else if (plat::EqualsNoCase(cmd, u"end_dialog")) EndDialog(plat::EqualsNoCase(name, u"IDOK") ? IDOK : IDCANCEL);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CKW3Dlg::IsBlockCancel !!!");
  }
  return 0;
}

LRESULT CKW3Dlg::OnUserCancel(WPARAM wParam, LPARAM) {
  switch (wParam) {
    case 0:
      m_nCancelState = KW3_CANCEL_ASKED;
      break;
    case 1:
      m_nCancelState = KW3_CANCEL_CONFIRMED;
      // Posted and not sent, so this handler finishes before the wizard acts on the confirmed
      // cancel.
      if (const HWND wizard = WizardWindow()) ::PostMessage(wizard, WM_USER_CANCEL, 3, 0);
      break;
    case 2:
      m_nCancelState = KW3_CANCEL_DECLINED;
      // The forced call skips the hold test and releases the move noted during the question.
      if (m_bHoldNext) GoNext(this, TRUE);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CKW3Dlg::OnUserEvent(WPARAM wParam, LPARAM) {
  try {
    if (!m_bActive) return 0;
    if (wParam == 0) m_UIManager.ProcessEventCommand(u"DEVICE_CONNECT");
    else if (wParam == 1) m_UIManager.ProcessEventCommand(u"DEVICE_DISCONNECT");
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Dlg::OnUserEvent!!!");
  }
  return 0;
}

INT_PTR CKW3Dlg::DoModal() {
  // Set before the dialog starts, because OnInitDialog reads it to choose between pop-up and child
  // styles.
  m_bModal = 1;
  HWND owner = m_hParentWnd && IsWindow(m_hParentWnd) ? m_hParentWnd : WizardWindow();
  return Dialog::DoModal(owner);
}

// Prepares the window before its content: relay, name and styles come first, then InitUI creates
// the controls, then SetStaticControls can bind them. A modal page is framed and shown last, with
// its controls in place.
BOOL CKW3Dlg::OnInitDialog() {
  const HWND h = GetSafeHwnd();
  // The page hands its controls' click commands on.
  tk::RegisterRelay(h);
  // The automation finds a page by its layout name.
  plat::ui::SetWindowName(h, m_UIManager.m_DlgInfo.szDlgName);
  // The direction is set before InitUI because child windows inherit a mirrored layout when they
  // are created.
  if (g_ScriptManager.m_GlobalData.IsRTLLayout()) ModifyStyleEx(0, WS_EX_LAYOUTRTL);
  else ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
  if (m_bModal) {
    // A captioned pop-up of its own; the close box stays unless the layout blocks cancelling.
    ::SetParent(h, 0);
    // Follows SetParent because the system does not change WS_CHILD or WS_POPUP itself when a
    // window loses its parent.
    ModifyStyle(WS_CHILD, WS_POPUP | WS_CAPTION | WS_SYSMENU, SWP_FRAMECHANGED);
  } else {
    // Lets the Tab key move into the controls of a page that is itself a child window.
    ModifyStyleEx(0, WS_EX_CONTROLPARENT);
  }
  Dialog::OnInitDialog();
  if (m_UIManager.InitUI(h, m_bModal) != 0) g_LogWriter.Write(u"UI Manager Initialize UI Fail!!!");
  SetStaticControls();
  if (m_bModal) ApplyModalFrame();
  return TRUE;
}

// A command from a visible control with the identifier 0 is turned into a button press on that
// control before the base handles it. The handle test leaves out menu commands, which carry no
// control.
BOOL CKW3Dlg::OnCommand(WPARAM wp, LPARAM lp) {
  const HWND control = static_cast<HWND>(lp);
  if (LOWORD(wp) == 0 && control && ::IsWindow(control) && ::IsWindowVisible(control)) {
    POINT pt{};
    ::GetCursorPos(&pt);
    ::SendMessage(control, WM_LBUTTONDOWN, 0,
                  static_cast<LPARAM>(MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y))));
  }
  return Dialog::OnCommand(wp, lp);
}

// Left empty so that the dialog's default OK action does not reach the base and close the page.
void CKW3Dlg::OnOK() {}

void CKW3Dlg::OnCancel() {
  // A modeless page ignores the request, since leaving it goes through the wizard's cancel
  // protocol.
  if (m_bModal) Dialog::OnCancel();
}

void CKW3Dlg::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(GetSafeHwnd(), &ps);
  if (!dc) return;
  m_UIManager.DrawUI(dc);
  EndPaint(GetSafeHwnd(), &ps);
}

HBRUSH CKW3Dlg::OnCtlColor(HDC dc, HWND control, UINT type) {
  // Edit boxes keep the base's colours. For the others the text background is made transparent so
  // the brush shows behind the letters; the brush stays with the layout manager and the caller
  // must not delete it.
  if (m_UIManager.m_DlgInfo.bBackColor && m_UIManager.m_DlgInfo.hBackBrush && type != kCtlColorEdit) {
    SetBkMode(dc, TRANSPARENT);
    return m_UIManager.m_DlgInfo.hBackBrush;
  }
  return Dialog::OnCtlColor(dc, control, type);
}

LRESULT CKW3Dlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_USER_COMMAND: return OnUserCommand(wp, lp);
    case WM_USER_CANCEL: return OnUserCancel(wp, lp);
    case WM_USER_SET_RESULT: return OnUserSetResult(wp, lp);
    case WM_USER_EVENT: return OnUserEvent(wp, lp);
    case tk::WM_TK_RELAY_COMMAND: return tk::DeliverCommand(GetSafeHwnd(), wp, lp);
    case WM_NCDESTROY:
      // Done before the base runs, while the handle still belongs to this page.
      tk::UnregisterRelay(GetSafeHwnd());
      return Dialog::WindowProc(msg, wp, lp);
    default: return Dialog::WindowProc(msg, wp, lp);
  }
}
