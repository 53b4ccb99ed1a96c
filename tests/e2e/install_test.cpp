// The installation page as a user meets it: the sample software list and its
// stand-in packages fetched over HTTPS from the download peer, the package
// really run, the page going on by itself or ending on Finish, and the
// failures (a package of the wrong size, a broken download, a list without
// anything to install) ending with the message and the buttons to leave.
#include <cstdlib>

#include "tests/e2e/install_support.h"

namespace {

class InstallPage : public e2e::InstallRun {};

TEST_F(InstallPage, DownloadsAndRunsThePackageThenGoesOnByItself) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  Serve();
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  Next();
  // No second Next is sent: a successful installation has to leave the INSTALLING page by itself.
  ASSERT_TRUE(WaitPage("FINISH"));

  EXPECT_EQ(Installers(), "PLVDriverSetup /S\n") << "the first entry of the list, with its component's parameter";
  EXPECT_EQ(Requests(kListPath), 1u);
  // The list is the first thing asked for, so its request is at index 0, ahead of the package's.
  EXPECT_EQ(peer_->Requests()[0].query, "CODE=PRINT_COMMON_SW");
  EXPECT_EQ(Requests(kDriverPath), 1u);
  // Serve offers both packages, so a zero here comes from the wizard's choice and not from a
  // missing reply.
  EXPECT_EQ(Requests(kAgentPath), 0u);
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Download and install Start!!!"), 1) << log;
  EXPECT_EQ(Count(log, "Download File Success!!!"), 1);
  EXPECT_EQ(Count(log, "The <INSTALLING> dialog result is [0]"), 1);
  EXPECT_EQ(Count(log, "Show [FINISH] window success!!"), 1);
}

