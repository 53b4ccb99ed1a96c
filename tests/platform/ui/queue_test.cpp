/*
 * Checks the message queue from both ends: what posting, sending, quitting and timers put in, and
 * in which order GetMessage and PeekMessage hand it out. Most tests create a window, queue
 * something, then retrieve on the owning thread and compare the message numbers or the log of a
 * Probe. Tests with several threads use latches, promises and the message journal to fix the order
 * of events, so that a send is known to be pending before the step under test. Timer tests switch
 * to the virtual clock first, and time then moves by the amounts they advance it.
 */
#include <future>
#include <latch>

#include "platform/base/error.h"
#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;

namespace {

// Empties the calling thread's queue without blocking and returns the message numbers in retrieval
// order. Each message is also dispatched, so window handlers and timer callbacks run as a side
// effect. WM_QUIT appears in the result, because PeekMessage returns TRUE for it where GetMessage
// would return FALSE.
std::vector<UINT> Drain(HWND filter = 0) {
  std::vector<UINT> out;
  MSG m;
  while (PeekMessage(&m, filter, 0, 0, PM_REMOVE)) {
    out.push_back(m.message);
    DispatchMessage(&m);
  }
  return out;
}

using Posting = UiTest;

TEST_F(Posting, MessagesPostedBeforeTheLoopRunsArriveInOrder) {
  // The first latch hands over a window that exists; the second holds the thread back until all
  // posts are made, so the queue itself has to keep them.
  std::latch created(1), posted(1);
  Probe target;
  std::thread ui([&] {
    target.Create();
    created.count_down();
    posted.wait();  // no loop has run on this thread yet
    MSG m;
    while (GetMessage(&m, 0, 0, 0)) DispatchMessage(&m);
    target.DestroyWindow();
  });
  created.wait();
  for (UINT i = 1; i <= 5; ++i) EXPECT_TRUE(PostMessage(target, WM_USER + i, i, 0));
  // Makes GetMessage return 0 and so ends the loop on the other thread; without it the join below
  // would not return.
  EXPECT_TRUE(PostMessage(target, WM_QUIT, 0, 0));
  posted.count_down();
  ui.join();
  // The log is read after the join, when the other thread can no longer write to it.
  EXPECT_EQ(target.MessagesIn(WM_USER, WM_USER + 10),
            (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_USER + 5}));
}

TEST_F(Posting, FailsForDeadWindowsAndThreadsWithoutAQueue) {
  HWND h = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  DestroyWindow(h);
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

  DWORD bare = 0;
  // The second latch keeps the thread alive during the check. The post therefore fails because the
  // thread has no queue, not because it has ended.
  std::latch ready(1), checked(1);
  std::thread t([&] {
    bare = plat::ui::CurrentThreadId();
    ready.count_down();
    checked.wait();
  });
  ready.wait();
  EXPECT_FALSE(PostThreadMessage(bare, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  checked.count_down();
  t.join();
}

TEST_F(Posting, ThreadMessagesAndPostsWithoutAWindowReachTheThread) {
  EXPECT_TRUE(PostThreadMessage(plat::ui::CurrentThreadId(), WM_USER + 1, 1, 2));
  // With no window given, the message goes to the calling thread's own queue, behind the one
  // posted above.
  EXPECT_TRUE(PostMessage(0, WM_USER + 2, 3, 4));
  MSG m;
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.hwnd, 0u);
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(m.lParam, 2);
  ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 2);
  // There is no window procedure to call, so the result is 0.
  EXPECT_EQ(DispatchMessage(&m), 0);
}

using Quitting = UiTest;

TEST_F(Quitting, QuitCodesReachGetMessage) {
  struct Case {
    const char* name;
    bool to_window;
  };
  // Both ways of quitting must look the same to the loop: GetMessage returns FALSE and wParam
  // holds the exit code, 17.
  for (const Case c : {Case{"PostQuitMessage", false}, Case{"WM_QUIT to a window", true}}) {
    HWND h = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (c.to_window) {
      PostMessage(h, WM_QUIT, 17, 0);
    } else {
      PostQuitMessage(17);
    }
    MSG m;
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), FALSE) << c.name;
    EXPECT_EQ(m.message, WM_QUIT) << c.name;
    EXPECT_EQ(m.wParam, 17u) << c.name;
    DestroyWindow(h);
  }
}

