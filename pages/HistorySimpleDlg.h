// CHistorySimpleDlg: the history side panel. It reads its sections once from
// its layout's SECTION_LIST when its window is made and afterwards only
// changes which one is selected (WM_USER_HISTORY). It lives on the UI thread.
#pragma once

#include <vector>

#include "uitoolkit/dialog/KW3Dlg.h"

struct __HISTORY_SECTION {
  WCHAR szName[256];
  WCHAR szText[256];
  BYTE bSelected;
  int nOffset;
};

class CHistorySimpleDlg : public CKW3Dlg {
 public:
  explicit CHistorySimpleDlg(HWND hParent);
  ~CHistorySimpleDlg() override;

  DWORD SetStaticControls() override;
  LRESULT OnUserHistory(WPARAM wParam, LPARAM lParam);
  // 0, 3 without the font element or when the font cannot be made, 6 without a base font, 87 for an empty name.
  DWORD LoadFont(const WCHAR* pszName, HFONT* pFont);

  RECT m_rcLine1;
  HBRUSH m_hLine1Brush;
  RECT m_rcLine2;
  HBRUSH m_hLine2Brush;
  RECT m_rcText;
  COLORREF m_crNormal;
  COLORREF m_crSelected;
  std::vector<__HISTORY_SECTION> m_Sections;
  HFONT m_hFont;

 protected:
  void OnPaint() override;
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
};
