// Buttons through real input: push, owner-drawn, check boxes, radio groups,
// and the notifications taken back by the control's own object.
#include <gtest/gtest.h>

#include "platform/ui/controls/control.h"
#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;
using plat::ui::controls::kAccent;
using plat::ui::controls::kWhite;

class ButtonTest : public ControlTest {};

// A click needs both press and release inside the button. The first half uses the Click helper,
// the second injects the steps one by one so that the pushed state can be read between them.
TEST_F(ButtonTest, APushButtonClicksOnceOnReleaseInsideAndNotWhenReleasedOutside) {
  HWND b = Make(WC_BUTTON, u"OK", BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 10, 80, 24);
  Click(b);
  EXPECT_EQ(Count(10, BN_CLICKED), 1);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(GetCapture(), 0u);

  ClearNotices();
  // The button is 80 by 24, so (20, 12) is inside and (300, 200) is well outside. Both are turned
  // into screen points, which is what the injected mouse works with.
  POINT in{20, 12}, out{300, 200};
  ClientToScreen(b, &in);
  ClientToScreen(b, &out);
  plat::ui::InjectMouse(WM_MOUSEMOVE, in);
  plat::ui::InjectMouse(WM_LBUTTONDOWN, in);
  Pump();
  EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  // The button holds the capture after the press, so it still hears of the move outside and can
  // drop its pushed look before the release.
  plat::ui::InjectMouse(WM_MOUSEMOVE, out);
  Pump();
  EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  plat::ui::InjectMouse(WM_LBUTTONUP, out);
  Pump();
  EXPECT_EQ(Count(10, BN_CLICKED), 0);
}

// Reads single pixels of the top border at x = 40, the middle of the width. The captions are empty
// so that no text can touch the samples. Row 1 of the default button proves the second pixel of
// its thickness.
TEST_F(ButtonTest, TheFocusedDefaultAndDisabledStatesShowInTheBorder) {
  HWND plain = Make(WC_BUTTON, u"", BS_PUSHBUTTON, 14, 10, 10, 80, 24);
  HWND def = Make(WC_BUTTON, u"", BS_DEFPUSHBUTTON, 15, 10, 50, 80, 24);
  EXPECT_EQ(Pixel(plain, 40, 0), Rgb(plat::ui::controls::kBorder));
  EXPECT_EQ(Pixel(def, 40, 1), Rgb(kAccent)) << "the default button's border is two pixels of the accent";
  SetFocus(plain);
  EXPECT_EQ(Pixel(plain, 40, 0), Rgb(kAccent));
  // The button had the focus a moment ago, so this also shows that the disabled colour wins over
  // the accent.
  EnableWindow(plain, FALSE);
  EXPECT_EQ(Pixel(plain, 40, 0), Rgb(plat::ui::controls::kDisabled));
}

