/*
 * Shows a bitmap and an icon from the layout in a static child window. uiSetObject loads the
 * pictures and the draw mode, uiCreate then derives the size from them and creates or moves the
 * window, and WM_PAINT draws from the same records. SetBitmap can swap the picture later and
 * repaints.
 */
#include "uitoolkit/draw/KW3Bitmap.h"

#include <cmath>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/text.h"
#include "platform/ui/geometry.h"
#include "platform/ui/paint.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/window.h"

namespace {

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return SIZE{0, 0};
  return SIZE{bm.bmWidth, bm.bmHeight};
}

// A size times a DPI factor truncated to an integer; unscaled for a factor of 0.
int Scaled(LONG size, double factor) {
  // The fraction is cut from the factor and not from the product: 100 pixels at 1.5 stay 100, and
  // at 2.5 become 200.
  return factor == 0 ? size : static_cast<int>(size * std::trunc(factor));
}

}  // namespace

CKW3Bitmap::CKW3Bitmap() : m_nDrawMode(UI_DRAW_ACTUAL) {
  m_nType = UI_TYPE_BITMAP;
  m_pWnd = this;
  m_IconInfo.dwVAlign = UI_ALIGN_CENTER;
  m_IconInfo.dwHAlign = UI_ALIGN_LEFT;
}

DWORD CKW3Bitmap::uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                              plat::ui::Window* pWizard) {
  try {
    const DWORD result = CKW3UIObject::uiSetObject(node, pszChildName, hResModule, pWizard);
    if (result != 0) {
      g_LogWriter.WriteError(result, u"CKW3Bitmap::uiSetObject");
      return result;
    }
    uiLoadBitmap(&m_BitmapInfo);
    uiLoadIcon(&m_IconInfo);
    WCHAR szValue[1024];
    // Read after the base has stored m_Node; without the attribute the constructor's ACTUAL stays.
    if (ReadAttr(m_Node, u"draw_mode", szValue, 1024)) {
      if (plat::EqualsNoCase(szValue, u"ACTUAL")) m_nDrawMode = UI_DRAW_ACTUAL;
      else if (plat::EqualsNoCase(szValue, u"STRETCH")) m_nDrawMode = UI_DRAW_STRETCH;
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Bitmap::uiSetObject!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3Bitmap::uiCreate(HWND hParent, BOOL bCreate) {
  try {
    CKW3UIObject::uiCreate(hParent, bCreate);
    DWORD style = WS_CHILD;
    if (!m_bEnable) style |= WS_DISABLED;
    if (m_bShow) style |= WS_VISIBLE;

    const SIZE bitmap = BitmapSize(m_BitmapInfo.hNormal);
    const bool hasBitmap = bitmap.cx > 0 && bitmap.cy > 0;
    // Stretching needs a target size. If width or height is 0, the mode changes to ACTUAL for
    // good, so the next step takes the size from the bitmap and later painting does not stretch.
    if (m_nDrawMode == UI_DRAW_STRETCH && !(m_nWidth && m_nHeight) && hasBitmap) m_nDrawMode = UI_DRAW_ACTUAL;
    if (m_nDrawMode == UI_DRAW_ACTUAL && hasBitmap) {
      // Overwrites the size from the layout. A 40 by 20 bitmap at factors of 2 gives 80 by 40.
      m_nWidth = Scaled(bitmap.cx, m_dDpiFactorX);
      m_nHeight = Scaled(bitmap.cy, m_dDpiFactorY);
    }

    // An existing window falls through to be repositioned, so a refresh can call this again
    // without making a second one.
    if (bCreate && !GetSafeHwnd()) {
      if (!CreateEx(0, WC_STATIC, u"", style, m_nX, m_nY, m_nWidth, m_nHeight, hParent, 0)) {
        g_LogWriter.Write(u"GPF in CKW3Bitmap::uiCreate!!!");
        return ERROR_INVALID_FUNCTION;
      }
      ::UpdateWindow(GetSafeHwnd());
      return 0;
    }
    const HWND h = GetSafeHwnd();
    if (!h) return 0;
    if (g_ScriptManager.m_GlobalData.IsRTLLayout()) plat::ui::ModifyStyleEx(h, 0, WS_EX_LAYOUTRTL);
    else plat::ui::ModifyStyleEx(h, WS_EX_LAYOUTRTL, 0);
    ::SetWindowPos(h, 0, m_nX, m_nY, m_nWidth, m_nHeight, SWP_NOZORDER);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Bitmap::uiCreate!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// The new picture is loaded before the old one is freed, so a name that loads nothing leaves the
// current bitmap in place; the call still returns 0 and repaints.
DWORD CKW3Bitmap::SetBitmap(const WCHAR* pszName) {
  try {
    if (!pszName) return ERROR_INVALID_PARAMETER;
    std::uint32_t loaded = 0;
    if (CKW3UIObject::suiLoadImageRes(IMAGE_BITMAP, pszName, &loaded, m_hResModule) == 0 && loaded) {
      // The control owns its bitmap handle, and replacing it without this would leak a GDI object.
      if (m_BitmapInfo.hNormal) DeleteObject(m_BitmapInfo.hNormal);
      m_BitmapInfo.hNormal = loaded;
      if (m_nDrawMode == UI_DRAW_ACTUAL && GetSafeHwnd()) {
        const SIZE size = BitmapSize(loaded);
        ::SetWindowPos(GetSafeHwnd(), 0, m_nX, m_nY, size.cx, size.cy, SWP_NOZORDER);
      }
    }
    if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Bitmap::SetBitmap!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

LRESULT CKW3Bitmap::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    OnPaint();
    return 0;
  }
  return Window::WindowProc(msg, wp, lp);
}

void CKW3Bitmap::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(GetSafeHwnd(), &ps);
  if (!dc) return;
  RECT client{};
  ::GetClientRect(GetSafeHwnd(), &client);
  // The bitmap is drawn first so the icon lies on top. Both calls ignore their result, so a
  // missing picture does not stop the other.
  uiDrawBitmap(&m_BitmapInfo, this, dc, m_nDrawMode, &client);
  uiDrawIcon(0, 0, &m_IconInfo, this, dc);
  EndPaint(GetSafeHwnd(), &ps);
}
