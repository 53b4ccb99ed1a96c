// Whole runs of the sample wizard on its own data against the demo world
// (tests/peers/world): the program folder holds the sample data, the
// program's libraries and the stand-in agent, and the machine is the one the
// world configured.
#pragma once

#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/peers/world/world.h"

namespace e2e {

class FlowRun : public Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    fs::copy(PLV_BIN_DIR "/agent", folder_ + "/agent", fs::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(world_.Start(&error)) << error;
  }
  void TearDown() override {
    Run::TearDown();
    world_.Stop();
  }

  // The signed-in user the agent's shared key holds, as an earlier run left it.
  void SeedAgentUser() {
    const std::string key = "'HKCU\\Software\\Korvane\\Pellavo PC Agent\\SetupWizard'";
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"DeviceId", kDeviceId},
                                      {"AccessToken", plvpeer::CloudPeer::kBoundToken},
                                      {"KorvaneAccount", plvpeer::AccountPeer::kUserId},
                                      {"CountryCode", "1"},
                                      {"PhoneNumber", kPhone},
                                      {"CountryAbbr", "US"}})
      ASSERT_EQ(Reg("add " + key + " /v " + name + " /d " + Quote(value) + " /f").code, 0) << name;
  }

  // No secret the run handled appears in any log line.
  void ExpectNoSecretInLog(const std::string& log) const {
    for (const char* secret : {plvpeer::CloudPeer::kServiceToken, plvpeer::CloudPeer::kBoundToken,
                               plvpeer::AccountPeer::kAccessToken, plvpeer::AccountPeer::kRefreshToken,
                               plvpeer::AccountPeer::kPassword, "Gv3m9Rtz", "Ev7k2Qpx"})
      EXPECT_EQ(log.find(secret), std::string::npos) << "secret in the log: " << secret;
  }

  static constexpr const char* kDeviceId = "device-0042-demo";
  static constexpr const char* kPhone = "5550100";

  plvworld::World world_{{.state_dir = root_.scratch() + "/world",
                          .download_dir = PLV_DOWNLOAD_DIR,
                          .pictures_dir = PLV_WORLD_PICTURES,
                          .usb_fixture = PLV_USBTREE_FIXTURE}};
};

}  // namespace e2e
