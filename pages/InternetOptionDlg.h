// CInternetOptionDlg ("MAIN_INTERNET_OPTION"): the options dialog the licence
// page runs modally. Three choices, web troubleshooting, data collection and
// automatic updates, start from the application's agreement flags; OK stores
// them there and ends with 1, Cancel (or Esc, or the close box) ends with 2
// and stores nothing.
#pragma once

#include "uitoolkit/dialog/KW3Dlg.h"

class CInternetOptionDlg : public CKW3Dlg {
 public:
  explicit CInternetOptionDlg(HWND hParent);
  DWORD SetStaticControls() override;
  // Moves the three choices between the check boxes and the integers:
  // into the integers with bSaveAndValidate, else into the boxes.
  void DoDataExchange(BOOL bSaveAndValidate);
  void OnBnClickedButtonOk();
  void OnBnClickedButtonCancel();

  int m_nTroubleshoot;
  int m_nCollection;
  int m_nUpdate;
  HWND m_chkTroubleshoot;
  HWND m_chkCollection;
  HWND m_chkUpdate;
  HWND m_btnOK;
  HWND m_btnCancel;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
};