TEST_F(Quitting, TheQuitRequestWaitsForPostedMessages) {
  // The quit request is made first and still comes out last: it is held back until the posted
  // message has been retrieved.
  PostQuitMessage(3);
  PostMessage(0, WM_USER + 1, 0, 0);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 1, WM_QUIT}));
}

using RetrievalOrder = UiTest;

TEST_F(RetrievalOrder, SentThenPostedThenInputThenQuitThenTimers) {
  plat::clock::UseVirtual();
  Probe w;
  ASSERT_TRUE(w.Create());
  std::vector<std::string> order;
  w.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 9) order.push_back("sent");
    return std::nullopt;
  };
  // The timer is due at 50 and the clock moves to 100, so it is already waiting when the rest is
  // queued. Timer, input, quit and post are set up in the opposite order to the one expected, so
  // plain arrival order would fail the test.
  SetTimer(w, 1, 50, nullptr);
  plat::clock::Advance(100);
  PostInput(w, WM_LBUTTONDOWN, 0, 0);
  PostQuitMessage(0);
  PostMessage(w, WM_USER + 1, 0, 0);
  // A second thread is needed because a send from this thread would call the handler directly and
  // never be queued.
  std::thread sender([&] { SendMessage(w, WM_USER + 9, 0, 0); });
  // The sender blocks until this thread retrieves; wait until its message is queued.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& e : plat::ui::journal::Messages())
      if (e.kind == plat::ui::journal::Kind::Sent && e.msg == WM_USER + 9) return true;
    return false;
  }));
  MSG m;
  std::vector<UINT> got;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    // The handler for the sent message runs inside PeekMessage, before it returns a message.
    // "sent" must therefore already be in the list when the first retrieved message is seen here.
    if (order.size() == 1 && got.empty()) order.push_back("first retrieval");
    got.push_back(m.message);
    // The timer is expected last, so its arrival ends the loop.
    if (m.message == WM_TIMER) break;
  }
  sender.join();
  EXPECT_EQ(order, (std::vector<std::string>{"sent", "first retrieval"}));
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_LBUTTONDOWN, WM_QUIT, WM_TIMER}));
}

