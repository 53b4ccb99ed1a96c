// The installation page's bar and the slide show inside it, in process on
// the sample layouts: the progress plan over the download and installation
// messages (an unknown total moves nothing until the size is learned), the
// installation ramp on the virtual clock, and the slide show's buttons and
// commands, whose use stops the page's automatic move on.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "engine/flow/CmdProcessor.h"
#include "engine/flow/MainInstApp.h"
#include "engine/host/wizard/Wizard.h"
#include "engine/install/SoftwareList.h"
#include "foundation/shared/UserMessages.h"
#include "pages/AdvertisingDlg.h"
#include "pages/GenericPages.h"
#include "pages/InstallExDlg.h"
#include "platform/base/clock.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

class InstallPageTest : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    plat::clock::UseVirtual();
    ChangeLayout();
    Load();
    RegisterFrameTemplates();
    RegisterPages();
    ASSERT_TRUE(wizard_.Init(0, &app_.m_CmdProcessor, 0, u"caption"));
    app_.m_CmdProcessor.Init(g_ScriptManager.GetProductKey().m_hKey, &wizard_);
    const int index = wizard_.FindDialog(u"INSTALLING", false);
    ASSERT_GE(index, 0);
    page_ = dynamic_cast<CInstallExDlg*>(wizard_.m_Pages[index].get());
    ASSERT_NE(page_, nullptr);
  }
  void TearDown() override { plat::clock::UseReal(); }
  // A test's change to the sample UI.xml before it is loaded.
  virtual void ChangeLayout() {}
  void ReplaceInLayout(const std::string& from, const std::string& to) const {
    std::string body = plvtest::ReadHostFile(DataHost("UI.xml"));
    const auto at = body.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    body.replace(at, from.size(), to);
    WriteData("UI.xml", body);
  }

  static void Pump() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  LRESULT Send(UINT msg, WPARAM wp, LPARAM lp) { return ::SendMessage(page_->GetSafeHwnd(), msg, wp, lp); }
  int Bar() const {
    return static_cast<int>(::SendMessage(page_->GetDlgItem(IDC_INSTALL_PROGRESS), PBM_GETPOS, 0, 0));
  }
  std::u16string Status() const {
    WCHAR text[1024] = {};
    ::GetWindowText(page_->GetDlgItem(IDC_INSTALL_STATUS), text, 1024);
    return text;
  }
  HWND ShowItem(int id) const { return ::GetDlgItem(page_->m_pAdvertising->GetSafeHwnd(), id); }

  CMainInstApp app_;
  CWizard wizard_;
  CInstallExDlg* page_ = nullptr;
};

struct Step {
  WPARAM code;
  LPARAM amount;
  int bar;  // the bar after the message
};
struct Plan {
  const char* name;
  std::vector<Step> steps;
};
inline void PrintTo(const Plan& p, std::ostream* os) { *os << p.name; }

class ProgressPlan : public InstallPageTest, public ::testing::WithParamInterface<Plan> {};

