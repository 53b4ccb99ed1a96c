// The control's window state: remembered initial state, show, enable, move.
#include "foundation/log/LogWriter.h"
#include "platform/base/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"
#include "uitoolkit/core/UIObject.h"

// Keeps a control's flags and position in step with its window, if it has one. The methods fetch
// the handle here and test it with IsWindow before use, so calls before creation or after
// destruction skip the window.
HWND CKW3UIObject::uiGetSafeHwnd() const { return m_pWnd ? m_pWnd->GetSafeHwnd() : 0; }

void CKW3UIObject::uiSaveInitState() {
  const HWND h = uiGetSafeHwnd();
  if (!h || !IsWindow(h)) return;
  const LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
  m_nInitEnable = (style & WS_DISABLED) ? FALSE : TRUE;
  m_nInitShow = (style & WS_VISIBLE) ? SW_SHOW : SW_HIDE;
}

// With bRemember false only the window changes, so m_bShow still holds the wanted state for later.
DWORD CKW3UIObject::uiShow(BOOL bShow, BOOL bRemember) {
  try {
    const HWND h = uiGetSafeHwnd();
    if (h && IsWindow(h)) ShowWindow(h, bShow ? SW_SHOW : SW_HIDE);
    if (bRemember) m_bShow = bShow ? 1 : 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiShow!!!");
  }
  return 0;
}

DWORD CKW3UIObject::uiShow() {
  try {
    const HWND h = uiGetSafeHwnd();
    if (!h || !IsWindow(h)) {
      // A windowless element repaints with its page.
      m_bShow = m_bShow ? 0 : 1;
      if (m_hParent && IsWindow(m_hParent)) InvalidateRect(m_hParent, nullptr, TRUE);
    } else if (IsWindowVisible(h)) {
      // IsWindowVisible is also false while a parent is hidden, so toggling then takes the branch
      // below and sets m_bShow to 1.
      ShowWindow(h, SW_HIDE);
      m_bShow = 0;
    } else {
      ShowWindow(h, SW_SHOW);
      m_bShow = 1;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiShow!!!");
  }
  return 0;
}

// m_bEnable is not updated here; it keeps the value from the XML.
DWORD CKW3UIObject::uiEnable(BOOL bEnable) {
  try {
    const HWND h = uiGetSafeHwnd();
    if (h && IsWindow(h)) EnableWindow(h, bEnable);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::uiEnable!!!");
    return ERROR_INVALID_FUNCTION;
  }
}

void CKW3UIObject::uiSetPosition(int x, int y) {
  try {
    m_nX = x;
    m_nY = y;
    const HWND h = uiGetSafeHwnd();
    // The zero sizes are ignored because of SWP_NOSIZE.
    if (h && IsWindow(h)) SetWindowPos(h, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIObject::suiDrawIcon!!!");
  }
}
