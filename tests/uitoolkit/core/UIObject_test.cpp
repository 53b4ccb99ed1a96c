/*
 * Checks how a control object turns its layout element into attributes, colours, fonts, strings,
 * pictures and command lists. The fixture writes image files, registers resources and loads the
 * layout, then keeps the parent node under which the tests look up their elements. An object must
 * be bound to an element with uiSetObject before its uiLoad calls can fill a record. Files and
 * resources differ in colour or size, so a pixel or a width tells which source was used.
 */
#include "uitoolkit/core/UIObject.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/gdi.h"
#include "platform/gfx/resource.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

namespace img = plvtest::images;

// Copies up to the terminating zero, so the expectations compare text and not buffer addresses.
std::u16string Str(const WCHAR* buf) { return std::u16string(buf); }

// Resource bytes live as long as the process.
const std::vector<std::uint8_t>& BlueBmp() {
  static const auto bytes = img::Bmp(4, 4, 24, std::vector<std::uint32_t>(16, 0xFF0000FF));
  return bytes;
}
const std::vector<std::uint8_t>& GreenPng() {
  static const auto bytes = [] {
    // Three pixels wide against six for the picture file the fixture writes, so the width alone
    // tells the two sources apart.
    auto b = plat::gfx::EncodePng(3, 2, std::vector<std::uint32_t>(6, 0xFF00FF00));
    return std::vector<std::uint8_t>(b.begin(), b.end());
  }();
  return bytes;
}

// Reads through a memory DC, since GetPixel needs the bitmap selected into one. A bitmap can be
// selected into only one DC at a time, so the caller's handle must not be in use elsewhere.
COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  COLORREF c = GetPixel(dc, x, y);
  // The old bitmap goes back first, which frees the caller's bitmap from the DC before the DC is
  // deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

SIZE BitmapSize(HBITMAP bitmap) {
  // Zeroed, so a handle GetObjectW cannot read gives 0 by 0 and not stack contents.
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  return SIZE{bm.bmWidth, bm.bmHeight};
}

class UIObjectTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    UseLayout("controls.xml");
    std::filesystem::create_directories(DataHost("Images"));
    // The file is red and the resource registered under its full path is blue, so one pixel shows
    // which of them was loaded.
    img::WriteFile(DataHost("Images/tk_red.bmp"), img::Bmp(5, 3, 24, std::vector<std::uint32_t>(15, 0xFFFF0000)));
    auto png = plat::gfx::EncodePng(6, 4, std::vector<std::uint32_t>(24, 0xFFFFFF00));
    img::WriteFile(DataHost("Images/tk_pic.png"), img::Bytes(png.begin(), png.end()));
    img::IcoEntry icon;
    icon.width = icon.height = 8;
    icon.argb.assign(64, 0xFF8000FF);
    img::WriteFile(DataHost("Images/tk_icon.ico"), img::Ico({icon}));
    // A resource named like the bitmap file, so the file must win.
    plat::res::Register(0, u"#2", u"D:\\Data\\Images\\tk_red.bmp", BlueBmp());
    // No file is written under this name, so it can be found only as a resource.
    plat::res::Register(0, u"#2", u"TK_RES_BMP", BlueBmp());
    plat::res::Register(0, u"IMAGE", u"TK_PIC", GreenPng());
    Load();
    // The tests pass this parent node to uiSetObject together with the name of a child.
    ASSERT_EQ(g_ScriptManager.m_UI.GetPathedNode(u"DIALOGS/CONTROLS/DYNAMIC_CONTROLS", &dyn_), 0u);
  }
  XMLNODE dyn_;
};

