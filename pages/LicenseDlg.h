// CLicenseDlg ("MAIN_LICESE_AGREEMENT"): the licence text in the user's
// language, read as rich text from the file the layout's LICENSE_FILE names
// (its LANG_ABBR token replaced, the English file when the language has
// none). Web addresses in the text open in the browser. The agreement box is
// the consent to data collection, written for the collection component as
// VODAEnabled of an ini file when the user goes on; it does not hold the page.
// BUTTON_OPTION runs the options dialog modally; its confirmed choices are
// recorded as the welcome page records the agreements.
#pragma once

#include "foundation/registry/KWRegistry.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CLicenseDlg : public CKW3Dlg {
 public:
  explicit CLicenseDlg(HWND hParent);
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  void OnEnLinkLicenseView(const NMHDR* pHeader);
  void OnBnClickedButtonOption();
  // Streams the licence file of the path template into the view: true when
  // the view took the whole file.
  bool ChangeLicenseFile(const WCHAR* pszTemplate);
  // Writes VODAEnabled = cValue ('0' or '1') in section Common of
  // <common application data>\Korvane\Printer\<OEM_ID>AM.ini; 0, or 13.
  DWORD WriteVODAResult(WCHAR cValue);
  // Opens an address in the browser, else with the shell's own choice.
  bool OpenUrl(const WCHAR* pszUrl);

  HWND m_hLicenseView;
  CKW3Button m_btnOption;
  HWND m_chkAgree;
  CKWRegistry* m_pProductKey;
  WCHAR m_szLicenseFile[1024];
  BYTE m_bLicenseView;

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override;
  // The focus the wizard gives the page goes on to the licence text, as a
  // dialog hands its focus to its control.
  void OnSetFocus(HWND old_focus) override;
};
