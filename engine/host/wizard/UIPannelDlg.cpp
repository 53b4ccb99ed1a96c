/*
 * Registers the layouts of the frame's windows and implements the child dialog that carries the
 * pages. RegisterFrameTemplates has to run before a dialog with one of these ids is created.
 * CUIPannelDlg remembers its owner, copies the owner's reading direction when it is initialised,
 * and passes resize requests up to it.
 */
#include "engine/host/wizard/UIPannelDlg.h"

#include "engine/host/wizard/NavigationDlg.h"
#include "foundation/shared/UserMessages.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

void RegisterFrameTemplates() {
  plat::ui::DialogTemplate wizard;
  wizard.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  wizard.cx = 373;
  wizard.cy = 283;
  plat::ui::RegisterDialogTemplate(IDD_WIZARD, wizard);

  // DS_CONTROL: keys of a page reach the wizard (Esc its cancel, Enter its OK).
  plat::ui::DialogTemplate child;
  child.style = WS_CHILD | DS_CONTROL;
  child.exstyle = WS_EX_CONTROLPARENT;
  child.cx = 373;
  child.cy = 283;
  plat::ui::RegisterDialogTemplate(IDD_UI_PANNEL, child);
  child.cx = 480;
  child.cy = 37;
  // A copy, so the buttons added here stay out of the history template that child describes next.
  plat::ui::DialogTemplate navigation = child;
  // Hidden until the layout names them; in the panel's tab order.
  for (const int id : {IDC_NAVI_NEXT, IDC_NAVI_BACK, IDC_NAVI_FINISH, IDC_NAVI_HELP, IDC_NAVI_SETIP}) {
    plat::ui::DialogItem button;
    button.class_name = u"BUTTON";
    button.id = id;
    button.style = WS_TABSTOP | BS_PUSHBUTTON;
    button.cx = 50;
    button.cy = 14;
    navigation.items.push_back(button);
  }
  plat::ui::RegisterDialogTemplate(IDD_NAVIGATION, navigation);
  child.cx = 107;
  child.cy = 266;
  plat::ui::RegisterDialogTemplate(IDD_HISTORY_SIMPLE, child);

  plat::ui::DialogTemplate init;
  init.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  init.cx = 240;
  init.cy = 60;
  plat::ui::DialogItem progress;
  progress.class_name = u"msctls_progress32";
  progress.id = 1003;
  progress.style = WS_VISIBLE;
  progress.x = 10;
  progress.y = 30;
  progress.cx = 220;
  progress.cy = 12;
  init.items.push_back(progress);
  plat::ui::RegisterDialogTemplate(IDD_INIT_DLG, init);
}

BOOL CUIPannelDlg::Create(UINT, plat::ui::Window* pOwner) {
  // Set before the window is made, because OnInitDialog reads the owner's style through it. The
  // template id argument is not used; the constructor fixes the id.
  m_pOwner = pOwner;
  return Dialog::Create(pOwner ? pOwner->GetSafeHwnd() : 0);
}

BOOL CUIPannelDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  ModifyStyleEx(0, WS_EX_CONTROLPARENT);
  // A child takes its owner's layout direction, so the history panel goes to the right in a right-to-left run.
  const bool rtl = m_pOwner && (GetWindowLongPtr(m_pOwner->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  if (rtl) ModifyStyleEx(0, WS_EX_LAYOUTRTL);
  else ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
  plat::ui::SetWindowName(GetSafeHwnd(), u"PAGE_PANEL");
  return TRUE;
}

LRESULT CUIPannelDlg::OnUserResize(WPARAM wp, LPARAM lp) {
  // Sent, not posted, so the page gets control back after the wizard has dealt with the request;
  // without an owner window the request is dropped.
  if (m_pOwner && m_pOwner->GetSafeHwnd()) return ::SendMessage(m_pOwner->GetSafeHwnd(), WM_USER_RESIZE, wp, lp);
  return 0;
}

LRESULT CUIPannelDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER_RESIZE) return OnUserResize(wp, lp);
  return Dialog::WindowProc(msg, wp, lp);
}
