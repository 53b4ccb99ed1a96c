// Pages read from a UI.xml fragment on real windows: the dynamic controls in
// list order and where the layout places them (built once at 96 DPI and once
// at 144 DPI), the UI commands, the event lists, the bad-input cases, and
// centring a page on the wizard.
#include <gtest/gtest.h>

#include "platform/gfx/picture.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/uitoolkit/dialog/page_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"

#ifndef PLV_TEST_DPI
#define PLV_TEST_DPI 96
#endif

namespace {

namespace img = plvtest::images;
using tktest::Command;
using tktest::Control;
using tktest::Placement;

constexpr double kFactor = PLV_TEST_DPI / 96.0;
int Scaled(int v) { return static_cast<int>(v * kFactor); }

std::u16string LabelText(CKW3UIObject* c) {
  WCHAR text[256] = {};
  if (c) static_cast<CKW3Static*>(c)->GetText(text);
  return text;
}

class PageTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    plat::sys::SetMachine("display", "dpi_x", std::to_string(PLV_TEST_DPI));
    plat::sys::SetMachine("display", "dpi_y", std::to_string(PLV_TEST_DPI));
    reaper_.emplace(60);
    tktest::RegisterPageTemplates();
    UseLayout("pages.xml");
    std::filesystem::create_directories(DataHost("Images"));
    auto png = plat::gfx::EncodePng(20, 10, std::vector<std::uint32_t>(200, 0xFF00C8C8));
    img::WriteFile(DataHost("Images/tk_logo.png"), img::Bytes(png.begin(), png.end()));
    auto wide = plat::gfx::EncodePng(30, 15, std::vector<std::uint32_t>(450, 0xFFC80000));
    img::WriteFile(DataHost("Images/tk_wide.png"), img::Bytes(wide.begin(), wide.end()));
  }
  void TearDown() override { reaper_.reset(); }

  void Open(const char16_t* name = u"DYN_PAGE") {
    Load();
    ASSERT_TRUE(wizard_.Create());
    wizard_.watched = &page_;
    ASSERT_EQ(page_.Init(wizard_.GetSafeHwnd(), &wizard_, name, 0, u""), 0u);
    ASSERT_EQ(page_.CreateUI(), 0u);
    ShowWindow(page_.GetSafeHwnd(), SW_SHOW);
  }
  LRESULT Send(const __COMMAND_INFO& c) {
    return SendMessage(page_.GetSafeHwnd(), WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&c));
  }
  CKW3UIObject* Ctrl(std::u16string_view name) { return Control(page_.m_UIManager, name); }
  HWND Wnd(std::u16string_view name) {
    CKW3UIObject* c = Ctrl(name);
    return c ? c->uiGetSafeHwnd() : 0;
  }

  std::optional<uitest::Reaper> reaper_;
  tktest::StubWizard wizard_;
  CKW3Dlg page_{tktest::kPageTemplate, 0};
};

