// Labels and picture controls read from a UI.xml fragment and created on a
// real page window: fitting, icon placement, the click list, the background
// colour, and the picture control's sizes by draw mode.
#include <gtest/gtest.h>

#include "foundation/shared/UserMessages.h"
#include "platform/base/clock.h"
#include "platform/gfx/picture.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/uitoolkit/dialog/page_support.h"
#include "tests/uitoolkit/draw/paint_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"
#include "uitoolkit/controls/KW3Edit.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"

namespace {

namespace img = plvtest::images;

class LabelTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    reaper_.emplace(60);
    plat::gfx::SetTextAntialias(false);
    UseLayout("labels.xml");
    std::filesystem::create_directories(DataHost("Images"));
    auto png = plat::gfx::EncodePng(20, 10, std::vector<std::uint32_t>(200, 0xFF00C8C8));
    img::WriteFile(DataHost("Images/tk_small.png"), img::Bytes(png.begin(), png.end()));
    img::IcoEntry icon;
    icon.width = icon.height = 16;
    icon.argb.assign(256, 0xFF0000FF);
    img::WriteFile(DataHost("Images/tk_icon.ico"), img::Ico({icon}));
    img::WriteFile(DataHost("Images/tk_anim.gif"), img::SolidGif(8, 8, {0xFF0000, 0x00FF00}, {10, 10}));
    Load();
    ASSERT_EQ(manager_.Init(u"", u"LABEL_PAGE", 0, nullptr), 0u);
    ASSERT_EQ(g_ScriptManager.m_UI.GetPathedNode(manager_.m_DlgNode, u"DYNAMIC_CONTROLS", &dyn_), 0u);
    ASSERT_TRUE(page_.Create(300, 200));
  }
  void TearDown() override {
    plat::clock::UseReal();
    reaper_.reset();
  }

  template <class C>
  void Make(C& c, const char16_t* name) {
    ASSERT_EQ(c.uiSetObject(dyn_, name, 0, nullptr), 0u);
    ASSERT_EQ(c.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);
  }
  SIZE Size(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }

  std::optional<uitest::Reaper> reaper_;
  CKW3UIManager manager_;
  XMLNODE dyn_;
  tktest::TestPage page_;
};

TEST_F(LabelTest, LabelWithoutSizeIsFittedToItsWrappedText) {
  CKW3Static fitted, empty;
  Make(fitted, u"FITTED");
  Make(empty, u"EMPTY");
  // Wrapped at the 100-pixel width it was created with.
  HDC dc = GetDC(fitted.GetSafeHwnd());
  const HGDIOBJ font = static_cast<HGDIOBJ>(SendMessage(page_.GetSafeHwnd(), WM_GETFONT, 0, 0));
  HGDIOBJ old = font ? SelectObject(dc, font) : 0;
  RECT measured{0, 0, 100, 100};
  DrawTextW(dc, fitted.m_StringInfo.szText, -1, &measured, DT_CALCRECT | DT_WORDBREAK);
  if (old) SelectObject(dc, old);
  ReleaseDC(fitted.GetSafeHwnd(), dc);
  const SIZE s = Size(fitted.GetSafeHwnd());
  EXPECT_EQ(s.cx, measured.right - measured.left);
  EXPECT_EQ(s.cy, measured.bottom - measured.top);
  EXPECT_LE(s.cx, 100);
  EXPECT_GT(s.cy, 20);  // more than one line
  // Without text the label stays 100 by 100, and a later text does not refit it.
  EXPECT_EQ(Size(empty.GetSafeHwnd()).cx, 100);
  EXPECT_EQ(empty.SetText(u"Now some text"), 0u);
  EXPECT_EQ(Size(empty.GetSafeHwnd()).cy, 100);
  EXPECT_EQ(GetDlgCtrlID(fitted.GetSafeHwnd()), 0xFFFF);
  // With only a width, the text wraps at x plus that width (20 + 120).
  CKW3Static wide;
  Make(wide, u"WIDE");
  HDC wdc = GetDC(wide.GetSafeHwnd());
  if (font) SelectObject(wdc, font);
  RECT at140{0, 0, 140, 100}, at120{0, 0, 120, 100};
  DrawTextW(wdc, wide.m_StringInfo.szText, -1, &at140, DT_CALCRECT | DT_WORDBREAK);
  DrawTextW(wdc, wide.m_StringInfo.szText, -1, &at120, DT_CALCRECT | DT_WORDBREAK);
  ReleaseDC(wide.GetSafeHwnd(), wdc);
  ASSERT_NE(at140.right, at120.right);  // the two wrap widths tell apart
  EXPECT_EQ(Size(wide.GetSafeHwnd()).cx, at140.right);
  EXPECT_EQ(Size(wide.GetSafeHwnd()).cy, at140.bottom);
}

