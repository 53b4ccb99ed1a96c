// CNotFoundDlg ("MAIN_NOT_FOUND"): five plain radio buttons for what to do
// when no printer was found; the result is the chosen index 0-4.
#pragma once

#include "uitoolkit/dialog/KW3Dlg.h"

class CNotFoundDlg : public CKW3Dlg {
 public:
  explicit CNotFoundDlg(HWND hParent) : CKW3Dlg(176, hParent), m_nChoice(0) {}
  DWORD Start(DWORD dwNumber, const WCHAR* pszText) override;
  DWORD End(BOOL bForward) override;
  DWORD SetStaticControls() override;

  int m_nChoice;
};
