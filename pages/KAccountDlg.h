// CKAccountDlg ("WEB_KACCOUNT"): the Korvane account's sign-in, run modally
// by the sign-in guide page. It opens the account service's start address in
// the embedded browser, watches the navigations until the service's closing
// page is reached, then reads the sign-in result from that address and binds
// the account with the Pellavo cloud service, all on the UI thread.
// Page result: 1 signed in and bound, 2 failed with an error text, 0 otherwise.
#pragma once

#include <string>

#include "pages/Explorer1.h"
#include "uitoolkit/dialog/KW3Dlg.h"

inline constexpr UINT IDD_KACCOUNT = 223;
inline constexpr int IDC_EXPLORER = 1178;

class CKAccountDlg : public CKW3Dlg, public CExplorer1Events {
 public:
  explicit CKAccountDlg(HWND hParent);
  DWORD End(BOOL bForward) override;

  // The start address into m_strURL (appended): true, false after a fault.
  bool GetURL();
  // Reads the sign-in result of the kept closing address and binds the account.
  bool OnKASignInEnd();

  // The browser's events.
  void OnBeforeNavigate2(const WCHAR* pszURL, DWORD dwFlags, const WCHAR* pszTargetFrameName,
                         const std::string& strPostData, const WCHAR* pszHeaders, bool& bCancel) override;
  // Keeps the first closing address, ends the run with 1 and reads the result.
  void OnNavigateComplete2(const WCHAR* pszURL) override;
  void OnNavigateError(const WCHAR* pszURL, DWORD dwError) override;

  CExplorer1 m_Browser;
  std::u16string m_strURL;
  std::u16string m_strAccessToken;
  std::u16string m_strUserID;
  std::u16string m_strServiceAccessToken;
  int m_nStaySignedIn;
  WCHAR m_szErrorText[1024];
  // The sign-in runs once: a second closing navigation (a reload) is ignored.
  BYTE m_bCompleted;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // The browser fills the client area.
  void FitBrowser();
};

// Registers template 223: the resizable pop-up with the browser control.
void RegisterKAccountTemplate();

// The page factory of "ACCOUNT_WEB_BROWSER", the sign-in HTML dialog: it has
// none of a page's operations, so the wizard is refused it (logged; no page).
CKW3Dlg* RefuseWebBrowserPage(HWND hParent);
