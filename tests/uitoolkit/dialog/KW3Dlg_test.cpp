// The page protocol against a stub wizard window that records every message
// and a copy of its command record: Start and End, the cancel states, the
// held-back Next, the navigation entries, results, modal pages on another
// thread, Esc and the close box, the page colour, and the page class.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/gfx/picture.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/uitoolkit/dialog/page_support.h"
#include "tests/uitoolkit/draw/paint_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"
#include "uitoolkit/controls/KW3Static.h"

namespace {

using tktest::Command;

// Each test drives one page against the stub wizard. Tests that need the usual modeless page call
// Open, the others load the layout and set up their own pages.
class PageProtocolTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    reaper_.emplace(60);
    // Templates have to be registered before CreateUI, which fails for a page whose template is
    // unknown.
    tktest::RegisterPageTemplates();
    UseLayout("pages.xml");
    plat::gfx::SetTextAntialias(false);
  }
  void TearDown() override { reaper_.reset(); }

  void Open() {
    Load();
    ASSERT_TRUE(wizard_.Create());
    // Lets the stub note the page's result with each message, so a test can see what the result
    // was when the message came.
    wizard_.watched = &page_;
    // Init binds the page to its layout element and comes first; CreateUI then makes the window
    // from it.
    ASSERT_EQ(page_.Init(wizard_.GetSafeHwnd(), &wizard_, u"DYN_PAGE", 0, u""), 0u);
    ASSERT_EQ(page_.CreateUI(), 0u);
    ShowWindow(page_.GetSafeHwnd(), SW_SHOW);
  }
  // Several commands may travel as WM_USER_COMMAND, so they are filtered by name. The records are
  // copied, and the list stays as it was at the time of the call.
  std::vector<tktest::WizardRecord> GoNexts() {
    std::vector<tktest::WizardRecord> out;
    for (auto& r : wizard_.Records(WM_USER_COMMAND))
      if (std::u16string(r.record.cmd) == u"go_next") out.push_back(r);
    return out;
  }

  std::optional<uitest::Reaper> reaper_;
  // Declared before the page, so the page is destroyed first and its wizard is still there
  // meanwhile.
  tktest::StubWizard wizard_;
  CKW3Dlg page_{tktest::kPageTemplate, 0};
};

TEST_F(PageProtocolTest, InitFailsForAMissingOrEmptyLayout) {
  Load();
  CKW3Dlg other(tktest::kPageTemplate, 0);
  EXPECT_EQ(other.Init(0, nullptr, u"NO_SUCH_PAGE", 0, u""), 3u);
  EXPECT_EQ(other.Init(0, nullptr, u"", 0, u""), 87u);
  EXPECT_EQ(other.Init(0, nullptr, nullptr, 0, u""), 87u);
  // A page whose template is not registered is not created.
  CKW3Dlg untemplated(9999, 0);
  // Init does not look at the template, so it succeeds here and only CreateUI reports the failure.
  ASSERT_EQ(untemplated.Init(0, nullptr, u"DYN_PAGE", 0, u""), 0u);
  EXPECT_EQ(untemplated.CreateUI(), 1u);
  EXPECT_FALSE(untemplated.GetSafeHwnd());
}

