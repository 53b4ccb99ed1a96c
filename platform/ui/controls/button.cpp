// Button: push, default push, owner-drawn, check box, radio button and group
// frame, by the type bits of its style, read at every message so a live
// change of the type changes how it draws and behaves.
#include <algorithm>

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {
namespace {

constexpr int kBox = 13;  // check box and radio button mark

// Describe is called by the automation with m held, which is why SetPushed and SetCheck write
// under m. The fields focused and tracking are not reported.
struct ButtonState : ControlState {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  bool tracking = false;  // the button-down took the capture
  void Describe(automation::WindowInfo& info) const override {
    // A value that is neither BST_UNCHECKED nor BST_CHECKED is reported as "2".
    info.state.emplace_back("checked", check == BST_CHECKED ? u"1" : check ? u"2" : u"0");
    info.state.emplace_back("pushed", pushed ? u"1" : u"0");
  }
};

DWORD TypeOf(HWND h) { return StyleOf(h) & BS_TYPEMASK; }
bool IsCheck(DWORD t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX; }
bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

void DrawMark(HDC dc, const RECT& box, DWORD type, WPARAM check, bool enabled, bool focused) {
  // Disabled outranks focus in choosing the edge colour.
  const COLORREF edge = !enabled ? kDisabled : focused ? kAccent : kBorder;
  Fill(dc, box, kWhite);
  Frame(dc, box, edge);
  if (!check) return;
  const COLORREF mark = enabled ? kAccent : kDisabled;
  // In the 13-pixel box a radio mark is 5 pixels wide (13 - 2 * 4) and a check mark 7. The
  // indeterminate state gets the same mark as the checked one.
  if (IsRadio(type)) {
    Fill(dc, plat::Inflate(box, -4, -4), mark);
  } else {
    Fill(dc, plat::Inflate(box, -3, -3), mark);
  }
}

// Also draws the types that Paint does not single out. A default button has the accent border, two
// pixels thick, even without the focus, unless it is disabled.
void PaintPush(HWND h, HDC dc, const ButtonState& s, const RECT& rc) {
  const bool enabled = IsWindowEnabled(h) != FALSE;
  const bool def = TypeOf(h) == BS_DEFPUSHBUTTON;
  Fill(dc, rc, s.pushed ? kPushed : kFace);
  Frame(dc, rc, !enabled ? kDisabled : (s.focused || def) ? kAccent : kBorder, def ? 2 : 1);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? kText : kDisabled);
  Text(dc, FontOf(s), TextOf(h), rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void PaintOwnerDraw(HWND h, HDC dc, const ButtonState& s, const RECT& rc) {
  FillBrush(dc, rc, AskColour(h, dc, WM_CTLCOLORBTN));
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_BUTTON;
  dis.CtlID = IdOf(h);
  // Announced as a full redraw on each paint, so the parent has to draw the focus and the pressed
  // look from itemState together with the rest. The structure lives on this stack frame, and the
  // message is sent rather than posted so that it is still there when handled.
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focused ? ODS_FOCUS : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
  dis.hwndItem = h;
  dis.hDC = dc;
  dis.rcItem = rc;
  if (const HWND parent = GetAncestor(h, GA_PARENT)) {
    ::SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  }
}

void PaintCheck(HWND h, HDC dc, const ButtonState& s, const RECT& rc, DWORD type) {
  FillBrush(dc, rc, AskColour(h, dc, WM_CTLCOLORSTATIC));
  const bool enabled = IsWindowEnabled(h) != FALSE;
  // Centres the mark vertically: a client height of 21 leaves (21 - 13) / 2 = 4 pixels above it.
  const LONG top = rc.top + (plat::Height(rc) - kBox) / 2;
  DrawMark(dc, RECT{rc.left, top, rc.left + kBox, top + kBox}, type, s.check, enabled, s.focused);
  // Set after WM_CTLCOLORSTATIC was asked, since the parent may set a text colour on the dc in its
  // answer.
  if (!enabled) SetTextColor(dc, kDisabled);
  SetBkMode(dc, TRANSPARENT);
  RECT text{rc.left + kBox + 4, rc.top, rc.right, rc.bottom};
  Text(dc, FontOf(s), TextOf(h), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void PaintGroup(HWND h, HDC dc, const ButtonState& s, const RECT& rc) {
  FillBrush(dc, rc, AskColour(h, dc, WM_CTLCOLORSTATIC));
  const std::u16string text = TextOf(h);
  const SIZE ts = Measure(dc, FontOf(s), text);
  // The frame's top line runs through the middle of the caption: a text 16 high puts it 8 pixels
  // down.
  const LONG mid = rc.top + ts.cy / 2;
  Frame(dc, RECT{rc.left, mid, rc.right, rc.bottom}, kBorder);
  if (text.empty()) return;
  // The background is painted again here to break the frame line behind the caption. For a text 40
  // wide the gap runs from 8 to 52 and the text starts at 10, leaving 2 pixels on both sides.
  RECT tr{rc.left + 8, rc.top, rc.left + 12 + ts.cx, rc.top + ts.cy};
  FillBrush(dc, tr, AskColour(h, dc, WM_CTLCOLORSTATIC));
  if (!IsWindowEnabled(h)) SetTextColor(dc, kDisabled);
  SetBkMode(dc, TRANSPARENT);
  tr.left += 2;
  Text(dc, FontOf(s), text, tr, DT_LEFT | DT_SINGLELINE);
}

void Paint(HWND h, ButtonState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  const DWORD type = TypeOf(h);
  if (type == BS_OWNERDRAW) {
    PaintOwnerDraw(h, dc, s, rc);
  } else if (IsCheck(type) || IsRadio(type)) {
    PaintCheck(h, dc, s, rc, type);
  } else if (type == BS_GROUPBOX) {
    PaintGroup(h, dc, s, rc);
  } else {
    PaintPush(h, dc, s, rc);
  }
  EndPaint(h, &ps);
}

void SetPushed(HWND h, ButtonState& s, bool pushed) {
  // Unchanged means no repaint, which keeps mouse moves during a press and a repeating Space key
  // from redrawing the button.
  if (s.pushed == pushed) return;
  {
    std::lock_guard lock(s.m);
    s.pushed = pushed;
  }
  Redraw(h);
}

void SetCheck(HWND h, ButtonState& s, WPARAM check) {
  {
    std::lock_guard lock(s.m);
    if (s.check == check) return;
    s.check = check;
  }
  Redraw(h);
}

// An auto radio button that is clicked unchecks the other radio buttons of its group.
void UncheckGroup(HWND h) {
  const HWND parent = GetAncestor(h, GA_PARENT);
  if (!parent) return;
  for (HWND c : plat::ui::GroupOf(parent, h)) {
    // DlgCode reports DLGC_RADIOBUTTON for plain and auto radio buttons alike, so both are cleared
    // and other controls in the group are left alone. BM_SETCHECK raises no BN_CLICKED, so this
    // does not set off further clicks.
    if (c != h && (::SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) ::SendMessage(c, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// The check changes before BN_CLICKED goes out, so a parent that reads it in its handler sees the
// new state. The types without "AUTO" just notify and leave the check to the parent. An auto check
// box in the indeterminate state becomes checked.
void Click(HWND h, ButtonState& s) {
  const DWORD type = TypeOf(h);
  if (type == BS_GROUPBOX) return;
  if (type == BS_AUTOCHECKBOX) SetCheck(h, s, s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
  if (type == BS_AUTORADIOBUTTON) {
    SetCheck(h, s, BST_CHECKED);
    UncheckGroup(h);
  }
  Command(h, BN_CLICKED);
}

LRESULT DlgCode(HWND h) {
  const DWORD type = TypeOf(h);
  if (type == BS_GROUPBOX) return DLGC_STATIC;
  if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
  if (IsCheck(type)) return DLGC_BUTTON;
  // Types not matched above, owner-drawn ones included, count as push buttons that are not the
  // default.
  return DLGC_BUTTON | (type == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

bool Inside(HWND h, LPARAM lp) {
  RECT rc;
  GetClientRect(h, &rc);
  return plat::Contains(rc, PointOf(lp));
}

}  // namespace

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // The state is attached at WM_NCCREATE. Messages that arrive before it find none and go to
  // DefWindowProc.
  if (msg == WM_NCCREATE) Attach(h, std::make_shared<ButtonState>());
  auto s = As<ButtonState>(h);
  LRESULT r = 0;
  if (!s) return DefWindowProc(h, msg, wp, lp);
  if (FontMessage(h, *s, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_GETDLGCODE:
      return DlgCode(h);
    case WM_NCHITTEST:
      // Lets the mouse through to the controls the frame surrounds.
      if (TypeOf(h) == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_LBUTTONDOWN:
      // Only a real press of the left button alone arms the button.
      if (wp != MK_LBUTTON) return 0;
      SetFocus(h);
      SetCapture(h);
      s->tracking = true;
      SetPushed(h, *s, true);
      return 0;
    case WM_MOUSEMOVE:
      // The capture also brings moves from outside the button, so dragging off raises it and
      // dragging back presses it again.
      if (s->tracking && (wp & MK_LBUTTON)) SetPushed(h, *s, Inside(h, lp));
      return 0;
    case WM_LBUTTONUP:
      if (!s->tracking) return 0;
      // ReleaseCapture brings WM_CAPTURECHANGED back to this procedure, which raises the button.
      // The click is therefore decided by the pointer's position and not by pushed, and a release
      // outside raises the button without a click.
      s->tracking = false;
      ReleaseCapture();
      if (Inside(h, lp)) {
        SetPushed(h, *s, false);
        Click(h, *s);
      }
      return 0;
    case WM_CAPTURECHANGED:
      s->tracking = false;
      SetPushed(h, *s, false);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE) SetPushed(h, *s, true);
      return 0;
    case WM_KEYUP:
      // Losing the focus clears pushed, so a Space pressed here and released after the focus went
      // away and came back does not click.
      if (wp == VK_SPACE && s->pushed) {
        SetPushed(h, *s, false);
        Click(h, *s);
      }
      return 0;
    case WM_CHAR:
      return 0;
    case WM_SETFOCUS:
      s->focused = true;
      Redraw(h);
      return 0;
    case WM_KILLFOCUS:
      s->focused = false;
      // Gives up a mouse press in progress, so that its later button-up does not click.
      if (s->tracking) ReleaseCapture();
      s->pushed = false;
      Redraw(h);
      return 0;
    case BM_CLICK:
      // No press is shown. The enabled test is needed because a sent message does not pass through
      // the input routing that drops input to disabled windows.
      if (IsWindowEnabled(h)) Click(h, *s);
      return 0;
    case BM_GETCHECK:
      return static_cast<LRESULT>(s->check);
    case BM_SETCHECK:
      SetCheck(h, *s, wp);
      return 0;
    case BM_GETSTATE:
      // The bits add up: checked, pushed and focused is 1 | 4 | 8 = 13.
      return static_cast<LRESULT>(s->check) | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      SetPushed(h, *s, wp != 0);
      return 0;
    case BM_SETSTYLE:
      // Just the type bits are replaced; the rest of the style is kept.
      SetWindowLongPtr(h, GWL_STYLE, static_cast<LONG_PTR>((StyleOf(h) & ~BS_TYPEMASK) | (wp & BS_TYPEMASK)));
      if (LOWORD(static_cast<DWORD_PTR>(lp))) Redraw(h);
      return 0;
    case WM_ERASEBKGND:
      // Paint covers the whole client area itself, so erasing first would just flicker.
      return 1;
    case WM_PAINT:
      Paint(h, *s);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
      // This only marks the window for painting. DefWindowProc below still stores a new text,
      // which the later paint then reads.
      InvalidateRect(h, nullptr, TRUE);
      break;
    default:
      break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace plat::ui::controls
