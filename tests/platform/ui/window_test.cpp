/*
 * Checks the window layer from creation to destruction: handles and error codes, the order of
 * messages, parent and owner links, visible and enabled state, and the C++ objects attached to
 * windows. Most cases drive a window through Win32-style calls and compare the messages a Probe or
 * Counter recorded with an exact list, so an added, missing or reordered message fails them.
 * Others act from a second thread, because a window belongs to the thread that created it. The
 * suite names are aliases of one fixture, which resets the shared state before each case.
 */
#include <memory>
#include <set>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "tests/platform/ui/ui_test_support.h"

using namespace uitest;
using plat::ui::Window;

namespace {

using WindowHandles = UiTest;

HWND Plain(DWORD style = WS_POPUP, HWND parent = 0, UINT_PTR id = 0) {
  // Win32 passes a child's id in the menu parameter, hence the cast.
  return CreateWindowEx(0, PlainClass(), u"plain", style, 0, 0, 10, 10, parent, static_cast<HMENU>(id), 0, nullptr);
}

TEST_F(WindowHandles, AreNeverReusedAndDieEverywhereAtDestroy) {
  std::set<HWND> seen;
  for (int i = 0; i < 200; ++i) {
    HWND h = Plain();
    ASSERT_NE(h, 0u);
    // Each handle is destroyed before the next is made, so a table that recycled free slots would
    // repeat one within the 200 rounds and the insert would fail.
    EXPECT_TRUE(seen.insert(h).second) << "handle given twice";
    ASSERT_TRUE(DestroyWindow(h));
  }
  HWND h = Plain();
  bool alive_elsewhere = false;
  // The join in the same statement ends the thread before the flag is read, so a plain bool will
  // do.
  std::thread([&] { alive_elsewhere = IsWindow(h); }).join();
  EXPECT_TRUE(alive_elsewhere);
  DestroyWindow(h);
  bool dead_elsewhere = false;
  std::thread([&] { dead_elsewhere = !IsWindow(h); }).join();
  EXPECT_TRUE(dead_elsewhere);
  EXPECT_FALSE(IsWindow(0));
}

// One way to make creation fail, with the last error it must leave. `create` must return 0, and
// its failing call has to come last so that nothing overwrites the error.
struct CreateFailure {
  const char* name;
  std::function<HWND()> create;
  DWORD error;
};

TEST_F(WindowHandles, CreationFailsWithTheWin32Error) {
  const CreateFailure cases[] = {
      {"unknown class", [] { return CreateWindowEx(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr); },
       ERROR_CANNOT_FIND_WND_CLASS},
      {"child without parent", [] { return Plain(WS_CHILD); }, ERROR_TLW_WITH_WSCHILD},
      {"dead parent",
       [] {
         // A handle that was once valid is used as the parent, which checks that a destroyed
         // window is refused and not only a made-up number.
         HWND p = Plain();
         DestroyWindow(p);
         return Plain(WS_CHILD, p);
       },
       ERROR_INVALID_WINDOW_HANDLE},
      {"fail point",
       [] {
         plat::fail::Set("CreateWindowEx", ERROR_NOT_ENOUGH_MEMORY, 0, 1);
         return Plain();
       },
       ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const auto& c : cases) {
    // Clears the error of the previous case, which could otherwise pass for this one's.
    SetLastError(0);
    EXPECT_EQ(c.create(), 0u) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
  }
  // Fail points are global to the process, so none may stay behind for later tests.
  plat::fail::ClearAll();
}

TEST_F(WindowHandles, RegisteringAClassTwiceFailsWithoutCase) {
  // Makes sure the class exists even when this case runs alone; the registration below must then
  // be the second one.
  PlainClass();
  WNDCLASSW wc{};
  wc.lpfnWndProc = &DefWindowProc;
  // Differs from the registered name in case only, so both registering and the later creation must
  // compare names without case.
  wc.lpszClassName = u"plvtestPLAIN";
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  HWND h = CreateWindowEx(0, u"PLVTESTPLAIN", u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
  EXPECT_NE(h, 0u);
  DestroyWindow(h);
}

using WindowLife = UiTest;

TEST_F(WindowLife, CreationSendsNcCreateCreateThenShowsAVisibleWindow) {
  int param = 7;
  Probe p;
  const CREATESTRUCTW* seen = nullptr;
  std::u16string seen_text;
  void* seen_param = nullptr;
  p.on = [&](Probe&, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (msg == WM_CREATE) {
      // The CREATESTRUCTW is only good while WM_CREATE is being handled, so the text and the
      // parameter are taken out here and compared after creation.
      seen = reinterpret_cast<const CREATESTRUCTW*>(lp);
      seen_text = seen->lpszName;
      seen_param = seen->lpCreateParams;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(p.CreateEx(0, PlainClass(), u"title", WS_POPUP | WS_VISIBLE, 1, 2, 3, 4, 0, 0, &param));
  // Compared before the text is read back, since reading it may add messages of its own to the
  // log.
  EXPECT_EQ(p.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW}));
  EXPECT_EQ(seen_text, u"title");
  EXPECT_EQ(seen_param, &param);
  EXPECT_TRUE(IsWindowVisible(p));
  WCHAR buf[16];
  EXPECT_EQ(GetWindowText(p, buf, 16), 5);
  EXPECT_EQ(std::u16string(buf), u"title");
}

// The answer that refuses differs by message: FALSE for WM_NCCREATE, -1 for WM_CREATE. Refused at
// the first, the window gets WM_NCDESTROY alone; refused at the second, it was already created and
// gets WM_DESTROY as well. In both cases the object must end up without a handle.
TEST_F(WindowLife, ARefusedCreationLeavesNoWindow) {
  struct Case {
    UINT refusing;
    LRESULT answer;
    std::vector<UINT> expected;
  };
  const Case cases[] = {
      {WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
      {WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
  };
  for (const auto& c : cases) {
    Probe p;
    p.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg == c.refusing) return c.answer;
      return std::nullopt;
    };
    EXPECT_FALSE(p.Create());
    EXPECT_EQ(p.Messages(), c.expected);
    EXPECT_EQ(p.GetSafeHwnd(), 0u);
  }
}

TEST_F(WindowLife, DestroyGoesOwnedFirstThenParentDownAndNcDestroyUp) {
  std::vector<std::pair<std::string, UINT>> order;
  auto record = [&](std::string name) {
    // The name is captured by value because the handler outlives this call; `order` is shared by
    // all five windows, so it shows how their messages interleave.
    return [&order, name](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg == WM_DESTROY || msg == WM_NCDESTROY) order.emplace_back(name, msg);
      return std::nullopt;
    };
  };
  Probe top, a, b, grandchild, owned;
  top.on = record("top");
  a.on = record("a");
  b.on = record("b");
  grandchild.on = record("a1");
  owned.on = record("owned");
  ASSERT_TRUE(top.Create());
  ASSERT_TRUE(a.Create(WS_CHILD, top, 1));
  ASSERT_TRUE(b.Create(WS_CHILD, top, 2));
  ASSERT_TRUE(grandchild.Create(WS_CHILD, a, 3));
  ASSERT_TRUE(owned.Create(WS_POPUP, a));  // owned by a's top-level window
  // The handles are copied out first, because a Probe loses its own when its window is destroyed.
  const HWND all[] = {top, a, b, grandchild, owned};
  ASSERT_TRUE(DestroyWindow(top));
  // The owned window goes completely before top hears anything. Then WM_DESTROY runs from parent
  // to child and WM_NCDESTROY comes back up: a is told first, but finishes only after a1 has. b
  // starts when a's branch is done, and top finishes last.
  const std::vector<std::pair<std::string, UINT>> expected = {
      {"owned", WM_DESTROY}, {"owned", WM_NCDESTROY}, {"top", WM_DESTROY}, {"a", WM_DESTROY},
      {"a1", WM_DESTROY},    {"a1", WM_NCDESTROY},    {"a", WM_NCDESTROY}, {"b", WM_DESTROY},
      {"b", WM_NCDESTROY},   {"top", WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND h : all) EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(top.GetSafeHwnd(), 0u);
}

TEST_F(WindowLife, OnlyTheOwnerThreadDestroys) {
  HWND h = Plain();
  // Starts as TRUE so that the FALSE checked below must come from the thread's call.
  BOOL ok = TRUE;
  DWORD err = 0;
  std::thread([&] {
    ok = DestroyWindow(h);
    // The last error is kept per thread, so it has to be read on the thread that made the failing
    // call.
    err = GetLastError();
  }).join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(h));
  DestroyWindow(h);
  // The second destroy must fail with another error than the wrong thread did: the handle is now
  // dead, not merely out of reach.
  EXPECT_FALSE(DestroyWindow(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowLife, DestroyingDropsQueuedMessagesAndTimers) {
  HWND keep = Plain();
  HWND gone = Plain();
  PostMessage(gone, WM_USER + 1, 0, 0);
  // Queued between the two messages for `gone`, so the cleanup has to pick messages by window and
  // may not just cut off one end of the queue.
  PostMessage(keep, WM_USER + 2, 0, 0);
  PostMessage(gone, WM_USER + 3, 0, 0);
  // Switched before the timer is set, so that the timer runs on the virtual clock. Advancing 1000
  // ms then covers its 100 ms period ten times, and a surviving timer would add WM_TIMER to the
  // list.
  plat::clock::UseVirtual();
  SetTimer(gone, 5, 100, nullptr);
  DestroyWindow(gone);
  plat::clock::Advance(1000);
  MSG m;
  std::vector<UINT> left;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) left.push_back(m.message);
  EXPECT_EQ(left, (std::vector<UINT>{WM_USER + 2}));
  DestroyWindow(keep);
}

TEST_F(WindowLife, ChildrenOfAnotherThreadAreDestroyedOnTheirThread) {
  Probe top;
  ASSERT_TRUE(top.Create());
  LoopThread worker;
  Probe child;
  DWORD destroyed_on = 0;
  child.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_DESTROY) destroyed_on = plat::ui::CurrentThreadId();
    return std::nullopt;
  };
  // Creating the child inside Call makes the worker thread its owner, although its parent belongs
  // to this thread.
  worker.Call([&] { ASSERT_TRUE(child.Create(WS_CHILD, top, 9)); });
  HWND c = child;
  EXPECT_EQ(GetParent(c), top.GetSafeHwnd());
  // The checks follow at once without waiting, so this call must not return before the worker has
  // handled the child's WM_DESTROY.
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(c));
  EXPECT_EQ(destroyed_on, worker.id());
}

