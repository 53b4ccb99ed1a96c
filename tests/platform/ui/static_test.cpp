// Statics: the click notice with SS_NOTIFY, the pointer passing through
// without it, and the colours their parent answers.
#include <gtest/gtest.h>

#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;

class StaticTest : public ControlTest {
 protected:
  // Scans a copy of the frame's log from index `from` on. Pass the log size taken before a click,
  // and button-downs recorded earlier do not count.
  bool FrameGotButtonDownAfter(std::size_t from) const {
    const auto log = frame.Log();
    for (std::size_t i = from; i < log.size(); ++i) {
      if (log[i].msg == WM_LBUTTONDOWN) return true;
    }
    return false;
  }
};

TEST_F(StaticTest, OnlyANotifyingStaticTakesTheClick) {
  HWND plain = Make(WC_STATIC, u"label", 0, 0xFFFF, 10, 10, 100, 20);
  HWND notifying = Make(WC_STATIC, u"link", SS_NOTIFY, 200, 10, 40, 100, 20);
  auto before = frame.Log().size();
  Click(plain);
  EXPECT_TRUE(FrameGotButtonDownAfter(before));
  // The mark is taken again because the log still holds the button-down of the first click;
  // scanning from the old mark would find it and fail the next check.
  before = frame.Log().size();
  Click(notifying);
  EXPECT_FALSE(FrameGotButtonDownAfter(before));
  EXPECT_EQ(Count(200, STN_CLICKED), 1);
}

TEST_F(StaticTest, ItPaintsWithTheParentsBrushAndTextColour) {
  const HBRUSH brush = CreateSolidBrush(RGB(10, 120, 10));
  // For this message wp carries the device context. The text colour is set on it and the brush
  // goes back as the result; nullopt leaves other messages to their usual handling.
  frame.on = [&](Probe&, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_CTLCOLORSTATIC) return std::nullopt;
    SetTextColor(static_cast<HDC>(wp), RGB(255, 0, 0));
    return static_cast<LRESULT>(brush);
  };
  // U+2588 is the full block, so each glyph is a solid patch of text colour. Four of them end well
  // before x 190, where the bare brush must show.
  HWND s = Make(WC_STATIC, u"\u2588\u2588\u2588\u2588", 0, 0xFFFF, 10, 10, 200, 30);
  EXPECT_EQ(Pixel(s, 190, 25), Rgb(RGB(10, 120, 10)));
  bool red = false;
  for (int x = 0; x < 40 && !red; ++x) {
    for (int y = 0; y < 20 && !red; ++y) red = Pixel(s, x, y) == Rgb(RGB(255, 0, 0));
  }
  EXPECT_TRUE(red);
  DeleteObject(brush);
}

TEST_F(StaticTest, UnderARightToLeftLayoutTheTextStartsAtTheRight) {
  HWND s = Make(WC_STATIC, u"\u2588\u2588", 0, 0xFFFF, 10, 10, 200, 30, WS_EX_LAYOUTRTL);
  // True when a pixel in columns x0 up to but not including x1, within the top 20 rows, is exactly
  // black.
  auto dark_at = [&](int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
      for (int y = 0; y < 20; ++y) {
        if (Pixel(s, x, y) == 0) return true;
      }
    }
    return false;
  };
  // Pixel takes logical points of a mirrored window: its x runs from the right edge.
  EXPECT_TRUE(dark_at(0, 20));
  // The static is made at x 10 and is 200 wide. Its logical x 0 would map to about 10 unmirrored
  // and to about 210 mirrored, so 150 tells the two apart.
  POINT p{0, 5};
  MapWindowPoints(s, frame, &p, 1);
  EXPECT_GT(p.x, 150);
}

}  // namespace

namespace {

using namespace uitest;

// A dialog from a template naming the controls as templates do.
class TemplateTest : public ControlTest {
 protected:
  struct Page : plat::ui::Dialog {
    explicit Page(UINT id) : Dialog(id) {}
    int oks = 0;
    // The base OnOK is not called, so OK is only counted and the page stays open for the checks
    // that follow.
    void OnOK() override { ++oks; }
  };
};

TEST_F(TemplateTest, ControlsComeFromTemplatesByTheirWindowsNamesAndTakeTheFont) {
  plat::ui::DialogTemplate t;
  t.style = WS_CHILD | WS_VISIBLE;
  t.cx = 200;
  t.cy = 100;
  t.items = {{u"STATIC", 0xFFFF, u"Name:", WS_VISIBLE, 0, 5, 5, 40, 10},
             {u"EDIT", 100, u"", WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 50, 5, 100, 12},
             {u"BUTTON", IDOK, u"OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 50, 30, 50, 14}};
  plat::ui::RegisterDialogTemplate(9101, t);
  Page page(9101);
  ASSERT_TRUE(page.Create(frame));
  const HWND edit = GetDlgItem(page, 100);
  ASSERT_NE(edit, 0u);
  EXPECT_NE(SendMessage(edit, WM_GETFONT, 0, 0), 0) << "the template font reaches the control";
  EXPECT_EQ(SendMessage(GetDlgItem(page, IDOK), WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  // The click gives the edit the focus, so the typed letters and Enter go there.
  Click(edit);
  Type(u"ab");
  Key(VK_RETURN);
  EXPECT_EQ(page.oks, 1) << "Enter in the edit reaches the default button";
  WCHAR text[16];
  GetWindowText(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"ab");
}

}  // namespace
