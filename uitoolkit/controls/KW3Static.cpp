/*
 * Draws a label with background, icon, text and rule, and sends commands when a clickable one is
 * hovered or pressed. Reading the element decides whether the label is clickable; the cursor,
 * command table and return value are read just for that case. Creation measures the text when the
 * size is incomplete. Painting works out the text rectangle and icon position when first needed
 * and keeps them, until SetText drops both for the next paint to renew. The hover handlers change
 * the state before asking for a repaint, so the repaint sees it.
 */
#include "uitoolkit/controls/KW3Static.h"

#include <cstring>

#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "uitoolkit/controls/ControlSupport.h"

namespace {
constexpr int kLabelId = 0xFFFF;
bool HasWidth(const RECT& r) { return r.right - r.left > 0; }
bool HasHeight(const RECT& r) { return r.bottom - r.top > 0; }
}  // namespace

// -1 is a marker in three of these fields: no return value to report, and icon coordinates not yet
// worked out.
CKW3Static::CKW3Static()
    : m_nReturnValue(-1),
      m_bDrawLeftLine(0),
      m_rcText{},
      m_nIconX(-1),
      m_nIconY(-1),
      m_hCursor(0),
      m_bClickable(0),
      m_bHover(0),
      m_bTracking(0) {
  m_nType = UI_TYPE_STATIC;
  m_pWnd = this;
  m_IconInfo.dwVAlign = UI_ALIGN_CENTER;
  m_IconInfo.dwHAlign = UI_ALIGN_LEFT;
}

CKW3Static::~CKW3Static() {
  // The window goes first, so no message reaches a half-destroyed control.
  if (GetSafeHwnd()) DestroyWindow();
}