TEST_F(UIObjectTest, ReadsTheCommonAttributes) {
  CKW3UIObject o;
  ASSERT_EQ(o.uiSetObject(dyn_, u"FULL", 0, nullptr), 0u);
  EXPECT_EQ(Str(o.m_szName), u"FULL");
  EXPECT_EQ(o.m_nX, 10);
  EXPECT_EQ(o.m_nY, 20);
  EXPECT_EQ(o.m_nWidth, 30);
  EXPECT_EQ(o.m_nHeight, 40);
  EXPECT_EQ(o.m_nMargin, 16);
  EXPECT_EQ(o.m_bShow, 1);    // "no" is not FALSE
  EXPECT_EQ(o.m_bEnable, 0);  // "False"
  EXPECT_EQ(o.m_dDpiFactorX, 1.0);
  EXPECT_EQ(o.m_dDpiFactorY, 1.0);
  // The order of this array matters: position i must hold the entry whose colour the layout
  // numbers from 3 * i + 1.
  const __UI_COLOR_ENTRY* entries[] = {&o.m_ColorInfo.normal,  &o.m_ColorInfo.mouse_hover, &o.m_ColorInfo.mouse_click,
                                       &o.m_ColorInfo.disable, &o.m_ColorInfo.outline,     &o.m_ColorInfo.selected,
                                       &o.m_ColorInfo.transparent};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(entries[i]->bSet, 1) << i;
    // For i = 2, mouse_click, v is 7 and the colour must be RGB(7, 8, 9). No two entries share a
    // value, so swapped entries are caught.
    const BYTE v = static_cast<BYTE>(3 * i + 1);
    EXPECT_EQ(entries[i]->crColor, RGB(v, v + 1, v + 2)) << i;
  }
  EXPECT_EQ(o.m_FontInfo.bCreated, 1);

  // An element without these attributes shows the defaults: visible, enabled, no size, and neither
  // colour nor font set.
  CKW3UIObject plain;
  ASSERT_EQ(plain.uiSetObject(dyn_, u"PLAIN", 0, nullptr), 0u);
  EXPECT_EQ(plain.m_bShow, 1);
  EXPECT_EQ(plain.m_bEnable, 1);
  EXPECT_EQ(plain.m_nWidth, 0);
  EXPECT_EQ(plain.m_ColorInfo.normal.bSet, 0);
  EXPECT_EQ(plain.m_FontInfo.bCreated, 0);
}

TEST_F(UIObjectTest, ShowWordsIgnoreCase) {
  for (const char16_t* name : {u"HIDDEN_LOWER", u"HIDDEN_MIXED"}) {
    CKW3UIObject o;
    ASSERT_EQ(o.uiSetObject(dyn_, name, 0, nullptr), 0u);
    EXPECT_EQ(o.m_bShow, 0) << plat::Utf16ToUtf8(name);
    // Hiding a control does not disable it; the two flags are read independently.
    EXPECT_EQ(o.m_bEnable, 1) << plat::Utf16ToUtf8(name);
  }
}

TEST_F(UIObjectTest, ArgumentAndLookUpFailures) {
  CKW3UIObject o;
  // 87 answers unusable arguments, while 3 answers a look-up that finds nothing.
  EXPECT_EQ(o.uiSetObject(XMLNODE(), nullptr, 0, nullptr), 87u);
  EXPECT_EQ(o.uiSetObject(dyn_, u"NO_SUCH_CONTROL", 0, nullptr), 3u);
  __UI_STRING_INFO s;
  // This must run before the first successful uiSetObject; the two failed calls above leave the
  // object without an element.
  EXPECT_EQ(o.uiLoadString(&s), 87u);  // no control element yet
  ASSERT_EQ(o.uiSetObject(dyn_, u"PLAIN", 0, nullptr), 0u);
  // The same call now gives 3: the control has an element, but that element has no string entry.
  EXPECT_EQ(o.uiLoadString(&s), 3u);
  EXPECT_EQ(s.dwVAlign, 0u);
  EXPECT_EQ(o.uiLoadString(nullptr), 87u);
  __UI_RECT_INFO r;
  EXPECT_EQ(o.uiLoadRect(&r), 3u);
  EXPECT_EQ(r.bPresent, 0);
}

TEST_F(UIObjectTest, StringRecord) {
  CKW3UIObject o;
  ASSERT_EQ(o.uiSetObject(dyn_, u"FULL", 0, nullptr), 0u);
  __UI_STRING_INFO s;
  ASSERT_EQ(o.uiLoadString(&s), 0u);
  EXPECT_EQ(Str(s.szText), u"Made by Korvane");
  EXPECT_EQ(s.dwVAlign, UI_ALIGN_TOP);  // MIDDLE is no word of STRING
  EXPECT_EQ(s.dwHAlign, UI_ALIGN_RIGHT);
  EXPECT_EQ(s.x, 3);
  EXPECT_EQ(s.y, 4);
  EXPECT_EQ(s.color.normal.bSet, 1);
  EXPECT_EQ(s.color.normal.crColor, RGB(200, 0, 0));
  EXPECT_EQ(s.color.mouse_hover.bSet, 0);
}