TEST_F(LabelTest, IconUnderNoTextSitsTwelveAboveTheBottom) {
  CKW3Static iconic;
  Make(iconic, u"ICONIC");
  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);
  EXPECT_EQ(iconic.m_nIconX, 0);
  EXPECT_EQ(iconic.m_nIconY, 50 - 12);
  EXPECT_EQ(tktest::Pixel(*s, 150 + 2, 10 + 50 - 12 + 2), RGB(0, 0, 255));
}

TEST_F(LabelTest, AnUnusedFirstCommandEndsTheClickList) {
  CKW3Static dead;
  Make(dead, u"DEAD_LIST");
  uitest::Probe target;
  ASSERT_TRUE(target.Create());
  dead.m_hParent = target.GetSafeHwnd();
  dead.ProcessClickCmd();
  EXPECT_FALSE(target.Got(WM_USER_COMMAND));
  EXPECT_FALSE(target.Got(WM_USER_SET_RESULT));  // no return value
  EXPECT_EQ(dead.m_hCursor, LoadCursor(0, IDC_HAND));
}

// Commands belong to clickable labels only: a plain one ignores those its layout lists.
TEST_F(LabelTest, APlainLabelSendsNoCommandOnClickOrHover) {
  CKW3Static plain;
  Make(plain, u"PLAIN_WITH_COMMANDS");
  uitest::Probe target;
  ASSERT_TRUE(target.Create());
  plain.m_hParent = target.GetSafeHwnd();
  plain.ProcessClickCmd();
  plain.ProcessHoverCmd();
  SendMessage(plain.GetSafeHwnd(), WM_LBUTTONDOWN, 0, (5 << 16) | 5);
  EXPECT_FALSE(target.Got(WM_USER_COMMAND));
  EXPECT_FALSE(target.Got(WM_USER_SET_RESULT));
  EXPECT_NE(plain.m_hCursor, LoadCursor(0, IDC_HAND));
}

TEST_F(LabelTest, NormalColourFillsTheLabel) {
  CKW3Static shown;
  Make(shown, u"SHOWN");
  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);
  EXPECT_EQ(tktest::Pixel(*s, 150 + 58, 110 + 18), RGB(255, 255, 0));
  EXPECT_EQ(tktest::Pixel(*s, 150 + 61, 110 + 18), RGB(255, 255, 255));
}

TEST_F(LabelTest, PictureSizesByDrawMode) {
  CKW3Image stretched, fixed, sized;
  Make(stretched, u"STRETCHED");
  Make(fixed, u"FIXED");
  Make(sized, u"SIZED");
  // STRETCH without a size becomes ACTUAL at the picture's size.
  EXPECT_EQ(stretched.m_nDrawMode, UI_DRAW_ACTUAL);
  EXPECT_EQ(Size(stretched.GetSafeHwnd()).cx, 20);
  EXPECT_EQ(Size(stretched.GetSafeHwnd()).cy, 10);
  // CENTER_FIX with a picture takes the picture's size too.
  EXPECT_EQ(Size(fixed.GetSafeHwnd()).cx, 20);
  // STRETCH with a size keeps it.
  EXPECT_EQ(sized.m_nDrawMode, UI_DRAW_STRETCH);
  EXPECT_EQ(Size(sized.GetSafeHwnd()).cx, 50);
  EXPECT_EQ(Size(sized.GetSafeHwnd()).cy, 30);
  auto s = tktest::Paint(page_.GetSafeHwnd());
  EXPECT_EQ(tktest::Pixel(*s, 220 + 45, 120 + 25), RGB(0, 200, 200));
  // A new picture: STRETCH keeps the window's size; 87 and a missing file fail.
  EXPECT_EQ(sized.SetImage(nullptr), 87u);
  EXPECT_NE(sized.SetImage(u"$INST_SRCDIR$\\Data\\Images\\none.png"), 0u);
  EXPECT_EQ(Size(sized.GetSafeHwnd()).cx, 50);
}

