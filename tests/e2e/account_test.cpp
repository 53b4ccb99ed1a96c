// The Korvane account sign-in as the user meets it: the guide page's Log in
// opens the sign-in window, the form is filled in the embedded browser, the
// closing page gives the result, the account is bound with the cloud, and
// the wizard moves on; failures keep the guide page and say why; no secret
// reaches the log.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <functional>
#include <map>
#include <memory>

#include "tests/e2e/account_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::Quote;
using plvpeer::AccountPeer;
using plvpeer::CloudPeer;
using plvpeer::Reply;
using Route = plvpeer::CloudPeer::Route;

class AccountSignIn : public e2e::AccountRun {
 protected:
  // Every secret of the run is absent from the whole log.
  void ExpectNoSecretLogged() {
    const std::string log = Log();
    ASSERT_FALSE(log.empty());
    for (const std::string& secret : Secrets()) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  std::vector<plvpeer::Request> AccountRequests(const std::string& path) const {
    std::vector<plvpeer::Request> out;
    for (const auto& r : account_->server().Requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  // The user signs in once and the wizard reaches the finish page.
  void SignInAndReachFinish() {
    ASSERT_TRUE(WaitPage("KA_GUIDE"));
    EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN")) << "Next waits for a Log in attempt";
    EXPECT_FALSE(Visible("KA_GUIDE/STATIC_DESC"));
    OpenSignIn(1);
    EXPECT_FALSE(Enabled("NAVI_MAIN/BACK_BTN"));
    EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
    TypeAccount(AccountPeer::kUserId, AccountPeer::kPassword);
    ASSERT_TRUE(WaitPage("FINISH")) << Log();
    EXPECT_FALSE(Visible("WEB_KACCOUNT"));
  }
};

TEST_F(AccountSignIn, TheSignedInAccountIsBoundAndTheWizardMovesOn) {
  // Percent-escapes after the country's slot stay as written.
  Replace("Data.xml", "serviceChannel=PC_APP\"", "serviceChannel=PC_APP&amp;next=%2Fhome%3Fa%3D1%25d\"");
  const pid_t pid = StartForUser();
  ASSERT_TRUE(WaitReady(pid));
  SignInAndReachFinish();

  const std::string log = Log();
  const std::string start = AccountBase() + AccountPeer::kSignInPath + "?serviceID=plvsetup&actionID=StartAP";
  EXPECT_EQ(Count(log, "Korvane account web page : (" + start), 1) << log;
  EXPECT_EQ(Count(log, "&serviceChannel=PC_APP&next=%2Fhome%3Fa%3D1%25d)"), 1) << log;
  EXPECT_EQ(Count(log, "BeforeNavigate2 : URL = <" + AccountBase() + AccountPeer::kFormPostPath + ">"), 1);
  EXPECT_EQ(Count(log, "[CKAccountDlg]*** Completed...."), 1);
  EXPECT_EQ(Count(log, "Success to Sign in in OnKASignInEnd"), 1);
  EXPECT_EQ(Count(log, "Failed to get access token"), 0);

  // The start page was asked for with the escapes as they stand.
  const auto starts = AccountRequests(AccountPeer::kSignInPath);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_NE(starts[0].query.find("&serviceChannel=PC_APP&next=%2Fhome%3Fa%3D1%25d"), std::string::npos)
      << starts[0].query;
  // The closing page was read by the browser, then once more for the result, both in the signed-in session.
  const auto closings = AccountRequests(AccountPeer::kClosingPath);
  ASSERT_EQ(closings.size(), 2u);
  ASSERT_EQ(account_->Sessions().size(), 1u);
  for (const auto& r : closings)
    EXPECT_NE(r.Header("Cookie").find(account_->Sessions()[0]), std::string::npos) << r.Header("Cookie");

  // The binding carried the account and its token.
  const auto binds = cloud_->Requests(Route::AccountBind);
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_NE(binds[0].body.find(std::string("\"korvaneAccount\": \"") + AccountPeer::kUserId + "\""),
            std::string::npos)
      << binds[0].body;
  EXPECT_NE(binds[0].body.find(std::string("\"korvaneAccessToken\": \"") + AccountPeer::kAccessToken + "\""),
            std::string::npos);
  ExpectNoSecretLogged();

  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(AccountSignIn, AFailedAttemptKeepsTheGuidePageWithNextEnabledAndSaysWhy) {
  const std::string kFailText = "The sign-in did not succeed. Please try again.";
  const std::string kBindText = "Your Korvane account could not be linked.";
  // After a stalled closing page the browser has had its answer; only the second read stalls.
  auto closing_reads = std::make_shared<std::atomic<int>>(0);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool sign_in;         // the user sends the form (else closes the window)
    std::string shown;    // the text under Log in, empty: none
    const char* logged;   // the line of the attempt
  };
  const Case cases[] = {
      {"the binding refused", [&] { cloud_->Set(Route::AccountBind, CloudPeer::F(4001)); }, true, kBindText,
       "Success to Sign in in OnKASignInEnd"},
      {"the window closed by its close box", [] {}, false, "", nullptr},
      {"a closing page with broken JSON",
       [&] { account_->SetClosing(Reply::Json(R"({"closedAction": "signInSuccess", "access_token": )")); }, true,
       kFailText, "Failed to get access token in OnKASignInEnd"},
      {"a closing page that reports an error",
       [&] { account_->SetClosing(AccountPeer::SignInError("access_denied", "KA-403", "denied")); }, true, kFailText,
       "Failed to get access token in OnKASignInEnd"},
      {"a sign-up closed without an account", [&] { account_->SetClosing(AccountPeer::SignUpClosed()); }, true, "",
       "Try to Sign in Again in OnKASignInEnd"},
      {"a closing page that stalls when read again",
       [&] {
         account_->server().On("GET", AccountPeer::kClosingPath, [closing_reads](const plvpeer::Request&) {
           if ((*closing_reads)++ % 2 == 0)
             return AccountPeer::SignInSuccess(AccountPeer::kAccessToken, AccountPeer::kUserId,
                                               AccountPeer::kRefreshToken);
           Reply r = Reply::Json("{}");
           r.stall = true;
           return r;
         });
       },
       true, kFailText, "Failed to get access token in OnKASignInEnd"},
  };
  const pid_t pid = StartForUser();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("KA_GUIDE"));
  int attempt = 0;
  int completed = 0;
  std::map<std::string, int> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    OpenSignIn(++attempt);
    if (c.sign_in) {
      TypeAccount(AccountPeer::kUserId, AccountPeer::kPassword);
      ++completed;
      ASSERT_TRUE(WaitLogged(c.logged, ++lines[c.logged])) << Log();
    } else {
      Auto("close WEB_KACCOUNT");
    }
    ASSERT_TRUE(WaitShown("WEB_KACCOUNT", false));
    ASSERT_TRUE(WaitPage("KA_GUIDE"));
    EXPECT_EQ(Count(Log(), "[CKAccountDlg]*** Completed...."), completed);
    EXPECT_EQ(Visible("KA_GUIDE/STATIC_DESC"), !c.shown.empty()) << Find("KA_GUIDE/STATIC_DESC");
    if (!c.shown.empty()) {
      EXPECT_NE(Find("KA_GUIDE/STATIC_DESC").find(c.shown), std::string::npos) << Find("KA_GUIDE/STATIC_DESC");
    }
    EXPECT_TRUE(Enabled("NAVI_MAIN/BACK_BTN"));
    EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
  }
  EXPECT_EQ(cloud_->Requests(Route::AccountBind).size(), 1u) << "only a read sign-in is bound";
  ExpectNoSecretLogged();
  // Next, enabled by the attempts, moves on without an account.
  Next();
  EXPECT_TRUE(WaitPage("FINISH"));
}

TEST_F(AccountSignIn, WithoutAnAccountAddressTheBuiltInStartPageOpensAsItStands) {
  Replace("Data.xml", "<ACCOUNT_URL url=", "<ACCOUNT_URL_UNUSED url=");
  const pid_t pid = StartForUser();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("KA_GUIDE"));
  OpenSignIn(1);
  const auto starts = AccountRequests(AccountPeer::kSignInPath);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].query,
            "serviceID=plvsetup&actionID=StartAP&countryCode=US&languageCode=en&accessToken=Y&serviceChannel=PC_APP");
  EXPECT_EQ(Count(Log(), "Korvane account web page"), 0);
  Auto("close WEB_KACCOUNT");
  ASSERT_TRUE(WaitShown("WEB_KACCOUNT", false));
  EXPECT_TRUE(WaitPage("KA_GUIDE"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
}

struct Unusable {
  const char* name;
  bool untrusted;  // served with a certificate of a CA the machine does not trust; else not served at all
  unsigned error;  // the NavigateError number
};
void PrintTo(const Unusable& u, std::ostream* os) { *os << u.name; }

class AccountServiceUnusable : public AccountSignIn, public ::testing::WithParamInterface<Unusable> {};

TEST_P(AccountServiceUnusable, LeavesASignInWindowThatSaysSoAndThatTheUserCanClose) {
  const Unusable& u = GetParam();
  const std::string base = AccountBase();
  account_->Stop();
  std::unique_ptr<plvpeer::TestCa> other;
  if (u.untrusted) {
    fs::create_directories(root_.scratch() + "/other-ca");
    other = std::make_unique<plvpeer::TestCa>(root_.scratch() + "/other-ca", "Untrusted Test CA");
    account_ = std::make_unique<AccountPeer>(AccountPeer::Options{.address = "127.0.0.22", .ca = other.get()});
    account_->Start();
    Replace("Data.xml", base, AccountBase());
  }
  const pid_t pid = StartForUser();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("KA_GUIDE"));
  Click("KA_GUIDE/BTN_LOGIN");
  ASSERT_TRUE(WaitShown("WEB_KACCOUNT"));
  const std::string error = "NavigateError : URL = <" + AccountBase() + AccountPeer::kSignInPath;
  ASSERT_TRUE(WaitLogged(error)) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("> (" + std::to_string(u.error) + ")", log.find(error)), std::string::npos) << log;
  EXPECT_EQ(Count(log, "NavigateComplete2"), 0);
  if (u.untrusted) {
    EXPECT_EQ(account_->server().Requests().size(), 0u) << "nothing is sent to an untrusted peer";
  }
  // The window shows why: its picture is more than a blank page.
  const std::string png = root_.scratch() + "/unusable.png";
  Auto("snapshot WEB_KACCOUNT " + Quote(png));
  EXPECT_GT(fs::file_size(png), 1000u);
  Auto("close WEB_KACCOUNT");
  ASSERT_TRUE(WaitShown("WEB_KACCOUNT", false));
  EXPECT_TRUE(WaitPage("KA_GUIDE"));
  EXPECT_FALSE(Visible("KA_GUIDE/STATIC_DESC"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/BACK_BTN"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
}

INSTANTIATE_TEST_SUITE_P(Services, AccountServiceUnusable,
                         ::testing::Values(Unusable{"NotServing", false, 12029},
                                           Unusable{"UntrustedCertificate", true, 12045}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountSignIn, TheSignInHtmlDialogIsRefusedAsAWizardPage) {
  Patch("UI.xml", "  </DIALOGS>", "    <ACCOUNT_BROWSER class=\"ACCOUNT_WEB_BROWSER\" base_dialog_name=\"PAGE_BASE\"/>\n");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  Next();
  ASSERT_TRUE(WaitLogged("Find or Create Dialog [ACCOUNT_BROWSER] fail!!")) << Log();
  EXPECT_EQ(Count(Log(), "ACCOUNT_WEB_BROWSER is not a wizard page: refused"), 1);
  ASSERT_TRUE(WaitPage("TEST_PAGE")) << "the page shown takes input again";
  Next();
  EXPECT_TRUE(WaitPage("FINISH"));
}

// The same sign-in in the WebKitGTK helper, on a virtual X server of the test's own.
class AccountSignInWebKit : public AccountSignIn {
 protected:
  void SetUp() override {
    AccountSignIn::SetUp();
    ASSERT_EQ(access("/usr/bin/Xvfb", X_OK), 0) << "no virtual X server (scripts/packages.d/display.txt installs it)";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten",
                                     "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&xvfb_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c;
    for (;;) {
      const ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    ASSERT_FALSE(number.empty());
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("PLV_BROWSER", "webkit", 1);
  }
  void TearDown() override {
    AccountSignIn::TearDown();
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    unsetenv("DISPLAY");
  }
  pid_t xvfb_ = -1;
};

TEST_F(AccountSignInWebKit, TheFormFilledInTheHelperSignsInAndBinds) {
  const pid_t pid = StartForUser();
  ASSERT_TRUE(WaitReady(pid));
  SignInAndReachFinish();
  const auto closings = AccountRequests(AccountPeer::kClosingPath);
  ASSERT_EQ(closings.size(), 2u);
  // The page was loaded by the helper's engine, and its session cookie reached the re-read.
  EXPECT_NE(closings[0].Header("User-Agent").find("WebKit"), std::string::npos) << closings[0].Header("User-Agent");
  ASSERT_EQ(account_->Sessions().size(), 1u);
  EXPECT_NE(closings[1].Header("Cookie").find(account_->Sessions()[0]), std::string::npos);
  EXPECT_EQ(cloud_->Requests(Route::AccountBind).size(), 1u);
  ExpectNoSecretLogged();
}

}  // namespace