TEST_F(PageProtocolTest, StartAndEnd) {
  Open();
  EXPECT_FALSE(page_.m_bActive);
  // Result, cancel state and window are first put into the wrong state, so the checks after Start
  // prove a reset and not just the initial values.
  page_.m_nResult = 9;
  page_.m_nCancelState = KW3_CANCEL_DECLINED;
  EnableWindow(page_.GetSafeHwnd(), FALSE);
  ASSERT_EQ(page_.Start(1, u""), 0u);
  EXPECT_TRUE(page_.m_bActive);
  EXPECT_TRUE(IsWindowEnabled(page_.GetSafeHwnd()));
  EXPECT_EQ(page_.m_nResult, 0);
  EXPECT_EQ(page_.m_nCancelState, KW3_CANCEL_NONE);

  // The navigation entries of the base element, then of the page element.
  auto navi = wizard_.Records(WM_USER_WIZARD);
  // Start sends these synchronously or before returning, as no messages are pumped in between.
  ASSERT_EQ(navi.size(), 3u);
  const std::pair<std::u16string, std::u16string> expected[] = {
      {u"BACK", u"hide"}, {u"NEXT", u"show"}, {u"CANCEL", u"hide"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(navi[i].wp, WIZARD_NAVI_INFO);
    EXPECT_EQ(std::u16string(navi[i].record.param0), expected[i].first);
    EXPECT_EQ(std::u16string(navi[i].record.cmd), expected[i].second);
  }

  ASSERT_EQ(page_.End(TRUE), 0u);
  EXPECT_FALSE(page_.m_bActive);
  EXPECT_FALSE(IsWindowEnabled(page_.GetSafeHwnd()));
  // An inactive page asks for nothing.
  page_.GoNext(&page_, FALSE);
  // Pumped before looking, so a request still waiting in the queue would be found and fail the
  // test.
  tktest::Pump();
  EXPECT_TRUE(GoNexts().empty());
}

TEST_F(PageProtocolTest, ResultsAndGoNext) {
  Open();
  page_.Start(0, u"");
  SendMessage(page_.GetSafeHwnd(), WM_USER_SET_RESULT, 5, 0);
  EXPECT_EQ(page_.m_nResult, 5);
  // A result of -1 is ignored, and the 5 set before stays.
  SendMessage(page_.GetSafeHwnd(), WM_USER_SET_RESULT, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(page_.m_nResult, 5);
  page_.GoNext(&page_, FALSE);
  tktest::Pump();
  auto next = GoNexts();
  ASSERT_EQ(next.size(), 1u);
  // The page pointer passed to GoNext arrives unchanged as the message's wParam.
  EXPECT_EQ(next[0].wp, reinterpret_cast<WPARAM>(&page_));
  EXPECT_EQ(next[0].page_result, 5);

  // 0x100000007 does not fit in 32 bits, so the upper part is dropped and 7 remains. The command
  // name is accepted in upper case too.
  const __COMMAND_INFO set = Command(u"SET_RESULT", u"", u"", 0x1'0000'0007ull);
  // SendMessage returns only after the page has handled the command, so a pointer to a local
  // record is fine.
  SendMessage(page_.GetSafeHwnd(), WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&set));
  EXPECT_EQ(page_.m_nResult, 7);  // the low 32 bits
}

TEST_F(PageProtocolTest, NextHeldBackWhileTheCancelQuestionIsOpen) {
  Open();
  page_.Start(0, u"");
  // Code 0 says that the question is open; later codes answer it, 1 with yes and 2 with no.
  SendMessage(page_.GetSafeHwnd(), WM_USER_CANCEL, 0, 0);
  EXPECT_EQ(page_.m_nCancelState, KW3_CANCEL_ASKED);
  page_.GoNext(&page_, FALSE);
  tktest::Pump();
  EXPECT_TRUE(GoNexts().empty());
  // The request is remembered in this flag and not lost, which is what lets the answer No release
  // it.
  EXPECT_TRUE(page_.m_bHoldNext);
  // No: the held-back Next goes now.
  SendMessage(page_.GetSafeHwnd(), WM_USER_CANCEL, 2, 0);
  EXPECT_EQ(page_.m_nCancelState, KW3_CANCEL_DECLINED);
  tktest::Pump();
  // Exactly one: the held request is sent once, not repeated.
  EXPECT_EQ(GoNexts().size(), 1u);
  // Unknown codes change nothing.
  SendMessage(page_.GetSafeHwnd(), WM_USER_CANCEL, 7, 0);
  EXPECT_EQ(page_.m_nCancelState, KW3_CANCEL_DECLINED);
}

TEST_F(PageProtocolTest, CancelConfirmedEndsWithoutTheHeldNext) {
  Open();
  page_.Start(0, u"");
  SendMessage(page_.GetSafeHwnd(), WM_USER_CANCEL, 0, 0);
  page_.GoNext(&page_, FALSE);
  // The Next is already held at this point, so confirming has to drop it as well as end the page.
  SendMessage(page_.GetSafeHwnd(), WM_USER_CANCEL, 1, 0);
  tktest::Pump();
  EXPECT_EQ(page_.m_nCancelState, KW3_CANCEL_CONFIRMED);
  auto cancel = wizard_.Records(WM_USER_CANCEL);
  ASSERT_EQ(cancel.size(), 1u);
  // The page tells the wizard with code 3, a different value from the 1 it received itself.
  EXPECT_EQ(cancel[0].wp, 3u);
  EXPECT_TRUE(GoNexts().empty());
  // The next showing starts over.
  page_.Start(0, u"");
  EXPECT_EQ(page_.m_nCancelState, KW3_CANCEL_NONE);
  EXPECT_FALSE(page_.m_bHoldNext);
}

TEST_F(PageProtocolTest, ClickableLabelHandsItsOwnValueToGoNext) {
  Open();
  page_.Start(0, u"");
  CKW3UIObject* link = tktest::Control(page_.m_UIManager, u"LINK");
  ASSERT_TRUE(link);
  RECT r{};
  GetWindowRect(link->uiGetSafeHwnd(), &r);
  // Screen coordinates, five pixels inside the label, as the injected mouse input is not relative
  // to a window.
  const POINT at{r.left + 5, r.top + 5};
  ASSERT_TRUE(plat::ui::InjectMouse(WM_MOUSEMOVE, at));
  tktest::Pump();
  EXPECT_EQ(plat::ui::CurrentCursor(), LoadCursor(0, IDC_HAND));
  ASSERT_TRUE(plat::ui::InjectMouse(WM_LBUTTONDOWN, at));
  ASSERT_TRUE(plat::ui::InjectMouse(WM_LBUTTONUP, at));
  tktest::Pump();
  auto next = GoNexts();
  ASSERT_EQ(next.size(), 1u);
  // The wParam is the label's own 6 and not the page pointer that a direct GoNext call passes.
  EXPECT_EQ(next[0].wp, 6u);
  // The test never sets a result itself; the click has set 5 by the time go_next reaches the
  // wizard.
  EXPECT_EQ(next[0].page_result, 5);
}

TEST_F(PageProtocolTest, HoverChangesTheLabelColourAndRunsItsHoverCommands) {
  Open();
  page_.Start(0, u"");
  CKW3UIObject* link = tktest::Control(page_.m_UIManager, u"LINK");
  ASSERT_TRUE(link);
  RECT r{};
  GetWindowRect(link->uiGetSafeHwnd(), &r);
  RECT pr{};
  GetWindowRect(wizard_.GetSafeHwnd(), &pr);
  // The label's rectangle relative to the wizard window's outer corner, frame included.
  const RECT area{r.left - pr.left, r.top - pr.top, r.right - pr.left, r.bottom - pr.top};
  auto before = tktest::Paint(wizard_.GetSafeHwnd());
  ASSERT_TRUE(before);
  // Moves the rectangle from window to client coordinates: a label at 20, 60 in the window is
  // looked for at 12, 29 in the painted picture.
  const RECT client_area{area.left - 8, area.top - 31, area.right - 8, area.bottom - 31};
  EXPECT_FALSE(tktest::BoundsOf(*before, RGB(255, 0, 0), client_area));
  // The text is black before the hover, so the red found afterwards comes from the change of
  // state.
  EXPECT_TRUE(tktest::BoundsOf(*before, RGB(0, 0, 0), client_area));

  ASSERT_TRUE(plat::ui::InjectMouse(WM_MOUSEMOVE, POINT{r.left + 5, r.top + 5}));
  tktest::Pump();
  // The hover state may not be set by the first pump, so pumping goes on until it shows.
  ASSERT_TRUE(uitest::Eventually([&] {
    tktest::Pump();
    return link->m_nState == UI_STATE_HOVER;
  }));
  auto after = tktest::Paint(wizard_.GetSafeHwnd());
  ASSERT_TRUE(after);
  EXPECT_TRUE(tktest::BoundsOf(*after, RGB(255, 0, 0), client_area));
  // Its hover command went to the page, which ignores names it does not know.
  EXPECT_TRUE(wizard_.Records(WM_USER_COMMAND).empty());
}

// Waits while pumping this thread's windows: the modal page's thread sends to the wizard.
bool PumpUntil(const std::function<bool()>& pred) {
  return uitest::Eventually([&] {
    // Pumping is part of each try: a worker blocked in a send to the wizard could not go on, and
    // the condition might never come true.
    tktest::Pump();
    return pred();
  });
}

// Joins a worker after it finished, pumping meanwhile.
void PumpJoin(std::thread& worker, const std::atomic<bool>& done) {
  // A plain join would stop this thread from serving its windows while the worker may still be
  // sending to them, and each would wait for the other.
  PumpUntil([&] { return done.load(); });
  worker.join();
}

// A page whose window handle the test thread can read while its modal loop runs.
class ModalPage : public CKW3Dlg {
 public:
  using CKW3Dlg::CKW3Dlg;
  // Atomic because the modal thread writes it while the test thread polls it. Zero means that the
  // window has not got this far yet.
  std::atomic<HWND> shown{0};
  // Used as a hook that runs on the modal thread while the page is being set up, when the window
  // handle already exists.
  DWORD SetStaticControls() override {
    shown = GetSafeHwnd();
    return 0;
  }
};

// The page is shown and its modal loop has disabled the wizard.
bool ModalRunning(const ModalPage& page, HWND wizard) {
  // Loaded once, so that the checks below speak of the same handle.
  const HWND h = page.shown.load();
  return h && IsWindowVisible(h) && !IsWindowEnabled(wizard);
}

TEST_F(PageProtocolTest, ModalPageOnAWorkerThreadEndedByEndDialog) {
  Load();
  ASSERT_TRUE(wizard_.Create());
  ModalPage modal(tktest::kModalTemplate, 0);
  ASSERT_EQ(modal.Init(0, &wizard_, u"MODAL_PAGE", 0, u""), 0u);
  // Neither of the results expected below, so a DoModal that never returned cannot be mistaken for
  // one that did.
  std::atomic<INT_PTR> result{-5};
  std::atomic<bool> done{false};
  // The lambda refers to locals of this test, so the worker has to be joined before they go out of
  // scope.
  std::thread worker([&] {
    result = modal.DoModal();
    // Set after the result is stored, so whoever sees done also sees the final result.
    done = true;
  });
  // The window belongs to the other thread; its style and caption are read only after the page is
  // up and the wizard disabled.
  ASSERT_TRUE(PumpUntil([&] { return ModalRunning(modal, wizard_.GetSafeHwnd()); }));
  const HWND h = modal.shown;
  const LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CHILD);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);  // the close box stays without block_cancel
  WCHAR caption[256] = {};
  GetWindowText(h, caption, 256);
  EXPECT_EQ(std::u16string(caption), u"Modal Korvane");
  EXPECT_FALSE(IsWindowEnabled(wizard_.GetSafeHwnd()));
  EXPECT_EQ(tktest::ChildNames(h), std::vector<std::u16string>{u"NOTE"});

  // The name of the button is matched without regard to case: idok counts as IDOK and gives 1.
  const __COMMAND_INFO end = Command(u"end_dialog", u"idok");
  SendMessage(h, WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&end));
  PumpJoin(worker, done);
  EXPECT_EQ(result.load(), 1);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(IsWindowEnabled(wizard_.GetSafeHwnd()));

  // Anything but IDOK ends the page with 2.
  ModalPage again(tktest::kModalTemplate, 0);
  ASSERT_EQ(again.Init(0, &wizard_, u"MODAL_PAGE", 0, u""), 0u);
  // Must be reset before the second worker starts, or PumpJoin would stop pumping at once on the
  // first worker's flag.
  done = false;
  std::thread second([&] {
    result = again.DoModal();
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return ModalRunning(again, wizard_.GetSafeHwnd()); }));
  // The command is recognised in upper case, but OK is not the word IDOK, so the page ends with 2.
  const __COMMAND_INFO other = Command(u"END_DIALOG", u"OK");
  SendMessage(again.shown, WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&other));
  PumpJoin(second, done);
  EXPECT_EQ(result.load(), 2);
}

