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
