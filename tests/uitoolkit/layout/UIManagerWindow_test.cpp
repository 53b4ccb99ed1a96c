// The layout manager on real windows: STATIC_CONTROLS bindings and the page's message box.
#include <gtest/gtest.h>

#include "platform/ui/input.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/uitoolkit/draw/paint_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"
#include "uitoolkit/draw/KW3Bitmap.h"
#include "uitoolkit/layout/UIManager.h"

namespace {

namespace img = plvtest::images;
namespace automation = plat::ui::automation;

std::u16string Text(HWND h) {
  WCHAR buf[256] = {};
  GetWindowText(h, buf, 256);
  return std::u16string(buf);
}

// A child's rectangle in its parent's client coordinates. The position is converted, while the
// size comes from the screen rectangle and so does not depend on the conversion.
RECT Placement(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top};
  ScreenToClient(GetParent(child), &tl);
  return RECT{tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)};
}

class UIManagerWindowTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    reaper_.emplace(60);
    // Recorded boxes and scripted answers outlive a test, so they are cleared here and again in
    // TearDown.
    automation::ResetMessageBoxes();
    UseLayout("paint.xml");
    std::filesystem::create_directories(DataHost("Images"));
    // 16 * 12 = 192 pixels. The logo test expects exactly this size from the bound control.
    img::WriteFile(DataHost("Images/tk_logo.bmp"), img::Bmp(16, 12, 24, std::vector<std::uint32_t>(192, 0xFF102030)));
  }
  void TearDown() override {
    automation::ResetMessageBoxes();
    reaper_.reset();
  }
  // The order matters: the layout is loaded before Init looks up the page, and the page window
  // must exist before its handle goes to the manager, which needs it for bindings and as the
  // default message box owner.
  void Build() {
    Load();
    ASSERT_EQ(manager_.Init(u"", u"PAINT_PAGE", 0, nullptr), 0u);
    ASSERT_TRUE(page_.Create(300, 200));
    manager_.m_hWnd = page_.GetSafeHwnd();
  }
  HWND Child(int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE) {
    // The text "before" is what a test finds again when a binding gives no text of its own.
    return CreateWindowEx(0, tktest::ControlClass(), u"before", style, x, y, w, h, page_.GetSafeHwnd(), 0, 0, nullptr);
  }

  std::optional<uitest::Reaper> reaper_;
  CKW3UIManager manager_;
  tktest::TestPage page_;
};

TEST_F(UIManagerWindowTest, BindsAPageWindow) {
  Build();
  // None of the starting values match the layout's, so a binding that changed nothing would fail
  // the position and size checks.
  HWND edit = Child(1, 2, 3, 4);
  ASSERT_EQ(manager_.SetStaticControl(edit, u"EDIT_NAME"), 0u);
  const RECT r = Placement(edit);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 150);
  EXPECT_EQ(r.right - r.left, 90);
  EXPECT_EQ(r.bottom - r.top, 20);
  EXPECT_EQ(Text(edit), u"Name of Korvane");
  EXPECT_FALSE(IsWindowEnabled(edit));  // "false" is not TRUE
  EXPECT_TRUE(GetWindowLongPtr(edit, GWL_STYLE) & WS_VISIBLE);
  EXPECT_FALSE(GetWindowLongPtr(edit, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);

  // Without position, size, text or enable the window keeps them; show "false" hides it.
  HWND hidden = Child(5, 6, 7, 8);
  ASSERT_EQ(manager_.SetStaticControl(hidden, u"HIDDEN_ONE"), 0u);
  const RECT h = Placement(hidden);
  EXPECT_EQ(h.left, 5);
  EXPECT_EQ(h.right - h.left, 7);
  EXPECT_EQ(Text(hidden), u"before");
  EXPECT_TRUE(IsWindowEnabled(hidden));
  EXPECT_FALSE(GetWindowLongPtr(hidden, GWL_STYLE) & WS_VISIBLE);

  HWND other = Child(9, 9, 9, 9);
  // For a plain window a missing binding is an error, 3, and the window is not moved. The overload
  // for toolkit controls returns 0 in the same case.
  EXPECT_EQ(manager_.SetStaticControl(other, u"NOT_BOUND"), 3u);
  EXPECT_EQ(Placement(other).left, 9);
  // The cast selects the window overload, since a bare 0 could also be read as a null control
  // pointer.
  EXPECT_EQ(manager_.SetStaticControl(static_cast<HWND>(0), u"EDIT_NAME"), 87u);
  EXPECT_EQ(manager_.SetStaticControl(other, u""), 87u);
}

