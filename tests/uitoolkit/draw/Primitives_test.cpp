// The state colour tables and the primitives that need no window, on memory DCs.
#include <gtest/gtest.h>

#include "platform/gfx/gdi.h"
#include "uitoolkit/core/UIObject.h"
#include "tests/support/param_name.h"

namespace {

// The four entry colours differ from each other and from black and white, so a failure shows which
// entry was taken or that a fallback was used.
constexpr COLORREF kNormal = RGB(1, 1, 1), kHover = RGB(2, 2, 2), kClick = RGB(3, 3, 3), kDisable = RGB(4, 4, 4);
constexpr COLORREF kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);

// One row of the table: a control's state and the entries that are set, with the two colours
// expected. Text and fill need separate fields because their fallbacks differ: with the state's
// own entry unset, text goes to black, while fill first tries the normal entry and then white.
struct ColorCase {
  bool enabled;
  int state;
  bool normal, hover, click, disable;  // which entries are set
  COLORREF text, fill;
};
// "state 2 on N H C D": the state, enabled or not, and which entries are set.
std::string Describe(const ColorCase& c) {
  return "state " + std::to_string(c.state) + (c.enabled ? " on" : " off") + (c.normal ? " N" : "") +
         (c.hover ? " H" : "") + (c.click ? " C" : "") + (c.disable ? " D" : "");
}
// gtest finds this by the argument's type, so a failing row prints its description instead of raw
// bytes.
void PrintTo(const ColorCase& c, std::ostream* os) { *os << Describe(c); }

class StateColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(StateColorTest, TextAndFill) {
  const ColorCase& c = GetParam();
  CKW3UIObject control;  // windowless: its enable flag stands for the window
  // Both fields must be set before the lookups, since the colour functions get nothing but the
  // control and the table.
  control.m_bEnable = c.enabled;
  control.m_nState = c.state;
  __UI_COLOR_INFO colors;
  colors.normal = {static_cast<BYTE>(c.normal), kNormal, 0};
  colors.mouse_hover = {static_cast<BYTE>(c.hover), kHover, 0};
  colors.mouse_click = {static_cast<BYTE>(c.click), kClick, 0};
  colors.disable = {static_cast<BYTE>(c.disable), kDisable, 0};
  EXPECT_EQ(CKW3UIObject::uiGetTextColor(&control, &colors), c.text);
  EXPECT_EQ(CKW3UIObject::uiGetFillColor(&control, &colors), c.fill);
}

// The rows walk the fallback. Hover with its entry unset but normal set gives black text on
// kNormal; with normal unset too, the fill becomes white. A disabled control in the hover state
// gives kDisable, so the enable flag outranks the state.
INSTANTIATE_TEST_SUITE_P(
    Table, StateColorTest,
    ::testing::Values(ColorCase{true, UI_STATE_NORMAL, true, true, true, true, kNormal, kNormal},
                      ColorCase{true, UI_STATE_NORMAL, false, true, true, true, kBlack, kWhite},
                      ColorCase{true, UI_STATE_HOVER, true, true, true, true, kHover, kHover},
                      ColorCase{true, UI_STATE_HOVER, true, false, true, true, kBlack, kNormal},
                      ColorCase{true, UI_STATE_HOVER, false, false, true, true, kBlack, kWhite},
                      ColorCase{true, UI_STATE_PRESSED, true, true, true, true, kClick, kClick},
                      ColorCase{true, UI_STATE_PRESSED, true, true, false, true, kBlack, kNormal},
                      ColorCase{false, UI_STATE_HOVER, true, true, true, true, kDisable, kDisable},
                      ColorCase{false, UI_STATE_NORMAL, true, true, true, false, kBlack, kNormal},
                      ColorCase{false, UI_STATE_NORMAL, false, true, true, false, kBlack, kWhite}),
    [](const ::testing::TestParamInfo<ColorCase>& info) {
      const ColorCase& c = info.param;
      return plvtest::ParamName(Describe(c), info.index);
    });

