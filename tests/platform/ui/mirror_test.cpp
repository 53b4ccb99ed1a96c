// Controls in a right-to-left page: they inherit the mirrored layout and draw
// mirrored.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/controls/control.h"
#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;
using plat::ui::controls::kAccent;

class MirrorTest : public ControlTest {
 protected:
  // The base set-up runs first because the page is made a child of frame. The mirrored style goes
  // on before a test creates controls, since a window takes this layout from its parent at
  // creation; setting it later would leave existing children unmirrored.
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_TRUE(page.Create(WS_CHILD | WS_VISIBLE, frame, 1));
    plat::ui::ModifyStyleEx(page, 0, WS_EX_LAYOUTRTL);
    MoveWindow(page, 0, 0, 400, 300, TRUE);
  }
  // The x of 20 counts from the page's right edge, because child positions are in the mirrored
  // coordinates of the parent. Controls made here share the id 9, so tests tell them apart by
  // handle.
  HWND Child(LPCWSTR cls, DWORD style, int w, int h, DWORD exstyle = 0) {
    HWND c = CreateWindowEx(exstyle, cls, u"", WS_CHILD | WS_VISIBLE | style, 20, 20, w, h, page, static_cast<HMENU>(9), 0,
                            nullptr);
    Pump();
    return c;
  }
  // A pixel at a distance from the control's physical left or right edge, in the middle of its height.
  std::uint32_t FromLeft(HWND c, int dx) { return At(c, dx, false); }
  std::uint32_t FromRight(HWND c, int dx) { return At(c, dx, true); }
  // Works in screen coordinates, which are not mirrored, so left and right mean the physical
  // edges. A rectangle's right edge is exclusive, hence the extra 1: with an edge at 170, a
  // distance of 6 reads x = 163. A failed composition gives 0xFFFFFFFF, which no masked 24-bit
  // colour can equal.
  std::uint32_t At(HWND c, int dx, bool right) {
    Pump();
    RECT r;
    GetWindowRect(c, &r);
    POINT p{right ? r.right - 1 - dx : r.left + dx, (r.top + r.bottom) / 2};
    ScreenToClient(frame, &p);
    auto pic = plat::ui::Compose(frame);
    return pic ? pic->Argb(p.x, p.y).value_or(0) & 0xFFFFFFu : 0xFFFFFFFFu;
  }
  Probe page;
};

TEST_F(MirrorTest, ChildrenInheritTheLayoutUnlessTheyDecline) {
  EXPECT_TRUE(GetWindowLongPtr(Child(WC_STATIC, 0, 50, 20), GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
  EXPECT_FALSE(GetWindowLongPtr(Child(WC_STATIC, 0, 50, 20, WS_EX_NOINHERITLAYOUT), GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
  // Placed from the parent's right edge.
  HWND c = Child(WC_STATIC, 0, 50, 20);
  RECT r, pr;
  GetWindowRect(c, &r);
  GetWindowRect(page, &pr);
  EXPECT_EQ(pr.right - r.right, 20);
}

TEST_F(MirrorTest, ACheckBoxHasItsMarkOnTheRight) {
  HWND c = Child(WC_BUTTON, BS_AUTOCHECKBOX, 150, 20);
  SendMessage(c, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(FromRight(c, 6), Rgb(kAccent));
  EXPECT_NE(FromLeft(c, 6), Rgb(kAccent));
}

TEST_F(MirrorTest, AProgressBarFillsFromTheRight) {
  HWND p = Child(PROGRESS_CLASS, 0, 200, 20);
  SendMessage(p, PBM_SETPOS, 50, 0);
  // With the default range of 0 to 100, position 50 fills half of the 200 pixels, so 10 from the
  // right is filled and 10 from the left is not.
  EXPECT_EQ(FromRight(p, 10), Rgb(kAccent));
  EXPECT_NE(FromLeft(p, 10), Rgb(kAccent));
}

TEST_F(MirrorTest, AListViewHasItsFirstColumnOnTheRight) {
  HWND l = Child(WC_LISTVIEW, LVS_REPORT | LVS_NOCOLUMNHEADER, 300, 20);
  LVCOLUMNW col{};
  col.mask = LVCF_WIDTH;
  col.cx = 100;
  SendMessage(l, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  SendMessage(l, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
  LVITEMW it{};
  it.mask = LVIF_TEXT | LVIF_STATE;
  it.pszText = const_cast<LPWSTR>(u"row");
  it.state = it.stateMask = LVIS_SELECTED;
  SendMessage(l, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  // Two columns of 100 cover 200 of the 300 pixels: 50 from the right falls in the selected first
  // column, 50 from the left lies past both.
  EXPECT_EQ(FromRight(l, 50), Rgb(kAccent));
  EXPECT_NE(FromLeft(l, 50), Rgb(kAccent));
}

}  // namespace
