// The visible and enabled state of windows, and the foreground window.
#include <vector>

#include "platform/base/error.h"
#include "platform/base/clock.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/machine_windows.h"
#include "platform/ui/paint.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

using namespace plat::ui;
using plat::ui::detail::Find;
using plat::ui::detail::FindOrFail;
using plat::ui::detail::TreeMutex;

// WM_SHOWWINDOW goes out between two separate holds of the tree mutex, so its handler runs with
// the mutex free and still finds the old WS_VISIBLE bit.
BOOL ShowWindow(HWND h, int cmd) {
  if (auto other = detail::OtherProgramWindow(h)) {
    detail::ActOnOtherProgram(h, detail::RemoteAct::Show, cmd);
    // The record was fetched before the request went out, so this is the earlier state.
    return (other->style & WS_VISIBLE) != 0;
  }
  auto w = FindOrFail(h);
  if (!w) return FALSE;
  const bool show = cmd != SW_HIDE;
  bool was;
  {
    std::lock_guard lock(TreeMutex());
    was = (w->style & WS_VISIBLE) != 0;
  }
  // No change means no message and no repaint: SW_SHOW on a visible window just returns TRUE.
  if (was == show) return was;
  ::SendMessage(h, WM_SHOWWINDOW, show, 0);
  std::vector<HWND> tree;
  {
    std::lock_guard lock(TreeMutex());
    if (show) {
      w->style |= WS_VISIBLE;
      // The surfaces a hidden tree let go are made again; the invalidation below repaints them.
      std::vector<std::shared_ptr<detail::WindowRec>> todo{w};
      while (!todo.empty()) {
        auto cur = todo.back();
        todo.pop_back();
        // A hidden child cuts off its whole branch; its surfaces wait until it is shown itself.
        if (!(cur->style & WS_VISIBLE)) continue;
        if (!cur->surface) detail::EnsureSurfaceLocked(*cur);
        for (HWND c : cur->children) {
          if (auto cw = Find(c)) todo.push_back(cw);
        }
      }
    } else {
      w->style &= ~WS_VISIBLE;
      // A hidden window shows nothing, as on Windows, so its tree keeps no
      // pixels: a wizard keeps every page it made, hidden, for Back.
      std::vector<std::shared_ptr<detail::WindowRec>> todo{w};
      while (!todo.empty()) {
        auto cur = todo.back();
        todo.pop_back();
        // Hiding visits all descendants, even those with their own bit clear, and keeps their
        // handles for the input cleanup after the lock is released.
        tree.push_back(cur->hwnd);
        cur->surface.reset();
        for (HWND c : cur->children) {
          if (auto cw = Find(c)) todo.push_back(cw);
        }
      }
    }
  }
  if (show) {
    detail::InvalidateWindow(w, nullptr, true, true);
  } else {
    // What is hidden is left by the pointer.
    for (HWND t : tree) detail::ForgetInputOf(t, false);
  }
  return was;
}

BOOL IsWindowVisible(HWND h) {
  if (auto other = detail::OtherProgramWindow(h)) return (other->style & WS_VISIBLE) ? TRUE : FALSE;
  std::lock_guard lock(TreeMutex());
  auto w = Find(h);
  if (!w) return FALSE;
  for (;;) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    // The climb ends at the first window that is not a child, so a hidden owner does not count,
    // while a hidden parent does.
    if (!(w->style & WS_CHILD) || !w->parent) return TRUE;
    w = Find(w->parent);
    if (!w) return FALSE;
  }
}

BOOL EnableWindow(HWND h, BOOL enable) {
  auto w = FindOrFail(h);
  if (!w) return FALSE;
  bool was_disabled;
  {
    std::lock_guard lock(TreeMutex());
    was_disabled = (w->style & WS_DISABLED) != 0;
    // Comparing with !enable treats any nonzero value as TRUE. Enabling an enabled window compares
    // false with false and returns without WM_ENABLE.
    if (was_disabled == !enable) return was_disabled;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
  }
  if (!enable) {
    // A disabled window keeps neither the capture nor the focus.
    const HWND capture = CaptureWindow();
    // The capture may sit on a descendant, which cannot be used either once this window is
    // disabled.
    if (capture && (capture == h || IsChild(h, capture))) {
      ::SendMessage(capture, WM_CANCELMODE, 0, 0);
      // The WM_CANCELMODE handler may have released or moved the capture already; a new holder
      // keeps it.
      if (CaptureWindow() == capture) ReleaseCapture();
    }
    const HWND focus = FocusOf(w->tid);
    if (focus && (focus == h || IsChild(h, focus))) {
      // Another thread's focus is cleared directly in its queue, and WM_KILLFOCUS follows after
      // the lock is released, as the send can block on that thread.
      if (w->tid == detail::ThisThread()) {
        SetFocus(0);
      } else if (auto q = w->queue) {
        {
          std::lock_guard lock(plat::wait::Mutex());
          q->focus = 0;
        }
        ::SendMessage(focus, WM_KILLFOCUS, 0, 0);
      }
    }
  }
  ::SendMessage(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND h) {
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(TreeMutex());
  return (w->style & WS_DISABLED) == 0;
}

BOOL SetForegroundWindow(HWND h) {
  if (!detail::IsOwnWindowHandle(h)) return detail::ActOnOtherProgram(h, detail::RemoteAct::Foreground, 0) ? TRUE : FALSE;
  if (!IsWindow(h)) return FALSE;
  detail::NoteRaised(h);
  {
    // Stored before the activation, so code that runs during SetActiveWindow already reads the new
    // foreground window.
    std::lock_guard lock(TreeMutex());
    detail::Reg().foreground = h;
  }
  SetActiveWindow(h);
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard lock(TreeMutex());
  return detail::Reg().foreground;
}