DWORD CKW3Static::uiSetObject(const XMLNODE& node, const WCHAR* pszChildName, HMODULE hResModule,
                              plat::ui::Window* pWizard) {
  try {
    const DWORD result = CKW3UIObject::uiSetObject(node, pszChildName, hResModule, pWizard);
    if (result != 0) {
      g_LogWriter.WriteError(result, u"CKW3Static::uiSetObject");
      return result;
    }
    uiLoadString(&m_StringInfo);
    uiLoadIcon(&m_IconInfo);
    WCHAR szValue[1024];
    // A missing attribute counts as false, both here and for the style below.
    m_bDrawLeftLine = ReadAttr(m_Node, u"draw_left_line", szValue, 1024) && plat::EqualsNoCase(szValue, u"TRUE");
    m_bClickable = ReadAttr(m_Node, u"style", szValue, 1024) && plat::EqualsNoCase(szValue, u"BUTTON");
    m_nReturnValue = -1;
    if (m_bClickable) {
      m_hCursor = tk::HandCursor(m_hResModule);
      // Only a clickable label has commands: the table is large, and a page has many plain labels.
      m_pCmdTable = std::make_unique<__UI_COMMAND_INFO[]>(UI_COMMAND_TABLE_SIZE);
      uiLoadCommand(m_pCmdTable.get());
      // Zero is a real return value: only -1 keeps ProcessClickCmd from sending a result.
      if (ReadAttr(m_Node, u"return_value", szValue, 1024))
        m_nReturnValue = static_cast<int>(CUtl::StringToDword(szValue));
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Static::uiSetObject!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKW3Static::uiCreate(HWND hParent, BOOL bCreate) {
  try {
    CKW3UIObject::uiCreate(hParent, bCreate);
    // Kept aside because m_nWidth may be overwritten by the provisional 100 before the text is
    // measured, and the measuring still needs the element's width.
    const int elementWidth = m_nWidth;
    if (GetSafeHwnd() && m_nWidth == 0 && m_nHeight == 0) {
      RECT r{};
      ::GetWindowRect(GetSafeHwnd(), &r);
      m_nWidth = r.right - r.left;
      m_nHeight = r.bottom - r.top;
    }
    bool fit = false;
    // One missing dimension is enough to discard both: 200 by 0 becomes a provisional 100 by 100,
    // to be replaced by the measured size. An adopted window with no element size has just lent
    // its own, so it is normally not fitted.
    if (m_nWidth == 0 || m_nHeight == 0) {
      m_nWidth = m_nHeight = 100;
      fit = true;
    }
    DWORD style = WS_CHILD;
    // A standard static without SS_NOTIFY is transparent to hit tests, so mouse messages would
    // pass it by and the click and hover handlers would not run.
    if (m_bClickable) style |= SS_NOTIFY;
    if (m_bShow) style |= WS_VISIBLE;

    if (bCreate && !GetSafeHwnd()) {
      if (!CreateEx(0, WC_STATIC, u"", style, m_nX, m_nY, m_nWidth, m_nHeight, hParent,
                    kLabelId)) {
        // A failed creation is logged but still returns 0, so a caller has to test GetSafeHwnd to
        // learn whether there is a window.
        g_LogWriter.Write(u"GPF in CKW3Static::uiCreate!!!");
        return 0;
      }
      plat::ui::SetWindowName(GetSafeHwnd(), m_szName);
      ::UpdateWindow(GetSafeHwnd());
    }
    const HWND h = GetSafeHwnd();
    if (!h) return 0;
    if (fit) {
      RECT bounds{};
      ::GetClientRect(h, &bounds);
      if (elementWidth) bounds.right = m_nX + elementWidth;
      SIZE measured{};
      // Measuring takes the window handle, so it has to follow the creation. If it fails, 100 by
      // 100 stays as the final size.
      if (tk::MeasureText(*this, h, m_StringInfo.szText, bounds, &measured)) {
        m_nWidth = measured.cx;
        m_nHeight = measured.cy;
      }
    }
    tk::ApplyLayoutDirection(h);
    UINT flags = SWP_NOZORDER;
    // An adopted window whose element says 0,0 keeps its present position.
    if (!bCreate && m_nX == 0 && m_nY == 0) flags |= SWP_NOMOVE;
    ::SetWindowPos(h, 0, m_nX, m_nY, m_nWidth, m_nHeight, flags);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Static::uiCreate!!!");
    return 0;
  }
}

DWORD CKW3Static::SetText(const WCHAR* pszText) {
  if (!pszText) return ERROR_INVALID_PARAMETER;
  plat::CopyTruncate(m_StringInfo.szText, 4096, pszText);
  // Both depend on the old text, since an icon can be aligned to the string. The window itself is
  // not resized: fitting to the text happens only in uiCreate.
  m_rcText = RECT{};
  m_nIconX = m_nIconY = -1;
  if (GetSafeHwnd()) ::InvalidateRect(GetSafeHwnd(), nullptr, TRUE);
  return 0;
}

DWORD CKW3Static::GetText(WCHAR* pszText) {
  if (!pszText) return ERROR_INVALID_PARAMETER;
  // A text of 300 characters comes back as its first 255, while the label keeps all 300.
  plat::CopyTruncate(pszText, 256, m_StringInfo.szText);
  return 0;
}

void CKW3Static::ProcessClickCmd() {
  try {
    // The result goes first, so a "go_next" among the commands hands the flow this label's value.
    if (m_hParent && IsWindow(m_hParent) && m_nReturnValue != -1)
      ::SendMessage(m_hParent, WM_USER_SET_RESULT, static_cast<WPARAM>(m_nReturnValue), 0);
    if (!m_pCmdTable) return;
    // Click commands fill the table from index 0 and hover commands from UI_COMMAND_COUNT. The
    // first unused entry ends a list, so entries behind a gap are not reached.
    for (int i = 0; i < UI_COMMAND_COUNT; ++i) {
      __UI_COMMAND_INFO& entry = m_pCmdTable[i];
      if (!entry.dwUsed) break;
      const HWND target = tk::CommandTarget(*this, entry.dwTarget);
      if (!target) {
        g_LogWriter.Write(u"[Button] Target window is not available!!!");
        // A missing target costs only its own command; the later ones are still sent.
        continue;
      }
      ::SendMessage(target, WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&entry.CmdInfo));
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Static::ProcessClickCmd!!!");
  }
}

void CKW3Static::ProcessHoverCmd() {
  try {
    if (!m_pCmdTable) return;
    for (int i = UI_COMMAND_COUNT; i < UI_COMMAND_TABLE_SIZE; ++i) {
      __UI_COMMAND_INFO& entry = m_pCmdTable[i];
      if (!entry.dwUsed) break;
      // Hover commands go to the wizard or the dialog only; an entry for another target is passed
      // over without a log line.
      if (entry.dwTarget != UI_COMMAND_TARGET_WIZARD && entry.dwTarget != UI_COMMAND_TARGET_DIALOG) continue;
      const HWND target = tk::CommandTarget(*this, entry.dwTarget);
      if (!target) continue;
      ::SendMessage(target, WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&entry.CmdInfo));
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Static::ProcessHoverCmd!!!");
  }
}

void CKW3Static::PlaceIcon(HDC dc, const RECT& client) {
  try {
    // The position is kept once both coordinates are set. Code that changes the icon, the margin
    // or the client size has to put them back to -1 to have the icon placed anew.
    if (m_nIconX != -1 && m_nIconY != -1) return;
    if (m_StringInfo.szText[0] && !HasWidth(m_rcText) && !HasHeight(m_rcText))
      uiDrawText(&m_rcText, this, dc, &m_StringInfo, TRUE);
    const int w = m_IconInfo.nWidth, hgt = m_IconInfo.nHeight, margin = m_nMargin;
    const RECT& t = m_rcText;
    // With a client 200 wide, an icon 16 wide and a margin of 4, CENTER gives x = 92. For text
    // spanning 50 to 120, STRING_LEFT gives 50 - 16 - 4 = 30 and STRING_RIGHT gives 124. Without
    // measured text these two fall back to the left and right edges of the client.
    switch (m_IconInfo.dwHAlign) {
      case UI_ALIGN_CUSTOM: m_nIconX = m_IconInfo.x; break;
      case UI_ALIGN_CENTER: m_nIconX = client.left + (client.right - w - client.left) / 2; break;
      case UI_ALIGN_STRING_LEFT: m_nIconX = HasWidth(t) ? t.left - w - margin : 0; break;
      case UI_ALIGN_LEFT: m_nIconX = 0; break;
      case UI_ALIGN_STRING_RIGHT: m_nIconX = HasWidth(t) ? t.right + margin : client.right - w; break;
      case UI_ALIGN_RIGHT: m_nIconX = client.right - w; break;
      default: m_nIconX = 3; break;
    }
    switch (m_IconInfo.dwVAlign) {
      case UI_ALIGN_CUSTOM: m_nIconY = m_IconInfo.y; break;
      case UI_ALIGN_CENTER: m_nIconY = client.top + (client.bottom - hgt - client.top) / 2; break;
      case UI_ALIGN_BOTTOM: m_nIconY = client.bottom - hgt; break;
      case UI_ALIGN_STRING_OVER: m_nIconY = HasHeight(t) ? t.top - hgt - margin : 0; break;
      case UI_ALIGN_STRING_UNDER: m_nIconY = HasHeight(t) ? t.bottom + margin : client.bottom - 12; break;
      default: m_nIconY = 0; break;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Button::DrawIconImg!!!");
  }
}

void CKW3Static::OnPaint() {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(GetSafeHwnd(), &ps);
  if (!dc) return;
  try {
    RECT client{};
    ::GetClientRect(GetSafeHwnd(), &client);
    if (m_ColorInfo.normal.bSet) {
      HBRUSH brush = CreateSolidBrush(m_ColorInfo.normal.crColor);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
    }
    if (m_IconInfo.hNormal) {
      PlaceIcon(dc, client);
      uiDrawIcon(m_nIconX, m_nIconY, &m_IconInfo, this, dc);
    }
    if (m_StringInfo.szText[0]) uiDrawText(nullptr, this, dc, &m_StringInfo, FALSE);
    if (m_bDrawLeftLine) {
      // PlaceIcon may have measured the text already; without an icon nobody has, and the rule is
      // positioned from m_rcText.
      if (!HasWidth(m_rcText) && !HasHeight(m_rcText)) uiDrawText(&m_rcText, this, dc, &m_StringInfo, TRUE);
      uiDrawLeftLine(&m_rcText, &client, dc);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3Static::OnPaint!!!");
  }
  EndPaint(GetSafeHwnd(), &ps);
}

BOOL CKW3Static::OnSetCursor(HWND window, UINT hit, UINT message) {
  // Returning TRUE ends the handling, so the default cursor does not replace the hand.
  if (m_hCursor) {
    SetCursor(m_hCursor);
    return TRUE;
  }
  return Window::OnSetCursor(window, hit, message);
}

void CKW3Static::OnMouseMove(UINT flags, POINT pt) {
  // Tracking is requested once per visit of the mouse, not on each move. OnMouseLeave clears the
  // flag so that the next visit asks again.
  if (!m_bTracking) {
    tk::TrackMouse(GetSafeHwnd());
    m_bTracking = 1;
  }
  Window::OnMouseMove(flags, pt);
}

void CKW3Static::OnMouseHover(UINT flags, POINT pt) {
  m_bHover = 1;
  m_bTracking = 1;
  m_nState = UI_STATE_HOVER;
  ProcessHoverCmd();
  if (GetSafeHwnd()) Invalidate(TRUE);
  Window::OnMouseHover(flags, pt);
}

void CKW3Static::OnMouseLeave() {
  m_bTracking = 0;
  m_bHover = 0;
  m_nState = UI_STATE_NORMAL;
  if (GetSafeHwnd()) Invalidate(TRUE);
  Window::OnMouseLeave();
}

void CKW3Static::OnLButtonDown(UINT flags, POINT pt) {
  // Commands run on the press, not the release. They are sent synchronously and may take the
  // window down, hence the test before the default handling.
  if (m_bClickable) ProcessClickCmd();
  if (GetSafeHwnd()) Window::OnLButtonDown(flags, pt);
}
