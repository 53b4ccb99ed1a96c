#include "uitoolkit/core/PostedCommand.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "foundation/shared/UserMessages.h"
#include "platform/ui/ui.h"

namespace tk {

namespace {

// Controls post with this sender code.
constexpr WPARAM kFromControl = 6;

struct Posted {
  std::unique_ptr<__COMMAND_INFO> record;
  HWND via;     // the relay, or 0 when posted to the target itself
  HWND target;
};

struct Registry {
  std::mutex m;
  std::unordered_set<HWND> relays;
  std::unordered_map<const __COMMAND_INFO*, Posted> posted;
};

bool SameThread(HWND a, HWND b) {
  const DWORD ta = GetWindowThreadProcessId(a, nullptr);
  return ta != 0 && ta == GetWindowThreadProcessId(b, nullptr);
}

Registry& Reg() {
  // Never destroyed: relays may go after static destruction has begun.
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void RegisterRelay(HWND relay) {
  if (!relay) return;
  Registry& r = Reg();
  std::lock_guard lock(r.m);
  r.relays.insert(relay);
}

void UnregisterRelay(HWND relay) {
  if (!relay) return;
  Registry& r = Reg();
  std::lock_guard lock(r.m);
  r.relays.erase(relay);
  std::erase_if(r.posted, [&](const auto& e) { return e.second.via == relay; });
}

bool PostCommand(HWND relay, HWND target, const __COMMAND_INFO& cmd) {
  if (!target) return false;
  Registry& r = Reg();
  HWND via = 0;
  __COMMAND_INFO* record = nullptr;
  {
    std::lock_guard lock(r.m);
    // A copy posted straight to a window that is gone will never be read.
    std::erase_if(r.posted, [](const auto& e) { return !e.second.via && !IsWindow(e.second.target); });
    // The relay sends in its own thread only, so a command for another
    // thread's window stays a post and never blocks the poster.
    if (relay && r.relays.contains(relay) && SameThread(relay, target)) via = relay;
    else if (r.relays.contains(target)) via = target;
    auto copy = std::make_unique<__COMMAND_INFO>(cmd);
    record = copy.get();
    r.posted.emplace(record, Posted{std::move(copy), via, target});
  }
  const BOOL sent = via ? PostMessage(via, WM_TK_RELAY_COMMAND, static_cast<WPARAM>(target),
                                      reinterpret_cast<LPARAM>(record))
                        : PostMessage(target, WM_USER_COMMAND, kFromControl, reinterpret_cast<LPARAM>(record));
  if (!sent) {
    std::lock_guard lock(r.m);
    r.posted.erase(record);
    return false;
  }
  return true;
}

LRESULT DeliverCommand(HWND relay, WPARAM wp, LPARAM lp) {
  const auto* key = reinterpret_cast<const __COMMAND_INFO*>(lp);
  std::unique_ptr<__COMMAND_INFO> record;
  HWND target = 0;
  {
    Registry& r = Reg();
    std::lock_guard lock(r.m);
    auto it = r.posted.find(key);
    if (it == r.posted.end() || it->second.via != relay || it->second.target != static_cast<HWND>(wp)) return 0;
    record = std::move(it->second.record);
    target = it->second.target;
    r.posted.erase(it);
  }
  if (IsWindow(target)) SendMessage(target, WM_USER_COMMAND, kFromControl, reinterpret_cast<LPARAM>(record.get()));
  return 0;
}

std::size_t PendingCommands() {
  Registry& r = Reg();
  std::lock_guard lock(r.m);
  return r.posted.size();
}

}  // namespace tk
