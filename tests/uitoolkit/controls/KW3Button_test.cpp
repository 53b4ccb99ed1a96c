// The skinned button on a real page: which buttons the layout creates, how
// each style is drawn in its states, and what clicks, keys, hovering and the
// tooltip do, with the page and a stub wizard receiving the commands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/clock.h"
#include "platform/ui/controls/controls.h"
#include "tests/uitoolkit/dialog/page_support.h"
#include "tests/uitoolkit/draw/paint_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"
#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/core/PostedCommand.h"

namespace {

using tktest::Pixel;

constexpr COLORREF kPage = RGB(200, 200, 200);
constexpr COLORREF kWhite = RGB(255, 255, 255);

class ButtonTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    reaper_.emplace(60);
    tktest::RegisterPageTemplates();
    UseLayout("buttons.xml");
    plat::gfx::SetTextAntialias(false);
  }
  void TearDown() override {
    plat::clock::UseReal();
    reaper_.reset();
  }
  void Open() {
    Load();
    ASSERT_TRUE(wizard_.Create());
    wizard_.watched = &page_;
    ASSERT_EQ(page_.Init(wizard_.GetSafeHwnd(), &wizard_, u"BUTTON_PAGE", 0, u""), 0u);
    ASSERT_EQ(page_.CreateUI(), 0u);
    ShowWindow(page_.GetSafeHwnd(), SW_SHOW);
    page_.Start(0, u"");
    wizard_.Clear();
  }
  CKW3Button* Button(std::u16string_view name) {
    return static_cast<CKW3Button*>(tktest::Control(page_.m_UIManager, name));
  }
  // The centre of a button on the screen.
  POINT Centre(std::u16string_view name) {
    RECT r{};
    GetWindowRect(Button(name)->GetSafeHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // A button's rectangle in the page's composed picture.
  RECT InPage(std::u16string_view name) { return tktest::Placement(Button(name)->GetSafeHwnd()); }
  std::vector<std::u16string> Commands(UINT msg = WM_USER_COMMAND) {
    std::vector<std::u16string> out;
    for (auto& r : wizard_.Records(msg)) out.push_back(std::u16string(r.record.cmd) + u":" + r.record.param0);
    return out;
  }
  void Click(std::u16string_view name) {
    const POINT at = Centre(name);
    ASSERT_TRUE(plat::ui::InjectMouse(WM_MOUSEMOVE, at));
    ASSERT_TRUE(plat::ui::InjectMouse(WM_LBUTTONDOWN, at));
    ASSERT_TRUE(plat::ui::InjectMouse(WM_LBUTTONUP, at));
    tktest::Pump();
  }

  std::optional<uitest::Reaper> reaper_;
  tktest::StubWizard wizard_;
  CKW3Dlg page_{tktest::kPageTemplate, 0};
};

TEST_F(ButtonTest, TheLayoutCreatesButtonsWhoseTargetsExist) {
  Open();
  EXPECT_EQ(Button(u"MISSING"), nullptr);
  EXPECT_TRUE(Logged(u"[Button] target file("));
  EXPECT_TRUE(Logged(u"nothere.exe) is invalid!!!"));
  ASSERT_NE(Button(u"TWO_TARGETS"), nullptr);  // the last target decides
  // Every style but NORMAL is owner-drawn, RADIO included.
  for (const char16_t* name : {u"GO", u"PLAIN", u"WEB", u"CHOICE", u"TIPPED", u"TICK"}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(name));
    ASSERT_NE(Button(name), nullptr);
    EXPECT_EQ(GetWindowLongPtr(Button(name)->GetSafeHwnd(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
  }
  EXPECT_EQ(Button(u"CHOICE")->m_nStyle, KW3_BUTTON_RADIO);
  EXPECT_EQ(Button(u"PLAIN")->m_nStyle, KW3_BUTTON_PLAT_VISTA);
}

TEST_F(ButtonTest, BoundRadioGroupKeepsItsNativeChecks) {
  Open();
  // Two radio buttons the page made itself, as a template makes them, bound with style RADIO.
  CKW3Button a, b;
  ASSERT_TRUE(a.CreateEx(0, WC_BUTTON, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 0,
                         10, 10, page_.GetSafeHwnd(), 2001));
  ASSERT_TRUE(b.CreateEx(0, WC_BUTTON, u"", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 0, 10, 10,
                         page_.GetSafeHwnd(), 2002));
  ASSERT_EQ(page_.m_UIManager.SetStaticControl(&a, u"RADIO_A"), 0u);
  ASSERT_EQ(page_.m_UIManager.SetStaticControl(&b, u"RADIO_B"), 0u);
  for (CKW3Button* r : {&a, &b})
    EXPECT_EQ(GetWindowLongPtr(r->GetSafeHwnd(), GWL_STYLE) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
  const RECT ra = tktest::Placement(a.GetSafeHwnd());
  EXPECT_EQ(ra.left, 250);
  EXPECT_EQ(ra.right - ra.left, 100);
  WCHAR text[64] = {};
  GetWindowText(b.GetSafeHwnd(), text, 64);
  EXPECT_EQ(std::u16string(text), u"Second choice");

  auto click = [&](HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    const POINT at{r.left + 5, (r.top + r.bottom) / 2};
    ASSERT_TRUE(plat::ui::InjectMouse(WM_LBUTTONDOWN, at));
    ASSERT_TRUE(plat::ui::InjectMouse(WM_LBUTTONUP, at));
    tktest::Pump();
  };
  click(a.GetSafeHwnd());
  EXPECT_EQ(plat::ui::GetRadioGroup(page_.GetSafeHwnd(), 2001), 0);
  click(b.GetSafeHwnd());
  EXPECT_EQ(plat::ui::GetRadioGroup(page_.GetSafeHwnd(), 2001), 1);
  EXPECT_EQ(IsDlgButtonChecked(page_.GetSafeHwnd(), 2001), BST_UNCHECKED);
}

// A page template with a radio group, whose buttons the page adopts: the first
// in the framework's dialog start, the second through the layout's binding.
constexpr UINT kRadioTemplate = 9102;
constexpr int kFirstRadio = 2001, kSecondRadio = 2002;

void RegisterRadioTemplate() {
  plat::ui::DialogTemplate t;
  t.style = WS_CHILD | DS_CONTROL;
  t.cx = 100;
  t.cy = 80;
  for (int id : {kFirstRadio, kSecondRadio}) {
    plat::ui::DialogItem item;
    item.class_name = u"BUTTON";
    item.id = id;
    item.style = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON | (id == kFirstRadio ? WS_GROUP : 0);
    item.cx = 40;
    item.cy = 10;
    t.items.push_back(item);
  }
  plat::ui::RegisterDialogTemplate(kRadioTemplate, t);
}

class RadioPage : public CKW3Dlg {
 public:
  RadioPage() : CKW3Dlg(kRadioTemplate, 0) {}
  CKW3Button first, second;
  DWORD bound_first = 1, bound_second = 1;

 protected:
  BOOL OnInitDialog() override {
    first.SubclassDlgItem(kFirstRadio, GetSafeHwnd());
    return CKW3Dlg::OnInitDialog();
  }
  DWORD SetStaticControls() override {
    bound_first = m_UIManager.SetStaticControl(&first, u"RADIO_A");
    bound_second = m_UIManager.SetStaticControl(&second, kSecondRadio, u"RADIO_B");
    return 0;
  }
};

TEST_F(ButtonTest, AdoptedTemplateRadioGroupKeepsItsNativeChecksAndReadsAsOneChoice) {
  RegisterRadioTemplate();
  Load();
  ASSERT_TRUE(wizard_.Create());
  RadioPage page;
  ASSERT_EQ(page.Init(wizard_.GetSafeHwnd(), &wizard_, u"BUTTON_PAGE", 0, u""), 0u);
  ASSERT_EQ(page.CreateUI(), 0u);
  ShowWindow(page.GetSafeHwnd(), SW_SHOW);
  page.Start(0, u"");
  const HWND h = page.GetSafeHwnd();
  EXPECT_EQ(page.bound_first, 0u);
  EXPECT_EQ(page.bound_second, 0u);
  // The objects sit on the template's own windows.
  EXPECT_EQ(page.first.GetSafeHwnd(), GetDlgItem(h, kFirstRadio));
  EXPECT_EQ(page.second.GetSafeHwnd(), GetDlgItem(h, kSecondRadio));
  for (CKW3Button* r : {&page.first, &page.second}) {
    EXPECT_EQ(r->m_nStyle, KW3_BUTTON_RADIO);
    EXPECT_EQ(GetWindowLongPtr(r->GetSafeHwnd(), GWL_STYLE) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
  }
  const RECT ra = tktest::Placement(page.first.GetSafeHwnd());
  EXPECT_EQ(ra.left, 250);
  EXPECT_EQ(ra.right - ra.left, 100);
  WCHAR text[64] = {};
  GetWindowText(page.second.GetSafeHwnd(), text, 64);
  EXPECT_EQ(std::u16string(text), u"Second choice");

  auto click = [&](HWND b) {
    RECT r{};
    GetWindowRect(b, &r);
    const POINT at{r.left + 5, (r.top + r.bottom) / 2};
    ASSERT_TRUE(plat::ui::InjectMouse(WM_LBUTTONDOWN, at));
    ASSERT_TRUE(plat::ui::InjectMouse(WM_LBUTTONUP, at));
    tktest::Pump();
  };
  EXPECT_EQ(plat::ui::GetRadioGroup(h, kFirstRadio), -1);
  click(page.first.GetSafeHwnd());
  EXPECT_EQ(plat::ui::GetRadioGroup(h, kFirstRadio), 0);
  click(page.second.GetSafeHwnd());
  EXPECT_EQ(plat::ui::GetRadioGroup(h, kFirstRadio), 1);
  EXPECT_EQ(IsDlgButtonChecked(h, kFirstRadio), BST_UNCHECKED);

  // A second binding (the page's Refresh) keeps the same windows.
  ASSERT_EQ(page.Refresh(), 0u);
  EXPECT_EQ(page.bound_second, 0u);
  EXPECT_EQ(page.second.GetSafeHwnd(), GetDlgItem(h, kSecondRadio));
  EXPECT_EQ(plat::ui::GetRadioGroup(h, kFirstRadio), 1);
  // An item the template lacks, and one that has an object already.
  CKW3Button stray;
  EXPECT_EQ(page.m_UIManager.SetStaticControl(&stray, 2999, u"RADIO_A"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(page.m_UIManager.SetStaticControl(&stray, kFirstRadio, u"RADIO_A"),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(stray.GetSafeHwnd(), static_cast<HWND>(0));
}

TEST_F(ButtonTest, LinkIsFittedUnderlinedBlueAndRedUnderTheMouse) {
  Open();
  CKW3Button* web = Button(u"WEB");
  LOGFONTW lf{};
  ASSERT_TRUE(GetObjectW(web->m_FontInfo.hFont, sizeof lf, &lf));
  EXPECT_EQ(lf.lfUnderline, 1);
  // Measured text plus 4 each way.
  HDC dc = GetDC(web->GetSafeHwnd());
  HGDIOBJ old = SelectObject(dc, web->m_FontInfo.hFont);
  RECT measured{0, 0, 100, 20};
  DrawTextW(dc, u"Visit", -1, &measured, DT_CALCRECT | DT_WORDBREAK);
  SelectObject(dc, old);
  ReleaseDC(web->GetSafeHwnd(), dc);
  const RECT r = InPage(u"WEB");
  EXPECT_EQ(r.right - r.left, measured.right - measured.left + 4);
  EXPECT_EQ(r.bottom - r.top, measured.bottom - measured.top + 4);

  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);
  EXPECT_TRUE(tktest::BoundsOf(*s, RGB(0, 0, 255), r));
  EXPECT_EQ(Pixel(*s, r.right - 1, r.top), kPage);  // no frame, the page shows through
  web->m_nState = UI_STATE_HOVER;
  auto h = tktest::Paint(page_.GetSafeHwnd());
  EXPECT_TRUE(tktest::BoundsOf(*h, RGB(255, 0, 0), r));
  EXPECT_FALSE(tktest::BoundsOf(*h, RGB(0, 0, 255), r));
}

TEST_F(ButtonTest, FramesByStyleAndState) {
  Open();
  const RECT go = InPage(u"GO"), plain = InPage(u"PLAIN");
  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);
  // VISTA in the normal state: white frame and fill; PLAT_VISTA: nothing over
  // the page. The probes sit on the right edge, away from the text.
  const int gy = (go.top + go.bottom) / 2, py = (plain.top + plain.bottom) / 2;
  EXPECT_EQ(Pixel(*s, go.right - 1, gy), kWhite);
  EXPECT_EQ(Pixel(*s, go.right - 5, gy), kWhite);
  EXPECT_EQ(Pixel(*s, go.right, gy), kPage);
  EXPECT_EQ(Pixel(*s, plain.right - 1, py), kPage);
  EXPECT_EQ(Pixel(*s, plain.right - 5, py), kPage);

  Button(u"PLAIN")->m_nState = UI_STATE_HOVER;
  auto h = tktest::Paint(page_.GetSafeHwnd());
  EXPECT_EQ(Pixel(*h, plain.right - 1, py), RGB(182, 230, 251));
  EXPECT_EQ(Pixel(*h, plain.right - 2, py), RGB(242, 249, 253));
  EXPECT_EQ(Pixel(*h, plain.right - 5, plain.top + 2), RGB(232, 246, 253));  // the gradient's first row

  // Pressed while the button is held down.
  SendMessage(Button(u"PLAIN")->GetSafeHwnd(), BM_SETSTATE, TRUE, 0);
  auto p = tktest::Paint(page_.GetSafeHwnd());
  EXPECT_EQ(Pixel(*p, plain.right - 1, py), RGB(44, 98, 139));
  EXPECT_EQ(Pixel(*p, plain.right - 2, py), RGB(151, 170, 180));
  EXPECT_EQ(Button(u"PLAIN")->m_nState, UI_STATE_PRESSED);
  SendMessage(Button(u"PLAIN")->GetSafeHwnd(), BM_SETSTATE, FALSE, 0);
  EXPECT_EQ(Button(u"PLAIN")->m_nState, UI_STATE_HOVER);

  // A CUSTOM button with a normal colour fills itself with it.
  const RECT tip = InPage(u"TIPPED");
  EXPECT_EQ(Pixel(*s, tip.right - 3, tip.bottom - 3), RGB(0, 128, 0));
}

TEST_F(ButtonTest, ClickSendsTheResultThenPostsTheCommands) {
  Open();
  Click(u"GO");
  std::vector<tktest::WizardRecord> sent;
  for (auto& r : wizard_.Records(WM_USER_COMMAND))
    if (std::u16string(r.record.cmd) == u"go_next") sent.push_back(r);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].page_result, 4);  // the button's value reached the page first
  // The synthetic button-down of the page leaves no capture behind.
  EXPECT_EQ(plat::ui::CaptureWindow(), static_cast<HWND>(0));
  // A second click runs the commands once more, not twice.
  wizard_.Clear();
  Click(u"GO");
  int nexts = 0;
  for (auto& r : wizard_.Records(WM_USER_COMMAND)) nexts += std::u16string(r.record.cmd) == u"go_next";
  EXPECT_EQ(nexts, 1);
}

TEST_F(ButtonTest, PostedCommandsOutliveTheButton) {
  Open();
  const std::size_t before = tk::PendingCommands();
  CKW3Button* go = Button(u"GO");
  SendMessage(go->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
  SendMessage(go->GetSafeHwnd(), WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(tk::PendingCommands(), before + 2);
  // The page's Refresh destroys the button before its commands are handled.
  ASSERT_EQ(page_.Refresh(), 0u);
  ASSERT_NE(Button(u"GO"), nullptr);
  tktest::Pump();
  EXPECT_EQ(Commands(), std::vector<std::u16string>{u"go_next:"});
  EXPECT_EQ(tk::PendingCommands(), before);

  // Commands still on their way when the page itself goes are freed with it.
  go = Button(u"GO");
  SendMessage(go->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, 0);
  SendMessage(go->GetSafeHwnd(), WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(tk::PendingCommands(), before + 2);
  wizard_.Clear();
  page_.DestroyWindow();
  EXPECT_EQ(tk::PendingCommands(), before);
  tktest::Pump();
  EXPECT_TRUE(wizard_.Records(WM_USER_COMMAND).empty());
}

TEST_F(ButtonTest, ARelayIgnoresRecordsItDidNotCarry) {
  Open();
  __COMMAND_INFO forged = tktest::Command(u"go_next");
  PostMessage(page_.GetSafeHwnd(), tk::WM_TK_RELAY_COMMAND, static_cast<WPARAM>(wizard_.GetSafeHwnd()),
              reinterpret_cast<LPARAM>(&forged));
  tktest::Pump();
  EXPECT_TRUE(wizard_.Records(WM_USER_COMMAND).empty());
  // A window that relays nothing gets the copy itself, as WM_USER_COMMAND from a control.
  ASSERT_TRUE(tk::PostCommand(0, wizard_.GetSafeHwnd(), forged));
  tktest::Pump();
  ASSERT_EQ(wizard_.Records(WM_USER_COMMAND).size(), 1u);
  EXPECT_EQ(wizard_.Records(WM_USER_COMMAND)[0].wp, 6u);
  EXPECT_EQ(std::u16string(wizard_.Records(WM_USER_COMMAND)[0].record.cmd), u"go_next");
}

TEST_F(ButtonTest, ACommandForAnotherThreadStaysAPost) {
  Open();
  // A wizard on a thread of its own, as for a page run modally on a worker.
  tktest::StubWizard remote;
  std::atomic<bool> ready{false}, stop{false};
  std::thread owner([&] {
    remote.Create();
    ready = true;
    while (!stop) {
      tktest::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    remote.DestroyWindow();
  });
  ASSERT_TRUE(uitest::Eventually([&] { return ready.load(); }));
  // The page would relay it by a send across threads; the copy goes straight to the remote window.
  ASSERT_TRUE(tk::PostCommand(page_.GetSafeHwnd(), remote.GetSafeHwnd(), tktest::Command(u"far", u"away")));
  const std::size_t withRemote = tk::PendingCommands();
  EXPECT_TRUE(uitest::Eventually([&] { return remote.Records(WM_USER_COMMAND).size() == 1; }));
  stop = true;
  owner.join();
  ASSERT_EQ(remote.Records(WM_USER_COMMAND).size(), 1u);
  EXPECT_EQ(std::u16string(remote.Records(WM_USER_COMMAND)[0].record.param0), u"away");
  // Kept until its window went; the next post lets it go and keeps its own.
  ASSERT_TRUE(tk::PostCommand(0, wizard_.GetSafeHwnd(), tktest::Command(u"near")));
  EXPECT_EQ(tk::PendingCommands(), withRemote);
}

TEST_F(ButtonTest, ClicksThatRunNothing) {
  Open();
  const HWND go = Button(u"GO")->GetSafeHwnd();
  // Shift held: the key flags are not exactly MK_LBUTTON.
  SendMessage(go, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 0);
  SendMessage(go, WM_LBUTTONUP, MK_SHIFT, 0);
  tktest::Pump();
  EXPECT_TRUE(wizard_.Records(WM_USER_COMMAND).empty());
  // A disabled page.
  EnableWindow(page_.GetSafeHwnd(), FALSE);
  SendMessage(go, WM_LBUTTONDOWN, MK_LBUTTON, 0);
  SendMessage(go, WM_LBUTTONUP, 0, 0);
  tktest::Pump();
  EXPECT_TRUE(wizard_.Records(WM_USER_COMMAND).empty());
  EXPECT_EQ(page_.m_nResult, 0);
  EXPECT_EQ(plat::ui::CaptureWindow(), static_cast<HWND>(0));
}

TEST_F(ButtonTest, KeysOnAFocusedButton) {
  Open();
  const HWND top = wizard_.GetSafeHwnd();
  SetActiveWindow(top);
  SetFocus(Button(u"GO")->GetSafeHwnd());
  // Space: the click commands once.
  plat::ui::InjectKey(VK_SPACE, true, top);
  plat::ui::InjectKey(VK_SPACE, false, top);
  tktest::Pump();
  EXPECT_EQ(Commands(), std::vector<std::u16string>{u"go_next:"});
  // Enter: the button claims it, so again once.
  wizard_.Clear();
  plat::ui::InjectKey(VK_RETURN, true, top);
  plat::ui::InjectKey(VK_RETURN, false, top);
  tktest::Pump();
  EXPECT_EQ(Commands(), std::vector<std::u16string>{u"go_next:"});
  // Tab moves on to PLAIN, whose key-up runs its hover commands.
  wizard_.Clear();
  plat::ui::InjectKey(VK_TAB, true, top);
  plat::ui::InjectKey(VK_TAB, false, top);
  tktest::Pump();
  EXPECT_EQ(GetFocus(), Button(u"PLAIN")->GetSafeHwnd());
  EXPECT_EQ(Commands(), std::vector<std::u16string>{u"hovered:PLAIN"});
}

TEST_F(ButtonTest, HoverRunsTheHoverCommandsAndShowsTheHand) {
  Open();
  ASSERT_TRUE(plat::ui::InjectMouse(WM_MOUSEMOVE, Centre(u"GO")));
  ASSERT_TRUE(uitest::Eventually([&] {
    tktest::Pump();
    return Button(u"GO")->m_nState == UI_STATE_HOVER;
  }));
  EXPECT_EQ(Commands(), std::vector<std::u16string>{u"hovered:GO"});
  EXPECT_EQ(plat::ui::CurrentCursor(), LoadCursor(0, IDC_HAND));
  // The check box keeps the arrow.
  ASSERT_TRUE(plat::ui::InjectMouse(WM_MOUSEMOVE, Centre(u"TICK")));
  tktest::Pump();
  EXPECT_EQ(plat::ui::CurrentCursor(), LoadCursor(0, IDC_ARROW));
  EXPECT_TRUE(uitest::Eventually([&] {
    tktest::Pump();
    return Button(u"GO")->m_nState == UI_STATE_NORMAL;
  }));
}

TEST_F(ButtonTest, TooltipOnTheLayerClockWrapsAndLeavesAfterThirtySeconds) {
  plat::clock::UseVirtual();
  Open();
  CKW3Button* tipped = Button(u"TIPPED");
  const HWND tip = tipped->TooltipWindow();
  ASSERT_TRUE(tip);
  EXPECT_TRUE(GetWindowLongPtr(tip, GWL_STYLE) & TTS_ALWAYSTIP);
  EXPECT_EQ(SendMessage(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000);
  ASSERT_TRUE(plat::ui::InjectMouse(WM_MOUSEMOVE, Centre(u"TIPPED")));
  tktest::Pump();
  EXPECT_FALSE(IsWindowVisible(tip));
  plat::clock::Advance(600);
  tktest::Pump();
  ASSERT_TRUE(IsWindowVisible(tip));
  RECT r{};
  GetWindowRect(tip, &r);
  // Wrapped at 300 pixels: more than one line, never wider than 300 and its padding.
  EXPECT_LE(r.right - r.left, 300 + 16);
  EXPECT_GT(r.bottom - r.top, 30);
  plat::clock::Advance(29000);
  tktest::Pump();
  EXPECT_TRUE(IsWindowVisible(tip));
  plat::clock::Advance(1500);
  tktest::Pump();
  EXPECT_FALSE(IsWindowVisible(tip));
}

}  // namespace
