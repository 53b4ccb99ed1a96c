/*
 * Checks how CKW3UIManager picks a page's element from the layout document and fills m_DlgInfo
 * from it. The fixture puts a layout file and a small bitmap in place; a test then calls Load,
 * runs Init with a section and a page name, and reads the results or asks for texts and paths. An
 * attribute is sought on the page's element, then on its base, then on the common element. Load
 * has to precede Init, and machine settings have to precede Load. The document lives in the global
 * g_ScriptManager, so it is shared by managers and can outlast a test.
 */
#include "uitoolkit/layout/UIManager.h"

#include <gtest/gtest.h>

#include "platform/gfx/gdi.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

// Wraps a buffer so that comparisons go by content; two bare pointers would be compared by
// address.
std::u16string Str(const WCHAR* buf) { return std::u16string(buf); }

class UIManagerTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    UseLayout("layouts.xml");
    std::filesystem::create_directories(DataHost("Images"));
    // The 7 x 5 size reappears as the page size where the layout gives none. Seven 24-bit pixels
    // also make a row that needs padding.
    plvtest::images::WriteFile(DataHost("Images/tk_back.bmp"),
                               plvtest::images::Bmp(7, 5, 24, std::vector<std::uint32_t>(35, 0xFF336699)));
  }
  // An empty section means DIALOGS. Init is checked with EXPECT because ASSERT cannot be used in a
  // function that returns a value. A failed Init therefore shows up before the caption comparison.
  std::u16string Caption(const char16_t* name, const char16_t* section = u"") {
    CKW3UIManager m;
    EXPECT_EQ(m.Init(section, name, 0, nullptr), 0u) << plat::Utf16ToUtf8(name);
    return Str(m.m_DlgInfo.szCaption);
  }
};

// The versions are strings because SetMachine takes its values as text.
struct ChoiceCase {
  const char* language;  // the user's preferred UI language
  const char* os_major;
  const char* os_minor;
  const char16_t* layout;
  const char16_t* caption;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
  // Narrowing character by character is enough, as the layout names in the table are plain ASCII.
  for (const char16_t* p = c.layout; *p; ++p) *os << static_cast<char>(*p);
  *os << " for " << c.language << " on " << c.os_major << "." << c.os_minor;
}

// The fixture already derives from gtest's Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class LayoutChoiceTest : public UIManagerTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(LayoutChoiceTest, PicksTheValidElementWithTheBestScore) {
  const ChoiceCase& c = GetParam();
  // The filters depend on these settings, so they are in place before the layout is loaded and a
  // page chosen.
  plat::sys::SetMachine("language", "user_preferred", c.language);
  plat::sys::SetMachine("os", "major", c.os_major);
  plat::sys::SetMachine("os", "minor", c.os_minor);
  Load();
  EXPECT_EQ(Caption(c.layout), c.caption);
}

