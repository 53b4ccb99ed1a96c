// Runs of the phone verification page: the program with the stand-in agent
// beside it, on the virtual clock, against the cloud peer over HTTPS with a
// CA made for the test. The peer's verification accepts only kPin; a request
// can be held on the peer until the test lets it go.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "tests/e2e/e2e_support.h"
#include "tests/peers/cloud/cloud_peers.h"

namespace e2e {

using plvpeer::CloudPeer;
using Route = plvpeer::CloudPeer::Route;

class VerifyRun : public Run {
 protected:
  static constexpr const char* kPin = "482913";
  static constexpr const char* kWrongPin = "111111";
  static constexpr const char* kPhone = "01055501234";
  static constexpr const char* kPage = "VERIFY_PHONE";
  static constexpr const char* kAgentUserKey = "'HKCU\\Software\\Korvane\\Pellavo PC Agent\\SetupWizard'";

  void SetUp() override {
    Run::SetUp();
    fs::copy(PLV_BIN_DIR "/agent", folder_ + "/agent", fs::copy_options::recursive);
    UseFixture("VerifyFlow.xml", "Flow.xml");
    setenv("PLV_CLOCK", "virtual", 1);
    fs::create_directories(root_.scratch() + "/ca");
    ca_ = std::make_unique<plvpeer::TestCa>(root_.scratch() + "/ca");
    plvpeer::TrustCa(*ca_);
    cloud_ = std::make_unique<CloudPeer>(CloudPeer::Options{.address = "127.0.0.21", .ca = ca_.get()});
    cloud_->Start();
    cloud_->Set(Route::Verification, [](const plvpeer::Request& r) {
      return r.body.find(kPin) != std::string::npos
                 ? CloudPeer::T(std::string("\"accessToken\": \"") + CloudPeer::kServiceToken + "\"")
                 : CloudPeer::F(62000, "mismatch");
    });
    Replace("Data.xml", "https://127.0.0.2:8443", cloud_->LookupUrl());
    plat::sys::SetMachine("net", "adapters", "eth0 02:AB:00:00:00:01");
  }
  void TearDown() override {
    Release();
    Run::TearDown();
    cloud_.reset();
    unsetenv("PLV_CLOCK");
  }

  // Replaces the first `from` of a data file of the program's Data folder.
  void Replace(const std::string& file, const std::string& from, const std::string& to) {
    const std::string path = folder_ + "/Data/" + file;
    std::string body = plvtest::ReadHostFile(path);
    const auto at = body.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    body.replace(at, from.size(), to);
    plvtest::WriteHostFile(path, body);
  }

  // The agent holds a verified user and is new enough to export it.
  void AgentHoldsUser() {
    ASSERT_EQ(Reg("add 'HKLM\\Software\\Korvane\\Pellavo PC Agent' /v Version /d 2.1.0 /f /reg:32").code, 0);
    for (const char* value : {"/v PhoneNumber /d 1055507777", "/v CountryCode /d 82", "/v CountryAbbr /d KR",
                              "/v DeviceId /d 02AB00000001", "/v AccessToken /d agent-token-Q7w2",
                              "/v KorvaneAccount /d user@example.test"})
      ASSERT_EQ(Reg(std::string("add ") + kAgentUserKey + " " + value + " /f").code, 0);
  }

  // Starts the program (with its arguments) and waits for the page.
  pid_t Open(const std::vector<std::string>& args = {}) {
    const pid_t pid = Start(args);
    EXPECT_TRUE(WaitReady(pid));
    EXPECT_TRUE(WaitPage(kPage)) << Auto("list");
    return pid;
  }
  std::string Control(const std::string& name) const { return std::string(kPage) + "/" + name; }
  void TypeInto(const std::string& name, const std::string& text) {
    Click(Control(name));
    Auto("type " + Quote(text));
    Auto("idle");
  }
  // Empties an edit by its keys.
  void Erase(const std::string& name, int count) {
    Click(Control(name));
    Auto("key end");
    for (int i = 0; i < count; ++i) Auto("key back");
    Auto("idle");
  }
  // Chooses the country, types the number and presses Request.
  void Request(const std::string& country = "Korea (+82)", const std::string& phone = kPhone) {
    if (!country.empty()) Auto("choose " + Quote(Control("COMBO_COUNTRY_CODE")) + " " + Quote(country));
    if (!phone.empty()) TypeInto("EDIT_PHONE_NUMBER", phone);
    Click(Control("BTN_REQEUST"));
  }
  // Waits until the PIN edit shows (the PIN was sent).
  bool WaitPinSent() { return WaitFor([&] { return Visible(Control("EDIT_PIN_NUMBER")); }); }
  template <class F>
  bool WaitFor(F condition) {
    for (int i = 0; i < 500; ++i) {
      Plvauto("idle");
      if (condition()) return true;
      usleep(10000);
    }
    return false;
  }
  bool NextEnabled() const { return Enabled("NAVI_MAIN/NEXT_BTN"); }
  std::string Countdown() const {
    const std::string line = Find(Control("STATIC_TIMEOUT"));
    const auto at = line.find(" text=\"");
    if (at == std::string::npos) return {};
    return line.substr(at + 7, line.find('"', at + 7) - at - 7);
  }
  bool CountdownShown() const { return Visible(Control("STATIC_TIMEOUT")) && Visible(Control("IMAGE_TIMEOUT")); }
  // The message boxes shown so far, one line each.
  std::string Boxes() { return Auto("boxes"); }
  // The texts the request bodies of a route carried, in order.
  std::vector<std::string> Bodies(Route route) const {
    std::vector<std::string> out;
    for (const auto& r : cloud_->Requests(route)) out.push_back(r.body);
    return out;
  }
  static std::string EnglishString(const std::string& key) {
    const std::string table = plvtest::ReadHostFile(PLV_SOURCE_DIR "/data/String.xml");
    const std::string open = "<" + key + ">";
    const auto at = table.find(open);
    if (at == std::string::npos) return key;
    return table.substr(at + open.size(), table.find("</" + key + ">", at) - at - open.size());
  }
  bool ResultLogged(int result) const {
    return Log().find("The <VERIFY_PHONE> dialog result is [" + std::to_string(result) + "]") != std::string::npos;
  }

  // Holds the PIN request on the peer until Release.
  void HoldPinRequest() {
    gate_ = std::make_shared<Gate>();
    cloud_->Set(Route::VerificationPush, [gate = gate_](const plvpeer::Request&) {
      std::unique_lock lock(gate->m);
      gate->held = true;
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->open; });
      return CloudPeer::T();
    });
  }
  bool PinRequestHeld() {
    std::unique_lock lock(gate_->m);
    return gate_->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate_->held; });
  }
  void Release() {
    if (!gate_) return;
    std::lock_guard lock(gate_->m);
    gate_->open = true;
    gate_->cv.notify_all();
  }

  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool held = false, open = false;
  };
  std::shared_ptr<Gate> gate_;
  std::unique_ptr<plvpeer::TestCa> ca_;
  std::unique_ptr<CloudPeer> cloud_;
};

}  // namespace e2e