TEST_F(UIObjectTest, PictureRecordsAndTheirAlignments) {
  CKW3UIObject o;
  ASSERT_EQ(o.uiSetObject(dyn_, u"FULL", 0, nullptr), 0u);
  __UI_BITMAP_INFO b;
  ASSERT_EQ(o.uiLoadBitmap(&b), 0u);
  // An assertion, because the pixel check further down needs a real bitmap.
  ASSERT_NE(b.hNormal, 0u);
  // A state for which the layout names no picture keeps a zero handle, and the load still
  // succeeds.
  EXPECT_EQ(b.hMouseHover, 0u);
  EXPECT_EQ(b.dwVAlign, UI_ALIGN_CENTER);  // MIDDLE keeps the default
  EXPECT_EQ(b.dwHAlign, UI_ALIGN_STRING_RIGHT);
  EXPECT_EQ(b.bTransparent, 1);
  EXPECT_EQ(b.crTransparent, RGB(255, 0, 255));
  EXPECT_EQ(b.x, 1);
  EXPECT_EQ(b.y, 2);
  // The file wins over a resource of the same name.
  EXPECT_EQ(BitmapPixel(b.hNormal, 0, 0), RGB(255, 0, 0));

  __UI_IMAGE_INFO i;
  ASSERT_EQ(o.uiLoadImage(&i), 0u);
  EXPECT_TRUE(i.normal.IsLoaded());
  // Six wide is the picture file; the disabled state below is three wide and so comes from the
  // resource.
  EXPECT_EQ(i.normal.GetWidth(), 6u);
  EXPECT_EQ(i.disable.GetWidth(), 3u);  // from the IMAGE resource
  EXPECT_EQ(i.mouse_hover.GetWidth(), 0u);
  EXPECT_EQ(i.dwVAlign, UI_ALIGN_STRING_UNDER);
  EXPECT_EQ(i.dwHAlign, UI_ALIGN_CENTER);
  EXPECT_EQ(i.bAnimation, 1);

  __UI_ICON_INFO c;
  ASSERT_EQ(o.uiLoadIcon(&c), 0u);
  ASSERT_NE(c.hNormal, 0u);
  // The size is that of the icon file, 8 by 8 as the fixture wrote it.
  EXPECT_EQ(c.nWidth, 8);
  EXPECT_EQ(c.nHeight, 8);
  EXPECT_EQ(c.dwHAlign, UI_ALIGN_LEFT);
  EXPECT_EQ(c.dwVAlign, UI_ALIGN_CENTER);

  __UI_RECT_INFO r;
  ASSERT_EQ(o.uiLoadRect(&r), 0u);
  EXPECT_EQ(r.bPresent, 1);
  EXPECT_EQ(r.nOutLineWidth, 3);
  EXPECT_EQ(r.bFill, 1);
  EXPECT_EQ(r.color.outline.crColor, RGB(0, 0, 255));

  CKW3UIObject u;
  ASSERT_EQ(u.uiSetObject(dyn_, u"RECT_UNFILLED", 0, nullptr), 0u);
  // The record is reused on purpose: bFill is still 1 from the load above, so the 0 below shows
  // that the load writes the field.
  ASSERT_EQ(u.uiLoadRect(&r), 0u);
  EXPECT_EQ(r.bFill, 0);  // only "TRUE" fills
  EXPECT_EQ(r.nOutLineWidth, 2);
}

TEST_F(UIObjectTest, ImagesByResourceNameAndMissingImages) {
  CKW3UIObject o;
  ASSERT_EQ(o.uiSetObject(dyn_, u"RES_IMAGES", 0, nullptr), 0u);
  __UI_BITMAP_INFO b;
  ASSERT_EQ(o.uiLoadBitmap(&b), 0u);
  ASSERT_NE(b.hNormal, 0u);
  // Blue is the resource's colour; the bitmap file is red.
  EXPECT_EQ(BitmapPixel(b.hNormal, 1, 1), RGB(0, 0, 255));
  EXPECT_EQ(BitmapSize(b.hNormal).cx, 4);
  __UI_IMAGE_INFO i;
  ASSERT_EQ(o.uiLoadImage(&i), 0u);
  EXPECT_EQ(i.normal.GetWidth(), 3u);

  CKW3UIObject m;
  ASSERT_EQ(m.uiSetObject(dyn_, u"MISSING_IMAGES", 0, nullptr), 0u);
  // The record still holds the handle from the load above, so the zero below shows that a missing
  // image clears it.
  ASSERT_EQ(m.uiLoadBitmap(&b), 0u);  // a missing image is no failure of the record
  EXPECT_EQ(b.hNormal, 0u);
  EXPECT_TRUE(Logged(u"Load Image[no_such_bitmap]"));
  EXPECT_TRUE(Logged(u" [no_such_bitmap] Load Resource from file was fail!!!!"));
  ASSERT_EQ(m.uiLoadImage(&i), 0u);
  // The width was 3 after the previous load, so the old picture has been dropped here too.
  EXPECT_EQ(i.normal.GetWidth(), 0u);
  EXPECT_TRUE(Logged(u" [no_such_picture] Load Resource from Resource DLL was fail!!!!"));

  std::uint32_t h = 0;
  // Called directly, the loader does report the missing image with 3, which uiLoadBitmap above did
  // not pass on.
  EXPECT_EQ(CKW3UIObject::suiLoadImageRes(IMAGE_BITMAP, u"no_such_bitmap", &h, 0), 3u);
  EXPECT_EQ(CKW3UIObject::suiLoadImageRes(IMAGE_BITMAP, u"", &h, 0), 87u);
  EXPECT_EQ(CKW3UIObject::suiLoadImageRes(IMAGE_BITMAP, u"TK_RES_BMP", nullptr, 0), 87u);
  CImageEX picture;
  EXPECT_EQ(CKW3UIObject::suiLoadImageEx(u"", &picture, 0), 87u);
}

