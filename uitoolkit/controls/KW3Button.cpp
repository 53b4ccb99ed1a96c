/*
 * Implements a button that loads itself from an XML node, creates or takes over a window, paints
 * itself and runs command lists. uiSetObject has to run before uiCreate, because creation and
 * painting read the style, text and pictures it loads. Painting enters through DrawItem, which
 * updates m_nState and then draws from back to front through the helper methods. The hover and
 * leave handlers change m_nState and ask for a repaint. Clicks and hovering share one command
 * table: the first UI_COMMAND_COUNT entries belong to clicks, the rest to hovering.
 */
#include "uitoolkit/controls/KW3Button.h"

#include <cstring>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "uitoolkit/controls/ControlSupport.h"
#include "uitoolkit/core/PostedCommand.h"

namespace {

// A window that cannot be made.
constexpr DWORD kCannotComplete = 1003;

// Thrown inside uiCreate to carry an error code to the inner handler, which puts it into the
// thread's last error.
struct CreateFailure {
  DWORD code;
};

bool HasWidth(const RECT& r) { return r.right - r.left > 0; }
bool HasHeight(const RECT& r) { return r.bottom - r.top > 0; }
// Empty means that both width and height are missing. The drawing code uses this as its "not
// placed yet" test, and a rectangle such as {5, 5, 5, 9} counts as placed because it has a height
// of 4.
bool IsEmpty(const RECT& r) { return !HasWidth(r) && !HasHeight(r); }

// The colours of one look: two nested outlines and the two ends of the gradient that fills the
// space inside them.
struct FrameColours {
  COLORREF outer, inner, top, bottom;
};
constexpr FrameColours kNormalVista{RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
constexpr FrameColours kHover{RGB(182, 230, 251), RGB(242, 249, 253), RGB(232, 246, 253), RGB(196, 232, 250)};
constexpr FrameColours kPressed{RGB(44, 98, 139), RGB(151, 170, 180), RGB(222, 237, 246), RGB(102, 175, 215)};

// Words accepted in the "style" attribute. A word that is not listed leaves the button NORMAL.
const std::pair<const char16_t*, int> kStyles[] = {
    {u"NORMAL", KW3_BUTTON_NORMAL}, {u"PLAT_VISTA", KW3_BUTTON_PLAT_VISTA}, {u"VISTA", KW3_BUTTON_VISTA},
    {u"LINK", KW3_BUTTON_LINK},     {u"RADIO", KW3_BUTTON_RADIO},           {u"CUSTOM", KW3_BUTTON_CUSTOM},
    {u"CHECK_BOX", KW3_BUTTON_CHECK_BOX}};

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP bm{};
  // A null handle, or one GetObject cannot describe, gives 0 by 0, so callers need no check of
  // their own.
  if (!bitmap || !GetObjectW(bitmap, sizeof bm, &bm)) return SIZE{0, 0};
  return SIZE{bm.bmWidth, bm.bmHeight};
}

}  // namespace

// Several start values are markers: -1 in m_nReturnValue means no result to send, -1 in m_nIconX
// or m_nIconY means the icon is not placed, and zero rectangles mean not measured. The command
// table is value-initialised, so its entries start unused and the loops over it stop at once until
// uiLoadCommand fills it.
CKW3Button::CKW3Button()
    : m_nStyle(KW3_BUTTON_NORMAL),
      m_szTooltip{},
      m_bDefault(0),
      m_nReturnValue(-1),
      m_pCmdTable(new __UI_COMMAND_INFO[UI_COMMAND_TABLE_SIZE]()),
      m_bDrawLeftLine(0),
      m_hCursor(0),
      m_bHover(0),
      m_bTracking(0),
      m_rcBitmap{},
      m_rcImage{},
      m_nIconX(-1),
      m_nIconY(-1),
      m_rcText{},
      m_bDrawBitmap(1),
      m_bDrawIcon(1),
      m_bCreate(0),
      m_hTooltip(0) {
  m_nType = UI_TYPE_BUTTON;
  m_pWnd = this;
  m_BitmapInfo.dwVAlign = m_IconInfo.dwVAlign = UI_ALIGN_CENTER;
  m_BitmapInfo.dwHAlign = m_IconInfo.dwHAlign = UI_ALIGN_LEFT;
}

