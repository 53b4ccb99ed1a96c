// Tooltip: a topmost pop-up with the text of the tool under the pointer. The
// tools are windows (TTF_IDISHWND) or rectangles of a window; the pointer
// reaches the tooltip only through TTM_RELAYEVENT, as the toolkit relays it
// from PreTranslateMessage. The tip shows after the initial delay, near the
// pointer, whether or not its owner is active, and hides when the pointer
// leaves the tool, on a click and at the automatic pop delay.
#include <algorithm>
#include <vector>

#include "platform/base/text.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {
namespace {

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT kInitialMs = 500;
constexpr LONG kPad = 4;
constexpr COLORREF kTipBack = RGB(255, 255, 255);

struct Tool {
  UINT flags = 0;
  HWND hwnd = 0;  // the window the tool belongs to
  // Together with hwnd this identifies the tool.
  UINT_PTR id = 0;  // with TTF_IDISHWND, the tool's own window
  RECT rect{};
  std::u16string text;
};

struct TipState : ControlState {
  std::vector<Tool> tools;
  bool active = true;
  // The defaults come to 500 ms before the first tip, 5000 ms until it goes away and 100 ms when
  // moving on from a visible tip.
  UINT initial = kInitialMs, autopop = kInitialMs * 10, reshow = kInitialMs / 5;
  int max_width = -1;
  // Like shown and suppressed, this is an index into tools, with -1 for none. A tool goes from
  // pending to shown when the show timer fires.
  int pending = -1;  // the tool the pointer rests on, waiting for the delay
  int shown = -1;    // the tool whose tip is shown
  int suppressed = -1;  // the tool a click hid the tip of
  POINT at{0, 0};    // the pointer at the last relayed move (screen)
  void Describe(automation::WindowInfo& info) const override {
    info.state.emplace_back("tools", Utf8ToUtf16(std::to_string(tools.size())));
    info.state.emplace_back("active", active ? u"1" : u"0");
    info.state.emplace_back("tip", shown >= 0 ? tools[static_cast<std::size_t>(shown)].text : u"");
  }
};

bool Same(const Tool& t, const TTTOOLINFOW& ti) { return t.hwnd == ti.hwnd && t.id == ti.uId; }

int Find(const TipState& s, const TTTOOLINFOW& ti) {
  for (std::size_t i = 0; i < s.tools.size(); ++i) {
    if (Same(s.tools[i], ti)) return static_cast<int>(i);
  }
  return -1;
}

// The tool under a relayed pointer message, or -1.
int ToolAt(const TipState& s, HWND target, POINT screen) {
  // The first match wins, so where tools overlap the one added earlier gets the tip.
  for (std::size_t i = 0; i < s.tools.size(); ++i) {
    const Tool& t = s.tools[i];
    if (t.flags & TTF_IDISHWND) {
      const HWND tool = static_cast<HWND>(t.id);
      RECT r;
      // The pointer must be inside the visible tool, and the message must concern it: sent to the
      // tool or a child, or sent elsewhere while the tool is the window under the pointer, as can
      // happen during mouse capture.
      if (IsWindowVisible(tool) && GetWindowRect(tool, &r) && plat::Contains(r, screen) &&
          (target == tool || IsChild(tool, target) || WindowFromPoint(screen) == tool)) {
        return static_cast<int>(i);
      }
    } else if (t.hwnd == target) {
      // The rectangle of such a tool is in client coordinates of its window, so the screen point
      // is converted first.
      POINT p = screen;
      ScreenToClient(t.hwnd, &p);
      if (plat::Contains(t.rect, p)) return static_cast<int>(i);
    }
  }
  return -1;
}

// Returns to the idle state: no timers, no pending or shown tool, no text. It leaves suppressed
// alone, which Relay manages. Callers that set pending must do so after this call, or it is lost.
void Hide(HWND h, TipState& s) {
  KillTimer(h, kShowTimer);
  KillTimer(h, kPopTimer);
  {
    std::lock_guard lock(s.m);
    s.pending = -1;
    s.shown = -1;
  }
  StoreText(h, u"");
  ShowWindow(h, SW_HIDE);
}

// Turns the pending tool into the shown one, so the caller sets pending first; without a valid
// pending index nothing happens.
void Show(HWND h, TipState& s) {
  if (s.pending < 0 || s.pending >= static_cast<int>(s.tools.size())) return;
  const std::u16string text = s.tools[static_cast<std::size_t>(s.pending)].text;
  const HDC dc = GetDC(h);
  RECT r{0, 0, s.max_width > 0 ? s.max_width : 4096, 0};
  const HGDIOBJ old = SelectObject(dc, FontOf(s));
  // DT_CALCRECT draws nothing and fits r to the text. With a maximum width the text wraps and r
  // grows in height; without one it stays on one line. The font is selected first so that the
  // measured size suits what Paint draws.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | (s.max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  {
    std::lock_guard lock(s.m);
    s.shown = s.pending;
    s.pending = -1;
  }
  StoreText(h, text);
  // The tip opens 20 pixels below the pointer with kPad on every side: a text of 100 by 16 gives a
  // window of 108 by 24. SWP_NOACTIVATE leaves the active window as it is.
  SetWindowPos(h, HWND_TOPMOST, s.at.x, s.at.y + 20, plat::Width(r) + 2 * kPad, plat::Height(r) + 2 * kPad,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(h, nullptr, TRUE);
  // An autopop of 0 sets no timer, so the tip stays until something else hides it.
  if (s.autopop) SetTimer(h, kPopTimer, s.autopop, nullptr);
}

void Relay(HWND h, TipState& s, const MSG& m) {
  if (!s.active) return;
  POINT screen = m.pt;
  // A point of 0, 0 is taken as not filled in, and the current pointer position is used instead.
  if (screen.x == 0 && screen.y == 0) GetCursorPos(&screen);
  const int tool = ToolAt(s, m.hwnd, screen);
  switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      // A click hides the tip until the pointer is on another tool.
      Hide(h, s);
      // On a click outside the tools this is -1, which suppresses nothing.
      s.suppressed = tool;
      return;
    case WM_MOUSELEAVE:
      Hide(h, s);
      s.suppressed = -1;
      return;
    case WM_MOUSEMOVE:
      break;
    default:
      return;
  }
  s.at = screen;
  // Leaving the clicked tool lifts the suppression, even when the pointer is then on no tool, so
  // coming back to it can show the tip again.
  if (tool != s.suppressed) s.suppressed = -1;
  if (tool < 0 || tool == s.suppressed) {
    if (s.shown >= 0 || s.pending >= 0) Hide(h, s);
    return;
  }
  // Moves within the same tool end here; otherwise each one would restart the delay.
  if (tool == s.shown || tool == s.pending) return;
  // Has to be read before Hide resets shown. Going from visible tool 0 to tool 1 thus waits for
  // the reshow time, 100 ms by default, instead of the initial 500.
  const bool was_shown = s.shown >= 0;
  Hide(h, s);
  s.pending = tool;
  SetTimer(h, kShowTimer, std::max<UINT>(was_shown ? s.reshow : s.initial, 10), nullptr);
}

