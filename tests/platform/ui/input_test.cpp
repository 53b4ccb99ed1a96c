// Pointer routing, capture, hover and leave, cursors, keys and focus.
#include <gtest/gtest.h>

#include "tests/platform/ui/ui_test_support.h"

namespace {

using namespace uitest;
using plat::ui::InjectKey;
using plat::ui::InjectMouse;

// Takes and handles what the calling thread has, device input included.
void Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    // A message that PreTranslate takes must not be dispatched a second time.
    if (plat::ui::PreTranslate(&m)) continue;
    // Queues the WM_CHAR for a key press, which a later turn of the same loop then delivers.
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// A frame at (100, 100) with a client area of 200 x 200 and two overlapping
// children: a at (10, 10, 110, 110), b at (60, 60, 160, 160), b created last.
class Routing : public UiTest {
 public:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(top.Create(WS_POPUP | WS_VISIBLE));
    // A popup without a border has a client area as large as its window, so a client point is the
    // screen point less 100.
    MoveWindow(top, 100, 100, 200, 200, TRUE);
    ASSERT_TRUE(a.Create(WS_CHILD | WS_VISIBLE, top, 1));
    ASSERT_TRUE(b.Create(WS_CHILD | WS_VISIBLE, top, 2));
    MoveWindow(a, 10, 10, 100, 100, TRUE);
    MoveWindow(b, 60, 60, 100, 100, TRUE);
    Pump();
  }
  void TearDown() override {
    // Released first so that a test which ends while holding the capture does not pass it on to
    // the next one. Destroying the frame takes both children with it.
    ReleaseCapture();
    top.DestroyWindow();
    Pump();
    UiTest::TearDown();
  }
  // Clicks at a screen point and says who got the button-down.
  std::string ClickAt(POINT p) {
    // Moves the marks forward, so the answer covers this click alone and a test can call ClickAt
    // repeatedly.
    Clear();
    InjectMouse(WM_MOUSEMOVE, p);
    InjectMouse(WM_LBUTTONDOWN, p);
    InjectMouse(WM_LBUTTONUP, p);
    Pump();
    // Names are joined rather than returned at the first match, so a click that reached two
    // windows gives "ab" and fails the comparison.
    std::string who;
    if (top.Got(WM_LBUTTONDOWN)) who += "top";
    if (a.Got(WM_LBUTTONDOWN)) who += "a";
    if (b.Got(WM_LBUTTONDOWN)) who += "b";
    return who.empty() ? "none" : who;
  }
  void Clear() {
    top.DestroyLog();
    a.DestroyLog();
    b.DestroyLog();
  }
  // A Probe whose log is read from a mark onwards. Got and Count ignore whatever was logged before
  // it.
  struct Logged : Probe {
    // Deletes nothing: it puts the mark at the present end of the log. With 12 entries logged, cut
    // becomes 12 and the next message is the first one seen.
    void DestroyLog() { cut = Log().size(); }
    bool Got(UINT msg) const {
      auto l = Log();
      for (std::size_t i = cut; i < l.size(); ++i) {
        if (l[i].msg == msg) return true;
      }
      return false;
    }
    std::size_t Count(UINT msg) const {
      auto l = Log();
      std::size_t n = 0;
      // The comparison adds 1 for a match and 0 otherwise.
      for (std::size_t i = cut; i < l.size(); ++i) n += l[i].msg == msg;
      return n;
    }
    std::size_t cut = 0;
  };
  Logged top, a, b;
};

