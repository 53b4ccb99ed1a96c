/*
 * Holds a table of call names with the error each must fail with, which Check consults and counts
 * down. One mutex guards the table, and the environment's switches are loaded under it before the
 * first change or lookup, so they cannot later overwrite what a test has set.
 */
#include "platform/base/failpoint.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace plat::fail {
namespace {

struct Entry {
  DWORD error;
  int skip;
  int times;
};

struct State {
  std::mutex m;
  std::map<std::string, Entry, std::less<>> entries;
  bool env_read = false;
};

State& St() {
  static auto* s = new State;
  return *s;
}

void ReadEnvLocked(State& s) {
  if (s.env_read) return;
  // Set before parsing, so the variable is read at most once.
  s.env_read = true;
  const char* env = std::getenv("PLV_FAIL");
  if (!env) return;
  std::string all(env);
  std::size_t pos = 0;
  while (pos <= all.size()) {
    std::size_t comma = all.find(',', pos);
    std::string item = all.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    std::size_t eq = item.find('=');
    if (eq != std::string::npos && eq > 0) {
      std::string name = item.substr(0, eq);
      std::string rest = item.substr(eq + 1);
      int skip = 0;
      std::size_t at = rest.find('@');
      if (at != std::string::npos) {
        // "2@3" gives error 2 with skip 2: two calls pass and the third fails.
        skip = std::atoi(rest.c_str() + at + 1) - 1;
        if (skip < 0) skip = 0;
        rest = rest.substr(0, at);
      }
      s.entries[name] = Entry{static_cast<DWORD>(std::strtoul(rest.c_str(), nullptr, 10)), skip, -1};
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
}

}  // namespace

void Set(std::string_view call, DWORD error, int skip, int times) {
  auto& s = St();
  std::lock_guard lock(s.m);
  ReadEnvLocked(s);
  s.entries[std::string(call)] = Entry{error, skip, times};
}

void Clear(std::string_view call) {
  auto& s = St();
  std::lock_guard lock(s.m);
  ReadEnvLocked(s);
  auto it = s.entries.find(call);
  if (it != s.entries.end()) s.entries.erase(it);
}

void ClearAll() {
  auto& s = St();
  std::lock_guard lock(s.m);
  // Counts the environment as read, or the next Check would bring its switches back.
  s.env_read = true;
  s.entries.clear();
}

std::optional<DWORD> Check(std::string_view call) {
  auto& s = St();
  std::lock_guard lock(s.m);
  ReadEnvLocked(s);
  auto it = s.entries.find(call);
  if (it == s.entries.end()) return std::nullopt;
  Entry& e = it->second;
  if (e.skip > 0) {
    --e.skip;
    return std::nullopt;
  }
  // A used-up entry stays in the table but no longer fails the call.
  if (e.times == 0) return std::nullopt;
  if (e.times > 0) --e.times;
  return e.error;
}

}  // namespace plat::fail
