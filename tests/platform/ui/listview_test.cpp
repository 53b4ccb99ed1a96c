// The list view in report view: rows, selection notices from code and from
// the user, header clicks sorting with the arrow shown, image lists.
#include <gtest/gtest.h>

#include "platform/ui/controls/control.h"
#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;
using plat::ui::controls::kAccent;

// Holds copies of the notice's fields, because the NMLISTVIEW behind lParam is only good while the
// notice is being handled.
struct Changed {
  int item;
  UINT old_state, new_state;
};

class ListViewTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    frame.on = [this](Probe&, UINT msg, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
      if (msg != WM_NOTIFY) return std::nullopt;
      // NMLISTVIEW begins with an NMHDR, so one lParam can be read both ways. The code is checked
      // before any list-view field is used, as other notices carry other structures.
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lp);
      if (hdr->code == LVN_ITEMCHANGED) changes.push_back({nm->iItem, nm->uOldState, nm->uNewState});
      if (hdr->code == LVN_COLUMNCLICK) OnColumn(nm->iSubItem);
      return 0;
    };
    list = Make(WC_LISTVIEW, u"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 500, 10, 10, 300, 200);
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const char16_t* heads[] = {u"Model", u"Address", u"Place"};
    for (int c = 0; c < 3; ++c) {
      // Three columns of 100 pixels fill the 300-pixel list, so x from 100 to 199 is the
      // right-aligned middle one.
      LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT, 100,
                    const_cast<LPWSTR>(heads[c]), 0, c};
      SendMessage(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    // The keys 3, 1, 2 follow the alphabetical order of the models, so sorting by key gives AB,
    // KL, PX.
    Add(u"PX-300", u"10.0.0.9", 3);
    Add(u"AB-100", u"10.0.0.2", 1);
    Add(u"KL-200", u"10.0.0.5", 2);
  }
  void Add(const char16_t* model, const char16_t* address, LPARAM key) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    // An index past the end appends the row. The real index comes back from the insert and is
    // needed to set the address on the same row.
    it.iItem = 1000;
    it.pszText = const_cast<LPWSTR>(model);
    it.lParam = key;
    const int row = static_cast<int>(SendMessage(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<LPWSTR>(address);
    SendMessage(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
  }
  std::u16string Cell(int row, int col) {
    WCHAR buf[64] = {};
    LVITEMW it{};
    it.iSubItem = col;
    it.pszText = buf;
    it.cchTextMax = 64;
    SendMessage(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return buf;
  }
  static int Compare(LPARAM a, LPARAM b, LPARAM descending) {
    // The difference gives the sign that the sort wants, and swapping the operands reverses the
    // order. The keys are small, so the cast to int loses nothing.
    return descending ? static_cast<int>(b - a) : static_cast<int>(a - b);
  }
  // The page's behaviour: flip the column's direction, sort, show the arrow.
  void OnColumn(int col) {
    // The old flag is the sort argument: the first click passes false and sorts upwards, the
    // second passes true and sorts downwards.
    const bool was = flags[col];
    flags[col] = !flags[col];
    SendMessage(list, LVM_SORTITEMS, was, reinterpret_cast<LPARAM>(&Compare));
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNW lc{};
      lc.mask = LVCF_FMT;
      // Setting the format replaces all of it, so the alignment is given again with the arrow.
      // Going through the three columns also clears the arrow from a column sorted earlier.
      lc.fmt = (c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT) | (c == col ? (was ? HDF_SORTDOWN : HDF_SORTUP) : 0);
      SendMessage(list, LVM_SETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&lc));
    }
  }
  void Select(int row) {
    LVITEMW it{};
    // The mask names the bits to change and the state their new values, so both bits are switched
    // on.
    it.state = it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
  }
  plat::ui::automation::WindowInfo Info() {
    for (auto& w : plat::ui::automation::ListWindows()) {
      if (w.hwnd == list) return w;
    }
    return {};
  }
  std::u16string State(const char* key) {
    // Info's temporary result lives until the loop ends, because the range reference binds to one
    // of its members.
    for (auto& [k, v] : Info().state) {
      if (k == key) return v;
    }
    // Tells a missing key apart from one whose value is empty.
    return u"?";
  }
  HWND list = 0;
  bool flags[3] = {};
  std::vector<Changed> changes;
};

TEST_F(ListViewTest, ASelectionFromCodeRaisesItemChangedWithOldAndNewState) {
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(Cell(0, 1), u"10.0.0.9");
  Select(2);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].item, 2);
  EXPECT_EQ(changes[0].old_state, 0u);
  EXPECT_EQ(changes[0].new_state, LVIS_SELECTED | LVIS_FOCUSED);
  // The search starts after the given row: -1 takes in row 0, while starting from 2 leaves nothing
  // to find.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);

  changes.clear();
  LVITEMW none{};
  // The state is zero and the mask holds one bit, so the selection is cleared and the focus bit
  // stays.
  none.stateMask = LVIS_SELECTED;
  // Row -1 means all rows, but only the one whose state really changes raises a notice.
  SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].old_state, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(changes[0].new_state, LVIS_FOCUSED);
}