TEST_F(PageTest, ControlsInListOrderBaseFirstAndPlaced) {
  Open();
  std::vector<std::u16string> list;
  for (DWORD i = 0; i < page_.m_UIManager.m_UIObjList.GetCount(); ++i)
    list.push_back(page_.m_UIManager.m_UIObjList.GetAt(i)->m_szName);
  // The base's BUTTON_NEXT gives way to the page's; the dropped controls are missing.
  const std::vector<std::u16string> expected = {u"BASE_TITLE", u"BASE_LINE", u"TITLE",      u"BUTTON_NEXT",
                                                u"PRESENT_FILE", u"BOX",    u"LOGO",       u"NO_PICTURE",
                                                u"SECOND_TITLE", u"LINK"};
  EXPECT_EQ(list, expected);
  const std::vector<std::u16string> windows = {u"BASE_TITLE", u"TITLE",        u"BUTTON_NEXT", u"PRESENT_FILE",
                                               u"LOGO",       u"NO_PICTURE",   u"SECOND_TITLE", u"LINK"};
  EXPECT_EQ(tktest::ChildNames(page_.GetSafeHwnd()), windows);
  EXPECT_EQ(LabelText(Ctrl(u"BUTTON_NEXT")), u"Page next");
  // The automation sees the page by its layout name and its controls by theirs.
  EXPECT_EQ(plat::ui::automation::FindWindowByPath(u"DYN_PAGE/TITLE"), Wnd(u"TITLE"));
  std::vector<std::u16string> listed;
  for (const auto& w : plat::ui::automation::ListWindows())
    if (w.parent == page_.GetSafeHwnd()) listed.push_back(w.name + (w.visible ? u"" : u" (hidden)"));
  EXPECT_EQ(listed.size(), windows.size());
  EXPECT_EQ(listed[3], u"PRESENT_FILE (hidden)");

  // The page at its position and size, the controls where the layout puts them.
  const RECT pr = Placement(page_.GetSafeHwnd());
  EXPECT_EQ(pr.left, Scaled(3));
  EXPECT_EQ(pr.top, Scaled(4));
  EXPECT_EQ(pr.right - pr.left, Scaled(500));
  EXPECT_EQ(pr.bottom - pr.top, Scaled(400));
  const RECT title = Placement(Wnd(u"TITLE"));
  EXPECT_EQ(title.left, Scaled(10));
  EXPECT_EQ(title.top, Scaled(40));
  EXPECT_EQ(title.right - title.left, Scaled(200));
  EXPECT_EQ(title.bottom - title.top, Scaled(20));
  // A picture without size takes the picture's, times the control's factors.
  auto* logo = static_cast<CKW3Image*>(Ctrl(u"LOGO"));
  const RECT lr = Placement(Wnd(u"LOGO"));
  EXPECT_EQ(lr.left, Scaled(300));
  EXPECT_EQ(lr.right - lr.left, static_cast<int>(20 * logo->m_dDpiFactorX));
  EXPECT_EQ(lr.bottom - lr.top, static_cast<int>(10 * logo->m_dDpiFactorY));
  // A control hidden by its layout starts hidden, and that is its initial state.
  EXPECT_FALSE(IsWindowVisible(Wnd(u"PRESENT_FILE")));
  EXPECT_EQ(Ctrl(u"PRESENT_FILE")->m_nInitShow, SW_HIDE);
}

TEST_F(PageTest, BadControlsAreLeftOutAndLogged) {
  Open();
  EXPECT_EQ(Ctrl(u"MISSING_FILE"), nullptr);
  EXPECT_EQ(Ctrl(u"ODD"), nullptr);
  EXPECT_EQ(Ctrl(u"NO_CLASS"), nullptr);
  EXPECT_TRUE(Logged(u"Validate [")) << plat::Utf16ToUtf8(Log());
  EXPECT_TRUE(Logged(u"not_there.txt] is not valid"));
  EXPECT_TRUE(Logged(u"[MISSING_FILE] control in Base Dialog is not avaiable"));
  EXPECT_TRUE(Logged(u"Invalid Control Type [SLIDER]"));
  EXPECT_TRUE(Logged(u"Get [NO_CLASS] control Class Name failed!!!"));
  // A missing picture is logged and leaves an empty picture control at the layout's size.
  EXPECT_TRUE(Logged(u"not_there.png] Load Resource from")) << plat::Utf16ToUtf8(Log());
  const HWND none = Wnd(u"NO_PICTURE");
  ASSERT_TRUE(none);
  EXPECT_EQ(Placement(none).right - Placement(none).left, Scaled(12));
}