TEST_F(RetrievalOrder, FiltersSelectByWindowAndRange) {
  HWND a = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  HWND b = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  PostMessage(0, WM_USER + 3, 0, 0);
  PostMessage(a, WM_USER + 4, 0, 0);
  MSG m;
  // The filter passes over the older message for the first window; that one stays queued and turns
  // up again at the end of the test.
  ASSERT_TRUE(GetMessage(&m, b, 0, 0));
  EXPECT_EQ(m.message, WM_USER + 2);
  // A window filter of -1 selects only messages that belong to no window.
  ASSERT_TRUE(GetMessage(&m, static_cast<HWND>(-1), 0, 0));
  EXPECT_EQ(m.message, WM_USER + 3);
  // Equal lower and upper bounds pick out a single message number.
  ASSERT_TRUE(GetMessage(&m, 0, WM_USER + 4, WM_USER + 4));
  EXPECT_EQ(m.message, WM_USER + 4);
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER + 5, WM_USER + 9, PM_NOREMOVE));
  // PM_NOREMOVE leaves the message in place, so the next call finds the same one again.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  DestroyWindow(b);
  // A dead window as filter gives -1, which is neither FALSE nor a message; a loop that tests only
  // for nonzero would carry on with a stale MSG.
  EXPECT_EQ(GetMessage(&m, b, 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(a);
}

using SameThreadSend = UiTest;

// Each handler call sends again with wp - 1 and adds 1 to the answer: wp = 0 gives 0, wp = 1 gives
// 1, and so 200 gives 200 through 201 nested calls. No loop runs here, so a send that was queued
// would never be answered.
TEST_F(SameThreadSend, IsADirectReentrantCall) {
  Probe w;
  ASSERT_TRUE(w.Create());
  w.on = [](Probe& self, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_USER) return std::nullopt;
    if (wp == 0) return 0;
    return 1 + SendMessage(self, WM_USER, wp - 1, 0);
  };
  EXPECT_EQ(SendMessage(w, WM_USER, 200, 0), 200);
  for (const auto& r : w.Log()) EXPECT_EQ(r.thread, plat::ui::CurrentThreadId());
  EXPECT_EQ(SendMessage(0x7FFFFFF0u, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

using CrossThreadSend = UiTest;

TEST_F(CrossThreadSend, RunsOnTheTargetThreadInsideEachKindOfRetrieval) {
  struct Case {
    const char* name;
    std::function<void()> pump;
  };
  const Case cases[] = {
      {"GetMessage", [] {
         MSG m;
         // Returns only for a posted message, so the send is handled while this call is still
         // waiting, and the WM_NULL posted later lets it go.
         GetMessage(&m, 0, 0, 0);
       }},
      {"PeekMessage", [] {
         MSG m;
         while (!PeekMessage(&m, 0, 0, 0, PM_REMOVE)) std::this_thread::yield();
       }},
      {"WaitMessage", [] { WaitMessage(); }},
  };
  for (const auto& c : cases) {
    Probe target;
    DWORD target_thread = 0;
    target.on = [](Probe&, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      // Doubling the argument, 21 to 42, shows that both the parameter and the result cross the
      // thread boundary.
      if (msg == WM_USER) return static_cast<LRESULT>(wp * 2);
      return std::nullopt;
    };
    std::latch created(1);
    std::thread ui([&] {
      target.Create();
      target_thread = plat::ui::CurrentThreadId();
      created.count_down();
      c.pump();  // the send is handled in here
      MSG m;
      // WaitMessage does not remove a posted message, so whatever the pump left is cleared here
      // without blocking.
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      }
      target.DestroyWindow();
    });
    created.wait();
    EXPECT_EQ(SendMessage(target, WM_USER, 21, 0), 42) << c.name;
    PostMessage(target, WM_NULL, 0, 0);  // ends the pump that waits for a posted message
    ui.join();
    ASSERT_TRUE(target.Got(WM_USER)) << c.name;
    EXPECT_EQ(target.ThreadsFor(WM_USER), std::set<DWORD>{target_thread}) << c.name;
  }
}

TEST_F(CrossThreadSend, ABlockedSenderHandlesSendsToItsOwnWindows) {
  // The flow thread sends to the wizard; the wizard's handler sends back to a
  // window of the flow thread while the flow thread is blocked in its send.
  LoopThread ui;
  Probe wizard, flow_window;
  ASSERT_TRUE(flow_window.Create());
  flow_window.on = [](Probe&, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 2) return static_cast<LRESULT>(wp + 1);
    return std::nullopt;
  };
  // The handler captures the plain handle, so the other thread uses only that and not the Probe
  // object.
  HWND back = flow_window;
  wizard.on = [back](Probe&, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 1) return 100 + SendMessage(back, WM_USER + 2, wp, 0);
    return std::nullopt;
  };
  ui.Call([&] { wizard.Create(); });
  // The 5 goes to the wizard and back to this thread's window, which answers 6; the wizard adds
  // 100 and returns 106.
  EXPECT_EQ(SendMessage(wizard, WM_USER + 1, 5, 0), 106);
  // The inner message was handled on the test thread, which was waiting inside its own SendMessage
  // at that moment.
  EXPECT_EQ(flow_window.ThreadsFor(WM_USER + 2), std::set<DWORD>{plat::ui::CurrentThreadId()});
  // A window is destroyed on the thread that created it, so the call is handed to that loop.
  ui.Call([&] { wizard.DestroyWindow(); });
}

