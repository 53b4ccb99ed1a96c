// CKALoginGuideDlg ("KA_LOGIN_GUIDE"): the page that offers the Korvane
// account sign-in. Its Log in button runs the account page modally with Back
// and Next disabled; a sign-in that was bound moves the wizard on, a failure
// with a text shows it under the button, anything else leaves the page.
#pragma once

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

inline constexpr UINT IDD_KA_LOGIN_GUIDE = 227;
inline constexpr int IDC_BTN_LOGIN = 1141;
inline constexpr int IDC_STATIC_DESC = 1171;

class CKALoginGuideDlg : public CKW3Dlg {
 public:
  explicit CKALoginGuideDlg(HWND hParent) : CKW3Dlg(IDD_KA_LOGIN_GUIDE, hParent) {}
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;
  void OnBnClickedBtnLogin();

  CKW3Button m_btnLogin;
  CKW3Static m_stcDesc;

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 private:
  void ShowDesc(bool bShow);
  // Asks the wizard for a navigation code (request 7).
  void Navigation(int nCode);
};

// Registers template 227: the Log in button and the description label.
void RegisterKALoginGuideTemplate();
