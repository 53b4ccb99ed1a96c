// Progress bar: a range, a position and a step, or with PBS_MARQUEE a block
// moving on a timer. Switched back from marquee it keeps its range and
// position. Stepping stops at the end of the range.
#include <algorithm>

#include "platform/base/text.h"
#include "platform/ui/controls/control.h"
#include "platform/ui/controls/standard.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui::controls {
namespace {

// ProgressProc turns window messages into changes of the ProgressState attached to the window, and
// a change that shows invalidates the client area. Paint later reads the same state and draws the
// whole bar afresh. Set, delta and step requests all end in SetPos, which clamps to the range,
// while SetRange pulls the position along with new limits. In marquee mode a timer advances the
// phase, from which Paint works out the block's place. The fields that Describe reports are
// written under the state's mutex.
constexpr UINT_PTR kMarqueeTimer = 1;
constexpr UINT kDefaultMarqueeMs = 30;
constexpr int kMarqueeSteps = 40;  // timer ticks for the block to cross the bar

struct ProgressState : ControlState {
  int low = 0, high = 100, pos = 0, step = 10;
  // Set by PBM_SETMARQUEE and separate from the window style; Paint shows the moving block only
  // when both are on.
  bool marquee = false;
  UINT interval = kDefaultMarqueeMs;
  int phase = 0;
  void Describe(automation::WindowInfo& info) const override {
    auto n = [](int v) { return Utf8ToUtf16(std::to_string(v)); };
    info.state.emplace_back("range", n(low) + u"," + n(high));
    info.state.emplace_back("pos", n(pos));
    info.state.emplace_back("step", n(step));
    info.state.emplace_back("marquee", marquee ? u"1" : u"0");
  }
};

bool MarqueeStyle(HWND h) { return (StyleOf(h) & PBS_MARQUEE) != 0; }

// Takes a long long so that callers can add a delta or step without int overflow before the clamp.
// At 95 in 0..100, a step of 10 asks for 105, stores 100 and returns 95.
int SetPos(HWND h, ProgressState& s, long long pos) {
  const int old = s.pos;
  {
    std::lock_guard lock(s.m);
    s.pos = static_cast<int>(std::clamp<long long>(pos, s.low, s.high));
  }
  // Compared after clamping, so a step at the end of the range repaints nothing.
  if (s.pos != old) InvalidateRect(h, nullptr, TRUE);
  return old;
}

void SetRange(HWND h, ProgressState& s, int low, int high) {
  {
    std::lock_guard lock(s.m);
    s.low = low;
    s.high = high;
    // std::clamp needs ordered bounds, hence min and max. Position 80 becomes 50 when the range
    // shrinks to 0..50.
    s.pos = std::clamp(s.pos, std::min(low, high), std::max(low, high));
  }
  InvalidateRect(h, nullptr, TRUE);
}

void Paint(HWND h, const ProgressState& s) {
  PAINTSTRUCT ps;
  const HDC dc = BeginPaint(h, &ps);
  RECT rc;
  GetClientRect(h, &rc);
  Fill(dc, rc, kFace);
  Frame(dc, rc, kBorder);
  const RECT in = plat::Inflate(rc, -1, -1);
  const LONG w = plat::Width(in);
  const COLORREF bar = IsWindowEnabled(h) ? kAccent : kDisabled;
  if (s.marquee && MarqueeStyle(h)) {
    const LONG block = std::max<LONG>(w / 4, 1);
    // The block starts just outside the left edge and ends just outside the right. With w 200 and
    // block 50, x is left - 50 at phase 0, left + 75 at 20 and left + 200 at 40.
    const LONG x = in.left - block + (w + block) * s.phase / kMarqueeSteps;
    Fill(dc, plat::Intersect(RECT{x, in.top, x + block, in.bottom}, in), bar);
  } else if (s.high > s.low) {
    // The product is formed in 64 bits, as width times position can pass 32. The branch's test
    // also keeps the divisor above zero.
    const LONG filled = static_cast<LONG>(static_cast<long long>(w) * (s.pos - s.low) / (s.high - s.low));
    Fill(dc, RECT{in.left, in.top, in.left + filled, in.bottom}, bar);
  }
  EndPaint(h, &ps);
}

}  // namespace

LRESULT ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Must come before the lookup below, which otherwise finds no state for this first message.
  if (msg == WM_NCCREATE) Attach(h, std::make_shared<ProgressState>());
  auto s = As<ProgressState>(h);
  if (!s) return DefWindowProc(h, msg, wp, lp);
  switch (msg) {
    case PBM_SETRANGE: {
      // Read before SetRange overwrites it. Only 16 bits of each limit fit, so 100000 comes back
      // as 34464.
      const LRESULT old = MAKELONG(static_cast<WORD>(s->low), static_cast<WORD>(s->high));
      SetRange(h, *s, LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
      return old;
    }
    case PBM_SETRANGE32: {
      const LRESULT old = MAKELONG(static_cast<WORD>(s->low), static_cast<WORD>(s->high));
      SetRange(h, *s, static_cast<int>(wp), static_cast<int>(lp));
      return old;
    }
    case PBM_GETRANGE:
      if (lp) *reinterpret_cast<PBRANGE*>(lp) = PBRANGE{s->low, s->high};
      return wp ? s->low : s->high;
    case PBM_SETPOS:
      return SetPos(h, *s, static_cast<int>(wp));
    case PBM_DELTAPOS:
      return SetPos(h, *s, static_cast<long long>(s->pos) + static_cast<int>(wp));
    case PBM_GETPOS:
      return s->pos;
    case PBM_SETSTEP: {
      const int old = s->step;
      std::lock_guard lock(s->m);
      s->step = static_cast<int>(wp);
      return old;
    }
    case PBM_GETSTEP:
      return s->step;
    case PBM_STEPIT:
      return SetPos(h, *s, static_cast<long long>(s->pos) + s->step);
    case PBM_SETMARQUEE: {
      {
        std::lock_guard lock(s->m);
        s->marquee = wp != 0;
        s->interval = lp ? static_cast<UINT>(lp) : kDefaultMarqueeMs;
        s->phase = 0;
      }
      if (s->marquee) {
        // Setting a timer again under the same id replaces it, so a repeated message just changes
        // the interval.
        SetTimer(h, kMarqueeTimer, s->interval, nullptr);
      } else {
        KillTimer(h, kMarqueeTimer);
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case WM_TIMER:
      if (wp != kMarqueeTimer) break;
      // Phases run from 0 to kMarqueeSteps inclusive, so the block leaves fully before it enters
      // again.
      s->phase = (s->phase + 1) % (kMarqueeSteps + 1);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(h, *s);
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    default:
      break;
  }
  return DefWindowProc(h, msg, wp, lp);
}

}  // namespace plat::ui::controls
