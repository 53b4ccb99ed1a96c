/*
 * Runs modal dialogs through their whole life and checks what DoModal returns, what happens to the
 * owner, and which messages are handled on the way. TestDialog hands its initialisation and its
 * messages to lambdas; a test typically posts a message from init, and the modal loop then
 * delivers it to the lambda that acts. The first group mostly nests loops on one thread. The
 * second puts windows on a LoopThread and drives them by sends and posts from other threads, with
 * promises and atomics to mark progress.
 */
#include <future>
#include <latch>

#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;
using plat::ui::Dialog;

namespace {

// A dialog whose handlers the test chooses; it records what it sees.
class TestDialog : public Dialog {
 public:
  std::function<void(TestDialog&)> init;
  std::function<std::optional<LRESULT>(TestDialog&, UINT, WPARAM, LPARAM)> on;
  std::vector<UINT> seen;

  using Dialog::Dialog;
  using Dialog::EndDialog;

 protected:
  BOOL OnInitDialog() override {
    if (init) init(*this);
    return TRUE;
  }
  // The message is recorded before the callback runs, so swallowed messages count too. A callback
  // result ends the handling here; an empty optional passes the message on to Dialog.
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    seen.push_back(msg);
    if (on) {
      if (auto r = on(*this, msg, wp, lp)) return *r;
    }
    return Dialog::WindowProc(msg, wp, lp);
  }
};

using Modal = UiTest;

TEST_F(Modal, EndDialogTakesEffectAfterTheHandlerReturns) {
  Probe owner;
  ASSERT_TRUE(owner.Create(WS_POPUP | WS_VISIBLE));
  TestDialog dlg;
  bool handler_went_on = false;
  bool owner_disabled_inside = false;
  HWND dialog = 0;
  dlg.init = [&](TestDialog& d) {
    dialog = d;
    PostMessage(d, WM_COMMAND, IDOK, 0);
    PostMessage(d, WM_USER + 1, 0, 0);  // queued behind the command: left for the loop outside
  };
  dlg.on = [&](TestDialog& d, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
      // Sampled inside the handler, because by the time DoModal returns the owner is enabled
      // again.
      owner_disabled_inside = !IsWindowEnabled(owner);
      d.EndDialog(IDOK);
      // EndDialog only marks the dialog as finished: the window must still exist and be visible
      // while its handler goes on.
      handler_went_on = IsWindow(d) && IsWindowVisible(d);
      return 0;
    }
    return std::nullopt;
  };
  EXPECT_EQ(dlg.DoModal(owner), IDOK);
  EXPECT_TRUE(handler_went_on);
  EXPECT_TRUE(owner_disabled_inside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(dialog));
  // The loop stops right after the command that ended the dialog, so the message queued behind it
  // is never dispatched.
  EXPECT_EQ(std::count(dlg.seen.begin(), dlg.seen.end(), WM_USER + 1), 0);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, 0, WM_USER + 1, WM_USER + 1, PM_REMOVE));  // dropped with the dialog
  std::vector<WPARAM> enables;
  for (const auto& r : owner.Log())
    if (r.msg == WM_ENABLE) enables.push_back(r.wp);
  // WM_ENABLE carries the new state in wParam, so the log must show exactly one disable followed
  // by one enable.
  EXPECT_EQ(enables, (std::vector<WPARAM>{FALSE, TRUE}));
}

TEST_F(Modal, EndDialogDuringInitNeverShowsTheDialog) {
  Probe owner;
  ASSERT_TRUE(owner.Create());
  TestDialog dlg;
  // The result is set before the loop starts, so DoModal returns 7 without showing the dialog or
  // touching the owner's enabled state.
  dlg.init = [](TestDialog& d) { d.EndDialog(7); };
  EXPECT_EQ(dlg.DoModal(owner), 7);
  EXPECT_EQ(std::count(dlg.seen.begin(), dlg.seen.end(), WM_SHOWWINDOW), 0);
  EXPECT_FALSE(owner.Got(WM_ENABLE));
}