TEST_F(PageTest, UICommandsActOnTheFirstMatchingControl) {
  Open();
  // "show" of two names shows only the one created first.
  Send(Command(u"hide", u"SECOND_TITLE"));
  EXPECT_FALSE(IsWindowVisible(Wnd(u"SECOND_TITLE")));
  Send(Command(u"SHOW", u"SECOND_TITLE, PRESENT_FILE"));
  EXPECT_TRUE(IsWindowVisible(Wnd(u"PRESENT_FILE")));
  EXPECT_FALSE(IsWindowVisible(Wnd(u"SECOND_TITLE")));
  EXPECT_EQ(Ctrl(u"PRESENT_FILE")->m_bShow, 1);

  Send(Command(u"disable", u"link"));
  EXPECT_FALSE(IsWindowEnabled(Wnd(u"LINK")));
  Send(Command(u"enable", u"LINK"));
  EXPECT_TRUE(IsWindowEnabled(Wnd(u"LINK")));

  // A quoted name with blanks around it finds the label.
  Send(Command(u"set_text", u"  \"title\" ", u"New title"));
  EXPECT_EQ(LabelText(Ctrl(u"TITLE")), u"New title");
  // "set_bitmap" on a label does nothing; on a picture it loads and resizes.
  Send(Command(u"set_bitmap", u"TITLE", u"$INST_SRCDIR$\\Data\\Images\\tk_wide.png"));
  EXPECT_EQ(LabelText(Ctrl(u"TITLE")), u"New title");
  Send(Command(u"set_bitmap", u"LOGO", u"$INST_SRCDIR$\\Data\\Images\\tk_wide.png"));
  auto* logo = static_cast<CKW3Image*>(Ctrl(u"LOGO"));
  EXPECT_EQ(logo->m_ImageInfo.normal.GetWidth(), 30u);
  EXPECT_EQ(Placement(Wnd(u"LOGO")).right - Placement(Wnd(u"LOGO")).left, static_cast<int>(30 * logo->m_dDpiFactorX));

  // "show_toggle" of a windowless rectangle flips its flag.
  ASSERT_EQ(Ctrl(u"BOX")->m_bShow, 1);
  Send(Command(u"show_toggle", u"BOX"));
  EXPECT_EQ(Ctrl(u"BOX")->m_bShow, 0);

  // The manager's answers for bad arguments.
  CKW3UIManager& ui = page_.m_UIManager;
  EXPECT_EQ(ui.CmdShow(u""), 87u);
  EXPECT_EQ(ui.CmdSetText(u"TITLE", nullptr), 87u);
  EXPECT_EQ(ui.CmdSetBitmap(nullptr, u"x"), 87u);
  EXPECT_EQ(ui.CmdHide(u"NOBODY"), 0u);
  // An unknown command and a missing record do nothing.
  Send(Command(u"explode", u"TITLE"));
  EXPECT_EQ(SendMessage(page_.GetSafeHwnd(), WM_USER_COMMAND, 6, 0), 0);
  EXPECT_TRUE(IsWindow(Wnd(u"TITLE")));
}

TEST_F(PageTest, OverlongTextIsCut) {
  Open();
  std::u16string huge(5000, u'x');
  __COMMAND_INFO c = Command(u"set_text", u"TITLE");
  plat::CopyTruncate(c.param1, 1024, huge);
  Send(c);
  auto* title = static_cast<CKW3Static*>(Ctrl(u"TITLE"));
  EXPECT_EQ(std::u16string(title->m_StringInfo.szText).size(), 1023u);
  ASSERT_EQ(title->SetText(huge.c_str()), 0u);
  EXPECT_EQ(std::u16string(title->m_StringInfo.szText).size(), 4095u);
  // GetText gives at most 255 characters and the terminator into its 256.
  WCHAR out[300];
  std::fill(std::begin(out), std::end(out), u'#');
  ASSERT_EQ(title->GetText(out), 0u);
  EXPECT_EQ(std::u16string(out).size(), 255u);
  EXPECT_EQ(out[256], u'#');
  EXPECT_EQ(title->SetText(nullptr), 87u);
  EXPECT_EQ(title->GetText(nullptr), 87u);
}

TEST_F(PageTest, DeviceEventSendsItsListByTarget) {
  Open();
  // Inactive: nothing.
  SendMessage(page_.GetSafeHwnd(), WM_USER_EVENT, 0, 0);
  EXPECT_TRUE(wizard_.Records(WM_USER_COMMAND).empty());
  EXPECT_EQ(LabelText(Ctrl(u"TITLE")), u"Page title");

  page_.Start(0, u"");
  SendMessage(page_.GetSafeHwnd(), WM_USER_EVENT, 0, 0);
  // The first command went to the page, the second had no cmd, the third to the wizard.
  EXPECT_EQ(LabelText(Ctrl(u"TITLE")), u"Connected");
  auto sent = wizard_.Records(WM_USER_COMMAND);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].wp, 6u);
  EXPECT_EQ(std::u16string(sent[0].record.cmd), u"refresh_list");
  EXPECT_EQ(std::u16string(sent[0].record.param0), u"usb");
  EXPECT_EQ(sent[0].record.dwParam, 7u);
  // A list the layout does not have, and other codes, send nothing.
  wizard_.Clear();
  SendMessage(page_.GetSafeHwnd(), WM_USER_EVENT, 1, 0);
  SendMessage(page_.GetSafeHwnd(), WM_USER_EVENT, 2, 0);
  EXPECT_TRUE(wizard_.Records(WM_USER_COMMAND).empty());
  EXPECT_EQ(page_.m_UIManager.ProcessEventCommand(u"DEVICE_DISCONNECT"), 3u);
  EXPECT_EQ(page_.m_UIManager.ProcessEventCommand(u""), 87u);
}

