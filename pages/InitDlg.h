// CInitDlg: the start-up progress page (layout "INITDIALOG"), a member of the
// wizard shown and hidden by its requests. It lives on the UI thread.
#pragma once

#include "uitoolkit/dialog/KW3Dlg.h"

inline constexpr int IDC_INIT_PROGRESS = 1003;

class CInitDlg : public CKW3Dlg {
 public:
  explicit CInitDlg(HWND hParent);
  DWORD SetStaticControls() override;
  LRESULT OnUserProgress(WPARAM a, LPARAM b);
  LRESULT OnUserEndPage(WPARAM result, LPARAM);
  LRESULT OnUserRefreshPage(WPARAM, LPARAM);

  int m_nStep;

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};
