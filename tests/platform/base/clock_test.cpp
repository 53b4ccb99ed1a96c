#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(Clock, VirtualSleepWakesWhenAdvanced) {
  plat::clock::UseVirtual(5000);
  std::atomic<bool> woke{false};
  std::thread t([&] {
    Sleep(30 * 60 * 1000);
    woke = true;
  });
  plat::clock::Advance(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(woke.load());
  plat::clock::Advance(30 * 60 * 1000);
  t.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(GetTickCount(), 5000u + 1000u + 30u * 60u * 1000u);
  plat::clock::UseReal();
}

TEST(Clock, FixedWallClockGivesUtcAndFileTime) {
  plat::clock::FixWall(1797552000000LL);  // 2026-12-18 00:00:00 UTC
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2026);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wDay, 18);
  EXPECT_EQ(plat::clock::FileTimeToUnixMs(plat::clock::FileTimeNow()), 1797552000000LL);
  plat::clock::FixWall(std::nullopt);
}

// Local time is converted once a second: the second, its milliseconds and a
// step back in time must each still show.
TEST(Clock, LocalTimeFollowsTheWallClockAcrossSeconds) {
  const std::int64_t base = 1797552000000LL;
  auto at = [](std::int64_t ms) {
    plat::clock::FixWall(ms);
    SYSTEMTIME st;
    GetLocalTime(&st);
    return st;
  };
  SYSTEMTIME a = at(base + 250);
  SYSTEMTIME b = at(base + 999);
  SYSTEMTIME c = at(base + 1000);
  SYSTEMTIME d = at(base - 86400000LL);
  plat::clock::FixWall(std::nullopt);
  EXPECT_EQ(a.wSecond, b.wSecond);
  EXPECT_EQ(a.wMilliseconds, 250);
  EXPECT_EQ(b.wMilliseconds, 999);
  EXPECT_EQ((a.wSecond + 1) % 60, c.wSecond);
  EXPECT_EQ(c.wMilliseconds, 0);
  EXPECT_NE(d.wDay, a.wDay);
}

TEST(Clock, NextDeadlineIsTheEarliestTimedWaitInProgress) {
  plat::clock::UseVirtual(1000);
  EXPECT_FALSE(plat::clock::NextDeadline());
  std::atomic<int> woke{0};
  // Polls until `deadline` is the earliest wait; a thread slow to start under
  // load gets many seconds, not a fixed count of short sleeps.
  auto wait_for = [](std::uint64_t deadline) {
    for (int i = 0; i < 30000 && plat::clock::NextDeadline() != deadline; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return plat::clock::NextDeadline();
  };
  // The late wait is registered before the early one starts, so the first
  // advance can never come before the late wait took its start time.
  std::thread late([&] {
    Sleep(900);
    ++woke;
  });
  EXPECT_EQ(wait_for(1900), 1900u);
  std::thread early([&] {
    Sleep(300);
    ++woke;
  });
  EXPECT_EQ(wait_for(1300), 1300u);
  plat::clock::Advance(300);
  early.join();
  EXPECT_EQ(wait_for(1900), 1900u) << "a wait that ended is no deadline";
  plat::clock::Advance(600);
  late.join();
  EXPECT_EQ(woke.load(), 2);
  EXPECT_FALSE(plat::clock::NextDeadline());
  plat::clock::UseReal();
}
