/*
 * Checks text layout and font choice by drawing short strings on a white canvas and taking the box
 * of changed pixels, or by asking DrawTextW for the rectangle it computes. The fixture creates one
 * font per test; its helpers select that font, do their work and put the former one back, which
 * leaves it free for deletion at the end. Layout expectations mostly come from measured line
 * heights and extents, so they do not depend on exact font metrics. Where glyphs leave blank space
 * at an edge, a small tolerance is allowed.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gfx/gdi.h"
#include "tests/platform/gfx/canvas.h"
#include "tests/support/sysroot.h"

using plvtest::Canvas;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without smoothing, the ink box has hard edges and no faint border pixels. The setting is not
    // tied to a DC, so TearDown has to turn it on again for later tests.
    plat::gfx::SetTextAntialias(false);
    font_ = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans Mono");
    ASSERT_NE(font_, 0u);
  }
  void TearDown() override {
    DeleteObject(font_);
    plat::gfx::SetTextAntialias(true);
  }
  // Draws with the test font, black on transparent, and returns the ink box.
  RECT Draw(Canvas& c, const char16_t* text, RECT r, UINT flags) {
    HGDIOBJ old = SelectObject(c.dc(), font_);
    SetBkMode(c.dc(), TRANSPARENT);
    SetTextColor(c.dc(), kBlack);
    // The rectangle is this helper's own copy, so the caller's stays unchanged. The result goes
    // into a field because the return value is already used for the ink box.
    last_result_ = DrawTextW(c.dc(), text, -1, &r, flags);
    SelectObject(c.dc(), old);
    // The scanned area is fixed, so the canvas must be at least 200 by 120. Outside a smaller one
    // GetPixel gives CLR_INVALID, which differs from white and would count as ink.
    return c.Ink(kWhite, RECT{0, 0, 200, 120});
  }
  int LineHeight(Canvas& c) {
    HGDIOBJ old = SelectObject(c.dc(), font_);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc(), &tm);
    SelectObject(c.dc(), old);
    return tm.tmHeight;
  }
  SIZE Extent(Canvas& c, std::u16string s) {
    HGDIOBJ old = SelectObject(c.dc(), font_);
    SIZE sz{};
    GetTextExtentPoint32W(c.dc(), s.c_str(), static_cast<int>(s.size()), &sz);
    SelectObject(c.dc(), old);
    return sz;
  }
  // Measures without drawing: DT_CALCRECT makes DrawTextW adjust the rectangle, and the adjusted
  // copy is returned.
  RECT Calc(Canvas& c, const char16_t* text, RECT r, UINT flags) {
    HGDIOBJ old = SelectObject(c.dc(), font_);
    last_result_ = DrawTextW(c.dc(), text, -1, &r, flags | DT_CALCRECT);
    SelectObject(c.dc(), old);
    return r;
  }

  plvtest::TempSysroot root_;
  HFONT font_ = 0;
  int last_result_ = 0;
};

struct AlignCase {
  UINT flags;
  // The values -1 and -2 are markers, not positions: they ask for a check of the left edge at 10
  // or of the right edge at 190. The centred case has the true middle, (10 + 190) / 2 = 100.
  int expected_center;  // of the ink, within the 10..190 box
  const char* name;
};

TEST_F(Text, EachHorizontalAlignmentPlacesTheLine) {
  const AlignCase cases[] = {{DT_LEFT, -1, "left"}, {DT_CENTER, 100, "centre"}, {DT_RIGHT, -2, "right"}};
  for (const AlignCase& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c(200, 120);
    int w = Extent(c, u"Hello").cx;
    RECT ink = Draw(c, u"Hello", RECT{10, 10, 190, 60}, k.flags | DT_SINGLELINE);
    ASSERT_GT(ink.right, ink.left);
    if (k.expected_center == -1) EXPECT_NEAR(ink.left, 10, 2);
    else if (k.expected_center == -2) EXPECT_NEAR(ink.right, 190, 2);
    else EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 2);
    // The extent counts advance widths, which include the blank space around the glyphs, so the
    // ink should not be wider.
    EXPECT_LE(ink.right - ink.left, w);
    EXPECT_GE(ink.top, 10);
  }
}

TEST_F(Text, SingleLineCentresAndBottomsVertically) {
  Canvas probe(10, 10);
  int h = LineHeight(probe);
  {
    Canvas c(200, 120);
    RECT ink = Draw(c, u"Hx", RECT{0, 0, 200, 100}, DT_SINGLELINE | DT_VCENTER);
    int top = (100 - h) / 2;
    EXPECT_GE(ink.top, top);
    EXPECT_LE(ink.bottom, top + h);
    // The result is the distance from the top of the rectangle to the bottom of the text. With a
    // line height of 19, top is (100 - 19) / 2 = 40 and the result 59.
    EXPECT_EQ(last_result_, top + h);
  }
  {
    Canvas c(200, 120);
    RECT ink = Draw(c, u"Hx", RECT{0, 0, 200, 100}, DT_SINGLELINE | DT_BOTTOM);
    EXPECT_GE(ink.top, 100 - h);
    EXPECT_LE(ink.bottom, 100);
  }
}

TEST_F(Text, WordBreakWrapsAtBlanksAndCalcRectMeasuresTheLines) {
  Canvas c(200, 120);
  int h = LineHeight(c);
  int two_words = Extent(c, u"aaaa bbbb").cx;
  // The box has two pixels more than two words need, too few for a third, so the text takes two
  // lines. The computed right edge then shrinks to the widest line, without the spare pixels.
  RECT box{0, 0, two_words + 2, 100};
  RECT calc = Calc(c, u"aaaa bbbb cccc", box, DT_WORDBREAK);
  EXPECT_EQ(calc.bottom, 2 * h);
  EXPECT_EQ(calc.right, two_words);
  EXPECT_EQ(last_result_, 2 * h);
  RECT ink = Draw(c, u"aaaa bbbb cccc", box, DT_WORDBREAK);
  // Ink below the first line shows that drawing wraps as measuring does.
  EXPECT_GT(ink.bottom, h);
  EXPECT_LE(ink.bottom, 2 * h);
  EXPECT_LE(ink.right, box.right);
  // Explicit line breaks break without DT_WORDBREAK.
  EXPECT_EQ(Calc(c, u"one\r\ntwo\nthree", RECT{0, 0, 200, 100}, 0).bottom, 3 * h);
}

TEST_F(Text, AnOverlongWordRunsPastTheWidthButDrawingIsClipped) {
  Canvas c(200, 120);
  // A single word has no blank to break at, so it stays on one line and the rectangle grows to the
  // right instead of downwards.
  RECT calc = Calc(c, u"abcdefghijkl", RECT{10, 10, 40, 100}, DT_WORDBREAK);
  EXPECT_GT(calc.right, 40);
  EXPECT_EQ(calc.bottom - calc.top, LineHeight(c));
  RECT ink = Draw(c, u"abcdefghijkl", RECT{10, 10, 40, 100}, DT_WORDBREAK);
  EXPECT_LE(ink.right, 40);
  // A new canvas is needed because the ink box would also take in the pixels of the first drawing.
  Canvas c2(200, 120);
  RECT free = Draw(c2, u"abcdefghijkl", RECT{10, 10, 40, 100}, DT_WORDBREAK | DT_NOCLIP);
  EXPECT_GT(free.right, 40);
}

TEST_F(Text, AmpersandPrefixesUnderlineAndDoubleAmpersandsShowOne) {
  Canvas c(200, 120);
  // A doubled ampersand is measured as one character and a single one as none. DT_NOPREFIX turns
  // this off, so the ampersand counts like any other character.
  EXPECT_EQ(Calc(c, u"a&&b", RECT{0, 0, 200, 50}, 0).right, Extent(c, u"a&b").cx);
  EXPECT_EQ(Calc(c, u"&ab", RECT{0, 0, 200, 50}, 0).right, Extent(c, u"ab").cx);
  EXPECT_EQ(Calc(c, u"&ab", RECT{0, 0, 200, 50}, DT_NOPREFIX).right, Extent(c, u"&ab").cx);
  // The underline of "&_" lies under the character: "_" alone has no ink below the one of "x".
  Canvas plain(200, 120), under(200, 120);
  RECT a = Draw(plain, u"x", RECT{0, 0, 200, 50}, DT_SINGLELINE);
  RECT b = Draw(under, u"&x", RECT{0, 0, 200, 50}, DT_SINGLELINE);
  // The letter x has no descender, so the extra ink below it must be the underline.
  EXPECT_GT(b.bottom, a.bottom);
}

TEST_F(Text, EndEllipsisKeepsTheLineInsideItsBox) {
  Canvas c(200, 120);
  // DT_NOCLIP rules out clipping as the reason why the ink ends by column 80, so the text itself
  // must have been shortened.
  RECT ink = Draw(c, u"a long line of text that does not fit", RECT{0, 0, 80, 30},
                  DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
  EXPECT_GT(ink.right, 40);
  EXPECT_LE(ink.right, 80);
}

TEST_F(Text, OpaqueModeFillsTheLineWithTheBackgroundColour) {
  Canvas c(200, 120);
  HGDIOBJ old = SelectObject(c.dc(), font_);
  SetBkMode(c.dc(), OPAQUE);
  SetBkColor(c.dc(), RGB(0, 255, 0));
  RECT r{0, 0, 200, 50};
  DrawTextW(c.dc(), u"ab", -1, &r, DT_SINGLELINE);
  SelectObject(c.dc(), old);
  // The background covers the text's own cells and not the whole rectangle: (0, 0) is in the first
  // cell, while (150, 0) lies far beyond the two letters.
  EXPECT_EQ(c.At(0, 0), RGB(0, 255, 0));
  EXPECT_EQ(c.At(150, 0), kWhite);
}

TEST_F(Text, EmptyTextAndAStaleDcGiveZero) {
  Canvas c(20, 20);
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawTextW(c.dc(), u"", -1, &r, DT_CALCRECT), 0);
  EXPECT_EQ(DrawTextW(0x7777, u"a", -1, &r, 0), 0);
}

TEST_F(Text, AMirroredDcPutsLeftAlignedTextOnTheRight) {
  Canvas c(200, 120);
  SetLayout(c.dc(), LAYOUT_RTL);
  HGDIOBJ old = SelectObject(c.dc(), font_);
  SetBkMode(c.dc(), TRANSPARENT);
  RECT r{0, 0, 200, 40};
  DrawTextW(c.dc(), u"abc", -1, &r, DT_SINGLELINE);
  SelectObject(c.dc(), old);
  // The layout is reset before the scan, because GetPixel would otherwise count x from the right
  // as well.
  SetLayout(c.dc(), 0);
  RECT ink = c.Ink(kWhite, RECT{0, 0, 200, 120});
  EXPECT_GT(ink.left, 150);
  EXPECT_NEAR(ink.right, 200, 2);
}

TEST_F(Text, FontHeightsFollowTheLogfontRules) {
  Canvas c(10, 10);
  struct Case {
    // A height of -20 asks for 20 pixels without the internal leading, so the cell may be 21 to 28
    // high. A height of 30 asks for the cell itself, so only one pixel of deviation is allowed.
    LONG height;
    LONG min_cell, max_cell;
  };
  // Negative: the character height; positive: the cell height.
  for (Case k : {Case{-20, 21, 28}, Case{30, 29, 31}, Case{12, 11, 13}}) {
    SCOPED_TRACE(k.height);
    HFONT f = CreateFontW(k.height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old = SelectObject(c.dc(), f);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc(), &tm));
    EXPECT_GE(tm.tmHeight, k.min_cell);
    EXPECT_LE(tm.tmHeight, k.max_cell);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmExternalLeading, 0);
    SelectObject(c.dc(), old);
    DeleteObject(f);
  }
}

TEST_F(Text, AFontWidthScalesTheAverageCharacterWidth) {
  Canvas c(10, 10);
  HFONT natural = CreateFontW(-16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HFONT wide = CreateFontW(-16, -20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SIZE a{}, b{};
  TEXTMETRICW tm{};
  HGDIOBJ old = SelectObject(c.dc(), natural);
  GetTextExtentPoint32W(c.dc(), u"abcdefgh", 8, &a);
  SelectObject(c.dc(), wide);
  GetTextExtentPoint32W(c.dc(), u"abcdefgh", 8, &b);
  GetTextMetricsW(c.dc(), &tm);
  EXPECT_EQ(tm.tmAveCharWidth, 20);  // the sign is ignored
  // The wide text must exceed one and a half times the natural width: 60 pixels would call for
  // more than 90.
  EXPECT_GT(b.cx, a.cx * 3 / 2);
  SelectObject(c.dc(), old);
  DeleteObject(natural);
  DeleteObject(wide);
}

TEST_F(Text, KoreanAndArabicTextFindTheirFonts) {
  // The strings are Korean and Arabic, while the requested face is Tahoma. The width check below
  // asks for clearly more than a few stray pixels.
  for (const char16_t* s : {u"\uC124\uCE58 \uC644\uB8CC", u"\u0627\u0644\u062A\u0627\u0644\u064A"}) {
    Canvas c(200, 120);
    HFONT f = CreateFontW(-16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
    HGDIOBJ old = SelectObject(c.dc(), f);
    SetBkMode(c.dc(), TRANSPARENT);
    RECT r{0, 0, 200, 40};
    DrawTextW(c.dc(), s, -1, &r, DT_SINGLELINE);
    SelectObject(c.dc(), old);
    DeleteObject(f);
    RECT ink = c.Ink(kWhite, RECT{0, 0, 200, 120});
    EXPECT_GT(ink.right - ink.left, 20);
  }
}

TEST_F(Text, TheDefaultGuiFontIsDocumented) {
  LOGFONTW lf{};
  ASSERT_GT(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), 0);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Shell Dlg");
  EXPECT_EQ(lf.lfHeight, -11);
  // The face name is an alias that is resolved to real families. It is given in lower case here,
  // so the lookup must ignore case.
  EXPECT_NE(plat::gfx::FontFamilyFor(u"ms shell dlg").find("Liberation Sans"), std::string::npos);
}

}  // namespace
