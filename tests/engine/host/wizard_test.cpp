// The wizard's page hosting and its panels on the sample layouts, in process:
// pages found and made by class, the navigation codes, the history sections
// and the start-up page's progress.
#include <ostream>
#include <gtest/gtest.h>

#include "engine/flow/CmdProcessor.h"
#include "engine/host/wizard/Wizard.h"
#include "foundation/shared/UserMessages.h"
#include "pages/GenericPages.h"
#include "pages/HistorySimpleDlg.h"
#include "pages/InitDlg.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "engine/host/wizard/PageClasses.h"
#include "foundation/shared/FlowPipe.h"
#include "platform/base/handles.h"
#include "platform/fs/fs.h"
#include "platform/process/pipe.h"
#include "platform/ui/journal.h"
#include "platform/ui/msgbox.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

// Drains the calling thread's queue without blocking, since PeekMessage returns zero once nothing
// is waiting. A message that PreTranslate takes is already handled and must not be dispatched a
// second time.
void Pump() {
  MSG msg{};
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (plat::ui::PreTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Templates and page classes are registered before a test asks the wizard for a page by layout
// name. The wizard gets the processor's address in Init, so processor_ is declared first and
// outlives wizard_.
class WizardTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    Load();
    RegisterFrameTemplates();
    RegisterPages();
    ASSERT_TRUE(wizard_.Init(0, &processor_, 0, u"caption"));
  }
  CCmdProcessor processor_;
  CWizard wizard_;
};

TEST_F(WizardTest, PagesAreMadeOncePerModeAndUnknownClassesFail) {
  // The result is an index into m_Pages, or -1 on failure; the second argument asks for the modal
  // variant. Both variants live in the same vector under different indexes.
  const int page = wizard_.FindDialog(u"TEST_PAGE", false);
  ASSERT_GE(page, 0);
  EXPECT_EQ(wizard_.FindDialog(u"test_page", false), page) << "names compare without case";
  const int modal = wizard_.FindDialog(u"TEST_PAGE", true);
  EXPECT_GE(modal, 0);
  EXPECT_NE(modal, page) << "a layout gets one page per mode";
  EXPECT_EQ(wizard_.m_Pages[modal]->GetSafeHwnd(), 0u) << "a modal page has no window before it runs";

  EXPECT_EQ(wizard_.FindDialog(u"NO_SUCH_LAYOUT", false), -1);
  EXPECT_TRUE(Logged(u"Fail to get Class name in  CWizard::FindDialog !!!"));
  EXPECT_EQ(wizard_.FindDialog(u"", false), -1);
  // Panels have their own vector: this index belongs to m_Navigations, not to m_Pages.
  const int navi = wizard_.FindAndCreateDlg(u"NAVI_MAIN");
  ASSERT_GE(navi, 0);
  EXPECT_EQ(wizard_.FindAndCreateDlg(u"navi_main"), navi) << "a made panel is found without case";
  EXPECT_EQ(wizard_.FindAndCreateDlg(u"NAVI_NONE"), -1);
  EXPECT_TRUE(Logged(u"Create [NAVI_NONE] Dlg fail!!!"));
}

TEST_F(WizardTest, TheLayoutPlacesHistoryPageAndPanel) {
  ASSERT_EQ(wizard_.CreateHistoryPanel(u"HISTORY_MAIN"), 0u);
  // The result is a Windows error code, 0 for success. The refused empty name leaves the panel
  // made above in place, as the history width of 160 below shows.
  EXPECT_EQ(wizard_.CreateHistoryPanel(u""), static_cast<DWORD>(ERROR_INVALID_DATA));
  const int page = wizard_.FindDialog(u"TEST_PAGE", false);
  ASSERT_TRUE(wizard_.ShowDialog(page, 0, u"", false));
  const __WIZARD_UI_SIZE& s = wizard_.m_UISize;
  // The columns add up: the history takes 0 to 160, the page the next 560, giving 720. The
  // navigation panel spans that whole width from y 400, which leaves it 456 - 400 = 56 in height.
  EXPECT_EQ(s.nHistoryWidth, 160);
  EXPECT_EQ(s.nPageX, 160);
  EXPECT_EQ(s.nPageWidth, 560);
  EXPECT_EQ(s.nNaviY, 400);
  EXPECT_EQ(s.nNaviWidth, 720);
  EXPECT_EQ(s.nTotalWidth, 720);
  EXPECT_EQ(s.nTotalHeight, 456);
  RECT client{};
  // The sizes describe the client area, so the frame's borders and caption don't count here.
  GetClientRect(wizard_.GetSafeHwnd(), &client);
  EXPECT_EQ(client.right, 720);
  EXPECT_EQ(client.bottom, 456);
  EXPECT_FALSE(wizard_.ShowDialog(99, 0, u"", false));
  EXPECT_TRUE(Logged(u"[Wizard - Show Dlg] Invalid dialog index[99]"));
}

