// Every flow of the sample wizard from start to end on the demo world.
#include "tests/e2e/flows_support.h"

namespace {

using plvpeer::CloudPeer;

class InstallFlow : public e2e::FlowRun {};

// Each test gets a fresh fixture and so its own demo world, which means the bind requests checked
// at the end can only come from this run.
TEST_F(InstallFlow, OverTheNetworkWithTheGvPrinterToItsFinishPage) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  // The model name is used twice by the SELECT_PRINTER action: it waits until the list holds that
  // text, then chooses that row. WalkPages drops MAIN_WAIT, so the exact page list below can't
  // depend on timing.
  const std::vector<std::string> seen = WalkPages(pid, InstallActions("PLV-G200"));
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (std::vector<std::string>{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT",
                                            "CONNECTION", "SEARCHING", "SELECT_PRINTER", "INSTALLING", "ACTIVATE",
                                            "TEST_PAGE", "FINISH"}))
      << log;
  // The check's waiting page is often gone before it can be seen: the log tells.
  EXPECT_GE(Count(log, "Selected Dialog Node = [DIALOGS/MAIN_WAIT["), 1) << log;
  EXPECT_EQ(Count(log, "The <SELECT_PRINTER> dialog result is [202]"), 1) << log;
  EXPECT_EQ(Count(log, "[KW3Sample] print_test_page handled"), 1) << log;
  EXPECT_FALSE(world_.cloud().Requests(CloudPeer::Route::Bind).empty());
  ExpectNoSecretInLog(log);
}

class UninstallFlow : public e2e::FlowRun {};

TEST_F(UninstallFlow, ReportsTheAgentsUserToTheCloudWithoutAWindow) {
  // The user must be in the registry before the program starts, since no page is walked here that
  // could sign one in.
  SeedAgentUser();
  const pid_t pid = Start({"/UNINSTALL"});
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Init Flow Manager Succes"), 0) << "no flow runs";
  EXPECT_EQ(Count(log, "Success to upload uninstallPCApp"), 1) << log;
  const auto calls = world_.cloud().Requests(CloudPeer::Route::Uninstall);
  // Stops the test before calls[0] is read from an empty list, and also catches a report sent
  // twice.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Header("countryCode"), "1");
  EXPECT_EQ(calls[0].Header("identifier"), kPhone);
  // The three headers must carry the seeded values: CountryCode "1", PhoneNumber kPhone and
  // AccessToken kBoundToken.
  EXPECT_EQ(calls[0].Header("accessToken"), CloudPeer::kBoundToken);
  ExpectNoSecretInLog(log);
}

// SeedAgentUser is left out on purpose; the missing user is logged as a failed upload, yet the
// exit code stays 0.
TEST_F(UninstallFlow, WithoutAnAgentUserNothingIsSent) {
  const pid_t pid = Start({"/UNINSTALL"});
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(Count(Log(), "Fail to upload uninstall info to server"), 1) << Log();
  EXPECT_TRUE(world_.cloud().Requests(CloudPeer::Route::Uninstall).empty());
}

}  // namespace
