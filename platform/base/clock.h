// The layer's one clock, behind GetTickCount, Sleep and every timed wait.
//
// Real time by default; PLV_CLOCK=virtual in the environment starts the
// program on the virtual clock (the variable is then removed, so the
// programs it starts keep real time). A test installs a virtual clock and advances it: every
// thread sleeping or waiting in the layer wakes once the clock passes its
// deadline, so time-outs and countdowns run without sleeping. Wall-clock time
// (local and UTC) can be fixed separately. Network time-outs stay real time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/base/types.h"

namespace plat::clock {

// Monotonic milliseconds.
std::uint64_t NowMs();
void SleepMs(std::uint32_t ms);

void UseVirtual(std::uint64_t start_ms = 1000);
void UseReal();
bool IsVirtual();
// Moves the virtual clock forward and wakes the waiters whose deadline passed.
void Advance(std::uint64_t ms);
// The earliest deadline, on the layer clock, of a thread waiting with a
// time-out now (sleeps, timed waits, message loops waiting for a timer).
std::optional<std::uint64_t> NextDeadline();

// Wall clock: milliseconds since 1970-01-01 UTC; fixed when set, else the system's.
std::int64_t WallUnixMs();
void FixWall(std::optional<std::int64_t> unix_ms);

SYSTEMTIME UtcTime();
// Local time in the host's time zone (TZ honoured).
SYSTEMTIME LocalTime();
// 100 ns units since 1601-01-01 UTC.
std::uint64_t FileTimeNow();
std::uint64_t UnixMsToFileTime(std::int64_t unix_ms);
std::int64_t FileTimeToUnixMs(std::uint64_t ft);

}  // namespace plat::clock

namespace plat::wait {

// One hub for every wait of the layer: objects change their state, then call
// NotifyAll; waiters re-check their predicate. The predicate is evaluated with
// the hub's mutex held, so it must not call back into the hub.
std::mutex& Mutex();
void NotifyAll();
// Waits with `lock` (on Mutex()) held until pred() is true or `timeout_ms`
// (INFINITE for none) passed on the layer clock. Returns pred()'s last value.
// Predicates over state in other processes are re-checked every few milliseconds.
bool Until(std::unique_lock<std::mutex>& lock, DWORD timeout_ms, const std::function<bool()>& pred);

}  // namespace plat::wait

DWORD GetTickCount();
std::uint64_t GetTickCount64();
void Sleep(DWORD ms);
void GetSystemTime(SYSTEMTIME* st);
void GetLocalTime(SYSTEMTIME* st);
void GetSystemTimeAsFileTime(FILETIME* ft);