// One row: the code sent to the panel, the button it concerns and the state expected afterwards.
// Visible and enabled are independent, so a hidden button is still expected to be enabled.
struct Code {
  const char* name;
  int code;
  int id;
  bool visible;
  bool enabled;
};
// ctest names the case, not its bytes.
inline void PrintTo(const Code& c, std::ostream* os) { *os << c.name; }

class NavigationCodes : public WizardTest, public ::testing::WithParamInterface<Code> {};

TEST_P(NavigationCodes, ActOnTheirButton) {
  const Code& c = GetParam();
  const int index = wizard_.FindAndCreateDlg(u"NAVI_MAIN");
  ASSERT_GE(index, 0);
  CNavigationDlg& navi = *wizard_.m_Navigations[index];
  // Start brings the buttons to their layout state, so the checks measure the effect of this one
  // code.
  navi.Start(0, u"");
  navi.OnUserNavigation(c.code, 0);
  Pump();
  const HWND button = navi.GetDlgItem(c.id);
  ASSERT_TRUE(button);
  // The panel itself is not shown here: the button's own visible style tells.
  EXPECT_EQ((GetWindowLongPtr(button, GWL_STYLE) & WS_VISIBLE) != 0, c.visible);
  EXPECT_EQ(IsWindowEnabled(button) != 0, c.enabled);
  // The next Start gives every button back its layout state.
  navi.Start(0, u"");
  // Next is checked in every row, but the reset really shows in DisableNext and HideNext, the rows
  // that changed it.
  EXPECT_EQ((GetWindowLongPtr(navi.GetDlgItem(IDC_NAVI_NEXT), GWL_STYLE) & WS_VISIBLE) != 0, true);
  EXPECT_TRUE(IsWindowEnabled(navi.GetDlgItem(IDC_NAVI_NEXT)));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigationCodes,
    ::testing::Values(Code{"DisableNext", 1, IDC_NAVI_NEXT, true, false}, Code{"HideNext", 3, IDC_NAVI_NEXT, false, true},
                      Code{"HideBack", 7, IDC_NAVI_BACK, false, true}, Code{"ShowFinish", 10, IDC_NAVI_FINISH, true, true},
                      Code{"ShowHelp", 14, IDC_NAVI_HELP, true, true},
                      Code{"SetIpAbsentStaysHidden", 18, IDC_NAVI_SETIP, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WizardTest, HistorySectionsSelectByNameOrTheOneBefore) {
  ASSERT_EQ(wizard_.CreateHistoryPanel(u"HISTORY_MAIN"), 0u);
  CHistorySimpleDlg& history = *wizard_.m_pHistoryDlg;
  ASSERT_EQ(history.m_Sections.size(), 6u);
  EXPECT_EQ(history.m_Sections[2].nOffset, 60);
  // Joins the names of all selected sections without a separator, so a second selected section
  // would spoil the comparison and an empty text means none.
  auto selected = [&] {
    std::u16string names;
    for (const auto& s : history.m_Sections)
      if (s.bSelected) names += s.szName;
    return names;
  };
  struct Step {
    WPARAM code;
    const char16_t* name;
    const char16_t* selected;
  };
  // The steps run on one panel, each starting from the selection the last one left. Code 2 selects
  // the named section, code 3 the one before it: SEC_CONNECT gives SEC_ACCOUNT. SEC_AGREE with
  // code 3, an empty name and an unknown name clear the selection.
  for (const Step& s : {Step{2, u"sec_connect", u"SEC_CONNECT"}, Step{3, u"SEC_CONNECT", u"SEC_ACCOUNT"},
                        Step{3, u"SEC_AGREE", u""}, Step{2, u"SEC_FINISH", u"SEC_FINISH"}, Step{2, u"", u""},
                        Step{2, u"SEC_NONE", u""}}) {
    ::SendMessage(history.GetSafeHwnd(), WM_USER_HISTORY, s.code, reinterpret_cast<LPARAM>(s.name));
    EXPECT_EQ(selected(), s.selected) << static_cast<int>(s.code) << " " << plat::Utf16ToUtf8(s.name);
  }
}

TEST_F(WizardTest, TheStartUpPageStepsToAHundredAndStartsAgain) {
  ASSERT_TRUE(wizard_.ShowInitDlg(true));
  CInitDlg& init = *wizard_.m_pInitDlg;
  const HWND bar = init.GetDlgItem(IDC_INIT_PROGRESS);
  EXPECT_EQ(::SendMessage(bar, PBM_GETPOS, 0, 0), 0);
  ::SendMessage(init.GetSafeHwnd(), WM_USER_PROGRESS, 10, 1);
  ::SendMessage(bar, PBM_SETPOS, 95, 0);
  ::SendMessage(init.GetSafeHwnd(), WM_USER_PROGRESS, 0, 0);
  // The bar was set to 95 by hand, so this step has to end at exactly 100. The message with wParam
  // 1 then takes it back to 0.
  EXPECT_EQ(::SendMessage(bar, PBM_GETPOS, 0, 0), 100);
  ::SendMessage(init.GetSafeHwnd(), WM_USER_PROGRESS, 1, 0);
  EXPECT_EQ(::SendMessage(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(wizard_.ShowInitDlg(false));
  // Hiding keeps the page object, which is why the reference taken at the start can still be used.
  EXPECT_FALSE(init.IsWindowVisible());
}

// A page whose End refuses while `refuse` is set.
class RefusingPage : public CKW3Dlg {
 public:
  explicit RefusingPage(HWND parent) : CKW3Dlg(158, parent) {}
  // The base class does its own work first, but its result is dropped: nonzero refuses to leave
  // the page, 0 agrees.
  DWORD End(BOOL forward) override {
    CKW3Dlg::End(forward);
    return refuse ? 1 : 0;
  }
  // Static, because the wizard makes the page through the factory and the test switches the answer
  // without holding the page.
  static inline bool refuse = true;
};

__COMMAND_INFO Record(const char16_t* cmd) {
  __COMMAND_INFO r;
  InitCommandInfo(&r);
  plat::CopyTruncate(r.cmd, 256, cmd);
  return r;
}

// Counts the writes since the journal was last cleared; reads are recorded there too and are
// skipped.
std::size_t PipeWrites() {
  std::size_t n = 0;
  for (const auto& e : plat::ui::journal::PipeRecords())
    if (e.direction == plat::ui::journal::PipeDirection::Written) ++n;
  return n;
}

TEST_F(WizardTest, NextStaysOnAPageWhoseEndRefusesAndAWriteFollowsOnceItAgrees) {
  // The factory has to be in place before FindDialog makes the page for the layout REGISTER_DONE.
  RegisterPageClass(u"MAIN_NORMAL", [](HWND parent) -> CKW3Dlg* { return new RefusingPage(parent); });
  HANDLE read = 0, write = 0;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 4096));
  wizard_.SetFlowPipe(write);
  const int page = wizard_.FindDialog(u"REGISTER_DONE", false);
  ASSERT_GE(page, 0);
  ASSERT_TRUE(wizard_.ShowDialog(page, 0, u"", false));
  // Cleared after the page is shown, so that the counts below cover go_next alone.
  plat::ui::journal::Clear();

  __COMMAND_INFO next = Record(u"go_next");
  RefusingPage::refuse = true;
  // SendMessage returns after the handler has run, so the record may live on the stack and the
  // outcome can be checked at once.
  wizard_.SendMessage(WM_USER_COMMAND, 0, reinterpret_cast<LPARAM>(&next));
  EXPECT_TRUE(Logged(u"The Dialog End function resturns fail!!!"));
  EXPECT_EQ(PipeWrites(), 0u);
  // After a refusal the page must stay usable, or the user could not correct it and try again.
  EXPECT_TRUE(wizard_.m_Pages[page]->m_bActive);
  EXPECT_TRUE(wizard_.m_Pages[page]->IsWindowEnabled());

  RefusingPage::refuse = false;
  wizard_.m_Pages[page]->m_nResult = 6;
  wizard_.SendMessage(WM_USER_COMMAND, 0, reinterpret_cast<LPARAM>(&next));
  // An assertion, because ReadFile on an empty pipe with its write end open would block the test.
  ASSERT_EQ(PipeWrites(), 1u);
  __FLOW_PIPE_DATA data{};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(read, &data, sizeof data, &got, nullptr));
  EXPECT_EQ(data.dwType, static_cast<DWORD>(FLOW_CMD_NEXT));
  EXPECT_EQ(data.lValue, 6);
  EXPECT_EQ(data.dwCount, 1u);
  EXPECT_TRUE(Logged(u"The <REGISTER_DONE> dialog result is [6]"));
  CloseHandle(read);
  CloseHandle(write);
}

TEST_F(WizardTest, CancelDeclinedWithoutAPageLeavesTheWizard) {
  // The answer is scripted beforehand, since the message box runs inside the SendMessage below.
  plat::ui::automation::ScriptMessageBoxAnswer(IDCANCEL);
  __COMMAND_INFO cancel = Record(u"cancel");
  wizard_.SendMessage(WM_USER_COMMAND, 0, reinterpret_cast<LPARAM>(&cancel));
  Pump();
  EXPECT_TRUE(IsWindow(wizard_.GetSafeHwnd()));
  MSG msg{};
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "no quit was posted";
  EXPECT_FALSE(wizard_.m_bKeepDisabled);
  EXPECT_TRUE(wizard_.IsWindowEnabled());
}

}  // namespace
