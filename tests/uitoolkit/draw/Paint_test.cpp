// Elements of a UI.xml fragment painted on real windows and found by pixel
// probes where their position and size put them. Built once at 96 DPI and
// once at 144 DPI (PLV_TEST_DPI): the scaling of positions is fixed per process.
#include <gtest/gtest.h>

#include "tests/fixtures/images/image_fixtures.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/uitoolkit/draw/paint_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"
#include "uitoolkit/draw/KW3Bitmap.h"
#include "uitoolkit/draw/KW3Rect.h"
#include "uitoolkit/layout/UIManager.h"

#ifndef PLV_TEST_DPI
#define PLV_TEST_DPI 96
#endif

namespace {

namespace img = plvtest::images;
using tktest::Pixel;

constexpr double kFactor = PLV_TEST_DPI / 96.0;
// A length of UI.xml on the screen.
int Scaled(int v) { return static_cast<int>(v * kFactor); }

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kDarkGreen = RGB(0, 128, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kCyan = RGB(0, 200, 200);
constexpr COLORREF kOrange = RGB(200, 100, 0);
constexpr COLORREF kPurple = RGB(128, 0, 128);

class PaintTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    plat::sys::SetMachine("display", "dpi_x", std::to_string(PLV_TEST_DPI));
    plat::sys::SetMachine("display", "dpi_y", std::to_string(PLV_TEST_DPI));
    reaper_.emplace(60);
    plat::gfx::SetTextAntialias(false);
    UseLayout("paint.xml");
    std::filesystem::create_directories(DataHost("Images"));
    auto png = plat::gfx::EncodePng(20, 10, std::vector<std::uint32_t>(200, 0xFF00C8C8));
    img::WriteFile(DataHost("Images/tk_paint.png"), img::Bytes(png.begin(), png.end()));
    // Left half orange, right half the transparent magenta.
    std::vector<std::uint32_t> logo(16 * 12);
    for (int i = 0; i < 16 * 12; ++i) logo[i] = (i % 16) < 8 ? 0xFFC86400 : 0xFFFF00FF;
    img::WriteFile(DataHost("Images/tk_logo.bmp"), img::Bmp(16, 12, 24, logo));
  }
  void TearDown() override { reaper_.reset(); }

  // Reads the page and its elements and creates the windows.
  void Build(DWORD page_exstyle = 0) {
    Load();
    ASSERT_EQ(manager_.Init(u"", u"PAINT_PAGE", 0, nullptr), 0u);
    ASSERT_EQ(g_ScriptManager.m_UI.GetPathedNode(manager_.m_DlgNode, u"DYNAMIC_CONTROLS", &dyn_), 0u);
    ASSERT_TRUE(page_.Create(manager_.m_DlgInfo.nWidth, manager_.m_DlgInfo.nHeight, page_exstyle));
    manager_.m_hWnd = page_.GetSafeHwnd();

    ASSERT_EQ(label_.uiSetObject(dyn_, u"LABEL", 0, nullptr), 0u);
    ASSERT_EQ(label_.uiLoadString(&label_.string), 0u);
    label_.paint = [](tktest::TestControl& c, HDC dc) { c.uiDrawText(nullptr, &c, dc, &c.string, FALSE); };
    ASSERT_EQ(label_.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);

    ASSERT_EQ(picture_.uiSetObject(dyn_, u"PICTURE", 0, nullptr), 0u);
    ASSERT_EQ(picture_.uiLoadImage(&picture_.image), 0u);
    picture_.paint = [](tktest::TestControl& c, HDC dc) {
      c.uiDrawBitmap(&c.image, &c, dc, UI_DRAW_ACTUAL, nullptr);
    };
    ASSERT_EQ(picture_.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);

    ASSERT_EQ(shade_.uiSetObject(dyn_, u"SHADE", 0, nullptr), 0u);
    ASSERT_EQ(frame_.uiSetObject(dyn_, u"FRAME", 0, nullptr), 0u);
    ASSERT_EQ(outline_.uiSetObject(dyn_, u"OUTLINE_ONLY", 0, nullptr), 0u);
    ASSERT_EQ(logo_.uiSetObject(dyn_, u"LOGO", 0, nullptr), 0u);
    ASSERT_EQ(logo_.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);

    page_.windowless = {&frame_, &outline_};
    page_.extra = [this](HDC dc) {
      RECT r{shade_.m_nX, shade_.m_nY, shade_.m_nX + shade_.m_nWidth, shade_.m_nY + shade_.m_nHeight};
      EXPECT_EQ(shade_.uiDrawGradientRect(shade_.m_ColorInfo.outline.crColor, shade_.m_ColorInfo.normal.crColor, dc, &r),
                0u);
    };
  }

  std::optional<uitest::Reaper> reaper_;
  CKW3UIManager manager_;
  XMLNODE dyn_;
  tktest::TestPage page_;
  tktest::TestControl label_, picture_;
  CKW3UIObject shade_;
  CKW3Rect frame_, outline_;
  CKW3Bitmap logo_;
};