using WindowTree = UiTest;

// The tree is top with children c1 and c2, and c21 below c2. popup names c21 as its parent but is
// owned by top, and owned2 is owned by popup.
TEST_F(WindowTree, ParentsOwnersSiblingsAndIds) {
  HWND top = Plain(WS_POPUP);
  HWND c1 = Plain(WS_CHILD, top, 101);
  HWND c2 = Plain(WS_CHILD, top, 102);
  HWND c21 = Plain(WS_CHILD, c2, 201);
  HWND popup = Plain(WS_POPUP, c21);  // the owner is c21's top-level window
  HWND owned2 = Plain(WS_POPUP, popup);

  EXPECT_EQ(GetParent(c1), top);
  // GetParent answers the owner for a popup, while GA_PARENT below follows true parent links only
  // and gives 0 for the same window.
  EXPECT_EQ(GetParent(popup), top);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  EXPECT_EQ(GetWindow(c1, GW_OWNER), 0u);
  EXPECT_EQ(GetAncestor(c21, GA_PARENT), c2);
  EXPECT_EQ(GetAncestor(c21, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(popup, GA_PARENT), 0u);
  // GA_ROOTOWNER also climbs owner links: owned2 to popup to top.
  EXPECT_EQ(GetAncestor(owned2, GA_ROOTOWNER), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), c1);
  EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
  EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), 0u);
  EXPECT_EQ(GetWindow(c2, GW_HWNDPREV), c1);
  EXPECT_EQ(GetWindow(c2, GW_HWNDFIRST), c1);
  EXPECT_EQ(GetWindow(c1, GW_HWNDLAST), c2);
  EXPECT_EQ(GetDlgItem(top, 102), c2);
  EXPECT_EQ(GetDlgItem(top, 201), 0u);  // not a direct child
  EXPECT_EQ(GetDlgCtrlID(c21), 201);
  EXPECT_TRUE(IsChild(top, c21));
  // Being owned does not make popup a child, even though it was created with c21 as its parent.
  EXPECT_FALSE(IsChild(top, popup));
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(c1, &pid), plat::ui::CurrentThreadId());
  EXPECT_NE(pid, 0u);

  DestroyWindow(c1);
  EXPECT_EQ(GetWindow(top, GW_CHILD), c2);
  // popup and owned2 are not in the child tree; they go because destruction also follows owners,
  // here through two levels.
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_FALSE(IsWindow(owned2));
}