TEST_F(LabelTest, AnimatedPictureRunsOnTheLayerClockAndStopsWithItsControl) {
  plat::clock::UseVirtual();
  {
    CKW3Image animated;
    Make(animated, u"ANIMATED");
    EXPECT_TRUE(Logged(u"Animation in CKW3Image::uiCreate is Enabled !!"));
    EXPECT_TRUE(uitest::Eventually([&] { return animated.m_ImageInfo.normal.IsAnimating(); }));
    EXPECT_EQ(Size(animated.GetSafeHwnd()).cx, 8);
    plat::clock::Advance(250);
  }
  // The control went with its animation thread joined; the page lives on.
  EXPECT_TRUE(IsWindow(page_.GetSafeHwnd()));
}

TEST_F(LabelTest, EditWithoutSizeIsMadeOneHundredByTwenty) {
  CKW3Edit edit;
  Make(edit, u"UNSIZED_FILTER");
  EXPECT_EQ(Size(edit.GetSafeHwnd()).cx, 100);
  EXPECT_EQ(Size(edit.GetSafeHwnd()).cy, 20);
  EXPECT_TRUE(GetWindowLongPtr(edit.GetSafeHwnd(), GWL_STYLE) & WS_TABSTOP);
}

TEST_F(LabelTest, EditShowsItsHintOnlyWhileEmptyAndUnfocused) {
  CKW3Edit filter, bare;
  Make(filter, u"FILTER");
  Make(bare, u"BARE_FILTER");
  const HWND h = filter.GetSafeHwnd();
  ASSERT_EQ(filter.m_nHintDrawMode, UI_DRAW_STRETCH);
  ASSERT_EQ(filter.m_nHintWidth, 16);
  const COLORREF hint = RGB(0, 200, 200), normal = RGB(255, 0, 255);
  // Empty, no focus: the hint at the right edge, centred.
  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);
  auto box = tktest::BoundsOf(*s, hint, RECT{10, 160, 130, 184});
  ASSERT_TRUE(box);
  RECT client{};
  GetClientRect(h, &client);
  POINT origin{0, 0};
  MapWindowPoints(h, page_.GetSafeHwnd(), &origin, 1);
  // The stretched picture's edge pixels are blended, so the probes allow one pixel.
  EXPECT_NEAR(box->right, origin.x + client.right - 3, 1);
  EXPECT_NEAR((box->top + box->bottom) / 2.0, origin.y + client.bottom / 2.0, 1.5);
  // With a text and no focus: no hint.
  SetWindowText(h, u"abc");
  s = tktest::Paint(page_.GetSafeHwnd());
  EXPECT_FALSE(tktest::BoundsOf(*s, hint, RECT{10, 160, 130, 184}));
  // The focus empties it; the hint area takes the normal colour.
  SetFocus(h);
  WCHAR text[64] = {};
  GetWindowText(h, text, 64);
  EXPECT_EQ(std::u16string(text), u"");
  EXPECT_TRUE(filter.m_bFocus);
  s = tktest::Paint(page_.GetSafeHwnd());
  EXPECT_FALSE(tktest::BoundsOf(*s, hint, RECT{10, 160, 130, 184}));
  EXPECT_TRUE(tktest::BoundsOf(*s, normal, RECT{10, 160, 130, 184}));
  // An edit without a normal colour puts no black box over its hint area when
  // focused (the caret sits below it).
  SetFocus(bare.GetSafeHwnd());
  EXPECT_FALSE(filter.m_bFocus);
  s = tktest::Paint(page_.GetSafeHwnd());
  EXPECT_TRUE(tktest::BoundsOf(*s, hint, RECT{10, 160, 130, 184}));
  EXPECT_FALSE(tktest::BoundsOf(*s, RGB(0, 0, 0), RECT{150 + 3, 160, 150 + 23, 160 + 7}));
}

}  // namespace
