// The drawn message box: its layout, icon, text and push buttons.
#include <algorithm>
#include <cmath>

#include "platform/gfx/gdi.h"
#include "platform/ui/dialog.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/msgbox_draw.h"
#include "platform/ui/paint.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui::detail {
namespace {

constexpr LONG kMargin = 12;
constexpr LONG kIcon = 32;
constexpr LONG kButtonW = 75;
constexpr LONG kButtonH = 23;
constexpr LONG kButtonGap = 6;
// 23 + 22 = 45 pixels, which leaves 11 above and 11 below the buttons.
constexpr LONG kBand = kButtonH + 2 * 11;
// The width at which the text wraps, not that of the window.
constexpr LONG kMaxTextWidth = 420;
constexpr LONG kMinWidth = 180;
constexpr const WCHAR* kButtonClass = u"PlvMessageBoxButton";

// GWLP_USERDATA of a box button: bit 0 default, bit 1 pushed.
constexpr LONG_PTR kDefault = 1;
constexpr LONG_PTR kPushed = 2;

const WCHAR* ButtonText(int id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    case IDTRYAGAIN: return u"Try Again";
    case IDCONTINUE: return u"Continue";
    default: return u"";
  }
}

// Sent rather than posted, so the box's procedure has handled the command when this returns. For
// No, wParam is 7 and lParam the button's handle.
void Click(HWND h) {
  ::SendMessage(GetAncestor(h, GA_PARENT), WM_COMMAND, MAKELONG(static_cast<WORD>(GetDlgCtrlID(h)), BN_CLICKED),
                static_cast<LPARAM>(h));
}

// Changes the pushed bit and keeps the default bit beside it. An unchanged state returns early, so
// mouse moves and key repeats don't cause repaints.
void SetPushed(HWND h, bool pushed) {
  LONG_PTR v = GetWindowLongPtr(h, GWLP_USERDATA);
  const LONG_PTR nv = pushed ? (v | kPushed) : (v & ~kPushed);
  if (nv == v) return;
  SetWindowLongPtr(h, GWLP_USERDATA, nv);
  InvalidateRect(h, nullptr, TRUE);
}

// A push button kept in two state bits: a press takes the capture, moves set or clear the pushed
// bit, and a release while pushed clicks. Space does the same through key down and key up.
LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_GETDLGCODE:
      // The dialog manager finds the button for Enter by this answer.
      return DLGC_BUTTON | ((GetWindowLongPtr(h, GWLP_USERDATA) & kDefault) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
      SetFocus(h);
      SetCapture(h);
      SetPushed(h, true);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == h) {
        RECT r;
        GetClientRect(h, &r);
        // With the capture held, the mouse may be left of or above the button. The cast to SHORT
        // keeps the sign: 0xFFFB is -5, not 65531.
        const POINT p{static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))), static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)))};
        SetPushed(h, p.x >= 0 && p.y >= 0 && p.x < r.right && p.y < r.bottom);
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == h) {
        // Read before the release, because ReleaseCapture brings WM_CAPTURECHANGED, which clears
        // the pushed bit.
        const bool inside = (GetWindowLongPtr(h, GWLP_USERDATA) & kPushed) != 0;
        ReleaseCapture();
        if (inside) Click(h);
      }
      return 0;
    case WM_CAPTURECHANGED:
    case WM_KILLFOCUS:
      SetPushed(h, false);
      // SetPushed repaints only on a change of its bit, but losing the focus can change the edge
      // too.
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE) SetPushed(h, true);
      return 0;
    case WM_KEYUP:
      // A Space released here but pressed in another window finds the bit clear and doesn't click.
      if (wp == VK_SPACE && (GetWindowLongPtr(h, GWLP_USERDATA) & kPushed)) {
        SetPushed(h, false);
        Click(h);
      }
      return 0;
    case BM_CLICK:
      Click(h);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      const LONG_PTR state = GetWindowLongPtr(h, GWLP_USERDATA);
      const bool pushed = (state & kPushed) != 0;
      const bool strong = (state & kDefault) || GetFocus() == h;
      HBRUSH face = CreateSolidBrush(pushed ? RGB(204, 228, 247) : RGB(225, 225, 225));
      HBRUSH edge = CreateSolidBrush(strong ? RGB(0, 120, 215) : RGB(173, 173, 173));
      // The whole button is filled with the edge colour, then a smaller rectangle with the face;
      // what remains is a border of 2 pixels when default or focused, else 1.
      FillRect(dc, &r, edge);
      const LONG b = strong ? 2 : 1;
      RECT in{r.left + b, r.top + b, r.right - b, r.bottom - b};
      FillRect(dc, &in, face);
      DeleteObject(face);
      DeleteObject(edge);
      SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      WCHAR text[32];
      GetWindowText(h, text, 32);
      DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

