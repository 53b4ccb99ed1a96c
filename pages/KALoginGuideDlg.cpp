/*
 * Turns the outcome of a modal account sign-in into a page change, a message or nothing. OnCommand
 * catches the button's click and calls the handler, which sends navigation codes to the wizard
 * window, runs the sign-in dialog and reads its result while that object still exists. Start hides
 * the description label, and the handler shows it again when a failure brings a text.
 */
#include "pages/KALoginGuideDlg.h"

#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "pages/KAccountDlg.h"
#include "pages/PageSupport.h"
#include "platform/ui/ui.h"

namespace {

// The navigation codes of the wizard's request 7.
constexpr int kNextEnabled = 0;
constexpr int kNextDisabled = 1;
constexpr int kBackEnabled = 4;
constexpr int kBackDisabled = 5;

}  // namespace

void RegisterKALoginGuideTemplate() {
  pages::RegisterPageTemplate(IDD_KA_LOGIN_GUIDE,
                              {{IDC_BTN_LOGIN, BS_PUSHBUTTON | WS_TABSTOP}, {IDC_STATIC_DESC, SS_LEFT, u"Static"}});
}

DWORD CKALoginGuideDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  CKW3Dlg::Start(dwNumber, pszText);
  // A failure text from an earlier attempt must not greet the user when the page starts again.
  ShowDesc(false);
  return 0;
}

DWORD CKALoginGuideDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CKALoginGuideDlg::End !!");
    return 1;
  }
  return 0;
}

DWORD CKALoginGuideDlg::SetStaticControls() {
  try {
    if (const HWND desc = GetDlgItem(IDC_STATIC_DESC)) plat::ui::SetWindowName(desc, u"STATIC_DESC");
    m_UIManager.SetStaticControl(&m_stcDesc, IDC_STATIC_DESC, u"STATIC_DESC");
    // Any result but 0 means the button was not bound, so it is hidden and the page offers no
    // click.
    if (pages::BindButton(*this, m_btnLogin, IDC_BTN_LOGIN, u"BTN_LOGIN") != 0)
      if (const HWND button = GetDlgItem(IDC_BTN_LOGIN)) ::ShowWindow(button, SW_HIDE);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CKALoginGuideDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

void CKALoginGuideDlg::ShowDesc(bool bShow) {
  if (const HWND desc = GetDlgItem(IDC_STATIC_DESC)) ::ShowWindow(desc, bShow ? SW_SHOW : SW_HIDE);
}

void CKALoginGuideDlg::Navigation(int nCode) {
  // With no wizard, or one whose window is gone, the request is dropped. SendMessage returns after
  // the wizard has handled the code, so Back and Next are locked before the sign-in opens.
  const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  if (wizard && ::IsWindow(wizard)) ::SendMessage(wizard, WM_USER_WIZARD, WIZARD_NAVIGATION, nCode);
}

void CKALoginGuideDlg::OnBnClickedBtnLogin() {
  ShowDesc(false);
  Navigation(kBackDisabled);
  Navigation(kNextDisabled);
  {
    // The account page lives for this click only.
    CKAccountDlg account(GetSafeHwnd());
    if (account.m_UIManager.Init(nullptr, u"WEB_KACCOUNT", 0, this) == 0) {
      account.m_bModal = 1;
      if (account.DoModal() == 1) {
        // A modal result of 1 says that the closing page was reached, not that the account was
        // bound; m_nResult tells that. With 0 the page stays as it is.
        if (account.m_nResult == 1) {
          GoNext(this, FALSE);
        } else if (account.m_nResult == 2 && account.m_szErrorText[0]) {
          m_stcDesc.SetText(account.m_szErrorText);
          // The label paints its own copy; the window text is what the automation reads.
          if (const HWND desc = GetDlgItem(IDC_STATIC_DESC)) ::SetWindowText(desc, account.m_szErrorText);
          ShowDesc(true);
        }
      }
    }
  }
  // A failed Init, a closed sign-in window and all three results fall through to here, so the
  // wizard's buttons come back.
  Navigation(kBackEnabled);
  Navigation(kNextEnabled);
}

BOOL CKALoginGuideDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == IDC_BTN_LOGIN) {
    OnBnClickedBtnLogin();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
