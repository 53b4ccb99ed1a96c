// CSelectYesNo ("SELECT_YES_NO"): two skinned radio buttons; Yes is checked
// and its value sent at each Start, so Next without a click answers Yes.
#pragma once

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/dialog/KW3Dlg.h"

class CSelectYesNo : public CKW3Dlg {
 public:
  explicit CSelectYesNo(HWND hParent) : CKW3Dlg(210, hParent), m_nChoice(0) {}
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD SetStaticControls() override;

  CKW3Button m_btnYes;
  CKW3Button m_btnNo;
  int m_nChoice;
};