TEST_F(WindowTree, LongsAndSubclassing) {
  HWND h = Plain(WS_POPUP | WS_SYSMENU);
  EXPECT_EQ(GetWindowLongPtr(h, GWL_STYLE) & WS_SYSMENU, static_cast<LONG_PTR>(WS_SYSMENU));
  // Style bits are changed by reading, masking and writing back; writing a single flag would wipe
  // the others.
  SetWindowLongPtr(h, GWL_STYLE, GetWindowLongPtr(h, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_SYSMENU));
  EXPECT_EQ(GetWindowLongPtr(h, GWL_STYLE) & WS_SYSMENU, 0);
  // The setter returns the previous value, and this window was made with no extended style.
  EXPECT_EQ(SetWindowLongPtr(h, GWL_EXSTYLE, WS_EX_LAYOUTRTL), 0);
  EXPECT_EQ(GetWindowLongPtr(h, GWL_EXSTYLE), static_cast<LONG_PTR>(WS_EX_LAYOUTRTL));
  SetWindowLongPtr(h, GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 1234);
  EXPECT_EQ(GetWindowLongPtr(h, 99), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

  // A lambda converted to a WNDPROC cannot capture, so what it needs is static. Statics survive a
  // repeated run in the same process, hence the clear.
  static WNDPROC previous = nullptr;
  static std::vector<UINT> seen;
  seen.clear();
  WNDPROC sub = [](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    seen.push_back(msg);
    // Answered without the previous procedure, so the 42 proves that the replacement is the one
    // called.
    if (msg == WM_USER) return 42;
    return CallWindowProc(previous, w, msg, wp, lp);
  };
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  EXPECT_EQ(previous, &DefWindowProc);
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 42);
  EXPECT_TRUE(SetWindowText(h, u"new"));
  EXPECT_EQ(GetWindowTextLength(h), 3);
  // On the owner's own thread, setting the text and asking its length travel as messages, so both
  // pass through the replacement procedure.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_SETTEXT, WM_GETTEXTLENGTH}));
  DestroyWindow(h);
}

