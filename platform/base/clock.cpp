/*
 * Answers time queries and timed waits either from the real clocks or from a counter that callers
 * move by hand. One flag picks the steady clock or the counter for ticks; the wall clock has its
 * own flag and value, so fixing one leaves the other alone. Virtual sleeps and timed waits go
 * through wait::Until, which lists its deadline in a set guarded by the hub's mutex and tests its
 * predicate in a loop. Switching or advancing the clock calls NotifyAll, so that waiting threads
 * look at the new time. The global functions at the end only convert and forward.
 */
#include "platform/base/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

namespace plat::clock {
namespace {

// These four have constant initialisers, so they are ready before the environment check below
// stores into them during dynamic initialisation.
std::atomic<bool> g_virtual{false};
std::atomic<std::uint64_t> g_virtual_ms{0};
std::atomic<bool> g_wall_fixed{false};
std::atomic<std::int64_t> g_wall_ms{0};

std::uint64_t RealMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// std::tm counts years from 1900 and months from 0, SYSTEMTIME from year 0 and month 1: tm_year
// 124 and tm_mon 0 become 2024 and 1. Both count Sunday as weekday 0.
SYSTEMTIME FromTm(const std::tm& t, int ms) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st.wDay = static_cast<WORD>(t.tm_mday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec);
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

// The 134,774 days from 1601-01-01 to 1970-01-01, in units of 100 ns.
constexpr std::uint64_t kEpochDiff100ns = 116444736000000000ULL;

// Before main, so that no tick is read on the real clock first.
const bool g_from_environment = [] {
  const char* mode = std::getenv("PLV_CLOCK");
  if (!mode || std::strcmp(mode, "virtual") != 0) return false;
  ::unsetenv("PLV_CLOCK");
  g_virtual_ms = 1000;
  g_virtual = true;
  return true;
}();

}  // namespace

std::uint64_t NowMs() { return g_virtual.load() ? g_virtual_ms.load() : RealMs(); }

void SleepMs(std::uint32_t ms) {
  if (!g_virtual.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  // The predicate is never true, so the sleep ends when the virtual clock passes the deadline or
  // the clock is switched.
  std::unique_lock lock(wait::Mutex());
  wait::Until(lock, ms, [] { return false; });
}

void UseVirtual(std::uint64_t start_ms) {
  // The value goes in before the flag, so a thread that sees virtual mode never reads a counter
  // not yet set.
  g_virtual_ms = start_ms;
  g_virtual = true;
  wait::NotifyAll();
}

void UseReal() {
  g_virtual = false;
  wait::NotifyAll();
}

bool IsVirtual() { return g_virtual.load(); }

void Advance(std::uint64_t ms) {
  g_virtual_ms += ms;
  wait::NotifyAll();
}

std::int64_t WallUnixMs() {
  if (g_wall_fixed.load()) return g_wall_ms.load();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void FixWall(std::optional<std::int64_t> unix_ms) {
  if (unix_ms) {
    g_wall_ms = *unix_ms;
    g_wall_fixed = true;
  } else {
    g_wall_fixed = false;
  }
}

SYSTEMTIME UtcTime() {
  std::int64_t ms = WallUnixMs();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm t{};
  gmtime_r(&secs, &t);
  return FromTm(t, static_cast<int>(ms % 1000));
}

SYSTEMTIME LocalTime() {
  std::int64_t ms = WallUnixMs();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  // Every log line asks for the local time: the zone conversion is done once
  // a second per thread (zone changes fall on whole seconds).
  struct Cached {
    std::time_t secs = -1;
    std::tm t{};
  };
  static thread_local Cached cached;
  if (cached.secs != secs) {
    std::tm t{};
    localtime_r(&secs, &t);
    cached = {secs, t};
  }
  return FromTm(cached.t, static_cast<int>(ms % 1000));
}

std::uint64_t UnixMsToFileTime(std::int64_t unix_ms) {
  return static_cast<std::uint64_t>(unix_ms) * 10000ULL + kEpochDiff100ns;
}

std::int64_t FileTimeToUnixMs(std::uint64_t ft) {
  // The division drops what is below one millisecond: 19,999 units past 1970 give 1.
  return static_cast<std::int64_t>((ft - kEpochDiff100ns) / 10000ULL);
}

std::uint64_t FileTimeNow() { return UnixMsToFileTime(WallUnixMs()); }

}  // namespace plat::clock

namespace plat::wait {

std::mutex& Mutex() {
  static auto* m = new std::mutex;  // never destroyed: threads may still wait at exit
  return *m;
}

namespace {
std::condition_variable& Cv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
}  // namespace

// Taking the mutex first means a waiter that has tested its predicate but not yet blocked cannot
// miss the signal. The caller must not hold Mutex() itself, since it cannot be locked twice.
void NotifyAll() {
  { std::lock_guard lock(Mutex()); }
  Cv().notify_all();
}

// Deadlines of the timed waits in progress; guarded by Mutex().
std::multiset<std::uint64_t>& Deadlines() {
  // A multiset, because two waits can have the same deadline and each must remove just its own
  // entry.
  static auto* d = new std::multiset<std::uint64_t>;
  return *d;
}

bool Until(std::unique_lock<std::mutex>& lock, DWORD timeout_ms, const std::function<bool()>& pred) {
  const std::uint64_t start = clock::NowMs();
  const bool started_virtual = clock::IsVirtual();
  // Removes the deadline on every way out, also when pred throws. The caller's lock is held again
  // by then, which the shared set needs.
  struct Registered {
    std::multiset<std::uint64_t>::iterator it;
    bool on = false;
    ~Registered() {
      if (on) Deadlines().erase(it);
    }
  } registered;
  if (timeout_ms != INFINITE) {
    registered.it = Deadlines().insert(start + timeout_ms);
    registered.on = true;
  }
  for (;;) {
    if (pred()) return true;
    std::chrono::milliseconds slice(20);
    if (timeout_ms != INFINITE) {
      std::uint64_t now = clock::NowMs();
      // After a switch, start and now come from different clocks and their difference means
      // nothing, so the wait ends with the predicate's current answer.
      if (clock::IsVirtual() != started_virtual) return pred();
      if (now - start >= timeout_ms) return pred();
      if (!clock::IsVirtual()) {
        // With a time-out of 50 ms and 45 passed, the slice shrinks from 20 to 5 ms, so the wait
        // does not overrun.
        std::uint64_t left = timeout_ms - (now - start);
        if (left < 20) slice = std::chrono::milliseconds(left);
      }
    }
    Cv().wait_for(lock, slice);
  }
}

}  // namespace plat::wait

namespace plat::clock {

std::optional<std::uint64_t> NextDeadline() {
  std::lock_guard lock(wait::Mutex());
  auto& d = wait::Deadlines();
  if (d.empty()) return std::nullopt;
  return *d.begin();
}

}  // namespace plat::clock

// Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(plat::clock::NowMs()); }
std::uint64_t GetTickCount64() { return plat::clock::NowMs(); }
void Sleep(DWORD ms) { plat::clock::SleepMs(ms); }
void GetSystemTime(SYSTEMTIME* st) {
  if (st) *st = plat::clock::UtcTime();
}
void GetLocalTime(SYSTEMTIME* st) {
  if (st) *st = plat::clock::LocalTime();
}
void GetSystemTimeAsFileTime(FILETIME* ft) {
  if (!ft) return;
  std::uint64_t v = plat::clock::FileTimeNow();
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}
