/*
 * Registers two window classes on the first StaticClass call and hands out the name matching
 * `clickable`; function-local statics keep later calls from registering again.
 */
#include "uitoolkit/core/UIStaticClass.h"

#include "platform/ui/window.h"

namespace tk {

namespace {

LRESULT TransparentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // HTTRANSPARENT passes the hit on to windows of the same thread beneath this one.
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT ClickableProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProc(h, msg, wp, lp);
}

ATOM Register(LPCWSTR name, WNDPROC proc) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  return RegisterClass(&wc);
}

}  // namespace

LPCWSTR StaticClass(bool clickable) {
  static const ATOM plain = Register(u"KW3_STATIC", TransparentProc);
  static const ATOM notify = Register(u"KW3_STATIC_NOTIFY", ClickableProc);
  (void)plain;
  (void)notify;
  return clickable ? u"KW3_STATIC_NOTIFY" : u"KW3_STATIC";
}

}  // namespace tk