TEST_F(Routing, AClickReachesTheTopmostEnabledVisibleWindowOnly) {
  struct Case {
    const char* name;
    std::function<void(Routing&)> setup;
    POINT at;
    std::string expected;
  };
  // Points are written as frame origin plus client offset. The offset (80, 80) lies in both
  // children, (20, 20) in a alone, and (190, 5) in neither.
  const Case cases[] = {
      {"overlap: the later sibling is on top", [](Routing&) {}, {100 + 80, 100 + 80}, "b"},
      {"a alone", [](Routing&) {}, {100 + 20, 100 + 20}, "a"},
      {"the parent's own area", [](Routing&) {}, {100 + 190, 100 + 5}, "top"},
      {"b hidden: a beneath", [](Routing& t) { ShowWindow(t.b, SW_HIDE); }, {100 + 80, 100 + 80}, "a"},
      {"b disabled: dropped", [](Routing& t) { EnableWindow(t.b, FALSE); }, {100 + 80, 100 + 80}, "none"},
      {"a disabled: not its parent either", [](Routing& t) { EnableWindow(t.a, FALSE); }, {100 + 20, 100 + 20}, "none"},
      {"b transparent: a beneath",
       [](Routing& t) {
         // HTTRANSPARENT passes the hit test on to the window beneath, unlike disabling b, which
         // drops the click.
         t.b.on = [](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
           if (msg == WM_NCHITTEST) return HTTRANSPARENT;
           return std::nullopt;
         };
       },
       {100 + 80, 100 + 80},
       "a"},
      {"the frame disabled", [](Routing& t) { EnableWindow(t.top, FALSE); }, {100 + 20, 100 + 20}, "none"},
  };
  for (const auto& c : cases) {
    // Setups change the shared windows and nothing undoes them, so each case first restores
    // visibility, enabling and the hit-test handler.
    ShowWindow(b, SW_SHOW);
    EnableWindow(a, TRUE);
    EnableWindow(b, TRUE);
    EnableWindow(top, TRUE);
    b.on = nullptr;
    c.setup(*this);
    EXPECT_EQ(ClickAt(c.at), c.expected) << c.name;
  }
}

TEST_F(Routing, MouseMessagesCarryClientPointsAndTheKeyFlagsOfTheEvent) {
  std::vector<std::pair<WPARAM, LPARAM>> downs;
  // Records the button-down parameters and returns an empty optional, so the message is still
  // handled as usual.
  a.on = [&](Probe&, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (msg == WM_LBUTTONDOWN) downs.emplace_back(wp, lp);
    return std::nullopt;
  };
  // Screen (115, 125) less the frame's 100 and the child's 10 gives the client point (5, 15)
  // expected below.
  ClickAt({100 + 15, 100 + 25});
  InjectKey(VK_SHIFT, true, top);
  // Pumped while shift is down, so the key state is in place before the second click is injected.
  Pump();
  ClickAt({100 + 15, 100 + 25});
  InjectKey(VK_SHIFT, false, top);
  Pump();
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].first, MK_LBUTTON);
  EXPECT_EQ(downs[0].second, MAKELONG(5, 15));
  EXPECT_EQ(downs[1].first, MK_LBUTTON | MK_SHIFT);
}

TEST_F(Routing, CaptureKeepsTheMouseUntilReleased) {
  // From here a gets the clicks wherever the pointer is, even at (20, 20), outside the frame.
  SetCapture(a);
  EXPECT_EQ(GetCapture(), a.GetSafeHwnd());
  EXPECT_EQ(ClickAt({100 + 150, 100 + 150}), "a");  // over b
  EXPECT_EQ(ClickAt({20, 20}), "a");                 // outside every window
  // Covers the messages since the last ClickAt, which moved the mark: captured moves ask for no
  // cursor.
  EXPECT_FALSE(a.Got(WM_SETCURSOR));
  ReleaseCapture();
  // No Pump comes between, so the notice must arrive within ReleaseCapture itself.
  EXPECT_TRUE(a.Got(WM_CAPTURECHANGED));
  EXPECT_EQ(ClickAt({100 + 150, 100 + 150}), "b");
}

TEST_F(Routing, DisablingCancelsTheCaptureAndMovesTheFocusOut) {
  SetFocus(a);
  SetCapture(a);
  EXPECT_EQ(GetFocus(), a.GetSafeHwnd());
  // The frame is disabled, not a, yet a child of a disabled window must lose both capture and
  // focus.
  EnableWindow(top, FALSE);
  EXPECT_TRUE(a.Got(WM_CANCELMODE));
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_TRUE(a.Got(WM_KILLFOCUS));
}

