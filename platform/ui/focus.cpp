// Keyboard focus and activation, kept per thread.
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/input_internal.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui::detail {

std::shared_ptr<Queue> QueueOfWindow(HWND h) {
  auto w = Find(h);
  return w ? w->queue : nullptr;
}

// Focus changes on the thread of `q`.
HWND SetFocusIn(const std::shared_ptr<Queue>& q, HWND h) {
  HWND old;
  {
    std::lock_guard lock(wait::Mutex());
    old = q->focus;
    // Setting the same focus again sends no messages, which also ends recursion from a focus
    // handler that sets it once more.
    if (old == h) return old;
    // Stored before any message goes out, so GetFocus in a handler on this thread sees the new
    // window. Activation comes next, ahead of the focus messages.
    q->focus = h;
  }
  if (h) {
    const HWND root = GetAncestor(h, GA_ROOT);
    HWND active;
    {
      std::lock_guard lock(wait::Mutex());
      active = q->active;
    }
    if (root && active != root) ::SetActiveWindow(root);
  }
  // Activation or WM_KILLFOCUS handlers can destroy either window, so both are checked just before
  // use.
  if (old && IsWindow(old)) ::SendMessage(old, WM_KILLFOCUS, h, 0);
  if (h && IsWindow(h)) ::SendMessage(h, WM_SETFOCUS, old, 0);
  return old;
}

}  // namespace plat::ui::detail

namespace plat::ui {

HWND FocusOf(DWORD thread) {
  auto q = detail::QueueOf(thread);
  if (!q) return 0;
  std::lock_guard lock(wait::Mutex());
  return q->focus;
}

}  // namespace plat::ui

using namespace plat::ui;

HWND SetFocus(HWND h) {
  // Clearing the focus acts on the calling thread's queue; a real window uses the queue of the
  // window.
  if (h == 0) return detail::SetFocusIn(detail::CurrentQueue(), 0);
  auto q = detail::QueueOfWindow(h);
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return detail::SetFocusIn(q, h);
}

HWND GetFocus() {
  auto q = detail::CurrentQueue();
  std::lock_guard lock(plat::wait::Mutex());
  return q->focus;
}

HWND SetActiveWindow(HWND h) {
  const HWND root = GetAncestor(h, GA_ROOT);
  auto q = detail::QueueOfWindow(root);
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND old;
  {
    std::lock_guard lock(plat::wait::Mutex());
    old = q->active;
    if (old == root) return old;
    // Recorded before WM_ACTIVATE is sent: a handler that then sets the focus within this root
    // finds it active already and does not activate it again.
    q->active = root;
  }
  if (old && IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(root));
  SendMessage(root, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(old));
  return old;
}

HWND GetActiveWindow() {
  auto q = detail::CurrentQueue();
  std::lock_guard lock(plat::wait::Mutex());
  return q->active;
}
