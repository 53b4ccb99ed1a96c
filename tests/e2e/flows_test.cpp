// Every flow of the sample wizard from start to end on the demo world.
#include "tests/e2e/flows_support.h"

namespace {

using plvpeer::CloudPeer;

class UninstallFlow : public e2e::FlowRun {};

TEST_F(UninstallFlow, ReportsTheAgentsUserToTheCloudWithoutAWindow) {
  SeedAgentUser();
  const pid_t pid = Start({"/UNINSTALL"});
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Init Flow Manager Succes"), 0) << "no flow runs";
  EXPECT_EQ(Count(log, "Success to upload uninstallPCApp"), 1) << log;
  const auto calls = world_.cloud().Requests(CloudPeer::Route::Uninstall);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Header("countryCode"), "1");
  EXPECT_EQ(calls[0].Header("identifier"), kPhone);
  EXPECT_EQ(calls[0].Header("accessToken"), CloudPeer::kBoundToken);
  ExpectNoSecretInLog(log);
}

TEST_F(UninstallFlow, WithoutAnAgentUserNothingIsSent) {
  const pid_t pid = Start({"/UNINSTALL"});
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_EQ(Count(Log(), "Fail to upload uninstall info to server"), 1) << Log();
  EXPECT_TRUE(world_.cloud().Requests(CloudPeer::Route::Uninstall).empty());
}

}  // namespace