TEST_F(Modal, AlreadyDisabledOwnerStaysDisabled) {
  Probe owner;
  ASSERT_TRUE(owner.Create());
  // DoModal has to respect the state it finds: enabling the owner unconditionally at the end would
  // undo what the caller did here.
  EnableWindow(owner, FALSE);
  TestDialog dlg;
  dlg.init = [](TestDialog& d) { PostMessage(d, WM_COMMAND, IDCANCEL, 0); };
  EXPECT_EQ(dlg.DoModal(owner), IDCANCEL);
  EXPECT_FALSE(IsWindowEnabled(owner));
}

TEST_F(Modal, TheCloseBoxCancels) {
  TestDialog dlg;
  // No callback is set, so Dialog's own handling turns the close message into IDCANCEL.
  dlg.init = [](TestDialog& d) { PostMessage(d, WM_CLOSE, 0, 0); };
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(Modal, QuitEndsEveryNestedLoopAndReachesTheMainLoop) {
  TestDialog outer, inner;
  INT_PTR inner_result = 0;
  outer.init = [&](TestDialog& d) { PostMessage(d, WM_USER + 1, 0, 0); };
  outer.on = [&](TestDialog&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 1) {
      inner_result = inner.DoModal(outer);
      return 0;
    }
    return std::nullopt;
  };
  // The quit ends the inner loop first, then the outer one, and each DoModal gives -1. It has to
  // be posted again on each way out, otherwise the next loop would never learn of it.
  inner.init = [](TestDialog&) { PostQuitMessage(5); };
  EXPECT_EQ(outer.DoModal(), -1);
  EXPECT_EQ(inner_result, -1);
  MSG m;
  // GetMessage returns FALSE only for WM_QUIT, and the exit code 5 must have survived both
  // dialogs.
  EXPECT_EQ(GetMessage(&m, 0, 0, 0), FALSE);
  EXPECT_EQ(m.wParam, 5u);
}

TEST_F(Modal, EndingTheOuterDialogWaitsForTheInnerLoop) {
  TestDialog outer, inner;
  std::vector<std::string> order;
  outer.init = [&](TestDialog& d) { PostMessage(d, WM_USER + 1, 0, 0); };
  outer.on = [&](TestDialog&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 1) {
      // The string is built only after DoModal returns, so this entry lands behind the one the
      // inner dialog adds while it runs.
      order.push_back("inner " + std::to_string(inner.DoModal(outer)));
      return 0;
    }
    return std::nullopt;
  };
  inner.init = [&](TestDialog& d) { PostMessage(d, WM_USER + 2, 0, 0); };
  inner.on = [&](TestDialog& d, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 2) {
      // The outer dialog is marked as ended with 1, but its loop is waiting below the inner one on
      // the stack. The inner dialog therefore still receives WM_USER + 3, ends with 2, and only
      // then can the outer DoModal return 1.
      outer.EndDialog(1);  // the outer loop is not running now
      PostMessage(d, WM_USER + 3, 0, 0);
    } else if (msg == WM_USER + 3) {
      order.push_back("inner still runs");
      d.EndDialog(2);
    }
    return std::nullopt;
  };
  EXPECT_EQ(outer.DoModal(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"inner still runs", "inner 2"}));
}

TEST_F(Modal, ADialogDestroyedWithoutEndDialogGivesMinusOne) {
  TestDialog dlg;
  dlg.init = [](TestDialog& d) { PostMessage(d, WM_USER, 0, 0); };
  dlg.on = [](TestDialog& d, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Destroying the window directly leaves no result behind, so DoModal must notice that the
    // window is gone and give -1 instead of waiting on.
    if (msg == WM_USER) d.DestroyWindow();
    return std::nullopt;
  };
  EXPECT_EQ(dlg.DoModal(), -1);
}

TEST_F(Modal, EndDialogOnAModelessDialogHidesItAndKeepsIt) {
  TestDialog dlg(u"page", WS_POPUP | WS_VISIBLE);
  bool inited = false;
  dlg.init = [&](TestDialog&) { inited = true; };
  ASSERT_TRUE(dlg.Create(0));
  EXPECT_TRUE(inited);
  EXPECT_TRUE(IsWindowVisible(dlg));
  // Without a modal loop nobody destroys the window after EndDialog: it is only hidden, and the
  // caller has to destroy it. A handle that is no window, as below, gives FALSE.
  EXPECT_TRUE(dlg.EndDialog(3));
  EXPECT_TRUE(IsWindow(dlg));
  EXPECT_FALSE(IsWindowVisible(dlg));
  dlg.DestroyWindow();
  EXPECT_FALSE(EndDialog(0x7FFFFFF0u, 1));
}

