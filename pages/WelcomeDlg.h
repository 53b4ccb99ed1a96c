// CWelcomeDlg ("MAIN_WELCOME"): the first page. The terms of use and the
// privacy notice must both be agreed to before Next is enabled; marketing is
// optional; the "all" box sets the three at once. Two link buttons open the
// agreement and privacy texts on the web for the user's country, and the
// version label shows the program's own version. Leaving forward records the
// agreements: registry items of Data.xml run through "add_reg", and values of
// the installing-state key.
#pragma once

#include "foundation/registry/KWRegistry.h"
#include "platform/fs/version.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CWelcomeDlg : public CKW3Dlg {
 public:
  explicit CWelcomeDlg(HWND hParent);
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  void OnBnClickedCheck();
  void OnBnClickedCheckAll();
  void OnBnClickedCheckMarketing();
  void OnBnClickedBtnEula();
  void OnBnClickedBtnWeb();

  // Runs the registry items of the three agreements by the application's
  // flags and stores "AllowSmartUpdate" and "VodaInstParam"; 0, or 13.
  DWORD WriteWebResult();
  // Sends "add_reg" to the wizard for each child element of the Data.xml
  // path; 0, 87 for an empty path, 13 when the path has no child element.
  DWORD WriteInternetOptionResult(const WCHAR* pszPath);

  HWND m_chkEula;
  HWND m_chkPrivacy;
  HWND m_chkMarketing;
  HWND m_chkAll;
  CKW3Button m_btnEula;
  CKW3Button m_btnWeb;
  CKW3Static m_stcVersion;
  CKWRegistry* m_pProductKey;

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 private:
  // Asks the wizard to enable Next when both required boxes are checked, else to disable it.
  void UpdateNextButton();
  // Opens the address template at the Data.xml path with the country's code.
  void OpenCountryLink(const WCHAR* pszUrlPath, bool bLogPath);
};

// The agreement items of Data.xml by the application's three flags (the
// TRUE or FALSE list of each agreement, sent to the page's wizard as
// "add_reg"), then "AllowSmartUpdate" and "VodaInstParam" under the
// installing-state key. 0.
DWORD WriteAgreementResults(CKW3Dlg& page, CKWRegistry* pProductKey, const WCHAR* pszCaller);
// "add_reg" for each child element of the Data.xml path, logged with the
// caller's name; 0, 87 for an empty path, 13 when the path has no child.
DWORD WriteAgreementItems(CKW3Dlg& page, const WCHAR* pszPath, const WCHAR* pszCaller);

// The fixed version numbers of a program file's version resource.
bool GetFileVersionNumbers(const WCHAR* pszFile, VS_FIXEDFILEINFO* pVersion);