CKW3Button::~CKW3Button() {
  // The tooltip is a popup, not a child of the button, so destroying the button's window would not
  // take it along. IsWindow covers the case where it has already gone with its owner.
  if (m_hTooltip && IsWindow(m_hTooltip)) ::DestroyWindow(m_hTooltip);
  if (GetSafeHwnd()) DestroyWindow();
}

DWORD CKW3Button::uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                              plat::ui::Window* pWizard) {
  try {
    // The base reading comes first, because everything below depends on m_Node and m_hResModule.
    const DWORD result = CKW3UIObject::uiSetObject(node, pszChildName, hResModule, pWizard);
    if (result != 0) {
      g_LogWriter.WriteError(result, u"CKW3Button::uiSetObject");
      return result;
    }
    uiLoadCommand(m_pCmdTable.get());
    // The check needs the table loaded just above. When it fails, loading stops here, and the
    // text, pictures and attributes keep their earlier values.
    if (CheckTarget() != 0) return ERROR_PATH_NOT_FOUND;
    uiLoadString(&m_StringInfo);
    uiLoadBitmap(&m_BitmapInfo);
    uiLoadImage(&m_ImageInfo);
    uiLoadIcon(&m_IconInfo);
    uiLoadRect(&m_RectInfo);
    WCHAR szValue[1024];
    // Without the attribute the value is -1, which ProcessClickCmd takes as nothing to send, while
    // 0 is a real result. Text that converts to 0xFFFFFFFF also ends up as -1 and so sends
    // nothing.
    m_nReturnValue = ReadAttr(m_Node, u"return_value", szValue, 1024) ? static_cast<int>(CUtl::StringToDword(szValue))
                                                                       : -1;
    m_hCursor = tk::HandCursor(m_hResModule);
    m_bDefault = ReadAttr(m_Node, u"default", szValue, 1024) && CUtl::StringToDword(szValue) != 0;
    m_nStyle = KW3_BUTTON_NORMAL;
    if (ReadAttr(m_Node, u"style", szValue, 1024)) {
      for (const auto& [word, style] : kStyles)
        if (plat::EqualsNoCase(szValue, word)) m_nStyle = style;
    }
    // A link falls back to blue text, and red under the mouse, only where the node set no colour.
    // This has to follow uiLoadString, which fills in the colours tested here.
    if (m_nStyle == KW3_BUTTON_LINK) {
      __UI_COLOR_INFO& c = m_StringInfo.color;
      if (!c.normal.bSet) c.normal = __UI_COLOR_ENTRY{1, RGB(0, 0, 255), 0};
      if (!c.mouse_hover.bSet) c.mouse_hover = __UI_COLOR_ENTRY{1, RGB(255, 0, 0), 0};
    }
    // Replaces the hand cursor chosen above, so it must come after the style is known.
    if (m_nStyle == KW3_BUTTON_CHECK_BOX) m_hCursor = LoadCursor(0, IDC_ARROW);
    m_bDrawLeftLine = ReadAttr(m_Node, u"draw_left_line", szValue, 1024) && plat::EqualsNoCase(szValue, u"TRUE");
    // An empty first character is how uiCreate knows that there is no tooltip to make, so a failed
    // read must clear the buffer.
    if (!ReadAttr(m_Node, u"tooltip", m_szTooltip, 1024)) m_szTooltip[0] = 0;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::uiSetObject!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3Button::CheckTarget() {
  if (!m_pCmdTable) return ERROR_INVALID_DATA;
  DWORD result = 0;
  // Only the click entries are examined; hover commands are not. The first unused entry ends the
  // list, so entries have to be filled without gaps.
  for (int i = 0; i < UI_COMMAND_COUNT; ++i) {
    const __UI_COMMAND_INFO& entry = m_pCmdTable[i];
    if (!entry.dwUsed) break;
    if (!plat::EqualsNoCase(entry.CmdInfo.cmd, u"execute_file") && !plat::EqualsNoCase(entry.CmdInfo.cmd, u"open_file"))
      continue;
    if (!entry.CmdInfo.param0[0]) {
      result = ERROR_FILE_NOT_FOUND;
      continue;
    }
    WCHAR szPath[1024] = {};
    // The path may contain text the script manager replaces. If that fails, the parameter is
    // checked as written.
    if (g_ScriptManager.ChangeString(entry.CmdInfo.param0, szPath, 1024) != 0)
      plat::CopyTruncate(szPath, 1024, entry.CmdInfo.param0);
    if (CUtl::CheckFile(szPath)) {
      result = 0;
    } else {
      g_LogWriter.Write(u"[Button] target file(%s) is invalid!!!", szPath);
      result = ERROR_FILE_NOT_FOUND;
    }
  }
  return result;
}

void CKW3Button::PreSubclassWindow() {
  // The button type is a number held in the low style bits, not a set of flags, so the whole mask
  // is cleared before BS_OWNERDRAW goes in.
  if (m_nStyle != KW3_BUTTON_NORMAL) ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
}

DWORD CKW3Button::uiCreate(HWND hParent, BOOL bCreate) {
  try {
    try {
      CKW3UIObject::uiCreate(hParent, bCreate);
      m_bCreate = bCreate ? 1 : 0;
      int width = m_nWidth, height = m_nHeight;
      const bool widthGiven = m_nWidth != 0;
      bool fit = false;
      // If either dimension is missing on creation, both start from 100 by 20 and are fitted to
      // the text later. With no text to measure, 100 by 20 remains.
      if ((width == 0 || height == 0) && bCreate) {
        width = 100;
        height = 20;
        fit = true;
      }
      // Each setting lands in exactly one of the two masks, so an adopted window also loses bits
      // that its settings no longer ask for. A new window needs only the bits to add.
      DWORD add = 0, remove = 0;
      (m_bEnable ? remove : add) |= WS_DISABLED;
      (m_bShow ? add : remove) |= WS_VISIBLE;
      (m_bDefault ? add : remove) |= BS_DEFPUSHBUTTON;
      const DWORD style = WS_CHILD | WS_TABSTOP | add;

      if (bCreate && !GetSafeHwnd()) {
        if (!CreateEx(0, WC_BUTTON, u"", style, m_nX, m_nY, width, height, hParent, 0))
          throw CreateFailure{kCannotComplete};
        // The window was created as a plain push button. The change to owner drawing has to happen
        // before UpdateWindow forces the first paint.
        PreSubclassWindow();
        plat::ui::SetWindowName(GetSafeHwnd(), m_szName);
        ::UpdateWindow(GetSafeHwnd());
      }
      const HWND h = GetSafeHwnd();
      if (h) {
        if (!bCreate) {
          // The old type number is cleared as a whole; adding a new type on top of it could
          // combine into a different button type.
          remove |= BS_TYPEMASK;
          switch (m_nStyle) {
            case KW3_BUTTON_NORMAL: break;
            case KW3_BUTTON_RADIO: add |= BS_RADIOBUTTON; break;
            case KW3_BUTTON_CHECK_BOX: add |= BS_AUTOCHECKBOX; break;
            default: add |= BS_OWNERDRAW; break;
          }
        }
        HFONT font = (m_FontInfo.bCreated && m_FontInfo.hFont) ? m_FontInfo.hFont : 0;
        if (!font) {
          const HWND parent = ::GetParent(h);
          font = parent ? static_cast<HFONT>(::SendMessage(parent, WM_GETFONT, 0, 0)) : 0;
          // The parent's font is only borrowed, so a link makes an underlined copy and keeps it in
          // m_FontInfo. bCreated is set only if the copy exists; from then on tk::ControlFont
          // returns the copy, so the fitting below measures the underlined font.
          if (m_nStyle == KW3_BUTTON_LINK && font) {
            LOGFONTW lf{};
            if (GetObjectW(font, sizeof lf, &lf)) {
              lf.lfUnderline = 1;
              m_FontInfo.Reset();
              m_FontInfo.hFont = CreateFontIndirectW(&lf);
              m_FontInfo.bCreated = m_FontInfo.hFont != 0;
              if (m_FontInfo.hFont) font = m_FontInfo.hFont;
            }
          }
        }
        if (font) ::SendMessage(h, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
        if (fit) {
          RECT bounds{};
          ::GetClientRect(h, &bounds);
          if (widthGiven) bounds.right = m_nX + m_nWidth;
          SIZE measured{};
          // Fitting adds 4 pixels to each dimension: text measured at 57 by 16 gives a button of
          // 61 by 20. This runs after the font is settled, or the size would belong to another
          // font.
          if (tk::MeasureText(*this, h, m_StringInfo.szText, bounds, &measured)) {
            width = measured.cx + 4;
            height = measured.cy + 4;
          }
        }
        tk::ApplyLayoutDirection(h);
        // A window created here already received its bits from CreateEx and PreSubclassWindow, so
        // this pass concerns adopted windows only.
        if (!bCreate && m_nStyle != KW3_BUTTON_RADIO) ModifyStyle(remove, add, SWP_FRAMECHANGED);
        if (!bCreate) {
          // An adopted window is resized only when both dimensions are given; otherwise it is
          // moved and keeps its size.
          if (m_nWidth && m_nHeight) ::SetWindowPos(h, 0, m_nX, m_nY, m_nWidth, m_nHeight, SWP_NOZORDER);
          else ::SetWindowPos(h, 0, m_nX, m_nY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        } else {
          // The final size is written back, so later readers of these members see the real one,
          // not the zeros from the node.
          m_nWidth = width;
          m_nHeight = height;
          ::SetWindowPos(h, 0, m_nX, m_nY, width, height, SWP_NOZORDER);
        }
        ::SetWindowText(h, m_StringInfo.szText);
        if (m_szTooltip[0]) CreateTooltip();
      }
      return 0;
    } catch (const CreateFailure& failure) {
      // Only a failed creation sets the last error. Other exceptions reach the outer handler,
      // which logs and returns the same code but leaves the last error alone.
      SetLastError(failure.code);
      g_LogWriter.Write(u"GPF in CKW3Button::uiCreate!!!");
      return ERROR_INVALID_FUNCTION;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::uiCreate!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

void CKW3Button::CreateTooltip() {
  // Running uiCreate again keeps a tooltip that is still alive, so the button is not registered
  // twice.
  if (m_hTooltip && IsWindow(m_hTooltip)) return;
  const HWND h = GetSafeHwnd();
  m_hTooltip = CreateWindowEx(0, TOOLTIPS_CLASS, u"", WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, h, 0, 0, nullptr);
  if (!m_hTooltip) return;
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // TTF_IDISHWND makes uId a window handle, so the tool covers the whole button. TTF_SUBCLASS is
  // not set, so the tooltip sees no mouse messages by itself and depends on PreTranslateMessage to
  // relay them. The calls below keep the tip up for 30 seconds and wrap it at 300 pixels.
  ti.uFlags = TTF_IDISHWND;
  ti.hwnd = ::GetParent(h);
  ti.uId = static_cast<UINT_PTR>(h);
  ti.lpszText = m_szTooltip;
  ::SendMessage(m_hTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  ::SendMessage(m_hTooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
  ::SendMessage(m_hTooltip, TTM_SETMAXTIPWIDTH, 0, 300);
  ::SendMessage(m_hTooltip, TTM_ACTIVATE, TRUE, 0);
}

DWORD CKW3Button::SetIcon(const WCHAR* pszName) {
  try {
    if (!pszName || !*pszName) return ERROR_INVALID_PARAMETER;
    std::uint32_t icon = 0;
    // The new icon is loaded before the old one is destroyed, so a failed load keeps the old icon
    // on the button; the method still returns 0. m_IconInfo owns the handle from here on.
    if (suiLoadImageRes(IMAGE_ICON, pszName, &icon, m_hResModule) == 0 && icon) {
      if (m_IconInfo.hNormal) DestroyIcon(m_IconInfo.hNormal);
      m_IconInfo.hNormal = icon;
    }
    if (GetSafeHwnd()) Invalidate(TRUE);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Bitmap::SetIcon!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

void CKW3Button::ProcessClickCmd() {
  try {
    // Without a live, enabled parent nothing is sent, so a click does nothing while the page is
    // disabled, for example behind a modal dialog.
    if (!m_hParent || !::IsWindow(m_hParent) || !::IsWindowEnabled(m_hParent)) return;
    // SendMessage returns only after the page has handled the result, so the page knows it before
    // the first command is posted.
    if (m_nReturnValue != -1) ::SendMessage(m_hParent, WM_USER_SET_RESULT, static_cast<WPARAM>(m_nReturnValue), 0);
    for (int i = 0; i < UI_COMMAND_COUNT; ++i) {
      __UI_COMMAND_INFO& entry = m_pCmdTable[i];
      if (!entry.dwUsed) break;
      const HWND target = tk::CommandTarget(*this, entry.dwTarget);
      // A missing target costs only its own command; later entries are still posted.
      if (!target) {
        g_LogWriter.Write(u"[Button] Target window is not available!!!");
        continue;
      }
      // A copy travels, through the page, so a button destroyed before the
      // command is handled leaves nothing dangling.
      tk::PostCommand(m_hParent, target, entry.CmdInfo);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::ProcessClickCmd!!!");
  }
}

void CKW3Button::ProcessHoverCmd() {
  try {
    // Hover commands occupy the upper part of the table. They are sent, not posted, with a pointer
    // straight into the table, which works because SendMessage waits for the receiver to finish.
    for (int i = UI_COMMAND_COUNT; i < UI_COMMAND_TABLE_SIZE; ++i) {
      __UI_COMMAND_INFO& entry = m_pCmdTable[i];
      if (!entry.dwUsed) break;
      const HWND target = tk::CommandTarget(*this, entry.dwTarget);
      if (!target) continue;
      ::SendMessage(target, WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&entry.CmdInfo));
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::ProcessHoverCmd!!!");
  }
}

void CKW3Button::MeasureTextRect(HDC hDC) {
  // Measures the text once and keeps the result, since pictures can be aligned to it. Without text
  // the rectangle stays zero and PlaceElement uses its fallbacks.
  if (m_StringInfo.szText[0] && IsEmpty(m_rcText)) uiDrawText(&m_rcText, this, hDC, &m_StringInfo, TRUE);
}

POINT CKW3Button::PlaceElement(DWORD hAlign, DWORD vAlign, int elemX, int elemY, int w, int h, const RECT& c,
                               bool icon) const {
  const RECT& t = m_rcText;
  const int m = m_nMargin;
  // One rule serves both axes. On a 100 pixel wide client area, a 16 pixel element centres at (100
  // - 16) / 2 = 42 and right-aligns at 100 - 16 = 84. With text from 30 to 70 and a margin of 4,
  // it goes to 30 - 4 - 16 = 10 left of the text or 70 + 4 = 74 right of it.
  auto axis = [&](DWORD align, bool horizontal) {
    const int extent = horizontal ? c.right - c.left : c.bottom - c.top;
    const int size = horizontal ? w : h;
    const int far = horizontal ? c.right : c.bottom;
    const bool textHas = horizontal ? HasWidth(t) : HasHeight(t);
    const int textNear = horizontal ? t.left : t.top;
    const int textFar = horizontal ? t.right : t.bottom;
    switch (align) {
      case UI_ALIGN_CUSTOM: return horizontal ? elemX : elemY;
      // An element as large as the area or larger is not centred but starts at 3, the same inset
      // used for left and top alignment.
      case UI_ALIGN_CENTER: return extent - size > 0 ? (extent - size) / 2 : 3;
      case UI_ALIGN_RIGHT:
      case UI_ALIGN_BOTTOM: return far - size;
      case UI_ALIGN_STRING_LEFT:
      case UI_ALIGN_STRING_OVER: return textHas ? textNear - m - size : 3;
      case UI_ALIGN_STRING_RIGHT:
        return textHas ? textFar + m : far - size;
      case UI_ALIGN_STRING_UNDER:
        if (textHas) return textFar + m;
        // With no text to sit under, an icon goes 12 pixels above the bottom edge whatever its
        // height, while bitmaps and pictures rest on that edge.
        return (icon && !horizontal) ? c.bottom - 12 : far - size;
      default: return 3;
    }
  };
  return POINT{axis(hAlign, true), axis(vAlign, false)};
}

void CKW3Button::DrawButton(HDC hDC, const RECT& rcClient) {
  try {
    const FrameColours* colours = nullptr;
    if (m_nState == UI_STATE_HOVER) colours = &kHover;
    else if (m_nState == UI_STATE_PRESSED) colours = &kPressed;
    else if (m_nStyle == KW3_BUTTON_VISTA) colours = &kNormalVista;
    // In the normal state only VISTA has a frame. The other styles that get here draw nothing
    // until they are hovered or pressed.
    if (!colours) return;
    // Each step moves inward. A client area of 0, 0, 100, 20 gives an outer frame of 0, 0, 99, 19,
    // an inner frame of 1, 1, 98, 18 and a gradient over 2, 2, 98, 18.
    RECT c = rcClient;
    c.right -= 1;
    c.bottom -= 1;
    uiDrawRect(colours->outer, 1, hDC, &c);
    c.left += 1;
    c.top += 1;
    c.right -= 1;
    c.bottom -= 1;
    uiDrawRect(colours->inner, 1, hDC, &c);
    c.left += 1;
    c.top += 1;
    uiDrawGradientRect(colours->bottom, colours->top, hDC, &c);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::DrawButton!!!");
  }
}

void CKW3Button::DrawBitmapImg(HDC hDC, const RECT& rcClient) {
  try {
    if (!m_BitmapInfo.hNormal) return;
    // The place is worked out at the first paint and then reused. Code that changes the alignment
    // or the bitmap later has to empty m_rcBitmap to have it placed again.
    if (IsEmpty(m_rcBitmap)) {
      MeasureTextRect(hDC);
      HBITMAP chosen = 0;
      if (!IsWindowEnabled()) chosen = m_BitmapInfo.hDisable;
      else if (m_nState == UI_STATE_HOVER) chosen = m_BitmapInfo.hMouseHover;
      else if (m_nState == UI_STATE_PRESSED) chosen = m_BitmapInfo.hMouseClick;
      // A state without a bitmap of its own is measured with the normal one, which the check at
      // the top guarantees.
      if (!chosen) chosen = m_BitmapInfo.hNormal;
      const SIZE s = BitmapSize(chosen);
      const POINT p = PlaceElement(m_BitmapInfo.dwHAlign, m_BitmapInfo.dwVAlign, m_BitmapInfo.x, m_BitmapInfo.y, s.cx,
                                   s.cy, rcClient, false);
      m_rcBitmap = RECT{p.x, p.y, p.x + s.cx, p.y + s.cy};
    }
    uiDrawBitmap(&m_BitmapInfo, this, hDC, UI_DRAW_ACTUAL, &m_rcBitmap);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::DrawBitmapImg!!!");
  }
}

void CKW3Button::DrawImageFile(HDC hDC, const RECT& rcClient) {
  try {
    if (!m_ImageInfo.normal.IsLoaded()) return;
    // Cached in the same way as the bitmap's place, but in m_rcImage, so a button can carry both.
    if (IsEmpty(m_rcImage)) {
      MeasureTextRect(hDC);
      const CImageEX* chosen = nullptr;
      if (!IsWindowEnabled()) chosen = &m_ImageInfo.disable;
      else if (m_nState == UI_STATE_HOVER) chosen = &m_ImageInfo.mouse_hover;
      else if (m_nState == UI_STATE_PRESSED) chosen = &m_ImageInfo.mouse_click;
      // The state pictures are objects, not handles, so a missing one shows as not loaded rather
      // than null.
      if (!chosen || !chosen->IsLoaded()) chosen = &m_ImageInfo.normal;
      const int w = static_cast<int>(chosen->GetWidth()), h = static_cast<int>(chosen->GetHeight());
      const POINT p =
          PlaceElement(m_ImageInfo.dwHAlign, m_ImageInfo.dwVAlign, m_ImageInfo.x, m_ImageInfo.y, w, h, rcClient, false);
      m_rcImage = RECT{p.x, p.y, p.x + w, p.y + h};
    }
    uiDrawBitmap(&m_ImageInfo, this, hDC, UI_DRAW_ACTUAL, &m_rcImage);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::DrawImageFile!!!");
  }
}

void CKW3Button::DrawIconImg(HDC hDC, const RECT& rcClient) {
  try {
    if (!m_IconInfo.hNormal) return;
    // -1 in either coordinate asks for placement, so an icon that really lands on -1 is simply
    // placed again at each paint. The size used is the one in m_IconInfo, not one read from the
    // icon.
    if (m_nIconX == -1 || m_nIconY == -1) {
      MeasureTextRect(hDC);
      const POINT p = PlaceElement(m_IconInfo.dwHAlign, m_IconInfo.dwVAlign, m_IconInfo.x, m_IconInfo.y,
                                   m_IconInfo.nWidth, m_IconInfo.nHeight, rcClient, true);
      m_nIconX = p.x;
      m_nIconY = p.y;
    }
    uiDrawIcon(m_nIconX, m_nIconY, &m_IconInfo, this, hDC);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::DrawIconImg!!!");
  }
}

BOOL CKW3Button::DrawItem(DRAWITEMSTRUCT* dis) {
  // FALSE tells the caller that nothing was drawn; the NORMAL style leaves its look to the system.
  if (!dis || m_nStyle == KW3_BUTTON_NORMAL) return FALSE;
  HDC dc = dis->hDC;
  const RECT c = dis->rcItem;
  SetBkMode(dc, TRANSPARENT);
  // The state is settled first because the colours and pictures below are chosen by it. Once the
  // button is released it returns to hover, not normal, and OnMouseLeave resets it when the mouse
  // goes.
  if (dis->itemState & ODS_SELECTED) m_nState = UI_STATE_PRESSED;
  else if (m_nState == UI_STATE_PRESSED) m_nState = UI_STATE_HOVER;

  const __UI_COLOR_ENTRY* back = &m_ColorInfo.normal;
  // Disabled is tested first, so a disabled button keeps its disabled background even if m_nState
  // still says hover.
  if (dis->itemState & ODS_DISABLED) back = &m_ColorInfo.disable;
  else if (m_nState == UI_STATE_HOVER) back = &m_ColorInfo.mouse_hover;
  else if (m_nState == UI_STATE_PRESSED) back = &m_ColorInfo.mouse_click;
  if (back->bSet) {
    HBRUSH brush = CreateSolidBrush(back->crColor);
    FillRect(dc, &c, brush);
    ::DeleteObject(brush);
    if (m_nStyle == KW3_BUTTON_CUSTOM) uiDrawRectElement(&m_RectInfo, this, dc, &c);
  } else {
    if (m_nStyle == KW3_BUTTON_LINK || m_nStyle == KW3_BUTTON_PLAT_VISTA) uiDrawTransBack(this, dc);
    if (m_nStyle == KW3_BUTTON_CUSTOM) uiDrawRectElement(&m_RectInfo, this, dc, &c);
  }
  // The frame fills its inside with a gradient, so it has to come before the pictures and text or
  // it would cover them.
  if (m_nStyle != KW3_BUTTON_LINK && m_nStyle != KW3_BUTTON_CUSTOM) DrawButton(dc, c);
  if (m_bDrawBitmap) {
    DrawBitmapImg(dc, c);
    DrawImageFile(dc, c);
  }
  if (m_bDrawIcon) DrawIconImg(dc, c);
  if (m_StringInfo.szText[0]) uiDrawText(nullptr, this, dc, &m_StringInfo, FALSE);
  if (m_bDrawLeftLine) {
    // The text may not have been measured yet, as the picture methods do so only when they have
    // something to place.
    MeasureTextRect(dc);
    uiDrawLeftLine(&m_rcText, &c, dc);
  }
  return TRUE;
}

BOOL CKW3Button::PreTranslateMessage(MSG* msg) {
  // The tooltip needs these moves to time its appearance. The message then continues on its normal
  // way.
  if (msg && msg->message == WM_MOUSEMOVE && m_hTooltip && IsWindow(m_hTooltip))
    ::SendMessage(m_hTooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
  return Window::PreTranslateMessage(msg);
}

LRESULT CKW3Button::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETDLGCODE) {
    // The button takes Enter itself, so a focused button runs its click commands once.
    LRESULT code = Window::WindowProc(msg, wp, lp);
    // For WM_GETDLGCODE, lp is either null or the message being asked about, so the null test is
    // required.
    const auto* key = reinterpret_cast<const MSG*>(lp);
    if (key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
    return code;
  }
  return Window::WindowProc(msg, wp, lp);
}

void CKW3Button::OnMouseMove(UINT flags, POINT pt) {
  // One request covers a whole visit of the mouse. The flag stops each further move from
  // restarting the hover timer.
  if (!m_bTracking) {
    tk::TrackMouse(GetSafeHwnd());
    m_bTracking = 1;
  }
  Window::OnMouseMove(flags, pt);
}

void CKW3Button::OnMouseHover(UINT flags, POINT pt) {
  m_bHover = 1;
  // Windows ends hover tracking once it has reported a hover. Keeping the flag set stops
  // OnMouseMove from asking again, so the hover commands run once until the mouse leaves.
  m_bTracking = 1;
  m_nState = UI_STATE_HOVER;
  ProcessHoverCmd();
  if (GetSafeHwnd()) Invalidate(TRUE);
  Window::OnMouseHover(flags, pt);
}

void CKW3Button::OnMouseLeave() {
  // Leaving also ends the tracking request, so clearing the flag lets the next move start a new
  // one.
  m_bTracking = 0;
  m_bHover = 0;
  m_nState = UI_STATE_NORMAL;
  if (GetSafeHwnd()) Invalidate(TRUE);
  Window::OnMouseLeave();
}

BOOL CKW3Button::OnSetCursor(HWND window, UINT hit, UINT message) {
  if (m_hCursor) {
    SetCursor(m_hCursor);
    // TRUE ends the cursor handling; passing the message on could let the default cursor replace
    // this one.
    return TRUE;
  }
  return Window::OnSetCursor(window, hit, message);
}

void CKW3Button::OnLButtonDown(UINT flags, POINT pt) {
  // Any other key flags (the page's synthetic button-down among them) leave
  // the button alone, so nothing takes the capture.
  if (flags != MK_LBUTTON && flags != MK_RBUTTON) return;
  ProcessClickCmd();
  // Commands run on the press, not on the release. The page may destroy this window while it
  // handles the result, so the default handling runs only if the window still exists.
  if (GetSafeHwnd()) Window::OnLButtonDown(flags, pt);
}

void CKW3Button::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
  // Enter arrives here because WindowProc claims it from the dialog's key handling.
  if (vk == VK_RETURN || vk == VK_SPACE) ProcessClickCmd();
  if (GetSafeHwnd()) Window::OnKeyDown(vk, repeat, flags);
}

void CKW3Button::OnKeyUp(UINT vk, UINT repeat, UINT flags) {
  // Focus moves when Tab goes down, so its release reaches the button that has just received the
  // focus. That gives keyboard users the same hover commands as the mouse.
  if (vk == VK_TAB) ProcessHoverCmd();
  if (GetSafeHwnd()) Window::OnKeyUp(vk, repeat, flags);
}
