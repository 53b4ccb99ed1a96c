// A picture control at 120 DPI, in a process of its own: the picture's size
// times the control's factors (1.25 across, 1.25 x 0.965 down), truncated.
#include <gtest/gtest.h>

#include "platform/gfx/picture.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/uitoolkit/dialog/page_support.h"
#include "tests/uitoolkit/draw/paint_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"
#include "uitoolkit/controls/KW3Image.h"

namespace {

namespace img = plvtest::images;

// The DPI is set before the layout is read or a control exists, so the control's factors come from
// 120 instead of the machine's default.
class PictureDpiTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    plat::sys::SetMachine("display", "dpi_x", "120");
    plat::sys::SetMachine("display", "dpi_y", "120");
    reaper_.emplace(60);
    UseLayout("labels.xml");
    std::filesystem::create_directories(DataHost("Images"));
    // The pixel list holds width times height entries, here 100 x 50 = 5000.
    auto png = plat::gfx::EncodePng(100, 50, std::vector<std::uint32_t>(5000, 0xFF00C8C8));
    img::WriteFile(DataHost("Images/tk_small.png"), img::Bytes(png.begin(), png.end()));
    Load();
    ASSERT_EQ(manager_.Init(u"", u"LABEL_PAGE", 0, nullptr), 0u);
    ASSERT_EQ(g_ScriptManager.m_UI.GetPathedNode(manager_.m_DlgNode, u"DYNAMIC_CONTROLS", &dyn_), 0u);
    ASSERT_TRUE(page_.Create(400, 300));
  }
  void TearDown() override { reaper_.reset(); }

  std::optional<uitest::Reaper> reaper_;
  CKW3UIManager manager_;
  XMLNODE dyn_;
  tktest::TestPage page_;
};

TEST_F(PictureDpiTest, ActualSizeScalesByTheControlsFactors) {
  CKW3Image picture;
  // The element asks for STRETCH but has no size, which the control turns into ACTUAL, so the
  // window follows the picture.
  ASSERT_EQ(picture.uiSetObject(dyn_, u"STRETCHED", 0, nullptr), 0u);
  ASSERT_EQ(picture.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);
  EXPECT_DOUBLE_EQ(picture.m_dDpiFactorX, 1.25);
  RECT r{};
  GetWindowRect(picture.GetSafeHwnd(), &r);
  // 100 x 1.25 is exactly 125, so the width has no fraction to drop.
  EXPECT_EQ(r.right - r.left, 125);
  // 50 x 1.25 x 0.965 = 60.3125, cut to 60. Without the extra vertical factor it would be 62.
  EXPECT_EQ(r.bottom - r.top, 60);
  // A new picture in ACTUAL mode resizes the window the same way.
  ASSERT_EQ(picture.SetImage(u"$INST_SRCDIR$\\Data\\Images\\tk_small.png"), 0u);
  GetWindowRect(picture.GetSafeHwnd(), &r);
  // The picture is the same, so an unscaled resize would show up as 50.
  EXPECT_EQ(r.bottom - r.top, 60);
}

}  // namespace