// LANG_PAGE and OS_PAGE appear twice with one setting changed, which shows that the choice follows
// the machine. In MANY, counted from 0, "many 19" is the 20th element: it wins as the last of
// those that compete, and any later ones are left out.
INSTANTIATE_TEST_SUITE_P(
    Filters, LayoutChoiceTest,
    ::testing::Values(
        ChoiceCase{"ko-KR", "10", "0", u"LANG_PAGE", u"Korean"},
        ChoiceCase{"en-US", "10", "0", u"LANG_PAGE", u"English or Arabic"},
        ChoiceCase{"en-US", "10", "0", u"OS_PAGE", u"Ten"},
        ChoiceCase{"en-US", "6", "1", u"OS_PAGE", u"Not ten"},
        ChoiceCase{"en-US", "10", "0", u"MFG_PAGE", u"Ours"},
        // A differing option on an element whose OPTION child passes the filter scores over a plain later one.
        ChoiceCase{"en-US", "10", "0", u"OPT_PAGE", u"Scored"},
        // Equal counts: the option attribute nearer the front weighs more.
        ChoiceCase{"en-US", "10", "0", u"WEIGHT", u"Heavier"},
        // Equal scores: the later element wins.
        ChoiceCase{"en-US", "10", "0", u"TWICE", u"Second"},
        // Only the first 20 elements of a name compete.
        ChoiceCase{"en-US", "10", "0", u"MANY", u"many 19"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) {
      // Layout names repeat in the table, so the index is needed to keep the test names unique.
      return plat::Utf16ToUtf8(info.param.layout) + "_" + std::to_string(info.index);
    });

TEST_F(UIManagerTest, EachAttributeFallsBackToTheBaseThenToTheCommonElement) {
  Load();
  CKW3UIManager m;
  // One Init fills the structure from three elements, so the checks below show for single
  // attributes which level supplied the value.
  ASSERT_EQ(m.Init(u"", u"CHILD", 0, nullptr), 0u);
  const __UI_DIALOG_INFO& d = m.m_DlgInfo;
  EXPECT_EQ(Str(d.szDlgName), u"CHILD");
  EXPECT_EQ(Str(d.szCaption), u"Child of Korvane");  // the page's own, $-expanded
  EXPECT_EQ(d.x, 11);                                // the base's
  EXPECT_EQ(d.y, 21);
  EXPECT_EQ(d.bShowMax, 1);
  EXPECT_EQ(d.nWidth, 560);  // DIALOG_COMMON's
  EXPECT_EQ(d.nHeight, 400);
  EXPECT_EQ(Str(d.szNavigationPanel), u"NAVI_MAIN");
  EXPECT_EQ(d.bBackColor, 1);
  EXPECT_EQ(d.crBackColor, RGB(10, 20, 30));
  // The brush is made from the colour, so it exists although the layout names just the colour.
  EXPECT_NE(d.hBackBrush, 0u);
  EXPECT_EQ(d.bBlockCancel, 1);
  EXPECT_EQ(d.bUseHistoryPanel, 0);  // "yes" is not TRUE
  EXPECT_EQ(m.m_hResModule, 0u);
  EXPECT_TRUE(m.m_BaseDlgNode);
  EXPECT_TRUE(m.m_CommonNode);
  EXPECT_TRUE(Logged(u"Selected Dialog Node = [DIALOGS/CHILD"));
  EXPECT_TRUE(Logged(u"Selected Base Dialog Node = [DIALOGS/PAGE_BASE"));
}

TEST_F(UIManagerTest, PageWithoutAnyAttributeKeepsTheDefaults) {
  // Replaces the whole layout before Load, which leaves neither a base nor a common element to
  // fall back on.
  WriteData("UI.xml", "<UI><DIALOGS><BARE/></DIALOGS></UI>");
  Load();
  CKW3UIManager m;
  ASSERT_EQ(m.Init(u"", u"BARE", 0, nullptr), 0u);
  EXPECT_FALSE(m.m_CommonNode);
  EXPECT_EQ(m.m_DlgInfo.x, 0);
  EXPECT_EQ(m.m_DlgInfo.nWidth, 0);
  EXPECT_EQ(Str(m.m_DlgInfo.szCaption), u"");
  // The flag, not the colour, tells whether a background was given: the colour reads white here
  // even though none is set.
  EXPECT_EQ(m.m_DlgInfo.bBackColor, 0);
  EXPECT_EQ(m.m_DlgInfo.crBackColor, RGB(255, 255, 255));
  EXPECT_EQ(m.m_DlgInfo.hBackBrush, 0u);
  EXPECT_EQ(m.m_DlgInfo.hBackBitmap, 0u);
}

TEST_F(UIManagerTest, BaseElementRules) {
  Load();
  {
    // The named base is missing: the base-marked element of the page's own name serves.
    CKW3UIManager m;
    ASSERT_EQ(m.Init(u"", u"SELF", 0, nullptr), 0u);
    ASSERT_TRUE(m.m_BaseDlgNode);
    // Page and base share a name, so comparing the nodes is what proves that two different
    // elements were chosen.
    EXPECT_FALSE(m.m_BaseDlgNode == m.m_DlgNode);
    EXPECT_EQ(Str(m.m_DlgInfo.szCaption), u"Self base");
    EXPECT_EQ(m.m_DlgInfo.bShowMax, 1);
  }
  {
    // Without base_dialog_name there is no base, even with a base-marked element of that name.
    CKW3UIManager m;
    ASSERT_EQ(m.Init(u"", u"NOBASE", 0, nullptr), 0u);
    EXPECT_FALSE(m.m_BaseDlgNode);
    EXPECT_EQ(m.m_DlgInfo.bBlockCancel, 0);
    // Leaving out the base does not end the search; the common element still supplies the caption.
    EXPECT_EQ(Str(m.m_DlgInfo.szCaption), u"Common caption");
    WCHAR path[1024] = {};
    // Without a base there is no path to give, and the result is 3, ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(m.GetBaseDialogNodePath(path, 1024), 3u);
  }
}

TEST_F(UIManagerTest, MissingLayout) {
  Load();
  CKW3UIManager m;
  // An unknown page gives 3 and leaves both nodes empty. An empty or null name is refused earlier,
  // with 87.
  EXPECT_EQ(m.Init(u"", u"NO_SUCH_PAGE", 0, nullptr), 3u);
  EXPECT_TRUE(Logged(u"Can't find dialog"));
  EXPECT_FALSE(m.m_DlgNode);
  EXPECT_FALSE(m.m_BaseDlgNode);
  EXPECT_EQ(m.Init(u"", u"", 0, nullptr), 87u);
  EXPECT_EQ(m.Init(u"", nullptr, 0, nullptr), 87u);
}

TEST_F(UIManagerTest, WithoutTheLayoutDocumentEveryLookUpFails) {
  // UI.xml is optional; a document another case of this process loaded would stay.
  std::filesystem::remove(DataHost("UI.xml"));
  Load();
  if (g_ScriptManager.m_UI.IsLoaded()) GTEST_SKIP() << "needs a process of its own, as CTest runs it";
  CKW3UIManager m;
  // 6 is ERROR_INVALID_HANDLE, the same error whose system text is expected in the log. It sets a
  // missing document apart from a missing page, which gives 3.
  EXPECT_EQ(m.Init(u"", u"CHILD", 0, nullptr), 6u);
  EXPECT_TRUE(Logged(u"FindElement(CHILD) fail!!"));
  EXPECT_TRUE(Logged(u"The handle is invalid."));
}

TEST_F(UIManagerTest, BackColourAndBackBitmap) {
  Load();
  {
    CKW3UIManager m;
    ASSERT_EQ(m.Init(u"", u"COLORED", 0, nullptr), 0u);
    EXPECT_EQ(m.m_DlgInfo.bBackColor, 1);
    EXPECT_EQ(m.m_DlgInfo.crBackColor, RGB(255, 0, 0));
  }
  {
    // An empty value on the page itself wins over DIALOG_COMMON's colour.
    CKW3UIManager m;
    ASSERT_EQ(m.Init(u"", u"UNCOLORED", 0, nullptr), 0u);
    EXPECT_EQ(m.m_DlgInfo.bBackColor, 0);
    EXPECT_EQ(m.m_DlgInfo.crBackColor, RGB(255, 255, 255));
    EXPECT_EQ(m.m_DlgInfo.hBackBrush, 0u);
  }
  {
    CKW3UIManager m;
    ASSERT_EQ(m.Init(u"", u"BITMAP_SIZE", 0, nullptr), 0u);
    ASSERT_NE(m.m_DlgInfo.hBackBitmap, 0u);
    // The layout gives this page no size, so the bitmap's 7 x 5 becomes the page's.
    EXPECT_EQ(m.m_DlgInfo.nWidth, 7);
    EXPECT_EQ(m.m_DlgInfo.nHeight, 5);
  }
  {
    CKW3UIManager m;
    ASSERT_EQ(m.Init(u"", u"BITMAP_SCALED", 0, nullptr), 0u);
    // Here the page has its own size, which wins over the bitmap's.
    EXPECT_EQ(m.m_DlgInfo.nWidth, 40);
    EXPECT_EQ(m.m_DlgInfo.nHeight, 30);
  }
}

TEST_F(UIManagerTest, TextsAttributesAndStrings) {
  Load();
  CKW3UIManager m;
  ASSERT_EQ(m.Init(u"", u"CHILD", 0, nullptr), 0u);
  WCHAR buf[256] = {};
  // The page has no NOTE of its own, so the text comes from the base; the next look-up goes one
  // level further, to the common element.
  EXPECT_EQ(m.GetDlgData(u"NOTE", buf, 256), 0u);
  EXPECT_EQ(Str(buf), u"base note");
  EXPECT_EQ(m.GetDlgData(u"STRINGS/COMMON_ONLY", buf, 256), 0u);
  EXPECT_EQ(Str(buf), u"from common");
  EXPECT_NE(m.GetDlgData(u"NOWHERE", buf, 256), 0u);
  // A null buffer gives 13 here and in GetDlgAttrData, but 87 in GetDialogString below.
  EXPECT_EQ(m.GetDlgData(u"NOTE", nullptr, 256), 13u);

  EXPECT_EQ(m.GetDlgAttrData(u"kind", buf, u"DEEP/ITEM", 256), 0u);
  EXPECT_EQ(Str(buf), u"child kind");
  // A null path means the page's element itself. This attribute is not on the page either and
  // comes from further down the chain.
  EXPECT_EQ(m.GetDlgAttrData(u"navigation_panel", buf, nullptr, 256), 0u);
  EXPECT_EQ(Str(buf), u"NAVI_MAIN");
  EXPECT_NE(m.GetDlgAttrData(u"no_such_attribute", buf, nullptr, 256), 0u);
  EXPECT_EQ(m.GetDlgAttrData(u"kind", nullptr, u"DEEP/ITEM", 256), 13u);

  struct {
    const char16_t* id;
    DWORD result;
    const char16_t* text;
  } strings[] = {{u"OWN", 0, u"own string"},
                 {u"BASE_ONLY", 0, u"from base"},
                 {u"COMMON_ONLY", 0, u"from common"},
                 {u"SHARED", 0, u"shared text"}};
  for (const auto& s : strings) {
    // Cleared for each row, so a look-up that writes nothing cannot pass on the text left by the
    // row before.
    buf[0] = 0;
    EXPECT_EQ(m.GetDialogString(s.id, buf, 256), s.result) << plat::Utf16ToUtf8(s.id);
    EXPECT_EQ(Str(buf), s.text);
  }
  EXPECT_NE(m.GetDialogString(u"MISSING", buf, 256), 0u);
  EXPECT_EQ(m.GetDialogString(u"", buf, 256), 87u);
  EXPECT_EQ(m.GetDialogString(u"OWN", nullptr, 256), 87u);
}

TEST_F(UIManagerTest, PanelSectionFindsSharedStringsUnderDialogs) {
  Load();
  CKW3UIManager m;
  // The section is named here, so the page is sought under NAVIGATION_PANELS instead of DIALOGS.
  ASSERT_EQ(m.Init(u"NAVIGATION_PANELS", u"NAVI_X", 0, nullptr), 0u);
  EXPECT_EQ(Str(m.m_szRootSection), u"NAVIGATION_PANELS");
  EXPECT_EQ(m.m_DlgInfo.nWidth, 720);
  WCHAR buf[256] = {};
  EXPECT_EQ(m.GetDialogString(u"PANEL_ONLY", buf, 256), 0u);
  EXPECT_EQ(Str(buf), u"from the panel");
  // The panel lies outside DIALOGS, yet the shared strings kept there are still found.
  EXPECT_EQ(m.GetDialogString(u"SHARED", buf, 256), 0u);
  EXPECT_EQ(Str(buf), u"shared text");
  // DIALOGS/DIALOG_COMMON serves a section without a common element of its own.
  EXPECT_TRUE(m.m_CommonNode);
}

TEST_F(UIManagerTest, NodePathsSelectTheChosenElements) {
  Load();
  CKW3UIManager m;
  // Two elements carry this name, so the path has to say which one was chosen; the name alone
  // would be ambiguous.
  ASSERT_EQ(m.Init(u"", u"TWICE", 0, nullptr), 0u);
  WCHAR path[1024] = {};
  ASSERT_EQ(m.GetDialogNodePath(path, 1024), 0u);
  XMLNODE again;
  ASSERT_EQ(g_ScriptManager.m_UI.GetPathedNode(path, &again), 0u);
  // Resolving the path in the same document must lead back to the very node that Init picked.
  EXPECT_TRUE(again == m.m_DlgNode);

  CKW3UIManager child;
  ASSERT_EQ(child.Init(u"", u"CHILD", 0, nullptr), 0u);
  ASSERT_EQ(child.GetBaseDialogNodePath(path, 1024), 0u);
  ASSERT_EQ(g_ScriptManager.m_UI.GetPathedNode(path, &again), 0u);
  EXPECT_TRUE(again == child.m_BaseDlgNode);
  EXPECT_EQ(child.GetDialogNodePath(nullptr, 1024), 87u);
}

TEST_F(UIManagerTest, RefreshReadsTheLayoutAgain) {
  Load();
  CKW3UIManager m;
  ASSERT_EQ(m.Init(u"", u"COLORED", 0, nullptr), 0u);
  // Kept aside because Refresh overwrites the field, and the handle is needed at the end.
  const HBRUSH old = m.m_DlgInfo.hBackBrush;
  WriteData("UI.xml", "<UI><DIALOGS><COLORED back_color=\"0,0,255\" caption=\"again\"/></DIALOGS></UI>");
  // A copy, so the name handed to LoadFile does not point into the document that is being
  // reloaded.
  const std::u16string file(g_ScriptManager.m_UI.GetFileName());
  ASSERT_EQ(g_ScriptManager.m_UI.LoadFile(file.c_str(), true), 0u);
  // Takes no arguments: the manager repeats the look-up with the page name it kept from Init.
  // Rewriting the file alone changes nothing until the document has been reloaded.
  ASSERT_EQ(m.Refresh(), 0u);
  EXPECT_EQ(Str(m.m_DlgInfo.szDlgName), u"COLORED");
  EXPECT_EQ(Str(m.m_DlgInfo.szCaption), u"again");
  EXPECT_EQ(m.m_DlgInfo.crBackColor, RGB(0, 0, 255));
  // GetObjectType returns 0 for a handle that is no longer a GDI object.
  EXPECT_EQ(GetObjectType(old), 0u);  // the old brush was deleted
}

TEST_F(UIManagerTest, LongNamesFindNothing) {
  Load();
  CKW3UIManager m;
  const std::u16string name(400, u'N');
  // A 400-character name fails like any unknown page, with 3, and is still stored whole in the
  // structure.
  EXPECT_EQ(m.Init(u"", name.c_str(), 0, nullptr), 3u);
  EXPECT_EQ(Str(m.m_DlgInfo.szDlgName), name);
}

}  // namespace