void SetDelay(TipState& s, WPARAM which, LPARAM lp) {
  // Only the low word counts, as a signed number, and a negative one restores the default. With
  // TTDT_AUTOMATIC, 200 gives delays of 200, 2000 and 40 ms, and -1 gives 500, 5000 and 100.
  const int ms = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)));
  std::lock_guard lock(s.m);
  switch (which) {
    case TTDT_AUTOMATIC: {
      const UINT base = ms < 0 ? kInitialMs : static_cast<UINT>(ms);
      s.initial = base;
      s.autopop = base * 10;
      s.reshow = base / 5;
      break;
    }
    case TTDT_INITIAL: s.initial = ms < 0 ? kInitialMs : static_cast<UINT>(ms); break;
    case TTDT_AUTOPOP: s.autopop = ms < 0 ? kInitialMs * 10 : static_cast<UINT>(ms); break;
    case TTDT_RESHOW: s.reshow = ms < 0 ? kInitialMs / 5 : static_cast<UINT>(ms); break;
    default: break;
  }
}

void Paint(HWND h, const TipState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  Fill(dc, rc, kTipBack);
  Frame(dc, rc, kBorder);
  if (s.shown >= 0) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    // The inset and the wrapping flags must match those Show measured with, or the text would not
    // fit the window.
    Text(dc, FontOf(s), s.tools[static_cast<std::size_t>(s.shown)].text, plat::Inflate(rc, -kPad, -kPad),
         DT_LEFT | DT_NOPREFIX | (s.max_width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  }
  EndPaint(h, &ps);
}

}  // namespace