TEST_F(UIManagerWindowTest, BindsAToolkitControl) {
  Build();
  CKW3Bitmap logo;
  logo.m_bShow = 1;
  ASSERT_EQ(logo.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);
  ASSERT_EQ(manager_.SetStaticControl(&logo, u"BOUND_LOGO"), 0u);
  // The binding works on the window that uiCreate made, so the parent must still be the page.
  EXPECT_EQ(logo.m_hParent, page_.GetSafeHwnd());
  const RECT r = Placement(logo.GetSafeHwnd());
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 160);
  EXPECT_EQ(r.right - r.left, 16);  // the bitmap's size
  EXPECT_EQ(r.bottom - r.top, 12);
  EXPECT_TRUE(IsWindowVisible(logo.GetSafeHwnd()));

  CKW3Bitmap shy;
  shy.m_bShow = 1;
  ASSERT_EQ(shy.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);
  ASSERT_EQ(manager_.SetStaticControl(&shy, u"SHY_LOGO"), 0u);
  // The layout's show value reaches both the control's own flag and its window; checking one alone
  // would miss a mismatch.
  EXPECT_EQ(shy.m_bShow, 0);
  EXPECT_FALSE(IsWindowVisible(shy.GetSafeHwnd()));

  // Not bound: left alone, unless its show flag is off.
  CKW3Bitmap loose;
  loose.m_bShow = 1;
  ASSERT_EQ(loose.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);
  EXPECT_EQ(manager_.SetStaticControl(&loose, u"NOT_BOUND"), 0u);
  EXPECT_TRUE(IsWindowVisible(loose.GetSafeHwnd()));
  // The second call finds no binding either, yet it applies the changed flag and hides the window.
  loose.m_bShow = 0;
  EXPECT_EQ(manager_.SetStaticControl(&loose, u"NOT_BOUND"), 0u);
  EXPECT_FALSE(IsWindowVisible(loose.GetSafeHwnd()));
  EXPECT_EQ(manager_.SetStaticControl(static_cast<CKW3UIObject*>(nullptr), u"BOUND_LOGO"), 87u);
}

TEST_F(UIManagerWindowTest, MessageBoxWithThePageCaption) {
  Build();
  // One answer is scripted and the first box uses it up; the boxes after it return IDOK.
  automation::ScriptMessageBoxAnswer(IDNO);
  EXPECT_EQ(manager_.ShowMessage(u"Question?", MB_YESNO | MB_ICONQUESTION, 0), IDNO);
  // Showing a box also brings its owner to the front. The same check at the end finds the wizard
  // there, the owner of the last box shown.
  EXPECT_EQ(GetForegroundWindow(), page_.GetSafeHwnd());
  EXPECT_EQ(GetActiveWindow(), page_.GetSafeHwnd());

  // The given owner wins, then the wizard, then the page.
  tktest::TestPage other, wizard;
  ASSERT_TRUE(other.Create(50, 50));
  ASSERT_TRUE(wizard.Create(50, 50));
  EXPECT_EQ(manager_.ShowMessage(u"To the other", MB_OK, other.GetSafeHwnd()), IDOK);
  // From here on a call without an owner goes to the wizard, although the page's handle is still
  // set.
  manager_.m_pWizard = &wizard;
  EXPECT_EQ(manager_.ShowMessage(u"To the wizard", MB_OK, 0), IDOK);
  // A null text returns 1, the value of IDOK, without showing a box. That is why four calls leave
  // three records.
  EXPECT_EQ(manager_.ShowMessage(nullptr, MB_OK, 0), 1);

  auto boxes = automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, u"Question?");
  EXPECT_EQ(boxes[0].caption, u"Paint Korvane");
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(boxes[0].owner, page_.GetSafeHwnd());
  EXPECT_EQ(boxes[1].owner, other.GetSafeHwnd());
  EXPECT_EQ(boxes[2].owner, wizard.GetSafeHwnd());
  EXPECT_EQ(GetForegroundWindow(), wizard.GetSafeHwnd());
}

TEST_F(UIManagerWindowTest, RightToLeftLanguage) {
  // Set before Build, so that the language is already in place when the scripts are loaded.
  plat::sys::SetMachine("language", "user_preferred", "ar-SA");
  Build();
  // Stops the test if the language did not switch the layout, as the checks below would then say
  // nothing about right-to-left.
  ASSERT_TRUE(g_ScriptManager.m_GlobalData.IsRTLLayout());
  HWND edit = Child(1, 2, 3, 4);
  ASSERT_EQ(manager_.SetStaticControl(edit, u"EDIT_NAME"), 0u);
  EXPECT_TRUE(GetWindowLongPtr(edit, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);

  CKW3Bitmap logo;
  logo.m_bShow = 1;
  ASSERT_EQ(logo.uiCreate(page_.GetSafeHwnd(), TRUE), 0u);
  ASSERT_EQ(manager_.SetStaticControl(&logo, u"BOUND_LOGO"), 0u);
  // The mirrored style must arrive through both overloads, the plain window above and the toolkit
  // control here.
  EXPECT_TRUE(GetWindowLongPtr(logo.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_LAYOUTRTL);

  automation::ScriptMessageBoxAnswer(IDOK);
  EXPECT_EQ(manager_.ShowMessage(u"rtl", MB_OK, 0), IDOK);
  auto boxes = automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The caller passed plain MB_OK; the manager added the reading-order flag.
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK | MB_RTLREADING));
}

}  // namespace