TEST_F(WindowTree, TextFromAnotherThreadIsTheStoredText) {
  Probe p;
  ASSERT_TRUE(p.Create(WS_POPUP, 0, 0, u"wizard caption"));
  WCHAR buf[7];
  int n = 0, len = 0;
  std::thread([&] {
    // From another thread the text must come from what the layer stores. Seven units hold six
    // characters and the terminator, so "wizard caption" is cut to "wizard", while the length call
    // still reports all 14.
    n = GetWindowText(p, buf, 7);  // truncated to the buffer, terminated
    len = GetWindowTextLength(p);
  }).join();
  EXPECT_EQ(n, 6);
  EXPECT_EQ(std::u16string(buf), u"wizard");
  EXPECT_EQ(len, 14);
  EXPECT_FALSE(p.Got(WM_GETTEXT));  // no message crossed threads
}

using WindowState = UiTest;

TEST_F(WindowState, ShowAndHideReportThePreviousStateAndNotifyOnChange) {
  Probe top, child;
  ASSERT_TRUE(top.Create());
  ASSERT_TRUE(child.Create(WS_CHILD | WS_VISIBLE, top, 1));
  EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
  // The result tells whether the window was visible before, not whether the call worked: FALSE for
  // this first show, TRUE for the next, which changes nothing and sends no message.
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_TRUE(ShowWindow(top, SW_SHOWNORMAL));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(ShowWindow(top, SW_HIDE));
  EXPECT_EQ(top.MessagesIn(WM_SHOWWINDOW, WM_SHOWWINDOW).size(), 2u);
  std::vector<WPARAM> shows;
  for (const auto& r : top.Log()) {
    if (r.msg == WM_SHOWWINDOW) shows.push_back(r.wp);
  }
  // Four calls on top, but only two changes of state, so one message with TRUE and one with FALSE.
  EXPECT_EQ(shows, (std::vector<WPARAM>{TRUE, FALSE}));
  EXPECT_FALSE(IsWindowVisible(child));
  // Hiding the parent leaves the child's own flag set; IsWindowVisible also asks the ancestors,
  // which is why the two answers differ.
  EXPECT_TRUE(GetWindowLongPtr(child, GWL_STYLE) & WS_VISIBLE);
}