TEST_F(ButtonTest, SpaceClicksOnKeyUpAndADownWithoutTheLeftButtonFlagIsIgnored) {
  HWND b = Make(WC_BUTTON, u"Go", BS_PUSHBUTTON, 11, 10, 10, 80, 24);
  SetFocus(b);
  plat::ui::InjectKey(VK_SPACE, true, frame);
  Pump();
  EXPECT_EQ(Count(11, BN_CLICKED), 0);
  plat::ui::InjectKey(VK_SPACE, false, frame);
  Pump();
  EXPECT_EQ(Count(11, BN_CLICKED), 1);

  // The zero wParam lacks MK_LBUTTON, so the message does not describe a held button. It must
  // neither take the capture nor push the button, or a stray message could leave it stuck down.
  SendMessage(b, WM_LBUTTONDOWN, 0, MAKELONG(5, 5));
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(SendMessage(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
}

// The type is changed once by message and twice by editing the style bits directly. The answer
// must therefore be worked out from the current bits at each query, not remembered from creation.
TEST_F(ButtonTest, DialogCodesFollowTheTypeBitsAsTheyChange) {
  HWND b = Make(WC_BUTTON, u"", BS_PUSHBUTTON, 12, 10, 10, 80, 24);
  EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
  SendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  plat::ui::ModifyStyle(b, BS_TYPEMASK, BS_AUTORADIOBUTTON);
  EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_RADIOBUTTON);
  plat::ui::ModifyStyle(b, BS_TYPEMASK, BS_GROUPBOX);
  EXPECT_EQ(SendMessage(b, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(ButtonTest, AnOwnerDrawnButtonAsksItsParentWithItsStatesAndRedrawsAtOnce) {
  std::vector<DRAWITEMSTRUCT> draws;
  frame.on = [&](Probe&, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (msg != WM_DRAWITEM) return std::nullopt;
    // The struct is copied because the pointer in lParam is good only while the message is being
    // handled.
    draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    return TRUE;
  };
  HWND b = Make(WC_BUTTON, u"", BS_OWNERDRAW, 13, 10, 10, 80, 24);
  // Make pumps messages after creating the control, so the first full draw has already arrived
  // here.
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws.back().CtlType, ODT_BUTTON);
  EXPECT_EQ(draws.back().CtlID, 13u);
  EXPECT_EQ(draws.back().hwndItem, b);
  EXPECT_EQ(draws.back().itemAction, ODA_DRAWENTIRE);
  EXPECT_EQ(draws.back().rcItem.right, 80);
  EXPECT_EQ(draws.back().itemState, 0u);

  draws.clear();
  // There is no Pump between this and the check: the redraw has to happen inside the SendMessage
  // call itself.
  SendMessage(b, BM_SETSTATE, TRUE, 0);
  ASSERT_FALSE(draws.empty()) << "no redraw before the next paint cycle";
  EXPECT_EQ(draws.back().itemState & ODS_SELECTED, ODS_SELECTED);
  SendMessage(b, BM_SETSTATE, FALSE, 0);
  SetFocus(b);
  Pump();
  // Compared as a whole rather than masked, so a leftover ODS_SELECTED from the step before would
  // fail here.
  EXPECT_EQ(draws.back().itemState, ODS_FOCUS);
  // The focus is taken away first, so that ODS_DISABLED is the only state left to report.
  SetFocus(0);
  EnableWindow(b, FALSE);
  Pump();
  EXPECT_EQ(draws.back().itemState, ODS_DISABLED);
}

TEST_F(ButtonTest, ACheckBoxTogglesOnUserClicksOnlyAndShowsItsState) {
  HWND c = Make(WC_BUTTON, u"Remember", BS_AUTOCHECKBOX | WS_TABSTOP, 20, 10, 10, 120, 20);
  // The point (6, 10) lies in the little square at the left, halfway down the 20 pixel height:
  // white when unchecked, accent when checked.
  EXPECT_EQ(Pixel(c, 6, 10), Rgb(kWhite));
  Click(c);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Count(20, BN_CLICKED), 1);
  EXPECT_EQ(Pixel(c, 6, 10), Rgb(kAccent));

  SendMessage(c, BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(Count(20, BN_CLICKED), 1) << "a set from code does not notify";
  EXPECT_EQ(Pixel(c, 6, 10), Rgb(kWhite));

  // The key goes to the check box because the earlier click gave it the focus.
  Key(VK_SPACE);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Count(20, BN_CLICKED), 2);

  EnableWindow(c, FALSE);
  Click(c);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_CHECKED) << "a click on a disabled box is dropped";
  EXPECT_EQ(Pixel(c, 6, 10), Rgb(plat::ui::controls::kDisabled));
}

// Unlike the auto style, BS_CHECKBOX leaves changing the check to its parent. The click is
// reported once, and the state stays unchecked because nobody here sets it.
TEST_F(ButtonTest, APlainCheckBoxOnlyNotifiesAndItsParentColoursItsBackground) {
  const HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  frame.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The brush returned for this message is what the control paints its background with.
    if (msg == WM_CTLCOLORSTATIC) return static_cast<LRESULT>(green);
    return std::nullopt;
  };
  HWND c = Make(WC_BUTTON, u"", BS_CHECKBOX, 21, 10, 10, 120, 20);
  Click(c);
  EXPECT_EQ(Count(21, BN_CLICKED), 1);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // With no caption, x = 100 is bare background to the right of the square.
  EXPECT_EQ(Pixel(c, 100, 10), Rgb(RGB(0, 160, 0)));
  DeleteObject(green);
}