TEST_F(ListViewTest, AClickOnARowSelectsItAloneAndTheRowIsDrawnSelected) {
  Select(0);
  RECT r;
  ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
  // At x = 250 the point lies in the last column, which has no text, so it shows the row's
  // background before and after the click.
  EXPECT_NE(Pixel(list, 250, r.top + 3), Rgb(kAccent));
  changes.clear();
  Click(list, 150, r.top + 3);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  ASSERT_EQ(changes.size(), 2u);
  // Row 0 gives up its selection before row 1 gets it, and each raises its own notice.
  EXPECT_EQ(changes[0].item, 0);
  EXPECT_EQ(changes[1].item, 1);
  EXPECT_EQ(Pixel(list, 250, r.top + 3), Rgb(kAccent)) << "full-row select paints the last column too";
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
}

TEST_F(ListViewTest, HeaderClicksSortAndShowTheArrow) {
  RECT r;
  SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The top of row 0 is the height of the header, so half of it lands in the header, and x = 150
  // in the Address column.
  Click(list, 150, r.top / 2);
  EXPECT_EQ(Cell(0, 0), u"AB-100");
  EXPECT_EQ(Cell(2, 0), u"PX-300");
  EXPECT_EQ(State("arrows"), u"none,up,none");
  Click(list, 150, r.top / 2);
  EXPECT_EQ(Cell(0, 0), u"PX-300");
  EXPECT_EQ(State("arrows"), u"none,down,none");
  EXPECT_EQ(Cell(0, 1), u"10.0.0.9") << "sub-items move with their rows";
  // The arrow is drawn near the header cell's right edge.
  bool drawn = false;
  // The middle column ends at x = 200, so the search covers the last few pixels inside its right
  // edge.
  for (int x = 185; x < 199 && !drawn; ++x) {
    for (int y = 0; y < r.top && !drawn; ++y) drawn = Pixel(list, x, y) == Rgb(plat::ui::controls::kBorder);
  }
  EXPECT_TRUE(drawn);
}

TEST_F(ListViewTest, RowsChangeAndGoAndTheAutomationSeesThem) {
  LVITEMW it{};
  // LVIF_PARAM is left out, so the row keeps the key 1 it was added with, as the data check below
  // confirms.
  it.mask = LVIF_TEXT | LVIF_IMAGE;
  it.iItem = 1;
  it.pszText = const_cast<LPWSTR>(u"AB-110");
  it.iImage = 2;
  ASSERT_TRUE(SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it)));
  auto info = Info();
  ASSERT_EQ(info.items.size(), 3u);
  EXPECT_EQ(info.items[1].texts[0], u"AB-110");
  EXPECT_EQ(info.items[1].image, 2);
  EXPECT_EQ(info.items[1].data, 1);
  EXPECT_EQ(State("columns"), u"Model|Address|Place");
  SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_TRUE(Info().items.empty());
}

TEST_F(ListViewTest, EnsureVisibleScrollsAndAChildLabelIsDrawnOverTheRows) {
  for (int i = 0; i < 30; ++i) Add(u"row", u"x", 100 + i);
  const int per = static_cast<int>(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
  // With the 3 rows from SetUp there are 33. If they all fitted, nothing would scroll and the next
  // check would mean nothing.
  ASSERT_LT(per, 33);
  SendMessage(list, LVM_ENSUREVISIBLE, 32, FALSE);
  // The last row comes to rest at the bottom: with 10 rows to a page the top index would be 23.
  EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 33 - per);

  // The same point is read before and after. It lies inside the label's area, x 50 to 150 and y 80
  // to 100.
  EXPECT_EQ(Pixel(list, 60, 85), Rgb(RGB(255, 255, 255)));
  HWND label = CreateWindowEx(0, WC_STATIC, u"", WS_CHILD | WS_VISIBLE, 50, 80, 100, 20, list, 0, 0, nullptr);
  ASSERT_NE(label, 0u);
  EXPECT_EQ(Pixel(list, 60, 85), Rgb(GetSysColor(COLOR_BTNFACE)));
}

TEST_F(ListViewTest, ImageListsCopyTheirIconsAtTheirOwnSize) {
  // Twice the image list's size in both directions, so adding the icon has to scale it.
  std::vector<std::uint32_t> green(32 * 32, 0xFF00A000u);
  const HICON icon = plat::gfx::CreateIconFromArgb(32, 32, green.data());
  const HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR32, 3, 1);
  EXPECT_EQ(ImageList_AddIcon(small, icon), 0);
  EXPECT_EQ(ImageList_AddIcon(small, icon), 1);
  // The icon goes before anything is drawn, so the list must hold its own copies of the pixels.
  DestroyIcon(icon);
  EXPECT_EQ(ImageList_GetImageCount(small), 2);
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, static_cast<LPARAM>(small));
  LVITEMW it{};
  it.mask = LVIF_IMAGE;
  it.iImage = 1;
  it.iItem = 0;
  SendMessage(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  RECT r;
  SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  // A 16-pixel image starting at x = 2 has its middle at 10 and ends before 18. The point 19 would
  // be green too if the icon were drawn at its original 32 pixels.
  EXPECT_EQ(Pixel(list, 2 + 8, r.top + (r.bottom - r.top) / 2), Rgb(RGB(0, 160, 0)));
  EXPECT_NE(Pixel(list, 2 + 17, r.top + (r.bottom - r.top) / 2), Rgb(RGB(0, 160, 0)));
  EXPECT_TRUE(ImageList_Destroy(small));
  EXPECT_EQ(ImageList_AddIcon(small, icon), -1);
}

}  // namespace
