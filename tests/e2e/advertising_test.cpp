// The slide show as a user meets it, on the program's virtual clock: the
// application's own slide show that "prepare_advertising" opens while the
// pages go on, the modal one of "show_advertising" that holds the flow until
// it is closed, their buttons, and the real update flow opening one.
#include <cstdlib>
#include <sstream>

#include "tests/e2e/install_support.h"

namespace {

class SlideShow : public e2e::InstallRun {
 protected:
  pid_t StartVirtual(const std::vector<std::string>& args) {
    setenv("PLV_CLOCK", "virtual", 1);
    const pid_t pid = Start(args);
    unsetenv("PLV_CLOCK");
    return pid;
  }
  // "#<handle>" of the visible top-level slide show, or "" when none is shown.
  std::string Shown() {
    std::istringstream lines(Auto("list"));
    for (std::string line; std::getline(lines, line);)
      if (line.find(" depth=0 ") != std::string::npos && line.find(" name=\"ADVERTIZING\"") != std::string::npos &&
          line.find(" visible=1") != std::string::npos)
        return "#" + line.substr(7, line.find(' ', 7) - 7);
    return {};
  }
  // The number of the one screen shown, -1 for none, -2 for more than one.
  int Screen(const std::string& show) {
    int shown = -1;
    for (int i = 0; i < 3; ++i)
      if (Visible(show + "/SCREEN" + std::to_string(i))) shown = shown == -1 ? i : -2;
    return shown;
  }
  void Clock(int ms) { Auto("clock " + std::to_string(ms)); }
  // The thread= field of a window's line.
  std::string Thread(const std::string& path) const {
    const std::string line = Find(path);
    const auto at = line.find(" thread=");
    return at == std::string::npos ? std::string() : line.substr(at + 8, line.find_first_of(" \n", at + 8) - at - 8);
  }
  // Waits for the end while moving the program's clock on in small steps.
  int WaitExitOnTheClock(pid_t pid) {
    for (int i = 0; i < 400; ++i) {
      const int code = WaitExit(pid, 25);
      if (code != -1 || Plvauto("clock 1000").code == 2) return code == -1 ? WaitExit(pid) : code;
    }
    return -1;
  }
};

TEST_F(SlideShow, ThePreparedShowAdvancesOnItsTimerUntilTheUserMovesIt) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  const pid_t pid = StartVirtual({"/CHANGEMODEL"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  const std::string show = Shown();
  ASSERT_FALSE(show.empty()) << Auto("list");
  EXPECT_TRUE(Enabled("WIZARD")) << "the prepared show is no modal window";
  EXPECT_EQ(Thread(show), Thread("WIZARD")) << "made on the UI thread, which dispatches its timer";
  EXPECT_FALSE(Thread(show).empty());
  EXPECT_EQ(Screen(show), 0);
  EXPECT_FALSE(Enabled(show + "/BUTTON_BACK"));
  EXPECT_TRUE(Enabled(show + "/BUTTON_NEXT"));

  // Every 8 s of the program's clock the next screen, after the last the first.
  Clock(7999);
  EXPECT_EQ(Screen(show), 0);
  Clock(1);
  EXPECT_EQ(Screen(show), 1);
  EXPECT_TRUE(Enabled(show + "/BUTTON_BACK"));
  EXPECT_TRUE(Enabled(show + "/BUTTON_NEXT"));
  Clock(8000);
  EXPECT_EQ(Screen(show), 2);
  EXPECT_FALSE(Enabled(show + "/BUTTON_NEXT"));
  Clock(8000);
  EXPECT_EQ(Screen(show), 0);

  // The user's move stops the timer.
  Click(show + "/BUTTON_NEXT");
  EXPECT_EQ(Screen(show), 1);
  Clock(24000);
  EXPECT_EQ(Screen(show), 1);
  // A screen's own button shows it and cannot be pressed while it is shown.
  Click(show + "/BUTTON2");
  EXPECT_EQ(Screen(show), 2);
  Clock(16000);
  EXPECT_EQ(Screen(show), 2);
  Click(show + "/BUTTON_BACK");
  EXPECT_EQ(Screen(show), 1);

  // Its close box hides it; the run goes on.
  Auto("close " + e2e::Quote(show));
  Auto("idle");
  EXPECT_EQ(Shown(), "");
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  // Started as by the agent: the close box asks nothing.
  Auto("close WIZARD");
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "=====> Init Advertising Data "), 1) << log;
  for (const char* line : {"Create Screen(SCREEN0) Success!!", "Create Screen(SCREEN2) Success!!",
                           "Create Button(BUTTON0) Success!!", "Create Button(BUTTON2) Success!!"})
    EXPECT_EQ(Count(log, line), 1) << line;
  EXPECT_EQ(Count(log, "Create Advertising Dialog Fail!!!!"), 0);
}

