// CFinishDlg ("MAIN_FINISH"): the last page; its checked box opens the home
// page when the user leaves, its link opens it at once (and clears the box).
#pragma once

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CFinishDlg : public CKW3Dlg {
 public:
  explicit CFinishDlg(HWND hParent) : CKW3Dlg(181, hParent), m_szHomeURL{} {}
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;
  void OnBnClickedLinkPlv();

  CKW3Button m_btnLearnMore;
  WCHAR m_szHomeURL[1024];

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
};