void EnsureButtonClass() {
  // A static initialiser runs once, even when two threads open their first boxes together.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ButtonProc;
    wc.lpszClassName = kButtonClass;
    wc.hCursor = IDC_ARROW_ID;
    RegisterClass(&wc);
    return true;
  }();
  (void)registered;
}

// A drawn icon: warning triangle, information or question disc, error disc.
void DrawIcon(HDC dc, POINT at, UINT flags) {
  const UINT kind = flags & 0xF0;
  if (!kind) return;
  // Blue with an "i" serves for information and for an icon value not tested below; the question
  // changes just the mark.
  COLORREF fill = RGB(0, 120, 215);
  const WCHAR* mark = u"i";
  if (kind == MB_ICONWARNING) {
    fill = RGB(252, 209, 22);
    mark = u"!";
  } else if (kind == MB_ICONERROR) {
    fill = RGB(232, 17, 35);
    mark = u"X";
  } else if (kind == MB_ICONQUESTION) {
    mark = u"?";
  }
  HBRUSH b = CreateSolidBrush(fill);
  if (kind == MB_ICONWARNING) {
    // A triangle, row by row.
    for (LONG y = 0; y < kIcon; ++y) {
      // The half width grows by one every two rows: 0 at the top row, which stays empty, and 16 at
      // row 31, the full 32 pixels.
      const LONG half = (y + 1) / 2;
      RECT row{at.x + kIcon / 2 - half, at.y + y, at.x + kIcon / 2 + half, at.y + y + 1};
      FillRect(dc, &row, b);
    }
  } else {
    for (LONG y = 0; y < kIcon; ++y) {
      const double dy = y + 0.5 - kIcon / 2.0;
      // Half the circle's chord through the middle of the row. At row 0, dy is -15.5 and the root
      // of 15.75 is cut to 3, so 6 pixels; at row 15 it is 15, so 30 pixels.
      const LONG half = static_cast<LONG>(std::sqrt(std::max(0.0, (kIcon / 2.0) * (kIcon / 2.0) - dy * dy)));
      RECT row{at.x + kIcon / 2 - half, at.y + y, at.x + kIcon / 2 + half, at.y + y + 1};
      FillRect(dc, &row, b);
    }
  }
  DeleteObject(b);
  LOGFONTW lf{};
  // A negative height asks for characters of 20 pixels, where a positive one would count the whole
  // cell.
  lf.lfHeight = -20;
  lf.lfWeight = FW_BOLD;
  // Five letters and the terminating null.
  std::copy_n(u"Arial", 6, lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kind == MB_ICONWARNING ? RGB(0, 0, 0) : RGB(255, 255, 255));
  // The triangle is narrow at the top; starting the rectangle 6 pixels lower moves the centred
  // mark down by 3.
  RECT r{at.x, at.y + (kind == MB_ICONWARNING ? 6 : 0), at.x + kIcon, at.y + kIcon};
  DrawTextW(dc, mark, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The font has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(font);
}

}  // namespace