TEST_F(UIObjectTest, CommandLists) {
  CKW3UIObject o;
  ASSERT_EQ(o.uiSetObject(dyn_, u"FULL", 0, nullptr), 0u);
  std::vector<__UI_COMMAND_INFO> table(UI_COMMAND_TABLE_SIZE);
  // Fills the table with a non-zero pattern, so a field that the loader does not write cannot pass
  // for a zero or an empty string in the checks below.
  std::memset(table.data(), 0xAB, sizeof(__UI_COMMAND_INFO) * table.size());
  ASSERT_EQ(o.uiLoadCommand(table.data()), 0u);

  // An entry without cmd keeps its index, unused.
  EXPECT_EQ(table[0].dwUsed, 0u);
  EXPECT_EQ(Str(table[0].CmdInfo.param0), u"");
  EXPECT_EQ(table[1].dwUsed, 1u);
  EXPECT_EQ(Str(table[1].CmdInfo.cmd), u"set_result");
  EXPECT_EQ(Str(table[1].CmdInfo.param0), u"a");
  // Parameters are read in order and the reading stops at the first gap: this entry has param0 but
  // no param1, so its param2 stays empty.
  EXPECT_EQ(Str(table[1].CmdInfo.param2), u"");  // not read without param1
  EXPECT_EQ(table[1].CmdInfo.dwParam, 16u);
  EXPECT_EQ(table[1].dwTarget, UI_COMMAND_TARGET_DIALOG);
  EXPECT_EQ(Str(table[2].CmdInfo.param4), u"p4");
  EXPECT_EQ(table[2].CmdInfo.dwParam, 7u);
  EXPECT_EQ(table[2].dwTarget, UI_COMMAND_TARGET_WIZARD);
  EXPECT_EQ(table[3].dwUsed, 0u);
  // Hover commands fill 5-9, five at most.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(table[5 + i].dwUsed, 1u);
    // Slot 5 must hold hover_1 and slot 9 hover_5, so the layout's order is kept.
    EXPECT_EQ(Str(table[5 + i].CmdInfo.cmd), u"hover_" + std::u16string(1, static_cast<char16_t>(u'1' + i)));
  }
}