// A dialog with a group of three radio buttons, then a push button.
class RadioTest : public ControlTest {
 protected:
  // Builds on the frame from the base fixture, so that SetUp has to run first. The radios get ids
  // 1071 to 1073 and tops at 10, 35 and 60, and the final Pump lets creation and painting settle.
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_TRUE(dialog.Create(frame));
    MoveWindow(dialog, 0, 0, 300, 200, TRUE);
    ShowWindow(dialog, SW_SHOW);
    for (int i = 0; i < 3; ++i) {
      // WS_GROUP on the first radio alone opens the group; the others belong to it by following
      // without the flag.
      const DWORD style = BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
      radio[i] = CreateWindowEx(0, WC_BUTTON, u"r", WS_CHILD | WS_VISIBLE | style, 10, 10 + 25 * i, 100, 20, dialog,
                                static_cast<HMENU>(1071 + i), 0, nullptr);
    }
    // The WS_GROUP here closes the radio group, so arrow keys and group lookups stop at 1073.
    CreateWindowEx(0, WC_BUTTON, u"b", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP, 10, 100, 80, 24, dialog,
                   static_cast<HMENU>(1), 0, nullptr);
    Pump();
  }
  // Keeps each command as a pair of control id and notification code. Returning TRUE marks it as
  // handled, so the base class does not act on it.
  struct Recorder : plat::ui::Dialog {
    Recorder() : Dialog(u"", WS_CHILD | WS_VISIBLE) {}
    std::vector<std::pair<int, int>> commands;
    BOOL OnCommand(WPARAM wp, LPARAM) override {
      commands.emplace_back(LOWORD(wp), HIWORD(wp));
      return TRUE;
    }
  } dialog;
  HWND radio[3]{};
};

// The group is named by the id of its first button and read as a zero-based index, with -1 for no
// check. Button 1072 therefore reads as 1.
TEST_F(RadioTest, TheGroupReadsAsTheCheckedIndexAndArrowsMoveTheCheck) {
  EXPECT_EQ(plat::ui::GetRadioGroup(dialog, 1071), -1);
  Click(radio[1]);
  EXPECT_EQ(plat::ui::GetRadioGroup(dialog, 1071), 1);
  ASSERT_EQ(dialog.commands.size(), 1u);
  // The second value is the notification code, and BN_CLICKED is 0.
  EXPECT_EQ(dialog.commands[0], std::make_pair(1072, 0));

  // The arrow moves focus and check together from index 1 to 2 and notifies like a click, which
  // makes the second command. The two Ups then walk back through 1 to 0.
  Key(VK_DOWN);
  EXPECT_EQ(GetFocus(), radio[2]);
  EXPECT_EQ(plat::ui::GetRadioGroup(dialog, 1071), 2);
  EXPECT_EQ(SendMessage(radio[1], BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(dialog.commands.size(), 2u);
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ(plat::ui::GetRadioGroup(dialog, 1071), 0);
}

// An index of -1 clears the group and still counts as success. An unknown first id fails on
// writing but reads as -1, so a reader cannot tell it from an unchecked group.
TEST_F(RadioTest, WritingTheGroupFromCodeChecksOneAndNotifiesNobody) {
  ASSERT_TRUE(plat::ui::SetRadioGroup(dialog, 1071, 2));
  EXPECT_EQ(plat::ui::GetRadioGroup(dialog, 1071), 2);
  EXPECT_TRUE(plat::ui::SetRadioGroup(dialog, 1071, -1));
  EXPECT_EQ(plat::ui::GetRadioGroup(dialog, 1071), -1);
  EXPECT_TRUE(dialog.commands.empty());
  EXPECT_FALSE(plat::ui::SetRadioGroup(dialog, 999, 0));
  EXPECT_EQ(plat::ui::GetRadioGroup(dialog, 999), -1);
  EXPECT_TRUE(CheckRadioButton(dialog, 1071, 1073, 1072));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1072), BST_CHECKED);
  EXPECT_EQ(plat::ui::GetRadioGroup(dialog, 1071), 1);
}

// The control's own object takes its notifications back before the parent's handlers.
class Reflecting : public plat::ui::Window {
 public:
  // Counters that show which notifications came back to the control's object.
  int draws = 0, clicks = 0;
  HBRUSH brush = 0;

 protected:
  // Fills with a plain red that the standard button colours do not use, so one pixel proves who
  // did the drawing.
  BOOL DrawItem(DRAWITEMSTRUCT* dis) override {
    ++draws;
    plat::ui::controls::Fill(dis->hDC, dis->rcItem, RGB(200, 0, 0));
    return TRUE;
  }
  // Claims clicks only; for other codes it returns FALSE and leaves them unhandled.
  BOOL OnReflectedCommand(UINT code) override {
    clicks += code == BN_CLICKED;
    return code == BN_CLICKED;
  }
  // The object does not own the brush: the test that creates it also deletes it.
  HBRUSH CtlColor(HDC, UINT) override { return brush; }
};

// Counts what reaches the parent's own handlers, so a test can compare it with the counts in the
// control's object.
class Parent : public Probe {
 public:
  int own_draws = 0, own_commands = 0;

 protected:
  void OnDrawItem(int, DRAWITEMSTRUCT*) override { ++own_draws; }
  // Returning FALSE leaves the command unhandled, which lets it go on to the button's object.
  BOOL OnCommand(WPARAM, LPARAM) override {
    ++own_commands;
    return FALSE;
  }
};

