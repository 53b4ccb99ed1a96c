// The tooltip over relayed pointer moves: shown after the initial delay near
// the pointer, hidden on leaving, on a click and at the automatic pop.
#include <gtest/gtest.h>

#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;

// A page that relays the pointer to its tooltip, as the toolkit's pages do.
class Page : public Probe {
 public:
  HWND tip = 0;
  // Runs before the message is dispatched. FALSE lets it go on to its window, so the button still
  // gets its moves and clicks after the relay.
  BOOL PreTranslateMessage(MSG* m) override {
    // WM_MOUSELEAVE lies outside the WM_MOUSEFIRST to WM_MOUSELAST range and has to be named. The
    // tip is 0 until SetUp has made it.
    if (tip && ((m->message >= WM_MOUSEFIRST && m->message <= WM_MOUSELAST) || m->message == WM_MOUSELEAVE)) {
      ::SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(m));
    }
    return FALSE;
  }
};

class TooltipTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // With the virtual clock the delays pass only when Wait advances it.
    plat::clock::UseVirtual();
    ASSERT_TRUE(page.Create(WS_CHILD | WS_VISIBLE, frame, 1));
    MoveWindow(page, 0, 0, 400, 300, TRUE);
    button = CreateWindowEx(0, WC_BUTTON, u"Search", WS_CHILD | WS_VISIBLE, 20, 20, 100, 30, page, static_cast<HMENU>(7),
                            0, nullptr);
    other = CreateWindowEx(0, WC_BUTTON, u"Other", WS_CHILD | WS_VISIBLE, 20, 100, 100, 30, page, static_cast<HMENU>(8),
                           0, nullptr);
    tip = CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, frame, 0, 0,
                         nullptr);
    ASSERT_NE(tip, 0u);
    page.tip = tip;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes uId a window handle, so the whole button is the tool. `other` is not
    // added and must show no tip.
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = page;
    ti.uId = static_cast<UINT_PTR>(button);
    // This string ends with SetUp, yet a case reads the tip's text later, so the tests count on
    // the tooltip keeping its own copy.
    std::u16string text = u"Searches the network for printers";
    ti.lpszText = text.data();
    ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    SendMessage(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, 300);
    Pump();
  }
  void Move(HWND h, int x, int y) {
    ASSERT_TRUE(plat::ui::automation::MoveMouse(h, POINT{x, y}));
    Pump();
  }
  // Advancing only makes timers due; the pump afterwards delivers them.
  void Wait(int ms) {
    plat::clock::Advance(static_cast<std::uint64_t>(ms));
    Pump();
  }
  std::u16string Tip() {
    WCHAR buf[256];
    GetWindowText(tip, buf, 256);
    return buf;
  }
  Page page;
  HWND button = 0, other = 0, tip = 0;
};

TEST_F(TooltipTest, ShowsAfterTheInitialDelayNearThePointerAndPopsAtTheAutopop) {
  EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessage(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
  Move(button, 10, 10);
  Wait(300);
  EXPECT_FALSE(IsWindowVisible(tip));
  // 300 ms is short of the initial 500; 300 + 250 = 550 is past it.
  Wait(250);
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(Tip(), u"Searches the network for printers");
  EXPECT_TRUE(GetWindowLongPtr(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
  RECT r, b;
  GetWindowRect(tip, &r);
  GetWindowRect(button, &b);
  EXPECT_NEAR(r.left, b.left + 10, 2);
  EXPECT_GT(r.top, b.top + 10);
  EXPECT_LE(r.right - r.left, 300 + 8);
  EXPECT_NE(GetActiveWindow(), tip) << "showing never activates";
  // The tip appeared between 300 and 550 ms after the move. 29000 ms more is still under the 30000
  // autopop, and a further 1100 makes at least 30100, which is over it.
  Wait(29000);
  EXPECT_TRUE(IsWindowVisible(tip));
  Wait(1100);
  EXPECT_FALSE(IsWindowVisible(tip));
}

TEST_F(TooltipTest, LeavingTheToolOrClickingHidesTheTip) {
  Move(button, 10, 10);
  Wait(600);
  ASSERT_TRUE(IsWindowVisible(tip));
  Move(other, 10, 10);
  EXPECT_FALSE(IsWindowVisible(tip));
  Wait(600);
  EXPECT_FALSE(IsWindowVisible(tip)) << "the other button is no tool";

  Move(button, 20, 10);
  Wait(600);
  ASSERT_TRUE(IsWindowVisible(tip));
  Click(button, 20, 10);
  EXPECT_FALSE(IsWindowVisible(tip));
  // This move stays on the same button, so it must not start the delay again.
  Move(button, 22, 12);
  Wait(600);
  EXPECT_FALSE(IsWindowVisible(tip)) << "a click keeps it hidden while the pointer stays on the tool";

  // Leaving the button and coming back would normally bring the tip again; after TTM_ACTIVATE with
  // FALSE it must not.
  SendMessage(tip, TTM_ACTIVATE, FALSE, 0);
  Move(other, 10, 10);
  Move(button, 10, 10);
  Wait(600);
  EXPECT_FALSE(IsWindowVisible(tip));
}

}  // namespace
