// CKW3Rect: the windowless rectangle of a page (class "RECT"), an outline of
// `out_line_width` in the outline colour and a fill in the normal colour,
// painted by the layout on the page's DC.
#pragma once

#include "uitoolkit/core/UIObject.h"

class CKW3Rect : public CKW3UIObject {
 public:
  CKW3Rect();

  // The base reading, then `out_line_width` and `fill_rect` ("FALSE" leaves it unfilled).
  DWORD uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                    plat::ui::Window* pWizard) override;
  // Paints the rectangle at its position on the page; nothing while hidden.
  DWORD uiDrawObject(HDC hDC) override;

  int m_nOutLineWidth;
  BYTE m_bFillRect;
};
