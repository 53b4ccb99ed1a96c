/*
 * Shows a picture in a static child window whose size is settled between the layout and the
 * picture. Reading the element loads the picture, icon and draw mode. Creation fixes the final
 * size, then makes or places the window, and only then starts an animation, which needs both. A
 * paint fills the background and draws the picture and then the icon over it. SetImage swaps the
 * normal picture later; without a window it only stores it.
 */
#include "uitoolkit/controls/KW3Image.h"

#include "foundation/log/LogWriter.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

namespace {

// A window that cannot be made.
constexpr DWORD kCannotComplete = 1003;

// Raised inside uiCreate to end it with a code.
struct CreateFailure {
  DWORD code;
};

// A factor of 0 means no scaling. Otherwise the fraction is dropped, not rounded: 33 pixels at
// 1.25 make 41.25, so 41.
int ScaledBy(UINT size, double factor) {
  return factor == 0 ? static_cast<int>(size) : static_cast<int>(size * factor);
}

}  // namespace

CKW3Image::CKW3Image() : m_nDrawMode(UI_DRAW_ACTUAL) {
  m_nType = UI_TYPE_IMAGE;
  m_pWnd = this;
  m_IconInfo.dwVAlign = UI_ALIGN_CENTER;
  m_IconInfo.dwHAlign = UI_ALIGN_LEFT;
}

CKW3Image::~CKW3Image() {
  // The animation draws into the window: it stops before the window goes.
  m_ImageInfo.normal.StopAnimation();
  if (GetSafeHwnd()) DestroyWindow();
}