TEST_F(Routing, HoverAndLeaveArriveOnce) {
  plat::clock::UseVirtual();
  InjectMouse(WM_MOUSEMOVE, {100 + 20, 100 + 20});
  Pump();
  // Asks for a hover after 1 ms and for a leave. Virtual time stands still, so the Pump below
  // yields no hover until the clock is advanced by 5.
  TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, a, 1};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  Pump();
  EXPECT_EQ(a.Count(WM_MOUSEHOVER), 0u);
  plat::clock::Advance(5);
  Pump();
  // Far beyond the hover time, but the hover request was used up by the first notice. The leave
  // request is still pending.
  plat::clock::Advance(500);
  InjectMouse(WM_MOUSEMOVE, {100 + 21, 100 + 21});
  Pump();
  EXPECT_EQ(a.Count(WM_MOUSEHOVER), 1u);
  EXPECT_EQ(a.Count(WM_MOUSELEAVE), 0u);
  InjectMouse(WM_MOUSEMOVE, {100 + 150, 100 + 150});  // onto b
  // A second move outside a must not raise a second leave.
  InjectMouse(WM_MOUSEMOVE, {100 + 190, 100 + 5});    // onto the frame
  Pump();
  EXPECT_EQ(a.Count(WM_MOUSELEAVE), 1u);

  // Hiding a tracked window is a leave too; tracking ends with it.
  InjectMouse(WM_MOUSEMOVE, {100 + 150, 100 + 150});
  Pump();
  TRACKMOUSEEVENT tb{sizeof tb, TME_LEAVE, b, 0};
  TrackMouseEvent(&tb);
  ShowWindow(b, SW_HIDE);
  // Shown again so that the pointer could leave b once more. The count staying at 1 proves that
  // hiding it ended the tracking.
  ShowWindow(b, SW_SHOW);
  InjectMouse(WM_MOUSEMOVE, {100 + 190, 100 + 5});
  Pump();
  EXPECT_EQ(b.Count(WM_MOUSELEAVE), 1u);
}

TEST_F(Routing, TheCursorComesFromWmSetCursorAndTheBusyCountNests) {
  b.on = [](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_SETCURSOR) return std::nullopt;
    SetCursor(LoadCursor(0, IDC_HAND));
    return TRUE;
  };
  InjectMouse(WM_MOUSEMOVE, {100 + 150, 100 + 150});
  Pump();
  EXPECT_EQ(plat::ui::CurrentCursor(), IDC_HAND_ID);
  InjectMouse(WM_MOUSEMOVE, {100 + 20, 100 + 20});
  Pump();
  EXPECT_EQ(plat::ui::CurrentCursor(), IDC_ARROW_ID);  // the class cursor default
  plat::ui::BeginWaitCursor();
  // The busy count is shared between threads: two begins less one end leave 1, so the wait cursor
  // stays until the other thread's end brings it to 0.
  std::thread([] { plat::ui::BeginWaitCursor(); }).join();
  plat::ui::EndWaitCursor();
  EXPECT_EQ(plat::ui::CurrentCursor(), IDC_WAIT_ID);
  std::thread([] { plat::ui::EndWaitCursor(); }).join();
  EXPECT_EQ(plat::ui::CurrentCursor(), IDC_ARROW_ID);
  // A name that is not one of the standard cursors gives a null handle.
  EXPECT_EQ(LoadCursor(0, u"HAND_CURSOR"), 0u);
}

TEST_F(Routing, KeysGoToTheFocusAndBecomeCharacters) {
  std::u16string typed;
  b.on = [&](Probe&, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_CHAR) typed += static_cast<char16_t>(wp);
    return std::nullopt;
  };
  SetFocus(b);
  EXPECT_TRUE(b.Got(WM_SETFOCUS));
  // The accented letter has no key in the keyboard table, yet it must arrive as a character in its
  // place among the others.
  ASSERT_TRUE(plat::ui::automation::TypeText(u"aZ9!;\u00e9 ", top));
  Pump();
  EXPECT_EQ(typed, u"aZ9!;\u00e9 ");
  EXPECT_FALSE(a.Got(WM_KEYDOWN));
  SetFocus(a);
  EXPECT_TRUE(b.Got(WM_KILLFOCUS));
  EnableWindow(a, FALSE);
  SetFocus(a);  // a disabled focus takes no keys
  // Aimed at the frame, whose only candidate for the focus is the disabled a.
  plat::ui::automation::PressKey(VK_SPACE, false, top);
  Pump();
  EXPECT_FALSE(a.Got(WM_KEYDOWN));
}

}  // namespace
