// Capture, and hover and leave tracking.
#include <algorithm>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui::detail {

// Keeps the mouse capture and turns pointer movement into WM_MOUSELEAVE and WM_MOUSEHOVER. The
// shared input state, under its own mutex, holds what each window asked to track, while a pending
// hover and its deadline lie in the hovers list of the window's queue, under the wait mutex.
// TrackMouseEvent records a request, UpdateTracking checks it against the pointer position, and
// TakeDueHoverLocked hands out the hover once its time has come.
void ArmHover(HWND h, POINT spt, WPARAM wp, DWORD ms) {
  auto w = Find(h);
  if (!w) return;
  POINT cp = spt;
  ::ScreenToClient(h, &cp);
  {
    std::lock_guard lock(wait::Mutex());
    auto& hs = w->queue->hovers;
    // A window has at most one pending hover, so arming again restarts its wait instead of adding
    // a second message.
    hs.erase(std::remove_if(hs.begin(), hs.end(), [&](const Hover& x) { return x.hwnd == h; }), hs.end());
    // The origin stays in screen coordinates for the distance test in UpdateTracking; the packed
    // point is in client coordinates. Armed at 1000 with ms 400, the hover is due at 1400.
    hs.push_back(Hover{h, clock::NowMs() + ms, spt, wp, PackPoint(cp)});
  }
  wait::NotifyAll();
}

void DisarmHover(HWND h) {
  auto w = Find(h);
  if (!w) return;
  std::lock_guard lock(wait::Mutex());
  auto& hs = w->queue->hovers;
  hs.erase(std::remove_if(hs.begin(), hs.end(), [&](const Hover& x) { return x.hwnd == h; }), hs.end());
}

// The pointer is now over `now_under` (a client area, or 0): the tracked
// windows it left get their WM_MOUSELEAVE; a tracked hover re-arms when the
// pointer leaves its rectangle.
void UpdateTracking(HWND now_under, POINT spt, WPARAM wp) {
  std::vector<HWND> left;
  bool rearm = false;
  DWORD hover_ms = 0;
  {
    auto& s = State();
    std::lock_guard lock(s.m);
    s.under = now_under;
    for (auto it = s.tracks.begin(); it != s.tracks.end();) {
      // A leave request is used up by one message, and erasing the entry drops a hover request of
      // the same window with it.
      if (it->first != now_under && it->second.leave) {
        left.push_back(it->first);
        it = s.tracks.erase(it);
      } else {
        ++it;
      }
    }
    auto t = s.tracks.find(now_under);
    if (t != s.tracks.end() && t->second.hover) {
      rearm = true;
      hover_ms = t->second.hover_ms;
    }
  }
  for (HWND h : left) {
    // The pending hover goes first, so that no stale one follows the leave message.
    DisarmHover(h);
    ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
  }
  if (!rearm) return;
  auto w = Find(now_under);
  if (!w) return;
  POINT cp = spt;
  ::ScreenToClient(now_under, &cp);
  // Stays true when the queue holds no hover for this window, so a request without a pending entry
  // is armed too.
  bool moved_out = true;
  {
    std::lock_guard lock(wait::Mutex());
    for (auto& hv : w->queue->hovers) {
      if (hv.hwnd != now_under) continue;
      // Exactly kHoverHalf away on either axis still counts as inside; one pixel more restarts the
      // full wait from the new point.
      moved_out = std::abs(spt.x - hv.origin.x) > kHoverHalf || std::abs(spt.y - hv.origin.y) > kHoverHalf;
      if (!moved_out) {
        // Small moves refresh the keys and the client point but keep deadline and origin, so a
        // trembling pointer still hovers.
        hv.wp = wp;
        hv.lp = PackPoint(cp);
      }
    }
  }
  if (moved_out) ArmHover(now_under, spt, wp, hover_ms);
}

// The caller holds the wait mutex, which guards q.hovers; the state mutex is taken inside it.
bool TakeDueHoverLocked(Queue& q, const Filter& f, std::uint64_t now, MSG* out) {
  if (f.hwnd == static_cast<HWND>(-1)) return false;
  if (!(f.min == 0 && f.max == 0) && !(WM_MOUSEHOVER >= f.min && WM_MOUSEHOVER <= f.max)) return false;
  for (auto it = q.hovers.begin(); it != q.hovers.end(); ++it) {
    if (it->due > now || (f.hwnd != 0 && f.hwnd != it->hwnd)) continue;
    *out = MSG{it->hwnd, WM_MOUSEHOVER, it->wp, it->lp, static_cast<DWORD>(now), it->origin};
    const HWND h = it->hwnd;
    q.hovers.erase(it);
    auto& s = State();
    std::lock_guard lock(s.m);
    auto t = s.tracks.find(h);
    // One request gives one hover; a leave request of the same window stays.
    if (t != s.tracks.end()) t->second.hover = false;
    return true;
  }
  return false;
}