// Works from the text outwards: measures it, derives the client size, then sizes the window and
// places the buttons. It writes the rectangles into look, which PaintMessageBox later reads, so it
// must run before the first paint.
void BuildMessageBox(HWND box, HWND owner_top, BoxLook& look, const std::vector<int>& buttons, int default_id) {
  EnsureButtonClass();
  const bool icon = (look.flags & 0xF0) != 0;
  // The text, measured with the message font.
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT tr{0, 0, kMaxTextWidth, 0};
  // DT_CALCRECT draws nothing and sets tr to the size needed; a single word longer than the limit
  // makes it wider than 420. DT_NOPREFIX keeps an ampersand as text.
  DrawTextW(dc, look.text.c_str(), -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  const LONG tw = tr.right - tr.left, th = tr.bottom - tr.top;
  // 56 with an icon (12 + 32 + 12), otherwise 12.
  const LONG text_left = kMargin + (icon ? kIcon + kMargin : 0);
  const LONG content_h = std::max<LONG>(th, icon ? kIcon : 0);
  const LONG n = static_cast<LONG>(buttons.size());
  const LONG buttons_w = n * kButtonW + (n - 1) * kButtonGap;
  // The widest need wins. Three buttons take 3 * 75 + 2 * 6 = 237, so with margins at least 261;
  // one button with short text gets the minimum of 180.
  const LONG cw = std::max({text_left + tw + kMargin, buttons_w + 2 * kMargin, kMinWidth});
  const LONG ch = kMargin + content_h + kMargin + kBand;
  look.icon = POINT{kMargin, kMargin};
  // Centres text shorter than the icon beside it: a height of 13 gives 12 + 19 / 2 = 21. Taller
  // text starts at the margin.
  const LONG ty = kMargin + (content_h - th) / 2;
  look.text_rect = RECT{text_left, ty, text_left + tw, ty + th};
  look.band = RECT{0, ch - kBand, cw, ch};

  RECT wr{0, 0, cw, ch};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtr(box, GWL_STYLE));
  const DWORD exstyle = static_cast<DWORD>(GetWindowLongPtr(box, GWL_EXSTYLE));
  // cw and ch are client sizes; without this the caption and border would be taken out of the room
  // for text and buttons.
  AdjustWindowRectEx(&wr, style, FALSE, exstyle);
  const LONG w = wr.right - wr.left, h = wr.bottom - wr.top;
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // Centred over the owner when there is one, else on the screen.
  if (owner_top) GetWindowRect(owner_top, &area);
  SetWindowPos(box, 0, area.left + ((area.right - area.left) - w) / 2, area.top + ((area.bottom - area.top) - h) / 2, w,
               h, SWP_NOZORDER | SWP_NOACTIVATE);

  // The row ends one margin from the right edge: with a width of 261 and three buttons it starts
  // at 12.
  LONG x = cw - kMargin - buttons_w;
  const LONG y = ch - kBand + (kBand - kButtonH) / 2;
  for (int id : buttons) {
    HWND b = CreateWindowEx(0, kButtonClass, ButtonText(id), WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, kButtonW,
                            kButtonH, box, static_cast<HMENU>(id), 0, nullptr);
    // Marks one button; the others keep zero. The id passed as the menu is what Click reads back.
    if (b && id == default_id) SetWindowLongPtr(b, GWLP_USERDATA, kDefault);
    x += kButtonW + kButtonGap;
  }
}

void PaintMessageBox(HWND box, const BoxLook& look) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(box, &ps);
  RECT r;
  GetClientRect(box, &r);
  // The window colour stops where the button band begins.
  RECT top{0, 0, r.right, look.band.top};
  FillRect(dc, &top, GetSysColorBrush(COLOR_WINDOW));
  DrawIcon(dc, look.icon, look.flags);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  // A copy, because look is const and DrawTextW takes a rectangle it may change.
  RECT tr = look.text_rect;
  // The font and the wrapping flags must match those used for measuring in BuildMessageBox, or
  // lines break elsewhere and the text no longer fits its rectangle.
  UINT format = DT_WORDBREAK | DT_NOPREFIX | DT_LEFT;
  if (look.flags & MB_RTLREADING) format |= DT_RTLREADING;
  DrawTextW(dc, look.text.c_str(), -1, &tr, format);
  EndPaint(box, &ps);
}

}  // namespace plat::ui::detail
