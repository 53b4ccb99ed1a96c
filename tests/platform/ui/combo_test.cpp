// The drop-down list combo box: sorted insertion with item data, choices by
// mouse on the opened list and by keys, and which of them notify.
#include <gtest/gtest.h>

#include "platform/ui/controls/control.h"
#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;

class ComboTest : public ControlTest {
 protected:
  // Fills the list in an unsorted order with mixed case. Norway goes in at 0, austria at 0, Japan
  // at 1 and Brazil at 1, which ends as austria, Brazil, Japan, Norway.
  void SetUp() override {
    ControlTest::SetUp();
    combo = Make(WC_COMBOBOX, u"", CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP, 300, 10, 10, 150, 24);
    for (const char16_t* c : {u"Norway", u"austria", u"Japan", u"Brazil"}) {
      const auto i = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c));
      // The index must come from the insertion, because sorting decides the place. The data points
      // at a string literal, which outlives the control.
      SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(c));
    }
  }
  std::u16string Item(int i) {
    WCHAR buf[64];
    // The message carries no buffer size, so texts used here must stay below 64 characters with
    // their terminator.
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    return buf;
  }
  // Finds the opened list by class among the visible windows; 0 means that it is closed.
  HWND Drop() {
    for (const auto& w : plat::ui::automation::ListWindows()) {
      if (w.class_name == u"ComboLBox" && w.visible) return w.hwnd;
    }
    return 0;
  }
  HWND combo = 0;
};

// Chile lands at 2 and pushes Japan from 2 to 3, and Japan's data has to move along with it. The
// search starts at -1, meaning from the top, and ignores case.
TEST_F(ComboTest, SortedInsertionReturnsTheIndexAndKeepsItemData) {
  EXPECT_EQ(Item(0), u"austria");
  EXPECT_EQ(Item(1), u"Brazil");
  EXPECT_EQ(Item(3), u"Norway");
  const auto at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Chile"));
  EXPECT_EQ(at, 2);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(SendMessage(combo, CB_GETITEMDATA, 3, 0))), u"Japan");
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"JAPAN")), 3);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 9, 0), CB_ERR);
}

TEST_F(ComboTest, SettingTheSelectionFromCodeRaisesNothing) {
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  WCHAR text[32];
  GetWindowText(combo, text, 32);
  EXPECT_EQ(std::u16string(text), u"Japan");
  // An index past the end is an error that also clears the selection.
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 10, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(Count(300, CBN_SELCHANGE), 0);
  EXPECT_EQ(Count(300, CBN_CLOSEUP), 0);
}

TEST_F(ComboTest, AClickOnAnItemOfTheOpenedListChoosesItAndClosesIt) {
  SendMessage(combo, CB_SETDROPPEDWIDTH, 220, 0);
  Click(combo);
  const HWND drop = Drop();
  ASSERT_NE(drop, 0u);
  EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  RECT dr, cr;
  GetWindowRect(drop, &dr);
  GetWindowRect(combo, &cr);
  EXPECT_EQ(dr.top, cr.bottom);
  EXPECT_EQ(dr.right - dr.left, 220);
  RECT item;
  GetClientRect(drop, &item);
  // The four rows fill the list's client area, so a quarter is one row. Two and a half rows down
  // is the middle of the third, which is index 2.
  const LONG ih = item.bottom / 4;
  Click(drop, 20, ih * 2 + ih / 2);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Count(300, CBN_SELCHANGE), 1);
  EXPECT_EQ(Count(300, CBN_CLOSEUP), 1);
  EXPECT_EQ(Drop(), 0u);

  // Opened and closed again by a click outside: no change.
  Click(combo);
  ASSERT_NE(Drop(), 0u);
  // Near the far corner of the 400 by 300 frame, clear of both the box and its list.
  Click(frame, 390, 290);
  EXPECT_EQ(Drop(), 0u);
  EXPECT_EQ(Count(300, CBN_SELCHANGE), 1);
  EXPECT_EQ(Count(300, CBN_CLOSEUP), 2);
}

// On the closed box each arrow chooses and notifies at once. On the open list it only moves the
// highlight, here from 1 to 3, until Enter commits it with a single CBN_SELCHANGE. Escape drops
// the move but still reports the close.
TEST_F(ComboTest, ArrowKeysChooseOnTheClosedBoxAndOnTheOpenedList) {
  SetFocus(combo);
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Count(300, CBN_SELCHANGE), 2);

  Key(VK_F4);
  ASSERT_NE(Drop(), 0u);
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(Count(300, CBN_SELCHANGE), 2) << "moving over the open list does not choose yet";
  Key(VK_RETURN);
  EXPECT_EQ(Drop(), 0u);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Count(300, CBN_SELCHANGE), 3);
  EXPECT_EQ(Count(300, CBN_CLOSEUP), 1);

  Key(VK_F4);
  Key(VK_UP);
  Key(VK_ESCAPE);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Count(300, CBN_CLOSEUP), 2);
}

TEST_F(ComboTest, TheAutomationListsTheItemsAndTheSelection) {
  SendMessage(combo, CB_SETCURSEL, 1, 0);
  for (const auto& w : plat::ui::automation::ListWindows()) {
    if (w.hwnd != combo) continue;
    ASSERT_EQ(w.items.size(), 4u);
    EXPECT_EQ(w.items[1].texts[0], u"Brazil");
    EXPECT_TRUE(w.items[1].selected);
    EXPECT_EQ(w.text, u"Brazil");
    return;
  }
  // Reached only if the loop never met the combo, so a missing entry cannot pass unnoticed.
  FAIL() << "combo not listed";
}

}  // namespace