TEST_F(SlideShow, TheModalShowHoldsTheFlowUntilItIsClosed) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  const pid_t pid = StartVirtual({"/CHANGEMODEL"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  const std::string prepared = Shown();
  ASSERT_FALSE(prepared.empty());
  Auto("close " + e2e::Quote(prepared));
  Auto("idle");
  Next();
  std::string modal;
  for (int i = 0; i < 500 && modal.empty(); ++i) {
    Auto("idle");
    modal = Shown();
  }
  ASSERT_FALSE(modal.empty());
  EXPECT_NE(modal, prepared) << "a slide show of its own";
  EXPECT_NE(Thread(modal), Thread("WIZARD")) << "modal on the flow thread";
  EXPECT_FALSE(Enabled("WIZARD")) << "modal: its owner waits";
  EXPECT_EQ(Screen(modal), 0);
  Clock(8000);
  EXPECT_EQ(Screen(modal), 1);
  EXPECT_FALSE(Visible("FINISH"));

  Auto("close " + e2e::Quote(modal));
  Auto("idle");
  ASSERT_TRUE(WaitPage("FINISH"));
  EXPECT_TRUE(Enabled("WIZARD"));
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(Count(Log(), "=====> Init Advertising Data "), 2);
}

TEST_F(SlideShow, TheUpdateFlowOpensItBeforeItsFirstPage) {
  const pid_t pid = StartVirtual({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("UPDATE_CHOICE"));
  const std::string show = Shown();
  ASSERT_FALSE(show.empty()) << Log();
  EXPECT_EQ(Screen(show), 0);
  Clock(8000);
  EXPECT_EQ(Screen(show), 1);
  EXPECT_TRUE(Visible("UPDATE_CHOICE")) << "the page stays usable meanwhile";
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Auto("answer ok");
  Auto("close WIZARD");
  EXPECT_EQ(WaitExit(pid), 0);
}

}  // namespace

namespace {

class UpdateRun : public SlideShow {};

TEST_F(UpdateRun, TheUpdateOverUsbInstallsThenShowsTheSlideShowBeforeTheFinish) {
  const std::string tree = root_.scratch() + "/usb";
  e2e::fs::copy(PLV_USBTREE_FIXTURE, tree, e2e::fs::copy_options::recursive);
  plat::sys::SetMachine("devices", "usb_root", tree);
  Serve();
  const pid_t pid = StartVirtual({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("UPDATE_CHOICE"));
  const std::string prepared = Shown();
  ASSERT_FALSE(prepared.empty());
  Auto("close " + e2e::Quote(prepared));
  Auto("idle");
  // The printer on USB: the fixture tree has one, so no USB page comes.
  Click("UPDATE_CHOICE/1071");
  Next();
  std::string modal;
  for (int i = 0; i < 1000 && modal.empty(); ++i) {
    Auto("idle");
    modal = Shown();
    if (modal.empty()) usleep(5000);
  }
  ASSERT_FALSE(modal.empty()) << Log();
  EXPECT_EQ(Installers(), "PLVDriverSetup /S\n");
  // The slide show moves on the program's clock, and so does the ended page's clean-up.
  EXPECT_EQ(Screen(modal), 0);
  Clock(8000);
  EXPECT_EQ(Screen(modal), 1);
  Auto("close " + e2e::Quote(modal));
  Auto("idle");
  ASSERT_TRUE(WaitPage("FINISH")) << Log();
  Click("NAVI_MAIN/FINISH_BTN");
  // The installation thread's clean-up sleeps on the program's clock too.
  EXPECT_EQ(WaitExitOnTheClock(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Show [INSTALLING] window success!!"), 1) << log;
  EXPECT_EQ(Count(log, "COMMAND : cmd = [show_advertising]"), 1);
  EXPECT_EQ(Count(log, "=====> Init Advertising Data "), 3) << "prepared, on the page, modal";
}

}  // namespace