// The two kinds of notification take different routes. A draw request is settled by the button's
// object and never reaches OnDrawItem here, while a click passes the parent's OnCommand first and
// is then reflected.
TEST_F(ButtonTest, ReflectedNotificationsReachTheControlsObjectFirst) {
  Parent parent;
  ASSERT_TRUE(parent.Create(WS_CHILD | WS_VISIBLE, frame, 5));
  MoveWindow(parent, 0, 0, 300, 200, TRUE);
  Reflecting button;
  ASSERT_TRUE(button.CreateEx(0, WC_BUTTON, u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 80, 24, parent, 30));
  Pump();
  EXPECT_GT(button.draws, 0);
  EXPECT_EQ(parent.own_draws, 0);
  EXPECT_EQ(Pixel(button, 40, 12), Rgb(RGB(200, 0, 0)));

  Click(button);
  EXPECT_EQ(button.clicks, 1);
  EXPECT_EQ(parent.own_commands, 1) << "the parent's OnCommand runs before the reflection";

  Reflecting check;
  // Set before the window exists, so the first paint already finds the brush.
  check.brush = CreateSolidBrush(RGB(0, 0, 200));
  ASSERT_TRUE(check.CreateEx(0, WC_BUTTON, u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10, 50, 120, 20, parent, 31));
  Pump();
  EXPECT_EQ(Pixel(check, 100, 10), Rgb(RGB(0, 0, 200)));
  DeleteObject(check.brush);
}

// A skinned button adopted from a template: it turns itself owner-drawn and
// draws through reflection until it lets the window go.
class Skinned : public Reflecting {
 public:
  int adopted = 0;

 protected:
  // Runs during adoption with the handle already attached, since it changes the style through that
  // handle. SWP_FRAMECHANGED brings the repaint that makes the new type visible.
  void PreSubclassWindow() override {
    ++adopted;
    plat::ui::ModifyStyle(GetSafeHwnd(), BS_TYPEMASK, BS_OWNERDRAW, SWP_FRAMECHANGED);
  }
};

// Follows one window through adoption, use and release. The object only borrows it: after the
// release the window lives on, and clicks reach the parent but no longer the object.
TEST_F(ButtonTest, AnAdoptedButtonIsTheObjectsUntilItIsGivenBack) {
  Parent parent;
  ASSERT_TRUE(parent.Create(WS_CHILD | WS_VISIBLE, frame, 5));
  MoveWindow(parent, 0, 0, 300, 200, TRUE);
  HWND b = CreateWindowEx(0, WC_BUTTON, u"Next", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 24, parent,
                          static_cast<HMENU>(32), 0, nullptr);
  Skinned skin;
  ASSERT_TRUE(skin.SubclassDlgItem(32, parent));
  EXPECT_EQ(skin.adopted, 1);
  EXPECT_EQ(plat::ui::Window::FromHandle(b), &skin);
  // A second object tries to take the same window and has to be refused while skin holds it.
  EXPECT_FALSE(Skinned().SubclassWindow(b)) << "one object per window";
  Pump();
  EXPECT_GT(skin.draws, 0) << "the frame change repaints in the new type";
  EXPECT_EQ(Pixel(b, 40, 12), Rgb(RGB(200, 0, 0)));
  Click(b);
  EXPECT_EQ(skin.clicks, 1);

  EXPECT_EQ(skin.UnsubclassWindow(), b);
  EXPECT_EQ(plat::ui::Window::FromHandle(b), nullptr);
  Click(b);
  EXPECT_EQ(skin.clicks, 1);
  // One click before the release and one after: the parent heard both, while the object stayed at
  // one.
  EXPECT_EQ(parent.own_commands, 2);
  EXPECT_TRUE(IsWindow(b));
}

TEST_F(ButtonTest, AGroupFrameLetsThePointerThrough) {
  HWND g = Make(WC_BUTTON, u"Options", BS_GROUPBOX, 40, 10, 10, 200, 100);
  frame.on = nullptr;
  // Remembers the log length, so that only messages caused by the click below are searched.
  const auto before = frame.Log().size();
  // The point is well inside the 200 by 100 group box, yet the press must land on the frame behind
  // it.
  Click(g, 100, 60);
  bool frame_got_it = false;
  const auto log = frame.Log();
  for (std::size_t i = before; i < log.size(); ++i) frame_got_it |= log[i].msg == WM_LBUTTONDOWN;
  EXPECT_TRUE(frame_got_it);
}

}  // namespace
