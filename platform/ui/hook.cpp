/*
 * Keeps a chain of message hooks for each thread in one process-wide table, and runs the message
 * loops of the layer. A new hook goes to the front of its thread's list, a removed message is
 * shown to that front hook, and a hook reaches the one behind it by passing its own handle back.
 * The loops offer a message to the window objects first, and translate and dispatch it only when
 * none of them took it. The table's mutex covers lookups and changes, and is released before a
 * hook procedure runs.
 */
#include "platform/ui/hook.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/error.h"
#include "platform/ui/internal.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

namespace plat::ui::detail {
namespace {

struct Hook {
  HHOOK id = 0;
  HOOKPROC proc = nullptr;
};

struct Hooks {
  std::mutex m;
  HHOOK next = 0x00030010;
  std::map<DWORD, std::vector<Hook>> by_thread;  // the first is called first
};

Hooks& State() {
  // Never deleted, so the table outlives static objects destroyed at exit.
  static auto* h = new Hooks;
  return *h;
}

}  // namespace

void CallGetMessageHooks(MSG* m) {
  HOOKPROC first = nullptr;
  {
    auto& s = State();
    std::lock_guard lock(s.m);
    auto it = s.by_thread.find(ThisThread());
    if (it == s.by_thread.end() || it->second.empty()) return;
    // Copied out so the call runs unlocked: a hook that calls CallNextHookEx takes the same
    // non-recursive mutex.
    first = it->second.front().proc;
  }
  first(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(m));
}

}  // namespace plat::ui::detail

namespace plat::ui {

bool PreTranslate(MSG* msg) {
  if (!msg || !msg->hwnd) return false;
  HWND h = msg->hwnd;
  // Offers the message to the target, then to each parent in turn. The walk ends after the first
  // window without WS_CHILD, so an owner is not asked. Each step looks the window up again, as a
  // PreTranslateMessage may have destroyed it.
  while (h) {
    auto w = detail::Find(h);
    if (!w || w->tid != detail::ThisThread()) return false;
    if (Window* o = Window::FromHandle(h); o && o->PreTranslateMessage(msg)) return true;
    if (!(GetWindowLongPtr(h, GWL_STYLE) & WS_CHILD)) return false;
    h = GetAncestor(h, GA_PARENT);
  }
  return false;
}

BOOL PumpMessage() {
  MSG m;
  const BOOL got = GetMessage(&m, 0, 0, 0);
  if (got == 0 || got == -1) return FALSE;
  if (!PreTranslate(&m)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return TRUE;
}

int RunMessageLoop() {
  MSG m;
  for (;;) {
    const BOOL got = GetMessage(&m, 0, 0, 0);
    if (got == 0) return static_cast<int>(m.wParam);
    if (got == -1) return -1;
    if (PreTranslate(&m)) continue;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

}  // namespace plat::ui

using namespace plat::ui;

HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE, DWORD thread) {
  if (type != WH_GETMESSAGE || !proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (thread == 0) thread = detail::ThisThread();
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  const HHOOK id = s.next;
  s.next += 4;
  auto& list = s.by_thread[thread];
  list.insert(list.begin(), detail::Hook{id, proc});
  return id;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& s = detail::State();
  std::lock_guard lock(s.m);
  // A handle does not tell its thread, so every list is searched.
  for (auto& [tid, list] : s.by_thread) {
    auto it = std::find_if(list.begin(), list.end(), [&](const detail::Hook& h) { return h.id == hook; });
    if (it != list.end()) {
      list.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp) {
  HOOKPROC next = nullptr;
  {
    auto& s = detail::State();
    std::lock_guard lock(s.m);
    for (auto& [tid, list] : s.by_thread) {
      auto it = std::find_if(list.begin(), list.end(), [&](const detail::Hook& h) { return h.id == hook; });
      if (it != list.end()) {
        // With hooks A, B and C installed in that order the list is C, B, A: B's handle leads to
        // A, and A's to none.
        if (it + 1 != list.end()) next = (it + 1)->proc;
        break;
      }
    }
  }
  return next ? next(code, wp, lp) : 0;
}