TEST_F(CrossThreadSend, TwoThreadsSendingToEachOtherAtOnceDoNotDeadlock) {
  LoopThread a, b;
  Probe wa, wb;
  auto answer = [](Probe&, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER) return static_cast<LRESULT>(wp);
    return std::nullopt;
  };
  wa.on = answer;
  wb.on = answer;
  a.Call([&] { wa.Create(); });
  b.Call([&] { wb.Create(); });
  std::promise<LRESULT> ra, rb;
  // Repeated because a single round may not make the two sends overlap.
  for (int round = 0; round < 50; ++round) {
    std::promise<LRESULT> pa, pb;
    // Both sends are handed to their loops before either result is awaited, so they can cross.
    // Each thread must then answer the other while blocked in its own send.
    a.Post([&] { pa.set_value(SendMessage(wb, WM_USER, 1, 0)); });
    b.Post([&] { pb.set_value(SendMessage(wa, WM_USER, 2, 0)); });
    EXPECT_EQ(pa.get_future().get(), 1);
    EXPECT_EQ(pb.get_future().get(), 2);
  }
  a.Call([&] { wa.DestroyWindow(); });
  b.Call([&] { wb.DestroyWindow(); });
}

TEST_F(CrossThreadSend, ReturnsZeroForAWindowWhoseThreadHasEnded) {
  HWND h = 0;
  // The window is left undestroyed on purpose; it is the end of the thread that makes the handle
  // invalid.
  std::thread([&] { h = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr); }).join();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
}

TEST_F(CrossThreadSend, APendingSendEndsWhenTheTargetThreadEnds) {
  Probe target;
  std::latch created(1), release(1);
  std::thread ui([&] {
    target.Create();
    created.count_down();
    release.wait();  // never pumps; its window dies with the thread
  });
  created.wait();
  HWND h = target;
  std::promise<LRESULT> result;
  std::thread sender([&] { result.set_value(SendMessage(h, WM_USER, 0, 0)); });
  // Waits until the journal shows the send. Releasing the target earlier could let its thread end
  // before the send was made, which is the case of the test above.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& e : plat::ui::journal::Messages())
      if (e.kind == plat::ui::journal::Kind::Sent && e.hwnd == h) return true;
    return false;
  }));
  release.count_down();
  ui.join();
  // The sender gets 0 although no handler ran, as the empty log confirms below.
  EXPECT_EQ(result.get_future().get(), 0);
  sender.join();
  EXPECT_FALSE(target.Got(WM_USER));
}

TEST_F(CrossThreadSend, APendingSendEndsWhenTheWindowIsDestroyed) {
  Probe target;
  std::latch created(1), sent(1);
  std::thread ui([&] {
    target.Create();
    created.count_down();
    sent.wait();
    // Unlike the previous test, the thread lives on after its window is gone, so the window's end
    // alone has to release the sender.
    target.DestroyWindow();  // without pumping the send
    MSG m;
    // Retrieval after the destruction gives the pending send a chance to be delivered; the final
    // check on the log shows that it was dropped.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    }
  });
  created.wait();
  HWND h = target;
  std::promise<LRESULT> result;
  std::thread sender([&] { result.set_value(SendMessage(h, WM_USER, 0, 0)); });
  ASSERT_TRUE(Eventually([&] {
    for (const auto& e : plat::ui::journal::Messages())
      if (e.kind == plat::ui::journal::Kind::Sent && e.hwnd == h) return true;
    return false;
  }));
  sent.count_down();
  EXPECT_EQ(result.get_future().get(), 0);
  sender.join();
  ui.join();
  EXPECT_FALSE(target.Got(WM_USER));
}

