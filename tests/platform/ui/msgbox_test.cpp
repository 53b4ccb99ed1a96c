/*
 * Checks MessageBox with nobody at the screen: a box answers with its default button, takes a
 * scripted answer, or stays open until the test acts on it. An open box blocks its caller, so
 * tests that answer from outside show it on another thread and pass the result back through a
 * promise. Where a queued message ends the box, it can run on the test's own thread. The journal
 * from automation::MessageBoxes() supplies the box handle while it is open and the recorded result
 * afterwards.
 */
#include <future>

#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;
namespace automation = plat::ui::automation;

namespace {

using MessageBoxes = UiTest;

TEST_F(MessageBoxes, UnscriptedBoxesAnswerWithTheirDefaultButton) {
  struct Case {
    UINT flags;
    int expected;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SYSTEMMODAL, IDCANCEL},  // 0x1131
      {MB_YESNO | MB_ICONINFORMATION, IDYES},                                     // 0x44
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
      {MB_OK | MB_DEFBUTTON3, IDOK},  // no third button: the first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageBox(0, u"text", u"caption", c.flags), c.expected) << std::hex << c.flags;
    // The separate helper has to agree with what the box really answers, for the same flags.
    EXPECT_EQ(automation::DefaultButton(c.flags), c.expected) << std::hex << c.flags;
  }
}

TEST_F(MessageBoxes, ScriptedAnswersGoInOrderAndPatternsFirst) {
  automation::ScriptMessageBoxAnswer(IDNO);
  automation::ScriptMessageBoxAnswer(IDCANCEL);
  // A pattern answer is tried before the plain queue and ignores case. The first box does not
  // match and takes IDNO; the second contains the phrase and takes IDOK, although IDCANCEL was
  // queued earlier; that one is left for the third.
  automation::ScriptMessageBoxAnswer(IDOK, u"QUIT the setup");
  EXPECT_EQ(MessageBox(0, u"first", u"", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(0, u"Do you want to quit the setup?", u"", MB_OKCANCEL), IDOK);
  EXPECT_EQ(MessageBox(0, u"third", u"", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(0, u"fourth", u"", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);  // script used up
}

TEST_F(MessageBoxes, EveryBoxIsRecorded) {
  Probe owner;
  ASSERT_TRUE(owner.Create());
  LoopThread worker;
  // A null caption is replaced by "Error", as the record below shows, whereas an owner of 0 is
  // kept as it is.
  MessageBox(0, u"before any window", nullptr, MB_ICONWARNING);
  // The owner belongs to the test thread and the box to the worker, so the record must name the
  // calling thread and not the owner's.
  worker.Call([&] { MessageBox(owner, u"from a worker", u"Setup", MB_OKCANCEL | MB_RTLREADING); });
  auto boxes = automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].index, 0u);
  EXPECT_EQ(boxes[0].text, u"before any window");
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].owner, 0u);
  EXPECT_EQ(boxes[0].thread, plat::ui::CurrentThreadId());
  EXPECT_FALSE(boxes[0].open);
  EXPECT_EQ(boxes[0].result, IDOK);
  EXPECT_EQ(boxes[1].index, 1u);
  EXPECT_EQ(boxes[1].caption, u"Setup");
  EXPECT_EQ(boxes[1].flags, MB_OKCANCEL | MB_RTLREADING);
  EXPECT_EQ(boxes[1].owner, owner.GetSafeHwnd());
  EXPECT_EQ(boxes[1].thread, worker.id());
  // The record outlives its window: the handle is still there to read but no longer names a
  // window.
  EXPECT_FALSE(IsWindow(boxes[1].box));
}

TEST_F(MessageBoxes, WorksOnAFreshThreadBeforeAnyWindowOrLoop) {
  int result = 0;
  // The new thread has made no window and run no loop, so MessageBox must set up what it needs
  // itself. The join comes before result is read.
  std::thread([&] { result = MessageBox(0, u"Data.xml is missing", u"", MB_ICONWARNING); }).join();
  EXPECT_EQ(result, IDOK);
}