LRESULT TooltipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    Attach(h, std::make_shared<TipState>());
    // Added here whatever extended style the creator passed.
    SetWindowLongPtr(h, GWL_EXSTYLE, static_cast<LONG_PTR>(ExStyleOf(h) | WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
    return TRUE;
  }
  auto s = As<TipState>(h);
  if (!s) return DefWindowProc(h, msg, wp, lp);
  LRESULT r = 0;
  if (FontMessage(h, *s, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_NCHITTEST:
      // Lets the pointer through to the window below, so the tip does not take input from the tool
      // it covers.
      return HTTRANSPARENT;
    case TTM_ADDTOOLW: {
      const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!ti) return FALSE;
      // The text is copied, so the caller's buffer need not outlive the call; a null text becomes
      // an empty one.
      Tool t{ti->uFlags, ti->hwnd, ti->uId, ti->rect, ti->lpszText ? std::u16string(ti->lpszText) : u""};
      std::lock_guard lock(s->m);
      const int at = Find(*s, *ti);
      if (at >= 0) {
        // Adding a tool with the same window and id replaces it in place, which keeps its index.
        s->tools[static_cast<std::size_t>(at)] = t;
      } else {
        s->tools.push_back(t);
      }
      return TRUE;
    }
    case TTM_DELTOOLW: {
      const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!ti) return 0;
      const int at = Find(*s, *ti);
      if (at < 0) return 0;
      // Done while the index still names this tool, and before the lock below, because Hide takes
      // the lock itself.
      if (at == s->shown || at == s->pending) Hide(h, *s);
      std::lock_guard lock(s->m);
      s->tools.erase(s->tools.begin() + at);
      if (s->shown > at) --s->shown;
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lp);
      if (!ti) return 0;
      const int at = Find(*s, *ti);
      if (at < 0) return 0;
      {
        std::lock_guard lock(s->m);
        s->tools[static_cast<std::size_t>(at)].text = ti->lpszText ? ti->lpszText : u"";
      }
      if (at == s->shown) {
        // Passing the tool through pending again makes Show measure the new text, resize the
        // window and restart the pop timer.
        s->pending = at;
        Show(h, *s);
      }
      return 0;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(s->tools.size());
    case TTM_RELAYEVENT:
      if (lp) Relay(h, *s, *reinterpret_cast<const MSG*>(lp));
      return 0;
    case TTM_SETDELAYTIME:
      SetDelay(*s, wp, lp);
      return 0;
    case TTM_GETDELAYTIME:
      return wp == TTDT_AUTOPOP ? s->autopop : wp == TTDT_RESHOW ? s->reshow : s->initial;
    case TTM_SETMAXTIPWIDTH: {
      const int old = s->max_width;
      // The window size follows at the next Show; a value of 0 or less means a single line.
      s->max_width = static_cast<int>(lp);
      return old;
    }
    case TTM_ACTIVATE:
      {
        std::lock_guard lock(s->m);
        s->active = wp != 0;
      }
      // Switching on shows nothing by itself; the next relayed move over a tool starts the delay.
      if (!s->active) Hide(h, *s);
      return 0;
    case TTM_POP:
      Hide(h, *s);
      return 0;
    case WM_TIMER:
      if (wp == kShowTimer) {
        // A window timer repeats until it is killed, and the show delay is meant to run once.
        KillTimer(h, kShowTimer);
        Show(h, *s);
      } else if (wp == kPopTimer) {
        Hide(h, *s);
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(h, *s);
      return 0;
    default:
      break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace plat::ui::controls
