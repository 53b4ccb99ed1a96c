// Static: a text or an etched frame from a dialog template. It never erases;
// it paints with the brush and colours its parent answers to
// WM_CTLCOLORSTATIC. Without SS_NOTIFY the pointer passes through it.
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {
namespace {

struct StaticState : ControlState {
  void Describe(automation::WindowInfo&) const override {}
};

void Paint(HWND h, const ControlState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  const DWORD style = StyleOf(h);
  const HBRUSH brush = AskColour(h, dc, WM_CTLCOLORSTATIC);
  // The type is a number held in the masked bits, not a set of flags, so it has to be compared as
  // a whole.
  if ((style & SS_TYPEMASK) == SS_ETCHEDFRAME) {
    Frame(dc, rc, kBorder);
  } else {
    FillBrush(dc, rc, brush);
    // Comes after AskColour, so that the disabled colour replaces the text colour the parent
    // chose.
    if (!IsWindowEnabled(h)) SetTextColor(dc, kDisabled);
    SetBkMode(dc, TRANSPARENT);
    UINT format = DT_WORDBREAK;
    if ((style & SS_TYPEMASK) == SS_CENTER) format |= DT_CENTER;
    if ((style & SS_TYPEMASK) == SS_RIGHT) format |= DT_RIGHT;
    // DT_VCENTER works only on a single line, so word wrapping has to go.
    if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    Text(dc, FontOf(s), TextOf(h), rc, format);
  }
  EndPaint(h, &ps);
}

}  // namespace

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The state is attached before StateOf looks it up; WM_NCCREATE then goes on to DefWindowProc,
  // which lets the creation continue.
  if (msg == WM_NCCREATE) Attach(h, std::make_shared<StaticState>());
  auto s = StateOf(h);
  LRESULT r = 0;
  if (s && FontMessage(h, *s, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_NCHITTEST:
      if (!(StyleOf(h) & SS_NOTIFY)) return HTTRANSPARENT;
      break;
    case WM_LBUTTONDOWN:
      if (StyleOf(h) & SS_NOTIFY) Command(h, STN_CLICKED);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased; Paint fills it with the parent's brush.
      return 1;
    case WM_PAINT:
      if (s) Paint(h, *s);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
      // This only marks the window for a later WM_PAINT. The break matters: DefWindowProc still
      // has to handle the message, such as storing the new text.
      InvalidateRect(h, nullptr, TRUE);
      break;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace plat::ui::controls