TEST_F(MessageBoxes, DisablesAnOwnerOfAnotherThreadWhileOpen) {
  LoopThread ui;
  Probe wizard;
  ui.Call([&] { wizard.Create(WS_POPUP | WS_VISIBLE); });
  automation::SetUnscripted(automation::Unscripted::StayOpen);
  std::promise<int> result;
  std::thread flow([&] { result.set_value(MessageBox(wizard, u"check", u"", MB_OKCANCEL)); });
  ASSERT_TRUE(automation::WaitForOpenMessageBoxes(1, 10000));
  // The box may be listed as open before its owner has been disabled on the other thread, so the
  // state is polled.
  ASSERT_TRUE(Eventually([&] { return !IsWindowEnabled(wizard); }));
  EXPECT_EQ(GetParent(automation::MessageBoxes()[0].box), wizard.GetSafeHwnd());
  EXPECT_TRUE(automation::AnswerOpenMessageBox(IDCANCEL));
  EXPECT_EQ(result.get_future().get(), IDCANCEL);
  flow.join();
  EXPECT_TRUE(IsWindowEnabled(wizard));
  EXPECT_EQ(wizard.ThreadsFor(WM_ENABLE), std::set<DWORD>{ui.id()});
  // With no box left open there is nothing to answer, and the call reports that by returning
  // false.
  EXPECT_FALSE(automation::AnswerOpenMessageBox(IDOK));
  ui.Call([&] { wizard.DestroyWindow(); });
}

TEST_F(MessageBoxes, HandlesSendsAndPostsWhileOpen) {
  // The cancel question is open on the UI thread; the page moves on under it
  // (a posted command) and the flow thread's request (a send) gets through.
  LoopThread ui;
  Probe wizard;
  ui.Call([&] { wizard.Create(WS_POPUP | WS_VISIBLE); });
  std::vector<std::string> trace;
  std::mutex m;
  // Locked because the UI thread adds entries while the test thread polls the length.
  auto note = [&](std::string s) {
    std::lock_guard lock(m);
    trace.push_back(std::move(s));
  };
  // Set on the window's own thread: it already reads the callback for every
  // message the new window gets.
  ui.Call([&] {
    wizard.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg == WM_USER + 1) note("posted before the box");
      if (msg == WM_USER + 2) note("posted while open");
      if (msg == WM_USER + 3) {
        note("sent while open");
        return 33;
      }
      return std::nullopt;
    };
  });
  automation::SetUnscripted(automation::Unscripted::StayOpen);
  std::promise<int> answer;
  ui.Post([&] {
    // Queued on the UI thread just before the box blocks it, so only the box's own loop can
    // deliver this message.
    PostMessage(wizard, WM_USER + 1, 0, 0);
    answer.set_value(MessageBox(wizard, u"Quit?", u"", 0x1131));
  });
  auto count = [&] {
    std::lock_guard lock(m);
    return trace.size();
  };
  ASSERT_TRUE(automation::WaitForOpenMessageBoxes(1, 10000));
  ASSERT_TRUE(Eventually([&] { return count() == 1; }));
  // Sent only after the first entry is in, which fixes the order of the trace. The send returns
  // after its handler has run, so the message posted next must come third.
  EXPECT_EQ(SendMessage(wizard, WM_USER + 3, 0, 0), 33);
  PostMessage(wizard, WM_USER + 2, 0, 0);
  ASSERT_TRUE(Eventually([&] { return count() == 3; }));
  EXPECT_TRUE(automation::MessageBoxes()[0].open);
  EXPECT_TRUE(automation::AnswerOpenMessageBox(IDOK));
  EXPECT_EQ(answer.get_future().get(), IDOK);
  EXPECT_EQ(trace, (std::vector<std::string>{"posted before the box", "sent while open", "posted while open"}));
  ui.Call([&] { wizard.DestroyWindow(); });
}

