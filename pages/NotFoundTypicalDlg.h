// CNotFoundTypicalDlg ("MAIN_NOT_FOUND_TYPICAL"): three skinned radio buttons
// for the connection and a "no connection" box that sets them aside and shows
// a picture; the result is the chosen index 0-2, or 10 with the box checked.
// Next is enabled only once there is an answer.
#pragma once

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CNotFoundTypicalDlg : public CKW3Dlg {
 public:
  explicit CNotFoundTypicalDlg(HWND hParent)
      : CKW3Dlg(178, hParent), m_nChoice(-1), m_nSavedChoice(-1), m_szPicturePath{} {}
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;
  LRESULT OnUserCommand(WPARAM wParam, LPARAM lParam) override;
  void OnBnClickedCheckNoConnect();
  void UpdateNextButton();

  CKW3Button m_btnRadio[3];
  int m_nChoice;
  int m_nSavedChoice;
  CKW3Image m_imgNoConnect;
  WCHAR m_szPicturePath[1024];

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;

 private:
  // The checked radio's index, or -1.
  int ReadChoice();
  void PutChoice(int choice);
};