TEST_F(CrossThreadSend, ExitReleasesBlockedSendersAndLaterSendsDoNotWait) {
  Probe target;
  std::latch created(1), done(1);
  std::thread ui([&] {
    target.Create();
    created.count_down();
    done.wait();  // a loop that has stopped for good
    target.DestroyWindow();
  });
  created.wait();
  HWND h = target;
  std::promise<LRESULT> result;
  std::thread sender([&] { result.set_value(SendMessage(h, WM_USER, 0, 0)); });
  ASSERT_TRUE(Eventually([&] {
    for (const auto& e : plat::ui::journal::Messages())
      if (e.kind == plat::ui::journal::Kind::Sent && e.hwnd == h) return true;
    return false;
  }));
  // The target thread is still held by its latch and cannot answer, so the result that follows can
  // come only from the exit.
  plat::ui::BeginExit();
  EXPECT_EQ(result.get_future().get(), 0);
  sender.join();
  // Must return at once; waiting for the stopped thread here would hang the test, since the latch
  // is released further down.
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);  // from this thread too: it is another thread's window
  HWND mine = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  // A length of 0 could also come from a send that was refused. Setting three characters and
  // reading back 3 is what proves that the handler still runs.
  EXPECT_EQ(SendMessage(mine, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_TRUE(SetWindowText(mine, u"abc"));  // same-thread sends still run
  EXPECT_EQ(SendMessage(mine, WM_GETTEXTLENGTH, 0, 0), 3);
  DestroyWindow(mine);
  done.count_down();
  ui.join();
  EXPECT_FALSE(target.Got(WM_USER));
}

using Timers = UiTest;

TEST_F(Timers, FireOnTheLayerClockWhenNothingElseWaits) {
  plat::clock::UseVirtual();
  Probe w;
  ASSERT_TRUE(w.Create());
  EXPECT_EQ(SetTimer(w, 96, 100, nullptr), 96u);
  EXPECT_TRUE(Drain().empty());
  // The two advances meet the limit exactly: nothing at 99 ms, one message at 100.
  plat::clock::Advance(99);
  EXPECT_TRUE(Drain().empty());
  plat::clock::Advance(1);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_TIMER}));
  // Three full periods of 100 ms pass here before anyone retrieves, yet they merge into a single
  // WM_TIMER.
  plat::clock::Advance(350);  // several periods give one message
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_TIMER}));
  EXPECT_TRUE(KillTimer(w, 96));
  // The first call removed the timer, so the second finds nothing to kill.
  EXPECT_FALSE(KillTimer(w, 96));
  plat::clock::Advance(1000);
  EXPECT_TRUE(Drain().empty());
  // Drain dispatches what it removes, so the window has seen one message for each of the two
  // non-empty drains.
  ASSERT_EQ(w.MessagesIn(WM_TIMER, WM_TIMER).size(), 2u);
  EXPECT_EQ(w.Log().back().wp, 96u);
}

TEST_F(Timers, IntervalsBelowTenMsAreTenAndSettingAgainReplaces) {
  plat::clock::UseVirtual();
  HWND h = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  // An interval of 0 is raised to 10: nothing after 9 ms, one message after 10.
  SetTimer(h, 1, 0, nullptr);
  plat::clock::Advance(9);
  EXPECT_TRUE(Drain().empty());
  plat::clock::Advance(1);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_TIMER}));
  // The same window and id replace the old timer. Had the 10 ms one survived, it would show after
  // the next 100 ms; the new one fires at 100 + 400 = 500.
  SetTimer(h, 1, 500, nullptr);
  plat::clock::Advance(100);
  EXPECT_TRUE(Drain().empty());
  plat::clock::Advance(400);
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_TIMER}));
  DestroyWindow(h);
}

TEST_F(Timers, AWaitingLoopWakesForItsTimerAndAKillFromAnotherThreadStopsIt) {
  plat::clock::UseVirtual();
  LoopThread ui;
  Probe w;
  // Atomic because the handler counts on the loop's thread while the test thread reads.
  std::atomic<int> ticks{0};
  w.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_TIMER) ++ticks;
    return std::nullopt;
  };
  ui.Call([&] { w.Create(); });
  SetTimer(w, 16, 100, nullptr);  // set from another thread, runs on the window's
  plat::clock::Advance(100);
  // The loop runs on real threads even though the clock is virtual, so the tick has to be waited
  // for before the timer is killed.
  ASSERT_TRUE(Eventually([&] { return ticks.load() == 1; }));
  EXPECT_TRUE(KillTimer(w, 16));
  plat::clock::Advance(1000);
  ui.Call([] {});  // the loop has gone round since the advance
  EXPECT_EQ(ticks.load(), 1);
  EXPECT_EQ(w.ThreadsFor(WM_TIMER), std::set<DWORD>{ui.id()});
  ui.Call([&] { w.DestroyWindow(); });
}