TEST_F(PageTest, MoveControlsBelowALine) {
  Open();
  CKW3UIManager& ui = page_.m_UIManager;
  const int titleY = Ctrl(u"TITLE")->m_nY, linkY = Ctrl(u"LINK")->m_nY;
  EXPECT_EQ(ui.MoveControlPositionV(25, Scaled(70)), 0u);
  EXPECT_EQ(Ctrl(u"TITLE")->m_nY, titleY);
  EXPECT_EQ(Ctrl(u"LINK")->m_nY, linkY + 25);
  EXPECT_EQ(Placement(Wnd(u"LINK")).top, linkY + 25);
  EXPECT_EQ(ui.MoveControlPositionV(0, 0), 0u);
  EXPECT_EQ(Ctrl(u"LINK")->m_nY, linkY + 25);
}

TEST_F(PageTest, SetInitControlsRestoresTheCreatedState) {
  Open();
  Send(Command(u"show", u"PRESENT_FILE"));
  Send(Command(u"disable", u"TITLE"));
  page_.m_UIManager.SetInitControls();
  EXPECT_FALSE(IsWindowVisible(Wnd(u"PRESENT_FILE")));
  EXPECT_TRUE(IsWindowEnabled(Wnd(u"TITLE")));
}

TEST_F(PageTest, CentredOnTheWizardFrame) {
  Open();
  // The wizard's caption frame adds 16 by 39 pixels around its client area.
  RECT wr{}, wc{};
  GetWindowRect(wizard_.GetSafeHwnd(), &wr);
  GetClientRect(wizard_.GetSafeHwnd(), &wc);
  ASSERT_EQ((wr.right - wr.left) - wc.right, 16);
  ASSERT_EQ((wr.bottom - wr.top) - wc.bottom, 39);
  // A page run modally is a pop-up of its own, centred in screen coordinates.
  uitest::Probe popup;
  ASSERT_TRUE(popup.Create(WS_POPUP | WS_VISIBLE));
  CKW3UIManager ui;
  ASSERT_EQ(ui.Init(u"", u"DYN_PAGE", 0, &wizard_), 0u);
  ASSERT_EQ(ui.InitUI(popup.GetSafeHwnd(), TRUE), 0u);
  RECT r{};
  GetWindowRect(popup.GetSafeHwnd(), &r);
  const int w = Scaled(500) + 16, h = Scaled(400) + 39;
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, h);
  EXPECT_EQ(r.left, wr.left + ((wr.right - wr.left) - w) / 2);
  EXPECT_EQ(r.top, wr.top + ((wr.bottom - wr.top) - h) / 2);
  EXPECT_EQ(tktest::ChildNames(popup.GetSafeHwnd()).size(), 8u);
  EXPECT_EQ(ui.InitUI(0, TRUE), 87u);
  EXPECT_EQ(ui.InitUI(0xFFFFF0, FALSE), 87u);
  EXPECT_TRUE(Logged(u"It is not window!!!"));
}

TEST_F(PageTest, RefreshRebuildsTheControls) {
  Open();
  Send(Command(u"set_text", u"TITLE", u"changed"));
  const HWND before = Wnd(u"TITLE");
  ASSERT_EQ(page_.Refresh(), 0u);
  EXPECT_FALSE(IsWindow(before));
  EXPECT_EQ(LabelText(Ctrl(u"TITLE")), u"Page title");
  EXPECT_EQ(tktest::ChildNames(page_.GetSafeHwnd()).size(), 8u);
}

}  // namespace