DWORD CKW3Image::uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                             plat::ui::Window* pWizard) {
  try {
    const DWORD result = CKW3UIObject::uiSetObject(node, pszChildName, hResModule, pWizard);
    // Unlike in CKW3Edit, a failure of the base ends the reading here, so picture, icon and draw
    // mode stay as they were.
    if (result != 0) {
      g_LogWriter.WriteError(result, u"CKW3Image::uiSetObject");
      return result;
    }
    uiLoadImage(&m_ImageInfo);
    uiLoadIcon(&m_IconInfo);
    WCHAR szValue[1024];
    // The mode is an attribute of the element itself, not of its IMAGE child as in CKW3Edit.
    if (ReadAttr(m_Node, u"draw_mode", szValue, 1024)) {
      if (plat::EqualsNoCase(szValue, u"ACTUAL")) m_nDrawMode = UI_DRAW_ACTUAL;
      else if (plat::EqualsNoCase(szValue, u"STRETCH")) m_nDrawMode = UI_DRAW_STRETCH;
      else if (plat::EqualsNoCase(szValue, u"CENTER_FIX")) m_nDrawMode = UI_DRAW_CENTER_FIX;
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Image::uiSetObject!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

// Only the normal picture counts, so the pictures for the other states have no say in the window's
// size.
SIZE CKW3Image::ScaledPictureSize() const {
  const CImageEX& picture = m_ImageInfo.normal;
  if (!picture.IsLoaded()) return SIZE{0, 0};
  return SIZE{ScaledBy(picture.GetWidth(), m_dDpiFactorX), ScaledBy(picture.GetHeight(), m_dDpiFactorY)};
}

DWORD CKW3Image::uiCreate(HWND hParent, BOOL bCreate) {
  try {
    try {
      CKW3UIObject::uiCreate(hParent, bCreate);
      DWORD style = WS_CHILD;
      if (!m_bEnable) style |= WS_DISABLED;
      if (m_bShow) style |= WS_VISIBLE;

      const SIZE p = ScaledPictureSize();
      const bool hasPicture = p.cx > 0 && p.cy > 0;
      // An adopted window lends its own size when the element gives none. This has to come before
      // the STRETCH test below, which then finds a size and keeps stretching.
      if (GetSafeHwnd() && m_nWidth == 0 && m_nHeight == 0) {
        RECT r{};
        ::GetWindowRect(GetSafeHwnd(), &r);
        m_nWidth = r.right - r.left;
        m_nHeight = r.bottom - r.top;
      }
      // STRETCH keeps the element's size when it has one; otherwise a picture gives the size.
      const bool elementSize = m_nDrawMode == UI_DRAW_STRETCH && m_nWidth && m_nHeight;
      // A 100 by 40 picture at a factor of 1.5 sets 150 by 60 here, replacing the element's size
      // in ACTUAL and CENTER_FIX. STRETCH gets here only when a dimension is missing, and becomes
      // ACTUAL because the window now has the picture's size. Without a picture the sizes stay as
      // they are, even at 0.
      if (!elementSize && hasPicture) {
        if (m_nDrawMode == UI_DRAW_STRETCH) m_nDrawMode = UI_DRAW_ACTUAL;
        m_nWidth = p.cx;
        m_nHeight = p.cy;
      }

      if (bCreate && !GetSafeHwnd()) {
        if (!CreateEx(0, WC_STATIC, u"", style, m_nX, m_nY, m_nWidth, m_nHeight, hParent, 0))
          throw CreateFailure{kCannotComplete};
        plat::ui::SetWindowName(GetSafeHwnd(), m_szName);
        ::UpdateWindow(GetSafeHwnd());
      }
      const HWND h = GetSafeHwnd();
      if (h) {
        // Pictures are never mirrored.
        plat::ui::ModifyStyleEx(h, WS_EX_LAYOUTRTL, 0);
        UINT flags = SWP_NOZORDER;
        // When adopting, 0,0 counts as no position given and the window stays where it is; with
        // bCreate it is really placed at 0,0.
        if (!bCreate && m_nX == 0 && m_nY == 0) flags |= SWP_NOMOVE;
        ::SetWindowPos(h, 0, m_nX, m_nY, m_nWidth, m_nHeight, flags);
        if (m_ImageInfo.bAnimation) {
          g_LogWriter.Write(u"Animation in CKW3Image::uiCreate is Enabled !!");
          m_ImageInfo.normal.StartAnimation(RECT{0, 0, m_nWidth, m_nHeight}, h, m_nDrawMode);
        }
      }
      return 0;
    } catch (const CreateFailure& failure) {
      g_LogWriter.WriteError(failure.code, u"CKW3Image::uiCreate");
      return failure.code;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Bitmap::uiCreate!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3Image::SetImage(const WCHAR* pszName) {
  try {
    if (!pszName) return ERROR_INVALID_PARAMETER;
    const DWORD result = suiLoadImageEx(pszName, &m_ImageInfo.normal, m_hResModule);
    if (result != 0) return result;
    if (!m_ImageInfo.normal.IsLoaded()) return ERROR_INVALID_DATA;
    const HWND h = GetSafeHwnd();
    if (!h) return 0;
    // ACTUAL makes the window follow the new picture's scaled size and CENTER_FIX puts it back to
    // the stored size. STRETCH leaves the window alone, as the picture is drawn to the client area
    // anyway.
    if (m_nDrawMode == UI_DRAW_ACTUAL) {
      const SIZE p = ScaledPictureSize();
      ::SetWindowPos(h, 0, 0, 0, p.cx, p.cy, SWP_NOMOVE | SWP_NOZORDER);
    } else if (m_nDrawMode == UI_DRAW_CENTER_FIX) {
      ::SetWindowPos(h, 0, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER);
    }
    ::InvalidateRect(h, nullptr, TRUE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Image::SetImage!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

void CKW3Image::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(GetSafeHwnd(), &ps);
  if (!dc) return;
  // Exceptions are caught before EndPaint, so BeginPaint gets its matching call even when the
  // drawing throws.
  try {
    RECT client{};
    ::GetClientRect(GetSafeHwnd(), &client);
    if (m_ColorInfo.normal.bSet) {
      HBRUSH brush = CreateSolidBrush(m_ColorInfo.normal.crColor);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
    }
    uiDrawBitmap(&m_ImageInfo, this, dc, m_nDrawMode, &client);
    if (m_IconInfo.hNormal) uiDrawIcon(0, 0, &m_IconInfo, this, dc);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Image::OnPaint!!!");
  }
  EndPaint(GetSafeHwnd(), &ps);
}