TEST_F(Timers, ThreadTimersCallTheirCallback) {
  plat::clock::UseVirtual();
  // Static because a lambda that serves as a plain function pointer cannot capture locals. It
  // outlives the test body, so it is cleared before use.
  static std::vector<UINT_PTR> called;
  called.clear();
  // With no window, the id passed in is not used and the call returns one of its own choosing.
  UINT_PTR id = SetTimer(0, 0, 20, [](HWND, UINT msg, UINT_PTR tid, DWORD) {
    EXPECT_EQ(msg, WM_TIMER);
    called.push_back(tid);
  });
  ASSERT_NE(id, 0u);
  plat::clock::Advance(20);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.hwnd, 0u);
  // The callback runs at dispatch, not when the message is retrieved.
  DispatchMessage(&m);
  EXPECT_EQ(called, (std::vector<UINT_PTR>{id}));
  // A WM_TIMER message carries its callback in lParam, and here that is a number no timer was set
  // with.
  MSG forged{0, WM_TIMER, id, 12345, 0, {}};
  DispatchMessage(&forged);  // not the callback of a timer: ignored
  EXPECT_EQ(called.size(), 1u);
  EXPECT_TRUE(KillTimer(0, id));
  HWND h = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  // A callback works for a window timer as well and receives the id chosen by the caller, 7.
  SetTimer(h, 7, 20, [](HWND, UINT, UINT_PTR tid, DWORD) { called.push_back(tid); });
  plat::clock::Advance(20);
  Drain();
  EXPECT_EQ(called, (std::vector<UINT_PTR>{id, 7}));
  DestroyWindow(h);
  // The window is gone, so no timer is set and the result is 0.
  EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
}

using Translation = UiTest;

TEST_F(Translation, ControlKeysBecomeCharacters) {
  HWND h = CreateWindowEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  const std::pair<WPARAM, WPARAM> keys[] = {{VK_RETURN, u'\r'}, {VK_TAB, u'\t'}, {VK_ESCAPE, 0x1B},
                                            {VK_BACK, 0x08},    {VK_SPACE, u' '}};
  for (const auto& [vk, ch] : keys) {
    MSG down{h, WM_KEYDOWN, vk, 0, 0, {}};
    // Translation leaves the key message as it is and queues a separate WM_CHAR, which the
    // PeekMessage below picks up.
    EXPECT_TRUE(TranslateMessage(&down));
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, ch);
  }
  // Only key presses produce characters; a release is reported as not translated.
  MSG up{h, WM_KEYUP, VK_RETURN, 0, 0, {}};
  EXPECT_FALSE(TranslateMessage(&up));
  DestroyWindow(h);
}

TEST_F(Translation, DispatchCallsOnlyWindowsOfTheCallingThread) {
  Probe mine, theirs;
  ASSERT_TRUE(mine.Create());
  LoopThread other;
  other.Call([&] { theirs.Create(); });
  MSG m{theirs, WM_USER, 0, 0, 0, {}};
  // Dispatching to another thread's window is neither forwarded nor run here; it just gives 0.
  EXPECT_EQ(DispatchMessage(&m), 0);
  EXPECT_FALSE(theirs.Got(WM_USER));
  // The same message with only the window changed does arrive, so the thread is what made the
  // difference.
  m.hwnd = mine;
  DispatchMessage(&m);
  EXPECT_TRUE(mine.Got(WM_USER));
  other.Call([&] { theirs.DestroyWindow(); });
}

}  // namespace