TEST_F(PaintTest, ElementsAppearWherePositionAndSizePutThem) {
  Build();
  EXPECT_EQ(manager_.m_DlgInfo.nWidth, Scaled(300));
  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);

  // The text, centred both ways in its label.
  const int lx = Scaled(10), ly = Scaled(10), lw = Scaled(100), lh = Scaled(40);
  auto text = tktest::BoundsOf(*s, kRed);
  ASSERT_TRUE(text);
  EXPECT_GE(text->left, lx);
  EXPECT_LE(text->right, lx + lw);
  EXPECT_NEAR((text->left + text->right) / 2.0, lx + lw / 2.0, 3);
  EXPECT_NEAR((text->top + text->bottom) / 2.0, ly + lh / 2.0, 3);

  // The gradient: the exact top colour on its first row, the bottom colour on its last.
  const int gx = Scaled(120), gy = Scaled(10), gh = Scaled(50);
  EXPECT_EQ(Pixel(*s, gx + 5, gy), kBlue);
  EXPECT_EQ(Pixel(*s, gx + 5, gy + gh - 1), kYellow);
  EXPECT_EQ(Pixel(*s, gx - 1, gy + 5), kWhite);

  // The picture at its own size (times the control's factors) from the top-left corner.
  const int px = Scaled(190), py = Scaled(10);
  const int pw = static_cast<int>(20 * picture_.m_dDpiFactorX);
  EXPECT_EQ(Pixel(*s, px + 1, py + 1), kCyan);
  EXPECT_EQ(Pixel(*s, px + pw - 1, py + 1), kCyan);
  EXPECT_EQ(Pixel(*s, px + pw + 1, py + 1), kWhite);

  // The rectangle: a 3-pixel outline centred on its edges, the fill inside
  // shrunk by 2 at the left and top and by 1 at the right and bottom.
  const int rx = Scaled(10), ry = Scaled(80), rw = Scaled(80), rh = Scaled(40);
  const int mid = ry + rh / 2;
  EXPECT_EQ(Pixel(*s, rx - 2, mid), kWhite);
  EXPECT_EQ(Pixel(*s, rx - 1, mid), kBlack);
  EXPECT_EQ(Pixel(*s, rx + 1, mid), kBlack);
  EXPECT_EQ(Pixel(*s, rx + 2, mid), kGreen);
  EXPECT_EQ(Pixel(*s, rx + rw - 2, mid), kGreen);
  EXPECT_EQ(Pixel(*s, rx + rw - 1, mid), kBlack);
  EXPECT_EQ(Pixel(*s, rx + rw / 2, ry + 2), kGreen);
  EXPECT_EQ(Pixel(*s, rx + rw / 2, ry + 1), kBlack);

  // An unfilled rectangle draws its outline only.
  const int ox = Scaled(100), oy = Scaled(80), ow = Scaled(40), oh = Scaled(40);
  EXPECT_EQ(Pixel(*s, ox, oy + oh / 2), kPurple);
  EXPECT_EQ(Pixel(*s, ox + ow / 2, oy + oh / 2), kWhite);

  // The bitmap control takes its bitmap's size; its magenta shows the page through.
  RECT wr{};
  ASSERT_TRUE(GetWindowRect(logo_.GetSafeHwnd(), &wr));
  EXPECT_EQ(wr.right - wr.left, 16 * static_cast<int>(logo_.m_dDpiFactorX));
  EXPECT_EQ(wr.bottom - wr.top, 12);
  const int bx = Scaled(160), by = Scaled(80);
  EXPECT_EQ(Pixel(*s, bx + 2, by + 2), kOrange);
  EXPECT_EQ(Pixel(*s, bx + 12, by + 2), kWhite);
}

TEST_F(PaintTest, TextColourFollowsHoverAndEnable) {
  Build();
  struct {
    int state;
    BOOL enabled;
    COLORREF color;
  } steps[] = {{UI_STATE_NORMAL, TRUE, kRed},
               {UI_STATE_HOVER, TRUE, kBlue},
               {UI_STATE_PRESSED, TRUE, kBlack},  // no mouse_click colour: black
               {UI_STATE_HOVER, FALSE, kDarkGreen}};
  const RECT label{Scaled(10), Scaled(10), Scaled(10) + Scaled(100), Scaled(10) + Scaled(40)};
  for (const auto& step : steps) {
    label_.m_nState = step.state;
    EnableWindow(label_.GetSafeHwnd(), step.enabled);
    auto s = tktest::Paint(page_.GetSafeHwnd());
    ASSERT_TRUE(s);
    EXPECT_TRUE(tktest::BoundsOf(*s, step.color, label)) << step.state << " " << step.enabled;
    for (COLORREF other : {kRed, kBlue, kBlack, kDarkGreen})
      if (other != step.color) {
        EXPECT_FALSE(tktest::BoundsOf(*s, other, label).has_value()) << step.state;
      }
  }
}

TEST_F(PaintTest, RightToLeftPageMirrorsItsElements) {
  Build(WS_EX_LAYOUTRTL);
  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);
  const int width = Scaled(300);
  // The rectangle drawn on the mirrored page DC.
  const int rx = Scaled(10), ry = Scaled(80), rw = Scaled(80), rh = Scaled(40);
  EXPECT_EQ(Pixel(*s, width - 1 - (rx + rw / 2), ry + rh / 2), kGreen);
  EXPECT_EQ(Pixel(*s, rx + rw / 2, ry + rh / 2), kWhite);
  // The bitmap control placed from the right edge.
  RECT wr{};
  ASSERT_TRUE(GetWindowRect(logo_.GetSafeHwnd(), &wr));
  RECT pr{};
  ASSERT_TRUE(GetWindowRect(page_.GetSafeHwnd(), &pr));
  EXPECT_EQ(wr.right - pr.left, width - Scaled(160));
}

}  // namespace