TEST_F(MessageBoxes, AScriptedAnswerWaitsUntilWhatWasQueuedIsHandled) {
  Probe page;
  ASSERT_TRUE(page.Create());
  bool handled_first = false;
  page.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The journal is read from inside the handler: the box must already be open and still
    // unanswered when the earlier message arrives, even though a scripted answer is ready.
    if (msg == WM_USER) handled_first = automation::MessageBoxes()[0].open;
    return std::nullopt;
  };
  PostMessage(page, WM_USER, 0, 0);
  automation::ScriptMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBox(page, u"Retry?", u"", MB_YESNO), IDYES);
  EXPECT_TRUE(handled_first);
}

TEST_F(MessageBoxes, ButtonCommandsAnswerLikeClicks) {
  struct Case {
    UINT flags;
    std::vector<std::pair<UINT, WPARAM>> posts;
    int expected;
  };
  const Case cases[] = {
      {MB_OKCANCEL, {{WM_COMMAND, IDYES}, {WM_CLOSE, 0}}, IDCANCEL},  // not its button; then the close box
      {MB_OK, {{WM_COMMAND, IDCANCEL}}, IDOK},                         // Esc on a box with OK only
      {MB_YESNO, {{WM_COMMAND, IDCANCEL}, {WM_COMMAND, IDNO}}, IDNO},  // Esc does nothing there
  };
  automation::SetUnscripted(automation::Unscripted::StayOpen);
  // A command for a button the box lacks must leave it open for the next post. In the last case
  // IDCANCEL does nothing and IDNO then gives the answer.
  for (const auto& c : cases) {
    std::promise<int> result;
    std::thread t([&] { result.set_value(MessageBox(0, u"q", u"", c.flags)); });
    ASSERT_TRUE(automation::WaitForOpenMessageBoxes(1, 10000));
    // Records of earlier cases stay in the journal, so the current box is the last one and not the
    // first.
    HWND box = automation::MessageBoxes().back().box;
    for (const auto& [msg, wp] : c.posts) PostMessage(box, msg, wp, 0);
    EXPECT_EQ(result.get_future().get(), c.expected) << std::hex << c.flags;
    t.join();
  }
}

TEST_F(MessageBoxes, QuitEndsABoxAndIsPostedAgain) {
  automation::SetUnscripted(automation::Unscripted::StayOpen);
  // The quit is waiting before the box opens. Its loop meets it, gives 0 for no answer and posts
  // it again, so the GetMessage below still returns FALSE with code 9.
  PostQuitMessage(9);
  EXPECT_EQ(MessageBox(0, u"q", u"", MB_OKCANCEL), 0);
  MSG m;
  EXPECT_EQ(GetMessage(&m, 0, 0, 0), FALSE);
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_EQ(automation::MessageBoxes()[0].result, 0);
}

TEST_F(MessageBoxes, ABoxEndsWhenItsOwnerIsDestroyed) {
  automation::SetUnscripted(automation::Unscripted::StayOpen);
  Probe owner;
  ASSERT_TRUE(owner.Create());
  owner.on = [](Probe& self, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The message is delivered by the box's own loop, so the owner disappears while the box is
    // open. The box must then close itself and return 0.
    if (msg == WM_USER) self.DestroyWindow();
    return std::nullopt;
  };
  PostMessage(owner, WM_USER, 0, 0);
  EXPECT_EQ(MessageBox(owner, u"q", u"", MB_OKCANCEL), 0);
  EXPECT_FALSE(IsWindow(automation::MessageBoxes()[0].box));
}

TEST_F(MessageBoxes, AnInvalidOwnerFails) {
  EXPECT_EQ(MessageBox(0x7FFFFFF0u, u"q", u"", MB_OK), 0);
  // The owner is rejected before anything is shown, so no record is made either.
  EXPECT_TRUE(automation::MessageBoxes().empty());
}

}  // namespace
