// CNormalDlg ("MAIN_NORMAL"): a plain page of dynamic controls, also a
// sub-panel of another page, whose "set_result" then sets the holder's result.
#pragma once

#include "uitoolkit/dialog/KW3Dlg.h"

class CNormalDlg : public CKW3Dlg {
 public:
  explicit CNormalDlg(HWND hParent) : CKW3Dlg(158, hParent) {}
  LRESULT OnUserCommand(WPARAM wParam, LPARAM lParam) override;
};
