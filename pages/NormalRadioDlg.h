// CNormalRadioDlg ("MAIN_NORMAL_RADIO"): two plain radio buttons; the result
// is 1 for the first choice, else 0.
#pragma once

#include "uitoolkit/dialog/KW3Dlg.h"

class CNormalRadioDlg : public CKW3Dlg {
 public:
  explicit CNormalRadioDlg(HWND hParent) : CKW3Dlg(167, hParent), m_szRadio1{}, m_szRadio2{} {}
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  WCHAR m_szRadio1[1024];
  WCHAR m_szRadio2[1024];

 protected:
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
};