TEST_F(WindowState, EnableReportsThePreviousStateAndSendsWmEnableOnChange) {
  Probe top, child;
  ASSERT_TRUE(top.Create());
  ASSERT_TRUE(child.Create(WS_CHILD, top, 1));
  // The result is TRUE when the window was disabled before, so disabling an enabled one answers
  // FALSE. Three calls make two changes and thus two messages.
  EXPECT_FALSE(EnableWindow(top, FALSE));  // was enabled
  EXPECT_TRUE(EnableWindow(top, FALSE));   // was disabled, no change
  EXPECT_FALSE(IsWindowEnabled(top));
  EXPECT_TRUE(IsWindowEnabled(child));  // its own flag only
  EXPECT_TRUE(EnableWindow(top, TRUE));
  EXPECT_TRUE(IsWindowEnabled(top));
  std::vector<WPARAM> enables;
  for (const auto& r : top.Log()) {
    if (r.msg == WM_ENABLE) enables.push_back(r.wp);
  }
  EXPECT_EQ(enables, (std::vector<WPARAM>{FALSE, TRUE}));
}

TEST_F(WindowState, HidingFromAnotherThreadNotifiesOnTheOwnerThread) {
  LoopThread ui;
  Probe wizard;
  ui.Call([&] {
    ASSERT_TRUE(wizard.Create(WS_POPUP | WS_VISIBLE));
  });
  EXPECT_TRUE(ShowWindow(wizard, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(wizard));
  EXPECT_FALSE(EnableWindow(wizard, FALSE));
  // Comparing the whole set shows that the messages ran on the owner's thread and nowhere else,
  // even though this thread made the calls.
  EXPECT_EQ(wizard.ThreadsFor(WM_SHOWWINDOW), std::set<DWORD>{ui.id()});
  EXPECT_EQ(wizard.ThreadsFor(WM_ENABLE), std::set<DWORD>{ui.id()});
  EXPECT_EQ(wizard.MessagesIn(WM_ENABLE, WM_ENABLE).size(), 1u);
  // Only the owner thread may destroy the window, so the destroy is run there before the Probe
  // goes out of scope.
  ui.Call([&] { wizard.DestroyWindow(); });
}

TEST_F(WindowState, ForegroundFollowsTheWindow) {
  HWND a = Plain();
  EXPECT_TRUE(SetForegroundWindow(a));
  EXPECT_EQ(GetForegroundWindow(), a);
  DestroyWindow(a);
  EXPECT_EQ(GetForegroundWindow(), 0u);
  EXPECT_FALSE(SetForegroundWindow(a));
}

using WindowObjects = UiTest;

// Notes the name of each handler as it runs, so a case can compare their order. `handle_command`
// sets whether WM_COMMAND counts as handled or goes on to the default.
class Counter : public Window {
 public:
  std::vector<std::string> calls;
  bool handle_command = true;
  std::function<void()> on_destroy;

 protected:
  int OnCreate(CREATESTRUCTW* cs) override {
    calls.push_back("create");
    return Window::OnCreate(cs);
  }
  BOOL OnCommand(WPARAM wp, LPARAM) override {
    calls.push_back("command " + std::to_string(LOWORD(wp)));
    return handle_command;
  }
  void OnDestroy() override {
    calls.push_back("destroy");
    if (on_destroy) on_destroy();
  }
  void OnNcDestroy() override {
    calls.push_back("ncdestroy");
    Window::OnNcDestroy();
  }
  void PostNcDestroy() override { calls.push_back("post"); }
};

TEST_F(WindowObjects, HandlersRunAndTheDefaultCloseDestroys) {
  Counter c;
  ASSERT_TRUE(c.CreateEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0));
  EXPECT_EQ(Window::FromHandle(c), &c);
  SendMessage(c, WM_COMMAND, 5, 0);
  // Counter does not handle WM_CLOSE, so the destroy entries must come from the default handling.
  SendMessage(c, WM_CLOSE, 0, 0);
  EXPECT_EQ(c.calls, (std::vector<std::string>{"create", "command 5", "destroy", "ncdestroy", "post"}));
  EXPECT_EQ(c.GetSafeHwnd(), 0u);
}

