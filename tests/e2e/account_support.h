// The account sign-in runs: the program started as the PC agent starts it
// (so the cloud session is set up), the fake cloud and account services
// over HTTPS on loopback with a CA the machine trusts, and the user's steps
// on the guide page and in the sign-in window through plvauto.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/sys/sys.h"
#include "tests/e2e/e2e_support.h"
#include "tests/peers/cloud/cloud_peers.h"

namespace e2e {

class AccountRun : public Run {
 protected:
  using AccountPeer = plvpeer::AccountPeer;
  using CloudPeer = plvpeer::CloudPeer;

  void SetUp() override {
    Run::SetUp();
    UseFixture("AccountFlow.xml", "Flow.xml");
    fs::create_directories(root_.scratch() + "/ca");
    ca_ = std::make_unique<plvpeer::TestCa>(root_.scratch() + "/ca");
    plvpeer::TrustCa(*ca_);
    cloud_ = std::make_unique<CloudPeer>(CloudPeer::Options{.address = "127.0.0.21", .ca = ca_.get()});
    cloud_->Start();
    account_ = std::make_unique<AccountPeer>(
        AccountPeer::Options{.address = "127.0.0.22", .ca = ca_.get(), .require_session = true});
    account_->Start();
    plat::sys::SetMachine("net", "adapters", "eth0 02:AB:00:00:00:01");
    // A stalled peer is given up quickly.
    plat::sys::SetMachine("net", "receive_timeout_max_ms", "500");
    Replace("Data.xml", "https://127.0.0.2:8443", cloud_->LookupUrl());
    Replace("Data.xml", "https://127.0.0.3:8443", AccountBase());
    Replace("settings.ini", "https://127.0.0.3:8443", AccountBase());
    setenv("PLV_BROWSER", "standin", 1);
  }
  void TearDown() override {
    Run::TearDown();
    unsetenv("PLV_BROWSER");
    account_.reset();
    cloud_.reset();
  }

  // "https://127.0.0.22:<port>", the account service as the data files name it.
  std::string AccountBase() const {
    std::string url = account_->server().Url("/");
    return url.substr(0, url.size() - 1);
  }

  // Replaces the first `from` of a file of the program's Data folder.
  void Replace(const std::string& file, const std::string& from, const std::string& to) {
    const std::string path = folder_ + "/Data/" + file;
    std::string body = plvtest::ReadHostFile(path);
    const auto at = body.find(from);
    ASSERT_NE(at, std::string::npos) << file << ": " << from;
    body.replace(at, from.size(), to);
    plvtest::WriteHostFile(path, body);
  }

  // The run the PC agent starts for a known user: the cloud session is set up at start.
  pid_t StartForUser() { return Start({"/PHONE", "01012345678", "/COUNTRY", "82"}); }

  // Waits until the log holds `line` at least `count` times.
  bool WaitLogged(const std::string& line, int count = 1) {
    for (int i = 0; i < 1000; ++i) {
      if (Count(Log(), line) >= count) return true;
      usleep(5000);
    }
    return false;
  }
  bool WaitShown(const std::string& path, bool shown = true) {
    for (int i = 0; i < 1000; ++i) {
      if (Visible(path) == shown) return true;
      usleep(5000);
    }
    return false;
  }

  // Log in on the guide page: the sign-in window opens on the start page.
  // `attempt` counts the windows opened in this run, this one included.
  void OpenSignIn(int attempt) {
    Click("KA_GUIDE/BTN_LOGIN");
    ASSERT_TRUE(WaitShown("WEB_KACCOUNT")) << Log();
    ASSERT_TRUE(WaitLogged("NavigateComplete2 : URL = <" + AccountBase() + AccountPeer::kSignInPath, attempt))
        << Log();
  }
  // The user types the account into the form and sends it.
  void TypeAccount(const std::string& id, const std::string& password) {
    Auto("click WEB_KACCOUNT/1178");
    Auto("type " + Quote(id));
    Auto("key tab");
    Auto("type " + Quote(password));
    Auto("key enter");
  }
  // The secrets of a run, none of which may reach the log.
  static std::vector<std::string> Secrets() {
    return {AccountPeer::kPassword, AccountPeer::kAccessToken, AccountPeer::kRefreshToken, CloudPeer::kBoundToken};
  }

  std::unique_ptr<plvpeer::TestCa> ca_;
  std::unique_ptr<CloudPeer> cloud_;
  std::unique_ptr<AccountPeer> account_;
};

}  // namespace e2e