TEST_F(PageProtocolTest, EscEndsAModalPageWithCancel) {
  Load();
  ASSERT_TRUE(wizard_.Create());
  // The two layouts differ in the close box, but Esc has to end both.
  for (const char16_t* name : {u"MODAL_PAGE", u"BLOCKED_PAGE"}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(name));
    ModalPage modal(tktest::kModalTemplate, 0);
    ASSERT_EQ(modal.Init(0, &wizard_, name, 0, u""), 0u);
    std::atomic<INT_PTR> result{-5};
    std::atomic<bool> done{false};
    std::thread worker([&] {
      result = modal.DoModal();
      done = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return ModalRunning(modal, wizard_.GetSafeHwnd()); }));
    const HWND h = modal.shown;
    const LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
    // Only MODAL_PAGE keeps the system menu; for BLOCKED_PAGE both sides must be false.
    EXPECT_EQ((style & WS_SYSMENU) != 0, std::u16string(name) == u"MODAL_PAGE");
    ASSERT_TRUE(plat::ui::InjectKey(VK_ESCAPE, true, h));
    ASSERT_TRUE(plat::ui::InjectKey(VK_ESCAPE, false, h));
    PumpJoin(worker, done);
    EXPECT_EQ(result.load(), IDCANCEL);
  }
}