// A white memory bitmap to draw on.
struct Canvas {
  // The bitmap is made from the screen DC: a fresh memory DC holds a monochrome bitmap, and one
  // compatible with it would have no colours to probe.
  Canvas(int w, int h) : dc(CreateCompatibleDC(0)), bitmap(CreateCompatibleBitmap(GetDC(0), w, h)) {
    old = SelectObject(dc, bitmap);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // The old bitmap goes back first, because a bitmap still selected into a DC cannot be deleted.
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old = 0;
};

// The control ends at 200 and the rule starts 3 pixels after the text. Text ending at 196 leaves
// one pixel, x = 199; at 197 the start would be 200, the end itself, so nothing is drawn.
struct LineCase {
  LONG text_right;
  bool drawn;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.text_right << (c.drawn ? " drawn" : " not drawn"); }

class LeftLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LeftLineTest, RuleAfterTheText) {
  // Ten pixels wider than the control, so a rule running past its right edge would be seen.
  Canvas c(210, 20);
  CKW3UIObject o;
  // The text spans rows 5 to 15, so the rule is expected on row 10, the middle of both text and
  // control.
  const RECT control{0, 0, 200, 20}, text{0, 5, GetParam().text_right, 15};
  ASSERT_EQ(o.uiDrawLeftLine(&text, &control, c.dc), 0u);
  const COLORREF grey = RGB(160, 160, 160);
  if (GetParam().drawn) {
    EXPECT_EQ(GetPixel(c.dc, text.right + 2, 10), kWhite);
    EXPECT_EQ(GetPixel(c.dc, text.right + 3, 10), grey);
    EXPECT_EQ(GetPixel(c.dc, 199, 10), grey);
    EXPECT_EQ(GetPixel(c.dc, 200, 10), kWhite);  // the end point is not drawn
    EXPECT_EQ(GetPixel(c.dc, text.right + 10, 9), kWhite);
  } else {
    // The whole row is scanned, so a stray pixel anywhere on it fails the case.
    for (int x = 0; x < 210; ++x) EXPECT_EQ(GetPixel(c.dc, x, 10), kWhite) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, LeftLineTest,
                         ::testing::Values(LineCase{150, true}, LineCase{196, true}, LineCase{197, false},
                                           LineCase{200, false}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
      const LineCase& c = info.param;
      return plvtest::ParamName(std::to_string(c.text_right) + (c.drawn ? " drawn" : " not drawn"), info.index);
    });

TEST(SuiDrawBitmap, ActualCopiesFromTheCornerAndStretchFillsTheRectangle) {
  std::vector<std::uint32_t> pixels(4 * 2, 0xFF0000FF);
  HBITMAP bitmap = plat::gfx::CreateBitmapFromArgb(4, 2, pixels.data());
  Canvas c(20, 20);
  // A 10 x 10 target for a 4 x 2 bitmap. Unstretched, the picture covers x 1 to 4 and y 1 to 2;
  // stretched, it reaches 10,10, the last pixel inside the exclusive right and bottom edges.
  const RECT actual{1, 1, 11, 11};
  ASSERT_EQ(CKW3UIObject::suiDrawBitmap(&actual, c.dc, bitmap, FALSE), 0u);
  EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(c.dc, 4, 2), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(c.dc, 5, 1), kWhite);  // outside the bitmap the destination stays
  EXPECT_EQ(GetPixel(c.dc, 1, 3), kWhite);
  Canvas s(20, 20);
  ASSERT_EQ(CKW3UIObject::suiDrawBitmap(&actual, s.dc, bitmap, TRUE), 0u);
  EXPECT_EQ(GetPixel(s.dc, 10, 10), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(s.dc, 11, 11), kWhite);
  // 87 is ERROR_INVALID_PARAMETER, here for a zero DC.
  EXPECT_EQ(CKW3UIObject::suiDrawBitmap(&actual, 0, bitmap, FALSE), 87u);
  DeleteObject(bitmap);
}

TEST(UiDrawTransparentBitmap, KeyColourKeepsTheDestination) {
  // Key colour and green alternate like a chessboard, so a swapped row or column would show at the
  // four probes.
  std::vector<std::uint32_t> pixels = {0xFFFF00FF, 0xFF00FF00, 0xFF00FF00, 0xFFFF00FF};
  HBITMAP bitmap = plat::gfx::CreateBitmapFromArgb(2, 2, pixels.data());
  Canvas c(10, 10);
  CKW3UIObject o;
  const RECT at{3, 3, 9, 9};
  ASSERT_EQ(o.uiDrawTransparentBitmap(bitmap, &at, c.dc, RGB(255, 0, 255), FALSE), 0u);
  EXPECT_EQ(GetPixel(c.dc, 3, 3), kWhite);
  EXPECT_EQ(GetPixel(c.dc, 4, 3), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(c.dc, 3, 4), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(c.dc, 4, 4), kWhite);
  EXPECT_EQ(GetPixel(c.dc, 5, 3), kWhite);  // drawn at the bitmap's own size
  DeleteObject(bitmap);
}

TEST(UiDrawGradientRect, VerticalFromTopToBottom) {
  Canvas c(10, 101);
  CKW3UIObject o;
  // With 101 rows, row 50 lies exactly halfway: 200 * 50 / 100 = 100 for both red and blue. The
  // tolerance of 3 leaves room for rounding.
  const RECT r{0, 0, 10, 101};
  // The first colour belongs to the bottom and the second to the top.
  EXPECT_EQ(o.uiDrawGradientRect(RGB(0, 0, 200), RGB(200, 0, 0), c.dc, &r), 0u);
  EXPECT_EQ(GetPixel(c.dc, 5, 0), RGB(200, 0, 0));
  EXPECT_EQ(GetPixel(c.dc, 5, 100), RGB(0, 0, 200));
  const COLORREF middle = GetPixel(c.dc, 5, 50);
  EXPECT_NEAR(GetRValue(middle), 100, 3);
  EXPECT_NEAR(GetBValue(middle), 100, 3);
  EXPECT_EQ(GetPixel(c.dc, 0, 50), GetPixel(c.dc, 9, 50));
}

}  // namespace
