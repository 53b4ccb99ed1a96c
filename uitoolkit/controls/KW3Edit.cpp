/*
 * Runs a standard edit window and lays a hint picture over it while it has no text and no focus.
 * Reading the layout fills in the picture, draw mode and hint size; creation then makes or adopts
 * the window and applies font, state and position. A paint lets the edit draw first, then adds the
 * hint or clears its area, using a rectangle worked out once and kept. Focus notifications set the
 * flag that the paint reads, and gaining the focus also deletes the text.
 */
#include "uitoolkit/controls/KW3Edit.h"

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "uitoolkit/controls/ControlSupport.h"

namespace {

constexpr DWORD kCannotComplete = 1003;

// Thrown and caught inside uiCreate, so that a failed creation returns its own code instead of the
// general one from the outer catch.
struct CreateFailure {
  DWORD code;
};

}  // namespace

CKW3Edit::CKW3Edit()
    : m_nHintDrawMode(UI_DRAW_ACTUAL), m_nHintWidth(0), m_nHintHeight(0), m_rcHint{}, m_bFocus(0) {
  m_pWnd = this;
}

CKW3Edit::~CKW3Edit() {
  if (GetSafeHwnd()) DestroyWindow();
}

DWORD CKW3Edit::uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                            plat::ui::Window* pWizard) {
  DWORD result = 0;
  try {
    result = CKW3UIObject::uiSetObject(node, pszChildName, hResModule, pWizard);
    uiLoadImage(&m_ImageInfo);
    XMLNODE image = Child(u"IMAGE");
    WCHAR szValue[1024];
    // An unknown word or a missing attribute leaves the mode as it was, which is ACTUAL after
    // construction.
    if (image && ReadAttr(image, u"draw_mode", szValue, 1024)) {
      if (plat::EqualsNoCase(szValue, u"ACTUAL")) m_nHintDrawMode = UI_DRAW_ACTUAL;
      else if (plat::EqualsNoCase(szValue, u"STRETCH")) m_nHintDrawMode = UI_DRAW_STRETCH;
      else if (plat::EqualsNoCase(szValue, u"CENTER_FIX")) m_nHintDrawMode = UI_DRAW_CENTER_FIX;
    }
    // The text sits between the two outputs: width first, height last. A dimension left at 0 is
    // taken from the picture in DrawImageFile.
    if (image && ReadAttr(image, u"size", szValue, 1024)) CUtl::StringToXY(&m_nHintWidth, szValue, &m_nHintHeight);
    uiLoadString(&m_StringInfo);
    if (result != 0) g_LogWriter.WriteError(result, u"CKW3Edit::uiSetObject");
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Edit::uiSetObject!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3Edit::uiCreate(HWND hParent, BOOL bCreate) {
  try {
    try {
      CKW3UIObject::uiCreate(hParent, bCreate);
      DWORD style = WS_CHILD | WS_TABSTOP;
      if (!m_bEnable) style |= WS_DISABLED;
      if (m_bShow) style |= WS_VISIBLE;
      if (bCreate && !GetSafeHwnd()) {
        // A size counts only when both dimensions are nonzero: 150 by 0 gives 100 by 20, not 150
        // by 20.
        const int width = (m_nWidth && m_nHeight) ? m_nWidth : 100;
        const int height = (m_nWidth && m_nHeight) ? m_nHeight : 20;
        if (!CreateEx(0, WC_EDIT, u"", style | ES_AUTOHSCROLL, m_nX, m_nY, width, height, hParent, 0))
          throw CreateFailure{kCannotComplete};
        plat::ui::SetWindowName(GetSafeHwnd(), m_szName);
        ::UpdateWindow(GetSafeHwnd());
      }
      const HWND h = GetSafeHwnd();
      if (!h) return 0;
      if (HFONT font = tk::ControlFont(*this, h)) ::SendMessage(h, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
      tk::ApplyLayoutDirection(h);
      // ModifyStyle takes the bits to remove, then the bits to add. An adopted window was not made
      // with the style above, so its disabled and visible bits are brought in line here.
      ModifyStyle(m_bEnable ? WS_DISABLED : 0, m_bEnable ? 0 : WS_DISABLED);
      ModifyStyle(m_bShow ? 0 : WS_VISIBLE, m_bShow ? WS_VISIBLE : 0);
      if (!bCreate) {
        ::SetWindowPos(h, 0, m_nX, m_nY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // Without a full size an adopted window is only moved and keeps the size it came with.
        if (m_nWidth && m_nHeight) ::SetWindowPos(h, 0, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER);
      } else if (m_nWidth && m_nHeight) {
        ::SetWindowPos(h, 0, m_nX, m_nY, m_nWidth, m_nHeight, SWP_NOZORDER);
      } else {
        // Without a size the edit keeps the 100 by 20 it was made with.
        ::SetWindowPos(h, 0, m_nX, m_nY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
      return 0;
    } catch (const CreateFailure& failure) {
      g_LogWriter.WriteError(failure.code, u"CKW3Edit::uiCreate");
      return failure.code;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Edit::uiCreate!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

void CKW3Edit::DrawImageFile(HDC hDC, BOOL bFocused) {
  try {
    WCHAR szText[1024] = {};
    ::GetWindowText(GetSafeHwnd(), szText, 1024);
    const bool hasText = szText[0] != 0;
    if (hasText && !bFocused) return;
    const CImageEX* picture = nullptr;
    // Disabled wins over hover and pressed. A state without a loaded picture falls back to the
    // normal one; if that is missing too, nothing is drawn or cleared.
    if (!IsWindowEnabled()) picture = &m_ImageInfo.disable;
    else if (m_nState == UI_STATE_HOVER) picture = &m_ImageInfo.mouse_hover;
    else if (m_nState == UI_STATE_PRESSED) picture = &m_ImageInfo.mouse_click;
    if (!picture || !picture->IsLoaded()) picture = &m_ImageInfo.normal;
    if (!picture->IsLoaded()) return;
    // The rectangle is reused once it has a size, so a later change of picture, alignment or
    // client size moves the hint only if m_rcHint is emptied first. With a 200 by 24 client and a
    // 120 by 16 hint, RIGHT gives x = 200 - 120 - 3 = 77, and CENTER gives x = 40 and y = 4.
    if (m_rcHint.right - m_rcHint.left <= 0 && m_rcHint.bottom - m_rcHint.top <= 0) {
      RECT c{};
      ::GetClientRect(GetSafeHwnd(), &c);
      const int b = m_nHintWidth ? m_nHintWidth : static_cast<int>(picture->GetWidth());
      const int d = m_nHintHeight ? m_nHintHeight : static_cast<int>(picture->GetHeight());
      const int cw = c.right - c.left, ch = c.bottom - c.top;
      int x = 0, y = 0;
      switch (m_ImageInfo.dwHAlign) {
        case UI_ALIGN_CUSTOM: x = m_ImageInfo.x; break;
        case UI_ALIGN_RIGHT: x = c.right - b - 3; break;
        // A hint as wide as the client, or wider, starts at 3 instead of at zero or a negative x.
        case UI_ALIGN_CENTER: x = cw - b > 0 ? (cw - b) / 2 : 3; break;
        case UI_ALIGN_LEFT: x = 3; break;
        default: break;
      }
      switch (m_ImageInfo.dwVAlign) {
        case UI_ALIGN_CUSTOM: y = m_ImageInfo.y; break;
        case UI_ALIGN_CENTER: y = ch - d > 0 ? (ch - d) / 2 : 3; break;
        case UI_ALIGN_BOTTOM: y = c.bottom - d - 3; break;
        default: break;
      }
      m_rcHint = RECT{x, y, x + b, y + d};
    }
    if (bFocused) {
      // Only a control with a normal colour clears the hint area.
      if (m_ColorInfo.normal.bSet) {
        HBRUSH brush = CreateSolidBrush(m_ColorInfo.normal.crColor);
        FillRect(hDC, &m_rcHint, brush);
        ::DeleteObject(brush);
      }
      return;
    }
    uiDrawBitmap(&m_ImageInfo, this, hDC, m_nHintDrawMode, &m_rcHint);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Edit::DrawImageFile!!!");
  }
}

void CKW3Edit::OnPaint() {
  // The edit paints its own text first; the hint goes on top.
  Default();
  // The edit's own painting has already validated the window, so BeginPaint would give a context
  // clipped to nothing; GetDC reaches the whole client area.
  HDC dc = ::GetDC(GetSafeHwnd());
  if (!dc) return;
  DrawImageFile(dc, m_bFocus);
  ::ReleaseDC(GetSafeHwnd(), dc);
}

BOOL CKW3Edit::OnReflectedCommand(UINT code) {
  if (code == EN_SETFOCUS) {
    m_bFocus = 1;
    // WM_CLEAR deletes only the selection, so everything from 0 to the end (-1) has to be selected
    // first.
    SendMessage(EM_SETSEL, 0, static_cast<LPARAM>(-1));
    SendMessage(EM_SCROLLCARET);
    SendMessage(WM_CLEAR);
    Invalidate(TRUE);
    return TRUE;
  }
  if (code == EN_KILLFOCUS) {
    m_bFocus = 0;
    Invalidate(TRUE);
    return TRUE;
  }
  return FALSE;
}