TEST_F(Modal, ARunModalLoopEndsWhenAnotherThreadSaysSo) {
  std::atomic<bool> stop{false};
  std::thread other([&] {
    // The flag is set before the notification, so a loop woken by it finds its condition true. In
    // the other order it could check too early and go back to sleep.
    stop = true;
    plat::wait::NotifyAll();
  });
  EXPECT_EQ(plat::ui::RunModalLoop([&] { return stop.load(); }), plat::ui::ModalEnd::Done);
  other.join();
}

using ModalAcrossThreads = UiTest;

TEST_F(ModalAcrossThreads, ASendIsHandledInsideANestedModalLoop) {
  // The UI thread sits in a dialog inside a dialog; the flow thread's send
  // reaches the wizard there, and its handler itself runs a page modally
  // while the sender stays blocked.
  LoopThread ui;
  Probe wizard;
  TestDialog outer, inner, page;
  std::atomic<bool> inner_running{false};
  outer.init = [&](TestDialog& d) { PostMessage(d, WM_USER + 1, 0, 0); };
  outer.on = [&](TestDialog&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_USER + 1) inner.DoModal(outer);
    return std::nullopt;
  };
  inner.init = [&](TestDialog&) { inner_running = true; };
  page.init = [&](TestDialog& d) { PostMessage(d, WM_COMMAND, IDOK, 0); };
  DWORD handled_on = 0;
  wizard.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_USER + 4) return std::nullopt;
    handled_on = plat::ui::CurrentThreadId();
    // The reply is 10 plus the page's own result, so the sender can only see 10 + IDOK if a
    // complete modal run took place inside the handler.
    return 10 + page.DoModal(inner);
  };
  ui.Call([&] { wizard.Create(); });
  // Posted and not called, because DoModal does not return until the dialogs end and the test
  // thread has to go on meanwhile.
  ui.Post([&] { outer.DoModal(wizard); });
  // Sending before the inner dialog is up could reach the wizard from an outer loop, which is not
  // the case under test.
  ASSERT_TRUE(Eventually([&] { return inner_running.load(); }));
  EXPECT_EQ(SendMessage(wizard, WM_USER + 4, 0, 0), 10 + IDOK);
  EXPECT_EQ(handled_on, ui.id());
  ui.Call([&] {
    inner.EndDialog(0);
    outer.EndDialog(0);
  });
  ui.Call([&] { wizard.DestroyWindow(); });
}

TEST_F(ModalAcrossThreads, AWorkerRunsADialogOwnedByAUiWindow) {
  LoopThread ui;
  Probe wizard;
  ui.Call([&] { wizard.Create(WS_POPUP | WS_VISIBLE); });
  TestDialog login;
  std::atomic<bool> owner_disabled{false};
  std::promise<void> opened;
  login.init = [&](TestDialog&) { opened.set_value(); };
  std::promise<INT_PTR> result;
  std::thread worker([&] { result.set_value(login.DoModal(wizard)); });
  opened.get_future().wait();
  // Being initialised does not mean that the owner is disabled yet: a dialog ended during init
  // never disables it. So the test polls for the state.
  ASSERT_TRUE(Eventually([&] { return !IsWindowEnabled(wizard); }));
  owner_disabled = true;
  EXPECT_EQ(GetParent(login), wizard.GetSafeHwnd());
  EXPECT_TRUE(PostMessage(login, WM_COMMAND, IDOK, 0));
  EXPECT_EQ(result.get_future().get(), IDOK);
  worker.join();
  EXPECT_TRUE(owner_disabled.load());
  EXPECT_TRUE(IsWindowEnabled(wizard));
  // DoModal runs on the worker, yet both enable messages, one off and one on, must be handled by
  // the thread that owns the wizard.
  EXPECT_EQ(wizard.ThreadsFor(WM_ENABLE), std::set<DWORD>{ui.id()});
  EXPECT_EQ(wizard.MessagesIn(WM_ENABLE, WM_ENABLE).size(), 2u);
  ui.Call([&] { wizard.DestroyWindow(); });
}

}  // namespace
