// Edits through real keys and messages: the limit, the masked password, the
// change notices, selection and clipboard keys, and the colours asked for.
#include <gtest/gtest.h>

#include "platform/ui/controls/control.h"
#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;

class EditTest : public ControlTest {
 protected:
  // The buffer holds 1023 characters and a terminator, so longer text would come back cut.
  static std::u16string Text(HWND h) {
    WCHAR buf[1024];
    GetWindowText(h, buf, 1024);
    return buf;
  }
  // Looks the window up by handle in a fresh listing and hands back a default WindowInfo when it
  // is not there. An empty text can thus also mean an unlisted window, which is why the password
  // test goes on to read a non-empty text through the same helper.
  static plat::ui::automation::WindowInfo Info(HWND h) {
    for (auto& w : plat::ui::automation::ListWindows()) {
      if (w.hwnd == h) return w;
    }
    return {};
  }
};

TEST_F(EditTest, TypingStopsAtTheLimitWithOneChangePerKeystroke) {
  HWND e = Make(WC_EDIT, u"", ES_AUTOHSCROLL | WS_BORDER, 100, 10, 10, 200, 22);
  SendMessage(e, EM_LIMITTEXT, 6, 0);
  Click(e);
  EXPECT_EQ(Count(100, EN_SETFOCUS), 1);
  // Eight characters against a limit of 6: "Ab3$x9" goes in with six EN_CHANGE notices, and Z and
  // q are refused with one EN_MAXTEXT apiece.
  Type(u"Ab3$x9Zq");
  EXPECT_EQ(Text(e), u"Ab3$x9");
  EXPECT_EQ(Count(100, EN_CHANGE), 6);
  EXPECT_EQ(Count(100, EN_MAXTEXT), 2);
  EXPECT_EQ(SendMessage(e, EM_GETLIMITTEXT, 0, 0), 6);

  // A set from code is not limited, and raises one change.
  ClearNotices();
  SetWindowText(e, u"longer than six");
  EXPECT_EQ(Text(e), u"longer than six");
  EXPECT_EQ(Count(100, EN_CHANGE), 1);
  EXPECT_EQ(Count(100, EN_UPDATE), 1);
}

TEST_F(EditTest, APasswordIsMaskedAndKeptOutOfTheAutomationAndTheSnapshot) {
  HWND secret = Make(WC_EDIT, u"", ES_PASSWORD, 101, 10, 10, 200, 22);
  HWND other = Make(WC_EDIT, u"", ES_PASSWORD, 102, 10, 50, 200, 22);
  Click(secret);
  Type(u"s3cret");
  // Six characters, as many as "s3cret", so the two masks must look the same if nothing of the
  // text shows through.
  SetWindowText(other, u"xxxxxx");
  EXPECT_EQ(Text(secret), u"s3cret") << "the owner thread reads the real text";
  EXPECT_EQ(Info(secret).text, u"");
  EXPECT_EQ(SendMessage(secret, EM_GETPASSWORDCHAR, 0, 0), 0x25CF);
  // Only the clicked edit has a caret. Dropping the focus removes it, as it would otherwise spoil
  // the pixel comparison.
  SetFocus(0);
  Pump();
  auto pic = plat::ui::Compose(frame);
  ASSERT_TRUE(pic);
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 200; ++x) {
      // The edits differ only by 40 pixels in y, so row 10 + y of the first is held against row 50
      // + y of the second.
      ASSERT_EQ(pic->Argb(10 + x, 10 + y), pic->Argb(10 + x, 50 + y)) << x << "," << y;
    }
  }
  // Nor is it copied.
  plat::ui::SetClipboardText(u"before");
  SendMessage(secret, EM_SETSEL, 0, -1);
  SendMessage(secret, WM_COPY, 0, 0);
  EXPECT_EQ(plat::ui::ClipboardText(), u"before");

  // With no mask character the edit counts as plain, and the automation shows its text again.
  SendMessage(secret, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_EQ(Info(secret).text, u"s3cret");
}