TEST_F(InstallPage, DriverOnlyEndsOnFinishWithTheFullBar) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  Serve();
  // With /UPDATE the run opens on INSTALLING and ends there, so this test sees the finished page
  // that the full flow leaves at once.
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("INSTALLING"));
  ASSERT_TRUE(WaitStatus("The software is installed."));
  // WaitStatus returns as soon as the text matches; the page settles before its bar and buttons
  // are read.
  Auto("idle");
  EXPECT_EQ(BarPosition(), 11000);
  EXPECT_TRUE(Visible("NAVI_MAIN/FINISH_BTN"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/FINISH_BTN"));
  EXPECT_FALSE(Visible("NAVI_MAIN/NEXT_BTN"));
  EXPECT_TRUE(Visible("ADVERTIZING")) << "the slide show runs on the page";
  EXPECT_EQ(Installers(), "PLVDriverSetup /S\n");
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(InstallPage, APackageOfTheWrongSizeIsNeverRun) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  // The list claims one byte more than the peer sends: a package of 5000 bytes would be listed as
  // 5001. The transfer itself is complete, so only the comparison of the sizes can refuse it.
  Serve(ListWithDriverSize(std::to_string(driver_.size() + 1)));
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  // The answer is laid in before the page opens, because the download starts without a click and
  // its failure raises a box.
  Auto("answer ok The software could not be downloaded.");
  ASSERT_TRUE(WaitPage("INSTALLING"));
  ASSERT_TRUE(WaitStatus("The software could not be installed."));
  ASSERT_TRUE(WaitLog("Refused: ["));
  Auto("idle");
  // Exactly one request: a wrong size does not lead to a second download.
  EXPECT_EQ(Requests(kDriverPath), 1u);
  EXPECT_EQ(Installers(), "") << "nothing ran";
  EXPECT_NE(Auto("boxes").find("The software could not be downloaded."), std::string::npos);
  // Driver only: Finish leaves.
  EXPECT_TRUE(Enabled("NAVI_MAIN/FINISH_BTN"));
  const std::string log = Log();
  EXPECT_NE(log.find("has " + std::to_string(driver_.size()) + " bytes, the list gives " +
                     std::to_string(driver_.size() + 1)),
            std::string::npos)
      << log;
  // TempDir names a folder of the simulated machine; HostPath turns it into the real path, which
  // the file check needs.
  const auto temp = plat::sys::HostPath(plat::sys::TempDir());
  ASSERT_TRUE(temp.has_value());
  EXPECT_FALSE(e2e::fs::exists(*temp + "/WebInstallAgent/PLVDriverSetup.exe")) << "the refused file is deleted";
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(InstallPage, ABrokenDownloadShowsTheMessageAndOffersBackAndCancel) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  plvpeer::Reply stalled = plvpeer::Reply::Text(200, driver_, "application/octet-stream");
  // The peer closes the connection after half of the package, so the wizard has progress to show
  // before the failure.
  stalled.close_after = driver_.size() / 2;
  // Serve would register the whole driver package and start the peer at once, so its steps are
  // done by hand here, in the same order: replies, Start, MapPort.
  peer_->On("GET", kListPath, plvpeer::Reply::Xml(list_));
  peer_->On("GET", kDriverPath, stalled);
  peer_->Start();
  plvpeer::MapPort("127.0.0.4:8443", *peer_);
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Auto("answer ok The software could not be downloaded.");
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  Next();
  ASSERT_TRUE(WaitPage("INSTALLING"));
  ASSERT_TRUE(WaitStatus("The software could not be installed."));
  // The status text can show before the buttons come back, so this polls for Cancel, for up to 500
  // times 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !Enabled("NAVI_MAIN/CANCEL_BTN"); ++i) usleep(10000);
  EXPECT_TRUE(Enabled("NAVI_MAIN/CANCEL_BTN"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/BACK_BTN"));
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
  const int bar = BarPosition();
  EXPECT_GT(bar, 0) << "the part that came moved the bar";
  EXPECT_LT(bar, 5000);
  EXPECT_EQ(Installers(), "");
  // Back returns to the page before; going forward again installs anew.
  Back();
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  // The peer is still running; this reply takes the place of the broken one for the second
  // attempt.
  peer_->On("GET", kDriverPath, plvpeer::Reply::Text(200, driver_, "application/octet-stream"));
  Next();
  ASSERT_TRUE(WaitPage("FINISH"));
  // One line after two attempts shows that the half package of the first was not run.
  EXPECT_EQ(Installers(), "PLVDriverSetup /S\n");
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(InstallPage, AListWithAZeroSizeStillInstalls) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  // A listed size of 0 differs from the real one as well, yet it must not count as a mismatch the
  // way the extra byte does above.
  Serve(ListWithDriverSize("0"));
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("INSTALLING"));
  ASSERT_TRUE(WaitStatus("The software is installed."));
  Auto("idle");
  EXPECT_EQ(BarPosition(), 11000);
  EXPECT_EQ(Installers(), "PLVDriverSetup /S\n");
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

// One case of a list with nothing to install. The flag box has to agree with message: true when
// there is a text to show, false when it is empty.
struct NothingToInstall {
  const char* name;
  const char* message;  // MSG_DOWNLOAD_FAIL as the layout gives it
  bool box;
};
// Without this overload GoogleTest would print the struct's raw bytes, pointer values among them,
// which can differ from build to build.
inline void PrintTo(const NothingToInstall& c, std::ostream* os) { *os << c.name; }

// InstallRun already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class EmptyList : public e2e::InstallRun, public ::testing::WithParamInterface<NothingToInstall> {};

TEST_P(EmptyList, AListWithoutAValidEntryEndsLikeAFailedDownload) {
  const NothingToInstall& c = GetParam();
  UseFixture("InstallFlow.xml", "Flow.xml");
  // Both entries are of types Data.xml does not map.
  Serve(std::regex_replace(list_, std::regex("<TYPE>(Printer Driver|PLV Agent)</TYPE>"), "<TYPE>Unknown</TYPE>"));
  // The layout is changed before Start, so the wizard reads this case's text; in the second case
  // the element is empty.
  Patch("UI.xml", "        <MSG_DOWNLOAD_FAIL>@MSG_DOWNLOAD_FAIL@</MSG_DOWNLOAD_FAIL>",
          std::string("        <MSG_DOWNLOAD_FAIL>") + c.message + "</MSG_DOWNLOAD_FAIL>\n");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  // An answer is prepared only where a box is expected.
  if (c.box) Auto("answer ok");
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  Next();
  ASSERT_TRUE(WaitPage("INSTALLING"));
  ASSERT_TRUE(WaitStatus("The software could not be installed."));
  for (int i = 0; i < 500 && !Enabled("NAVI_MAIN/CANCEL_BTN"); ++i) usleep(10000);
  EXPECT_TRUE(Enabled("NAVI_MAIN/CANCEL_BTN"));
  // The expected state is the opposite of box: Back stays disabled in WithMessage and is enabled
  // in WithoutMessage.
  EXPECT_EQ(Enabled("NAVI_MAIN/BACK_BTN"), !c.box) << "without a message Back comes back too";
  if (c.box) EXPECT_NE(Auto("boxes").find(c.message), std::string::npos);
  else EXPECT_EQ(Auto("boxes"), "") << "no box without a message";
  EXPECT_EQ(Requests(kDriverPath) + Requests(kAgentPath), 0u);
  EXPECT_EQ(Installers(), "");
  EXPECT_NE(Log().find("No valid software in the list!!"), std::string::npos);
  // Cancel asks before it leaves, so the answer to that question has to be waiting before the
  // click.
  Auto("answer ok Do you want to stop the setup?");
  Click("NAVI_MAIN/CANCEL_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

// The last argument names the cases by their name field, which therefore has to be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Messages, EmptyList,
                         ::testing::Values(NothingToInstall{"WithMessage", "Nothing to install.", true},
                                           NothingToInstall{"WithoutMessage", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Closes the wizard while a reply is stuck halfway. The peer keeps the connection open here, so
// the run can end in time only if the wizard stops the transfer itself.
class LeavingEarly : public e2e::InstallRun {};

TEST_F(LeavingEarly, CancelDuringAStalledDownloadEndsTheRunAndItsThread) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  plvpeer::Reply stalled = plvpeer::Reply::Text(200, driver_, "application/octet-stream");
  // After a third of the package the peer sends nothing more, unlike close_after, which would make
  // the download fail by itself.
  stalled.stall_after = driver_.size() / 3;
  peer_->On("GET", kListPath, plvpeer::Reply::Xml(list_));
  peer_->On("GET", kDriverPath, stalled);
  peer_->Start();
  plvpeer::MapPort("127.0.0.4:8443", *peer_);
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("INSTALLING"));
  ASSERT_TRUE(WaitStatus("Downloading the software..."));
  // Waits for the first bytes to move the bar, so the close falls into a running transfer. A
  // missing bar gives -1, which ends the loop and fails the check below.
  for (int i = 0; i < 500 && BarPosition() == 0; ++i) usleep(10000);
  EXPECT_GT(BarPosition(), 0);
  EXPECT_LT(BarPosition(), 5000);
  Auto("answer ok");
  Auto("close WIZARD");
  EXPECT_EQ(WaitExit(pid), 0) << "the page stops its download and waits for its thread";
  EXPECT_EQ(Installers(), "");
}

TEST_F(LeavingEarly, CancelWhileTheListArrivesEndsTheRunWithoutASecondTry) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  plvpeer::Reply stalled = plvpeer::Reply::Xml(list_);
  stalled.stall_after = list_.size() / 2;
  peer_->On("GET", kListPath, stalled);
  peer_->Start();
  plvpeer::MapPort("127.0.0.4:8443", *peer_);
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("INSTALLING"));
  ASSERT_TRUE(WaitLog("Query Command: ["));
  // The log line tells that the query was begun, the count that the peer has received it. Closing
  // earlier could end the run with no request to count.
  for (int i = 0; i < 500 && Requests(kListPath) == 0; ++i) usleep(10000);
  Auto("answer ok");
  Auto("close WIZARD");
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(Requests(kListPath), 1u) << "a stopped query is not tried again";
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Query Software List fail!!!!"), 1) << log;
  // The run ends at the query and does not reach the installing step.
  EXPECT_EQ(Count(log, "Download and install Start!!!"), 0);
}

}  // namespace

namespace {

// Covers the runs that need no package from the server: the software is already there, or it came
// with the setup.
class InstallSource : public e2e::InstallRun {};

TEST_F(InstallSource, AnEntryInstalledInTheSameVersionIsNotDownloaded) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  // The entry goes into the 32-bit view of the registry, before Start, so the wizard finds version
  // 3.10 when it looks.
  ASSERT_EQ(Reg("add 'HKLM\\Software\\Korvane\\Pellavo Driver' /v Version /d 3.10 /f /reg:32").code, 0);
  Serve();
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  Next();
  ASSERT_TRUE(WaitPage("FINISH")) << "success goes on by itself";
  // The list is still fetched once; only the package is spared.
  EXPECT_EQ(Requests(kListPath), 1u);
  EXPECT_EQ(Requests(kDriverPath), 0u);
  EXPECT_EQ(Installers(), "");
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(Count(Log(), "The software is already installed!!"), 1);
}

TEST_F(InstallSource, ADriverPackageShippedWithTheSetupRunsWithoutTheList) {
  UseFixture("InstallFlow.xml", "Flow.xml");
  e2e::fs::create_directories(folder_ + "/Driver");
  plvtest::WriteHostFile(folder_ + "/Driver/PLVDriverSetup.exe", driver_);
  // The peer serves everything although nothing should be asked for: the zero count below then
  // shows a choice and not an unreachable server.
  Serve();
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("INSTALLING"));
  ASSERT_TRUE(WaitStatus("The software is installed."));
  EXPECT_EQ(peer_->RequestCount(), 0u) << "no list is asked for";
  EXPECT_EQ(Installers(), "PLVDriverSetup /S\n");
  // The setup's files go to the agent's folder (none known: the destination's PLVAgent).
  const auto agent = plat::sys::HostPath(u"C:\\Program Files (x86)\\Korvane\\Pellavo Setup\\PLVAgent");
  ASSERT_TRUE(agent.has_value());
  EXPECT_TRUE(e2e::fs::exists(*agent + "/Driver/PLVDriverSetup.exe"));
  EXPECT_TRUE(e2e::fs::exists(*agent + "/Data/Flow.xml"));
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(Count(Log(), " Call the package included in PLV Setup!!"), 1);
}

}  // namespace