TEST_F(WindowObjects, PostNcDestroyWaitsForTheOutermostHandler) {
  // The object deletes itself after its last message; a handler that destroys
  // its own window must still be able to return through the object.
  static std::vector<std::string>* trace = nullptr;
  std::vector<std::string> log;
  trace = &log;
  class SelfDeleting : public Window {
   protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
      if (msg == WM_USER) {
        // WM_DESTROY and WM_NCDESTROY arrive nested inside this handler. If PostNcDestroy ran
        // there, the object would be deleted before the next line; it has to wait until WM_USER
        // has returned.
        DestroyWindow();
        trace->push_back("handler returns");
        return 1;
      }
      return Window::WindowProc(msg, wp, lp);
    }
    void PostNcDestroy() override {
      trace->push_back("deleted");
      delete this;
    }
  };
  // Must come from the heap, since PostNcDestroy deletes it. `w` is not valid after the WM_USER
  // send, so the handle is copied out before.
  auto* w = new SelfDeleting;
  ASSERT_TRUE(w->CreateEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0));
  HWND h = *w;
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"handler returns", "deleted"}));
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowObjects, AnUnhandledCommandGoesToTheDefaultAndTheDestructorDestroys) {
  HWND h;
  {
    Counter c;
    c.handle_command = false;
    ASSERT_TRUE(c.CreateEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0));
    h = c;
    EXPECT_EQ(SendMessage(h, WM_COMMAND, 3, 0), 0);
    EXPECT_EQ(c.calls.back(), "command 3");
  }
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(Window::FromHandle(h), nullptr);
}

TEST_F(WindowObjects, AnObjectGoneFromAnotherThreadLeavesTheWindowWorking) {
  LoopThread ui;
  HWND h = 0;
  auto* c = new Counter;
  ui.Call([&] {
    c->CreateEx(0, PlainClass(), u"", WS_POPUP, 0, 0, 0, 0, 0);
    h = *c;
  });
  delete c;  // not the owner thread: detaches only
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(Window::FromHandle(h), nullptr);
  // With the object gone, the window must still take messages on its own thread and handle them
  // without it.
  EXPECT_TRUE(SetWindowText(h, u"still"));
  ui.Call([&] { DestroyWindow(h); });
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace
