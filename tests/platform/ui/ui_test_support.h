// Helpers for the window and message tests: a reaper that fails a hung test,
// a window that records what it receives, and a thread running a message loop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/ui/ui.h"

namespace uitest {

// Ends the test program when the test does not finish in time (real time,
// whatever the layer clock does), so a deadlock fails instead of stalling.
class Reaper {
 public:
  explicit Reaper(int seconds = 30);
  ~Reaper();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread t_;
};

// Every test starts with empty journals, no scripted boxes, no exit, the real
// clock, and a reaper.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::optional<Reaper> reaper_;
};

struct Received {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  DWORD thread;
};

// A window object that records every message it gets; `on` may answer one.
class Probe : public plat::ui::Window {
 public:
  std::function<std::optional<LRESULT>(Probe&, UINT, WPARAM, LPARAM)> on;

  BOOL Create(DWORD style = WS_POPUP, HWND parent = 0, UINT_PTR id = 0, LPCWSTR text = u"probe");
  std::vector<Received> Log() const;
  std::vector<UINT> Messages() const;
  // The messages in [first, last], in order.
  std::vector<UINT> MessagesIn(UINT first, UINT last) const;
  bool Got(UINT msg) const;
  // The threads that handled `msg`.
  std::set<DWORD> ThreadsFor(UINT msg) const;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  mutable std::mutex m_;
  std::vector<Received> log_;
};

// A thread with its own message loop; tasks run on it inside whatever loop it
// is in (a helper window of its own receives them), so they also run inside
// modal loops and message boxes.
class LoopThread {
 public:
  LoopThread();
  ~LoopThread();  // ends the loop and joins
  DWORD id() const { return id_; }
  HWND helper() const { return helper_; }
  // Runs fn on the thread and waits for it (a cross-thread send).
  void Call(std::function<void()> fn);
  // Queues fn for the thread (a post) and returns at once.
  void Post(std::function<void()> fn);
  // Ends the loop without joining: the thread's windows go away with it.
  void Quit();
  void Join();

 private:
  std::thread t_;
  std::atomic<DWORD> id_{0};
  std::atomic<HWND> helper_{0};
};

// The plain test class, registered once per process.
LPCWSTR PlainClass();

// Waits (real time) until pred holds; false after `ms`.
bool Eventually(const std::function<bool()>& pred, int ms = 5000);

}  // namespace uitest
