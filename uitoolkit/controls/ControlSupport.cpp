/*
 * These helpers keep no state of their own: they work from the control or window handle passed in,
 * text measuring picks its font through ControlFont, and the layout direction comes from the
 * global script manager.
 */
#include "uitoolkit/controls/ControlSupport.h"

#include "foundation/script/ScriptManager.h"
#include "platform/ui/ui.h"

namespace tk {

HWND CommandTarget(const CKW3UIObject& ctrl, DWORD target) {
  HWND h = 0;
  if (target == UI_COMMAND_TARGET_WIZARD) h = ctrl.m_pWizard ? ctrl.m_pWizard->GetSafeHwnd() : 0;
  else if (target == UI_COMMAND_TARGET_DIALOG) h = ctrl.m_hParent;
  // A stored handle can outlive its window, so IsWindow turns a stale one into 0 and callers need
  // only test for 0.
  return h && IsWindow(h) ? h : 0;
}

HCURSOR HandCursor(HMODULE hModule) {
  HCURSOR cursor = LoadCursor(0, IDC_HAND);
  if (!cursor) cursor = LoadCursor(hModule, u"HAND_CURSOR");
  return cursor;
}

void TrackMouse(HWND h) {
  TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, h, 1};
  TrackMouseEvent(&tme);
}

HFONT ControlFont(const CKW3UIObject& ctrl, HWND h) {
  if (ctrl.m_FontInfo.bCreated && ctrl.m_FontInfo.hFont) return ctrl.m_FontInfo.hFont;
  const HWND parent = GetParent(h);
  return parent ? static_cast<HFONT>(SendMessage(parent, WM_GETFONT, 0, 0)) : 0;
}

bool MeasureText(const CKW3UIObject& ctrl, HWND h, const WCHAR* text, const RECT& bounds, SIZE* size) {
  if (!h || !text || !*text) return false;
  HDC dc = GetDC(h);
  if (!dc) return false;
  HFONT font = ControlFont(ctrl, h);
  HGDIOBJ old = font ? SelectObject(dc, font) : 0;
  // DrawText rewrites the rectangle it is given, so it works on a copy. DT_CALCRECT draws nothing;
  // wrapping keeps the width and grows the height.
  RECT measured = bounds;
  const int height = DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK);
  if (old) SelectObject(dc, old);
  ReleaseDC(h, dc);
  if (height == 0) return false;
  size->cx = measured.right - measured.left;
  size->cy = measured.bottom - measured.top;
  return true;
}

void ApplyLayoutDirection(HWND h) {
  if (g_ScriptManager.m_GlobalData.IsRTLLayout()) plat::ui::ModifyStyleEx(h, 0, WS_EX_LAYOUTRTL);
  else plat::ui::ModifyStyleEx(h, WS_EX_LAYOUTRTL, 0);
}

}  // namespace tk