TEST_F(EditTest, CaretSelectionAndTheClipboardKeys) {
  HWND e = Make(WC_EDIT, u"", 0, 103, 10, 10, 200, 22);
  Click(e);
  Type(u"hello world");
  // Two shifted steps left from the end of 11 characters select 9 to 11, the "ld" that Ctrl+C
  // copies below.
  Key(VK_LEFT, true);
  Key(VK_LEFT, true);
  DWORD a = 0, b = 0;
  SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 9u);
  EXPECT_EQ(b, 11u);
  Type(u"\x03");  // Ctrl+C as its character
  EXPECT_EQ(plat::ui::ClipboardText(), u"ld");
  // Home drops the selection, so Delete takes just the "h" and Backspace at the end just the "d".
  Key(VK_HOME);
  Key(VK_DELETE);
  Key(VK_END);
  Key(VK_BACK);
  EXPECT_EQ(Text(e), u"ello worl");
  Type(u"\x16");  // Ctrl+V
  EXPECT_EQ(Text(e), u"ello worlld");
  // The range 0 to -1 selects the whole text, which the next typed character replaces.
  SendMessage(e, EM_SETSEL, 0, -1);
  Type(u"new");
  EXPECT_EQ(Text(e), u"new");
  SendMessage(e, EM_SETSEL, 0, -1);
  SendMessage(e, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(e), u"");
}

TEST_F(EditTest, FocusNoticesAndTheColoursOfEditableReadOnlyAndDisabledEdits) {
  const HBRUSH edit_brush = CreateSolidBrush(RGB(250, 250, 200));
  const HBRUSH static_brush = CreateSolidBrush(RGB(200, 200, 250));
  // Answers with a different brush for each colour message, so the pixel tells which message the
  // edit sent. An empty optional leaves other messages to their usual handling.
  frame.on = [&](Probe&, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_CTLCOLOREDIT) return static_cast<LRESULT>(edit_brush);
    if (msg == WM_CTLCOLORSTATIC) return static_cast<LRESULT>(static_brush);
    return std::nullopt;
  };
  HWND e = Make(WC_EDIT, u"", 0, 104, 10, 10, 200, 22);
  HWND ro = Make(WC_EDIT, u"fixed", ES_READONLY, 105, 10, 50, 200, 22);
  HWND off = Make(WC_EDIT, u"", WS_DISABLED, 106, 10, 90, 200, 22);
  // The point (190, 2) lies near the right edge, clear of the left-aligned "fixed", so it shows
  // background.
  EXPECT_EQ(Pixel(e, 190, 2), Rgb(RGB(250, 250, 200)));
  EXPECT_EQ(Pixel(ro, 190, 2), Rgb(RGB(200, 200, 250)));
  EXPECT_EQ(Pixel(off, 190, 2), Rgb(RGB(200, 200, 250)));

  // A read-only edit still takes the focus, as its EN_KILLFOCUS shows later, but typing changes
  // nothing.
  Click(ro);
  Type(u"zz");
  EXPECT_EQ(Count(105, EN_CHANGE), 0);
  Click(e);
  EXPECT_EQ(Count(105, EN_KILLFOCUS), 1);
  EXPECT_EQ(Count(104, EN_SETFOCUS), 1);
  Click(off);
  EXPECT_EQ(GetFocus(), e) << "a disabled edit takes no click";
  DeleteObject(edit_brush);
  DeleteObject(static_brush);
}

TEST_F(EditTest, CentredAndRightAlignedTextStartsWhereItFits) {
  HWND left = Make(WC_EDIT, u"\u2588", 0, 108, 10, 10, 200, 22);
  HWND right = Make(WC_EDIT, u"\u2588", ES_RIGHT, 109, 10, 40, 200, 22);
  HWND centre = Make(WC_EDIT, u"\u2588", ES_CENTER, 110, 10, 70, 200, 22);
  // Looks for a black pixel in columns x0 up to but not including x1, along the middle row of the
  // 22-pixel edit. The full-block glyph is solid there, so a hit marks where the text was placed.
  auto dark = [&](HWND e, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
      if (Pixel(e, x, 11) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(dark(left, 0, 20));
  EXPECT_FALSE(dark(right, 0, 180));
  EXPECT_TRUE(dark(right, 180, 200));
  EXPECT_TRUE(dark(centre, 90, 110));
  EXPECT_FALSE(dark(centre, 0, 80));
}

TEST_F(EditTest, TheCaretShowsWhileFocusedAndBlinksOnTheLayerClock) {
  // Set before the click that starts the caret, so that the blinking follows Advance and not real
  // time.
  plat::clock::UseVirtual();
  HWND e = Make(WC_EDIT, u"", 0, 107, 10, 10, 200, 22);
  Click(e);
  auto caret_column_dark = [&] {
    for (int y = 0; y < 22; ++y) {
      if (Pixel(e, 2, y) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(caret_column_dark());
  plat::clock::Advance(600);
  Pump();
  EXPECT_FALSE(caret_column_dark());
  plat::clock::Advance(600);
  Pump();
  EXPECT_TRUE(caret_column_dark());
  // The caret is in its visible phase here, so its going is due to the lost focus and not to a
  // blink.
  SetFocus(0);
  EXPECT_FALSE(caret_column_dark());
}

}  // namespace
