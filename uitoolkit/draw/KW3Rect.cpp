/*
 * Paints a rectangle straight onto the page's DC, as it has no window of its own. uiSetObject
 * reads the outline width and the fill switch, and uiDrawObject uses them with the position and
 * colours the base has read.
 */
#include "uitoolkit/draw/KW3Rect.h"

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"

CKW3Rect::CKW3Rect() : m_nOutLineWidth(0), m_bFillRect(1) { m_nType = UI_TYPE_RECT; }

DWORD CKW3Rect::uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                            plat::ui::Window* pWizard) {
  try {
    const DWORD result = CKW3UIObject::uiSetObject(node, pszChildName, hResModule, pWizard);
    if (result != 0) {
      g_LogWriter.WriteError(result, u"CKW3Bitmap::uiSetObject");
      return result;
    }
    WCHAR szValue[1024];
    if (ReadAttr(m_Node, u"out_line_width", szValue, 1024))
      m_nOutLineWidth = static_cast<int>(CUtl::StringToDword(szValue));
    // Other words than FALSE, in any case, leave the rectangle filled.
    if (ReadAttr(m_Node, u"fill_rect", szValue, 1024) && plat::EqualsNoCase(szValue, u"FALSE")) m_bFillRect = 0;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Bitmap::uiSetObject!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3Rect::uiDrawObject(HDC hDC) {
  try {
    if (!m_bShow) return 0;
    if (!hDC) {
      g_LogWriter.WriteError(ERROR_INVALID_PARAMETER, u"CKW3Bitmap::uiDrawObject");
      return ERROR_INVALID_PARAMETER;
    }
    RECT rect{m_nX, m_nY, m_nX + m_nWidth, m_nY + m_nHeight};
    const int w = m_nOutLineWidth;
    // Half the pen falls inside each edge, and the odd pixel goes to the left and top. With x 10,
    // width 100 and w 3 the fill runs from 12 up to but not including 109. Without a set outline
    // colour the fill covers the full rectangle.
    if (w != 0 && m_ColorInfo.outline.bSet) {
      uiDrawRect(m_ColorInfo.outline.crColor, w, hDC, &rect);
      // The fill stays inside the pen, which is centred on the edges.
      rect.left += w / 2 + w % 2;
      rect.top += w / 2 + w % 2;
      rect.right -= w / 2;
      rect.bottom -= w / 2;
    }
    if (m_bFillRect) {
      // An unset normal colour fills with black.
      HBRUSH brush = CreateSolidBrush(m_ColorInfo.normal.bSet ? m_ColorInfo.normal.crColor : RGB(0, 0, 0));
      FillRect(hDC, &rect, brush);
      DeleteObject(brush);
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Bitmap::uiDrawObject!!!");
    return ERROR_INVALID_FUNCTION;
  }
}