TEST_P(ProgressPlan, TheDownloadFillsTheFirstHalf) {
  for (const Step& s : GetParam().steps) {
    Send(WM_USER_DOWNLOAD, s.code, s.amount);
    EXPECT_EQ(Bar(), s.bar) << "after code " << s.code << " with " << s.amount;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ProgressPlan,
    ::testing::Values(
        // The list's query (100 units), then a package of 8 KB: each total its own stage.
        Plan{"ListThenPackage",
             {{SW_DOWNLOAD_BEGIN, 100, 0}, {SW_DOWNLOAD_STEP, 10, 500}, {SW_DOWNLOAD_STEP, 50, 3000},
              {SW_DOWNLOAD_STEP, 40, 5000}, {SW_DOWNLOAD_BEGIN, 8, 0}, {SW_DOWNLOAD_SIZE, 9, 0},
              {SW_DOWNLOAD_STEP, 3, 1875}, {SW_DOWNLOAD_STEP, 5, 5000}, {SW_DOWNLOAD_STEP, 4, 5000}}},
        // A list without a size: nothing moves (and nothing divides by zero) until the reply's length comes.
        Plan{"UnknownTotal",
             {{SW_DOWNLOAD_BEGIN, 0, 0}, {SW_DOWNLOAD_STEP, 10, 0}, {SW_DOWNLOAD_SIZE, 20, 0},
              {SW_DOWNLOAD_STEP, 10, 2500}, {SW_DOWNLOAD_SIZE, 40, 2500}, {SW_DOWNLOAD_STEP, 10, 5000}}},
        // A package under 1 KB: a total of 0 and a length of 0.
        Plan{"UnderOneKilobyte", {{SW_DOWNLOAD_BEGIN, 0, 0}, {SW_DOWNLOAD_SIZE, 0, 0}, {SW_DOWNLOAD_STEP, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallPageTest, TheStatusFollowsTheStagesAndAFailedDownloadSaysSo) {
  Send(WM_USER_DOWNLOAD, SW_DOWNLOAD_BEGIN, 100);
  EXPECT_EQ(Status(), u"Downloading the software...");
  Send(WM_USER_DOWNLOAD, SW_DOWNLOAD_SUCCESS, 0);
  EXPECT_TRUE(Logged(u"Download File Success!!!"));
  Send(WM_USER_INSTALL, INSTALL_STARTED, 0);
  EXPECT_EQ(Status(), u"Installing the software...");
  EXPECT_EQ(Bar(), 5000);
  Send(WM_USER_DOWNLOAD, SW_DOWNLOAD_FAIL, 0);
  EXPECT_EQ(Status(), u"The software could not be installed.");
}

TEST_F(InstallPageTest, TheInstallationStageRampsWithTheClockAndStopsShortOfTheEnd) {
  page_->m_bAutoGoNext = 0;
  Send(WM_USER_INSTALL, INSTALL_STARTED, 0);
  ASSERT_EQ(Bar(), 5000);
  // The sample's EXPECTED_INSTALL_TIME is 30 s: 5000 / 30 a second.
  for (int second = 1; second <= 3; ++second) {
    plat::clock::Advance(1000);
    Pump();
    EXPECT_EQ(Bar(), 5000 + 5000 * second / 30) << second;
  }
  plat::clock::Advance(60000);
  for (int i = 0; i < 60; ++i) {
    plat::clock::Advance(1000);
    Pump();
  }
  EXPECT_EQ(Bar(), 10000) << "the ramp waits at 10000 for the end";
  Send(WM_USER_INSTALL, INSTALL_DONE, 1);
  EXPECT_EQ(Bar(), 11000);
  EXPECT_EQ(Status(), u"The software is installed.");
  // The timer is gone with the end.
  plat::clock::Advance(5000);
  Pump();
  EXPECT_EQ(Bar(), 11000);
}

class WithoutExpectedTime : public InstallPageTest {
  void ChangeLayout() override {
    ReplaceInLayout("<EXPECTED_INSTALL_TIME>30</EXPECTED_INSTALL_TIME>", "");
    ReplaceInLayout("<INSTALLING>@STR_INSTALLING@</INSTALLING>", "");
  }
};

TEST_F(WithoutExpectedTime, TheRampTakesSixtySecondsAndAMissingTextIsItsKey) {
  Send(WM_USER_INSTALL, INSTALL_STARTED, 0);
  EXPECT_EQ(Status(), u"INSTALLING");
  for (int second = 1; second <= 60; ++second) {
    plat::clock::Advance(1000);
    Pump();
    if (second == 30) {
      EXPECT_NEAR(Bar(), 7500, 1) << "half way";
    }
  }
  EXPECT_EQ(Bar(), 10000);
}

TEST_F(InstallPageTest, AFailedInstallationOffersNextInsteadOfGoingOn) {
  page_->m_bAutoGoNext = 1;
  Send(WM_USER_INSTALL, INSTALL_STARTED, 0);
  Send(WM_USER_INSTALL, INSTALL_DONE, 0);
  EXPECT_EQ(Status(), u"The software could not be installed.");
  EXPECT_EQ(page_->m_bAutoGoNext, 0);
  EXPECT_EQ(Bar(), 11000);
}

TEST_F(InstallPageTest, TheSlideShowSitsOnThePageAndItsUseStopsTheAutomaticMoveOn) {
  ASSERT_NE(page_->m_pAdvertising, nullptr);
  CAdvertisingDlg& show = *page_->m_pAdvertising;
  EXPECT_EQ(::GetParent(show.GetSafeHwnd()), page_->GetSafeHwnd());
  EXPECT_EQ(show.GetScreenCount(), 3);
  EXPECT_EQ(show.GetButtonCount(), 3);
  RECT rc{};
  show.GetClientRect(&rc);
  EXPECT_EQ(rc.right - rc.left, 520);
  EXPECT_EQ(rc.bottom - rc.top, 150);

  // The timer alone leaves the page's move on as it is.
  page_->m_bAutoGoNext = 1;
  show.StartAdvertising();
  plat::clock::Advance(8000);
  Pump();
  EXPECT_EQ(show.GetCurrentScreen(), 1);
  EXPECT_EQ(page_->m_bAutoGoNext, 1);
  EXPECT_TRUE(show.IsAdvancing());

  // A screen button: its command shows that screen and tells the page.
  ::SendMessage(ShowItem(0), BM_CLICK, 0, 0);
  __COMMAND_INFO record;
  InitCommandInfo(&record);
  plat::CopyTruncate(record.cmd, 256, u"set_advertisement");
  record.dwParam = 2;
  ::SendMessage(show.GetSafeHwnd(), WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&record));
  EXPECT_EQ(show.GetCurrentScreen(), 2);
  EXPECT_FALSE(show.IsAdvancing());
  EXPECT_EQ(page_->m_bAutoGoNext, 0);
  // A number past the screens shows the first.
  record.dwParam = 7;
  ::SendMessage(show.GetSafeHwnd(), WM_USER_COMMAND, 6, reinterpret_cast<LPARAM>(&record));
  EXPECT_EQ(show.GetCurrentScreen(), 0);
}

TEST_F(InstallPageTest, ThePreviousAndNextButtonsMoveAndStop) {
  CAdvertisingDlg& show = *page_->m_pAdvertising;
  show.StartAdvertising();
  page_->m_bAutoGoNext = 1;
  HWND next = 0, previous = 0;
  for (HWND h = GetWindow(show.GetSafeHwnd(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    const std::u16string name = plat::ui::GetWindowName(h);
    if (name == u"BUTTON_NEXT") next = h;
    if (name == u"BUTTON_BACK") previous = h;
  }
  ASSERT_NE(next, 0u);
  ASSERT_NE(previous, 0u);
  EXPECT_FALSE(IsWindowEnabled(previous));
  ::SendMessage(next, BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(show.GetCurrentScreen(), 1);
  EXPECT_TRUE(IsWindowEnabled(previous));
  EXPECT_FALSE(show.IsAdvancing());
  EXPECT_EQ(page_->m_bAutoGoNext, 0);
  ::SendMessage(next, BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(show.GetCurrentScreen(), 2);
  EXPECT_FALSE(IsWindowEnabled(next));
  ::SendMessage(previous, BM_CLICK, 0, 0);
  Pump();
  EXPECT_EQ(show.GetCurrentScreen(), 1);
}

// Counts missing (20 each) or past the elements: the loading stops at the
// first one missing and keeps those before it.
class ShortSlideShow : public InstallPageTest {
  void ChangeLayout() override {
    ReplaceInLayout("<SCREENS count=\"3\">", "<SCREENS>");
    ReplaceInLayout("<BUTTONS count=\"3\">", "<BUTTONS count=\"5\">");
  }
};

TEST_F(ShortSlideShow, TheLoadingEndsAtTheFirstMissingScreenOrButton) {
  CAdvertisingDlg& show = *page_->m_pAdvertising;
  EXPECT_EQ(show.GetScreenCount(), 3);
  EXPECT_EQ(show.GetButtonCount(), 3);
  EXPECT_TRUE(Logged(u"Create Screen(SCREEN2) Success!!"));
  EXPECT_TRUE(Logged(u"Set Screen(SCREEN3) fail!!"));
  EXPECT_FALSE(Logged(u"SCREEN4"));
  EXPECT_TRUE(Logged(u"Set Button(BUTTON3) fail!!"));
  EXPECT_FALSE(Logged(u"BUTTON4"));
  // What was loaded still runs: after the last screen the first.
  show.StartAdvertising();
  for (int i = 0; i < 3; ++i) {
    plat::clock::Advance(8000);
    Pump();
  }
  EXPECT_EQ(show.GetCurrentScreen(), 0);
}

class NoScreenButtons : public InstallPageTest {
  void ChangeLayout() override {
    ReplaceInLayout("<BUTTONS count=\"3\">", "<NO_BUTTONS>");
    ReplaceInLayout("</BUTTONS>", "</NO_BUTTONS>");
  }
};

TEST_F(NoScreenButtons, TheScreensAndArrowsComeWithoutThem) {
  CAdvertisingDlg& show = *page_->m_pAdvertising;
  EXPECT_TRUE(Logged(u"Get button node fail!!"));
  EXPECT_EQ(show.GetButtonCount(), 0);
  EXPECT_EQ(show.GetScreenCount(), 3);
  show.ShowScreen(2);
  EXPECT_EQ(show.GetCurrentScreen(), 2);
}

TEST_F(InstallPageTest, ASlideShowWithoutScreensShowsNothing) {
  CAdvertisingDlg show(&wizard_, false);
  ASSERT_TRUE(show.Create(0));
  show.ShowScreen(1);
  EXPECT_EQ(show.GetCurrentScreen(), -1);
  show.StartAdvertising();
  EXPECT_EQ(show.GetCurrentScreen(), -1);
  EXPECT_TRUE(show.IsAdvancing()) << "the timer runs and finds nothing to show";
  plat::clock::Advance(10000);
  Pump();
  EXPECT_EQ(show.GetCurrentScreen(), -1);
}

}  // namespace

namespace {

// The commands succeed and leave the out value alone, also when the program
// has registered no slide show to make (a processor without the wizard).
TEST_F(InstallPageTest, TheSlideShowCommandsWithoutAMakerSucceedAndSaySo) {
  CCmdProcessor::SetAdvertising(nullptr, nullptr);
  CCmdProcessor processor;
  LONG out = 5;
  // 0, not the 13 of a name no one knows.
  EXPECT_EQ(ExecuteCmdWithParam(&processor, &out, u"prepare_advertising", u"", 0), 0u);
  EXPECT_EQ(ExecuteCmdWithParam(&processor, &out, u"show_advertising", u"", 0), 0u);
  EXPECT_EQ(out, 5);
  EXPECT_TRUE(Logged(u"Create Advertising Dialog Fail!!!!"));
  EXPECT_TRUE(Logged(u"Show Advertising Dialog Fail!!!!"));
}

}  // namespace