TEST_F(PageProtocolTest, ModelessPageIgnoresOkAndCancel) {
  Open();
  SendMessage(page_.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
  SendMessage(page_.GetSafeHwnd(), WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(IsWindowVisible(page_.GetSafeHwnd()));
  // The same command that ends a modal page leaves this one's window in place.
  const __COMMAND_INFO end = Command(u"end_dialog", u"IDOK");
  SendMessage(page_.GetSafeHwnd(), WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&end));
  EXPECT_TRUE(IsWindow(page_.GetSafeHwnd()));
  EXPECT_TRUE(GetWindowLongPtr(page_.GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
}

TEST_F(PageProtocolTest, BackColourPaintsThePageAndItsStatics) {
  Open();
  HDC dc = GetDC(page_.GetSafeHwnd());
  const HWND title = tktest::Control(page_.m_UIManager, u"TITLE")->uiGetSafeHwnd();
  // The page answers the message with a brush handle, which comes back as an LRESULT and is cast
  // to HBRUSH by way of an unsigned integer.
  const auto brush = static_cast<HBRUSH>(static_cast<std::uintptr_t>(
      SendMessage(page_.GetSafeHwnd(), WM_CTLCOLORSTATIC, static_cast<WPARAM>(dc), static_cast<LPARAM>(title))));
  EXPECT_EQ(brush, page_.m_UIManager.m_DlgInfo.hBackBrush);
  // Transparent mode keeps the text from painting its own background over the page colour.
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  // The same window and DC are passed again, so the different answer depends on the message alone:
  // edits do not get the page's brush.
  const auto edit = static_cast<HBRUSH>(static_cast<std::uintptr_t>(
      SendMessage(page_.GetSafeHwnd(), WM_CTLCOLOREDIT, static_cast<WPARAM>(dc), static_cast<LPARAM>(title))));
  EXPECT_NE(edit, page_.m_UIManager.m_DlgInfo.hBackBrush);
  ReleaseDC(page_.GetSafeHwnd(), dc);

  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);
  // A spot clear of the controls, where only the page colour shows.
  EXPECT_EQ(tktest::Pixel(*s, 250, 250), RGB(240, 240, 240));
  // The windowless base line and box, painted by the page.
  EXPECT_EQ(tktest::Pixel(*s, 20, 220), RGB(255, 0, 0));
}

TEST_F(PageProtocolTest, BackBitmapUnderTheWindowlessControls) {
  std::filesystem::create_directories(DataHost("Images"));
  // 60 x 40 pixels need 2400 entries. The colour is written as ARGB, so 0xFF3060A0 is RGB(0x30,
  // 0x60, 0xA0) below.
  plvtest::images::WriteFile(DataHost("Images/tk_back.bmp"),
                             plvtest::images::Bmp(60, 40, 24, std::vector<std::uint32_t>(2400, 0xFF3060A0)));
  Load();
  ASSERT_TRUE(wizard_.Create());
  ASSERT_EQ(page_.Init(wizard_.GetSafeHwnd(), &wizard_, u"PICTURE_PAGE", 0, u""), 0u);
  ASSERT_EQ(page_.CreateUI(), 0u);
  ShowWindow(page_.GetSafeHwnd(), SW_SHOW);
  // The page takes the bitmap's size; the rectangle is painted over the bitmap.
  RECT r{};
  GetClientRect(page_.GetSafeHwnd(), &r);
  EXPECT_EQ(r.right, 60);
  EXPECT_EQ(r.bottom, 40);
  auto s = tktest::Paint(page_.GetSafeHwnd());
  ASSERT_TRUE(s);
  // This point is outside the rectangle and shows the bitmap; 7, 7 below is inside it and shows
  // red.
  EXPECT_EQ(tktest::Pixel(*s, 40, 30), RGB(0x30, 0x60, 0xA0));
  EXPECT_EQ(tktest::Pixel(*s, 7, 7), RGB(255, 0, 0));
  // Without a device context DrawUI refuses with 87.
  EXPECT_EQ(page_.m_UIManager.DrawUI(0), 87u);
}

TEST_F(PageProtocolTest, ReadClass) {
  Load();
  WCHAR cls[1024];
  EXPECT_EQ(CKW3Dlg::ReadClass(u"DYN_PAGE", cls), 0u);
  EXPECT_EQ(std::u16string(cls), u"CDynPage");
  EXPECT_EQ(CKW3Dlg::ReadClass(u"TWIN", cls), 0u);
  EXPECT_EQ(std::u16string(cls), u"CBaseTwin");  // the base element's class wins
  EXPECT_EQ(CKW3Dlg::ReadClass(u"BARE_PAGE", cls), 3u);
  EXPECT_EQ(CKW3Dlg::ReadClass(u"NOWHERE", cls), 3u);
  EXPECT_EQ(CKW3Dlg::ReadClass(u"", cls), 87u);
  EXPECT_EQ(CKW3Dlg::ReadClass(u"DYN_PAGE", nullptr), 87u);
  // A name of 2000 characters, longer than cls itself, is simply not found; it does not count as a
  // bad argument.
  EXPECT_EQ(CKW3Dlg::ReadClass(std::u16string(2000, u'A').c_str(), cls), 3u);
}

}  // namespace