// With `destroyed` set this must run while the handle still resolves, because focus and active
// window are cleared through the record. Otherwise the window lives on: it keeps capture and focus
// and is posted the leave it asked for.
void ForgetInputOf(HWND h, bool destroyed) {
  bool post_leave = false;
  {
    auto& s = State();
    std::lock_guard lock(s.m);
    if (destroyed && s.capture == h) s.capture = 0;
    if (s.under == h) s.under = 0;
    auto t = s.tracks.find(h);
    if (t != s.tracks.end()) {
      post_leave = !destroyed && t->second.leave;
      s.tracks.erase(t);
    }
  }
  if (destroyed) {
    if (auto w = Find(h)) {
      std::lock_guard lock(wait::Mutex());
      if (w->queue->focus == h) w->queue->focus = 0;
      if (w->queue->active == h) w->queue->active = 0;
    }
    return;
  }
  DisarmHover(h);
  if (post_leave) ::PostMessage(h, WM_MOUSELEAVE, 0, 0);
}

}  // namespace plat::ui::detail

namespace plat::ui {

HWND CaptureWindow() {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  return s.capture;
}

}  // namespace plat::ui

using namespace plat::ui;
using plat::ui::detail::Find;

HWND SetCapture(HWND h) {
  if (!detail::FindOrFail(h)) return 0;
  HWND old;
  {
    auto& s = detail::State();
    std::lock_guard lock(s.m);
    old = s.capture;
    s.capture = h;
  }
  // Sent with the state mutex released and the capture already changed, so the handler may call
  // GetCapture or SetCapture itself.
  if (old && old != h && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(h));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    auto& s = detail::State();
    std::lock_guard lock(s.m);
    old = s.capture;
    s.capture = 0;
  }
  if (old && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  const HWND c = CaptureWindow();
  auto w = Find(c);
  // A capture held by another thread's window reads as 0 here; CaptureWindow reports it regardless
  // of thread.
  return w && w->tid == detail::ThisThread() ? c : 0;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = detail::State();
  if (tme->dwFlags & TME_QUERY) {
    std::lock_guard lock(s.m);
    auto t = s.tracks.find(tme->hwndTrack);
    tme->dwFlags = 0;
    if (t != s.tracks.end()) {
      tme->dwFlags = (t->second.leave ? TME_LEAVE : 0) | (t->second.hover ? TME_HOVER : 0);
      tme->dwHoverTime = t->second.hover_ms;
    }
    return TRUE;
  }
  const HWND h = tme->hwndTrack;
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (tme->dwFlags & TME_CANCEL) {
    std::lock_guard lock(s.m);
    auto t = s.tracks.find(h);
    if (t != s.tracks.end()) {
      if (tme->dwFlags & TME_LEAVE) t->second.leave = false;
      if (tme->dwFlags & TME_HOVER) t->second.hover = false;
      if (!t->second.leave && !t->second.hover) s.tracks.erase(t);
    }
    if (tme->dwFlags & TME_HOVER) detail::DisarmHover(h);
    return TRUE;
  }
  bool leave_now = false;
  bool arm = false;
  POINT cursor;
  WPARAM wp;
  DWORD ms = tme->dwHoverTime == HOVER_DEFAULT ? detail::kDefaultHoverMs : tme->dwHoverTime;
  {
    std::lock_guard lock(s.m);
    cursor = s.cursor;
    wp = detail::KeyFlagsLocked(s);
    const bool over = s.under == h;
    // With the pointer elsewhere the leave is reported at once and nothing is recorded, not even a
    // hover asked for in the same call.
    if ((tme->dwFlags & TME_LEAVE) && !over) {
      leave_now = true;
    } else if (tme->dwFlags & (TME_LEAVE | TME_HOVER)) {
      detail::Track& t = s.tracks[h];
      if (tme->dwFlags & TME_LEAVE) t.leave = true;
      if ((tme->dwFlags & TME_HOVER) && over) {
        t.hover = true;
        t.hover_ms = ms;
        arm = true;
      }
    }
  }
  if (leave_now) PostMessage(h, WM_MOUSELEAVE, 0, 0);
  if (arm) detail::ArmHover(h, cursor, wp, ms);
  return TRUE;
}