TEST_F(UIObjectTest, FontDefinitions) {
  LOGFONTW start{};
  ASSERT_NE(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof start, &start), 0);
  // The height check below relies on this: the layout's 12 becomes -12 only because the starting
  // height is negative.
  ASSERT_LT(start.lfHeight, 0);

  CKW3UIObject o;
  ASSERT_EQ(o.uiSetObject(dyn_, u"FULL", 0, nullptr), 0u);
  LOGFONTW lf{};
  ASSERT_NE(GetObjectW(o.m_FontInfo.hFont, sizeof lf, &lf), 0);
  EXPECT_EQ(Str(lf.lfFaceName), u"DejaVu Serif");
  EXPECT_EQ(lf.lfHeight, -12);  // the sign of the starting font
  EXPECT_EQ(lf.lfWidth, -5);    // a starting width of 0 counts as negative
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfUnderline, 1);
  // Compared with the starting font and not with a fixed value, as an unknown word must leave the
  // flag as it was.
  EXPECT_EQ(lf.lfItalic, start.lfItalic);  // "yes" leaves it

  CKW3UIObject odd;
  ASSERT_EQ(odd.uiSetObject(dyn_, u"ODD_FONT", 0, nullptr), 0u);
  ASSERT_NE(GetObjectW(odd.m_FontInfo.hFont, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfWeight, start.lfWeight);  // an unknown weight word leaves it
  EXPECT_EQ(lf.lfUnderline, 0);

  // A definition that does not exist gives a copy of the starting font.
  CKW3UIObject none;
  ASSERT_EQ(none.uiSetObject(dyn_, u"NO_FONT_DEF", 0, nullptr), 0u);
  ASSERT_EQ(none.m_FontInfo.bCreated, 1);
  ASSERT_NE(GetObjectW(none.m_FontInfo.hFont, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfHeight, start.lfHeight);
  EXPECT_EQ(Str(lf.lfFaceName), Str(start.lfFaceName));

  CKW3UIObject novalue;
  ASSERT_EQ(novalue.uiSetObject(dyn_, u"FONT_NO_VALUE", 0, nullptr), 0u);
  EXPECT_EQ(novalue.m_FontInfo.bCreated, 0);
  __UI_FONT_INFO holder;
  // 13 means that the font entry is there but names no definition; an element with no font entry
  // gives 3, as below.
  EXPECT_EQ(novalue.uiLoadFont(&holder), 13u);
  CKW3UIObject plain;
  ASSERT_EQ(plain.uiSetObject(dyn_, u"PLAIN", 0, nullptr), 0u);
  EXPECT_EQ(plain.uiLoadFont(&holder), 3u);
}

// With a main window the definitions start from its font, not the stock one.
TEST_F(UIObjectTest, TheStartingFontIsTheMainWindowsFont) {
  LOGFONTW want{};
  // Height, weight and face are all set, so each can be recognised later in a font the control
  // derives from this one.
  want.lfHeight = -21;
  want.lfWeight = FW_BOLD;
  // The size includes the terminating zero: 17 characters, or 34 bytes, which fits the 64 bytes of
  // lfFaceName.
  std::memcpy(want.lfFaceName, u"DejaVu Sans Mono", sizeof(u"DejaVu Sans Mono"));
  const HFONT font = CreateFontIndirectW(&want);
  ASSERT_NE(font, 0u);
  const HWND main = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(main, 0u);
  // WM_SETFONT does not hand over ownership, so the font has to outlive the window and is deleted
  // by this test.
  SendMessage(main, WM_SETFONT, font, FALSE);
  g_ScriptManager.m_GlobalData.SetMainWindow(main);

  LOGFONTW lf{};
  CKW3UIObject none;
  // The definition this element names does not exist, so the result is a plain copy of the
  // starting font, which makes that font visible.
  ASSERT_EQ(none.uiSetObject(dyn_, u"NO_FONT_DEF", 0, nullptr), 0u);
  ASSERT_NE(GetObjectW(none.m_FontInfo.hFont, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfHeight, -21);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(Str(lf.lfFaceName), u"DejaVu Sans Mono");
  CKW3UIObject full;
  ASSERT_EQ(full.uiSetObject(dyn_, u"FULL", 0, nullptr), 0u);
  ASSERT_NE(GetObjectW(full.m_FontInfo.hFont, sizeof lf, &lf), 0);
  EXPECT_EQ(Str(lf.lfFaceName), u"DejaVu Serif") << "the definition still wins";

  // A main window without a font leaves the stock one.
  SendMessage(main, WM_SETFONT, 0, FALSE);
  // Read only now, to compare with what a control gets once the main window no longer has a font.
  LOGFONTW stock{};
  ASSERT_NE(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock), 0);
  CKW3UIObject plain;
  ASSERT_EQ(plain.uiSetObject(dyn_, u"NO_FONT_DEF", 0, nullptr), 0u);
  ASSERT_NE(GetObjectW(plain.m_FontInfo.hFont, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfHeight, stock.lfHeight);
  EXPECT_EQ(Str(lf.lfFaceName), Str(stock.lfFaceName));

  // The global entry is cleared before the window goes, because g_ScriptManager outlives this test
  // and would keep a dead handle. The font is deleted last, after the window that was given it.
  g_ScriptManager.m_GlobalData.SetMainWindow(0);
  DestroyWindow(main);
  DeleteObject(font);
}

TEST_F(UIObjectTest, ClassNameOfAChild) {
  WCHAR cls[256] = {};
  EXPECT_EQ(CKW3UIObject::uiGetClassName(&g_ScriptManager.m_UI, u"FULL", dyn_, cls), 0u);
  EXPECT_EQ(Str(cls), u"STATIC");
  // The name exists under the same parent, yet the call fails; any non-zero code will do here.
  EXPECT_NE(CKW3UIObject::uiGetClassName(&g_ScriptManager.m_UI, u"HIDDEN_LOWER", dyn_, cls), 0u);
  EXPECT_EQ(CKW3UIObject::uiGetClassName(&g_ScriptManager.m_UI, u"", dyn_, cls), 87u);
}

}  // namespace
