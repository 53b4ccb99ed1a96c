// The printer login page against a real printer web service: a refused login
// keeps the page with its label, an accepted one is stored and closes it with
// the printer's code, the EV check goes to the application platform, a
// printer that does not answer closes it with 200, and Cancel of a slow check
// stores nothing. The printer check reaches the page through its hook.
#include <atomic>
#include <thread>

#include "cloud/PLVPrinter.h"
#include "pages/LogInDlg.h"
#include "tests/pages/activation_fixture.h"

namespace {

using namespace acttest;

class LoginPage : public ActivationTest {
 protected:
  // Runs the login page on a thread of its own, as an activation thread does.
  void RunOnWorker(bool ev, bool for_check = false) {
    worker_ = std::thread([this, ev, for_check] {
      result_ = for_check ? RunPrinterLoginPageForCheck(0, ev)
                          : RunPrinterLoginPage(0, &wizard_, ev, PLV_NOT_DETECTED, PLV_NOT_DETECTED);
      done_ = true;
    });
  }
  void TearDown() override {
    if (worker_.joinable()) worker_.join();
    ActivationTest::TearDown();
  }
  HWND WaitLogin() {
    HWND h = 0;
    EXPECT_TRUE(Pump([&] { return (h = Find(u"PRINTER_LOGIN")) != 0 && ::IsWindowVisible(h); }));
    return h;
  }
  std::u16string StoredPassword() const { return std::u16string(plat::BufferView(Selected().szAdminPassword, 1024)); }

  std::thread worker_;
  std::atomic<int> result_{-1};
  std::atomic<bool> done_{false};
};

TEST_F(LoginPage, ARefusedLoginKeepsThePageAndAnAcceptedOneIsStored) {
  StartGVAskingLogin();
  SelectPrinter();
  RunOnWorker(false);
  const HWND login = WaitLogin();
  ASSERT_TRUE(login);
  EXPECT_FALSE(Shown(u"PRINTER_LOGIN/STATIC_INVALID_LOGIN"));
  LogIn(login, u"admin", u"wrong");
  ASSERT_TRUE(Pump([&] { return Shown(u"PRINTER_LOGIN/STATIC_INVALID_LOGIN"); }));
  ASSERT_TRUE(Pump([&] { return ::IsWindowEnabled(Find(u"PRINTER_LOGIN/BTN_LOGIN")); }))
      << "the button comes back once the printer answered";
  EXPECT_FALSE(done_);
  EXPECT_TRUE(StoredPassword().empty()) << "a refused login is not kept";
  // The focus in an edit hides the label again.
  ::SendMessage(login, WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(1179), EN_SETFOCUS)), static_cast<LPARAM>(::GetDlgItem(login, 1179)));
  EXPECT_FALSE(Shown(u"PRINTER_LOGIN/STATIC_INVALID_LOGIN"));

  LogIn(login, u"admin", plat::Utf8ToUtf16(kAdminPassword).c_str());
  ASSERT_TRUE(Pump([&] { return done_.load(); }));
  EXPECT_EQ(result_, PLV_SUPPORTED_NO_API);
  EXPECT_EQ(std::u16string(plat::BufferView(Selected().szAdminID, 1024)), u"admin");
  EXPECT_EQ(StoredPassword(), plat::Utf8ToUtf16(kAdminPassword));
  EXPECT_EQ(PrinterRequests(), (std::vector<std::string>{"GET /jxp/app/settings/network/plv/plv.json admin:wrong",
                                                         "GET /jxp/app/settings/network/plv/plv.json admin:" +
                                                             std::string(kAdminPassword)}));
  EXPECT_TRUE(Logged(u"LogIn: IP=(127.0.0.10), ID=(admin), PW=(********)"));
  EXPECT_FALSE(Logged(plat::Utf8ToUtf16(kAdminPassword))) << "the password never reaches the log";
}

TEST_F(LoginPage, AnEVLoginIsCheckedOnTheApplicationPlatformAndAMissingApplicationAlsoKeepsIt) {
  PrinterPeer& p = StartPrinter(PrinterPeer::Kind::EV);
  p.Set("GET", PrinterPeer::kApplications, Reply::Xml("<applications><application id=\"1\"/></applications>"));
  SelectPrinter();
  RunOnWorker(true);
  const HWND login = WaitLogin();
  ASSERT_TRUE(login);
  LogIn(login, u"admin", plat::Utf8ToUtf16(kAdminPassword).c_str());
  ASSERT_TRUE(Pump([&] { return done_.load(); }));
  EXPECT_EQ(result_, PLV_APP_NOT_INSTALLED);
  EXPECT_EQ(StoredPassword(), plat::Utf8ToUtf16(kAdminPassword));
  ASSERT_EQ(p.http().Requests().size(), 1u);
  EXPECT_EQ(p.http().Requests()[0].path, PrinterPeer::kApplications);
}

TEST_F(LoginPage, APrinterThatDoesNotAnswerClosesThePageWith200) {
  StartGVAskingLogin();
  SelectPrinter();
  printer_->Stop();
  RunOnWorker(false);
  const HWND login = WaitLogin();
  ASSERT_TRUE(login);
  LogIn(login, u"admin", u"any");
  ASSERT_TRUE(Pump([&] { return done_.load(); }));
  EXPECT_EQ(result_, PLV_NOT_DETECTED);
  EXPECT_TRUE(StoredPassword().empty());
}

TEST_F(LoginPage, CancelOfASlowCheckStoresNothingAndGives212) {
  // The printer accepts the login, but only after Cancel has ended the page.
  StartGVAskingLogin(1200);
  SelectPrinter();
  RunOnWorker(false, true);
  const HWND login = WaitLogin();
  ASSERT_TRUE(login);
  LogIn(login, u"admin", plat::Utf8ToUtf16(kAdminPassword).c_str());
  ASSERT_TRUE(Pump([&] { return printer_->http().RequestCount() == 1; }));
  EXPECT_FALSE(::IsWindowEnabled(Find(u"PRINTER_LOGIN/BTN_LOGIN"))) << "one check at a time";
  Click(login, 1143);
  ASSERT_TRUE(Pump([&] { return done_.load(); }));
  EXPECT_EQ(result_, PLV_LOGIN_CANCELLED);
  EXPECT_FALSE(::IsWindow(login));
  worker_.join();
  EXPECT_TRUE(StoredPassword().empty()) << "the late answer stores nothing";
}

TEST_F(LoginPage, ThePrinterCheckOpensThePageThroughItsHook) {
  // A GV printer whose settings page asks for authentication.
  StartGVAskingLogin();
  cloud_->Set(Route::Bind, CloudPeer::F(1003));
  SelectPrinter();
  std::atomic<int> check{-1};
  std::thread checker([&] { check = CPLVPrinter::CheckSupportPLVAPI(0); });
  const HWND login = WaitLogin();
  ASSERT_TRUE(login);
  Click(login, 1143);
  ASSERT_TRUE(Pump([&] { return check.load() != -1; }));
  checker.join();
  EXPECT_EQ(check, PLV_LOGIN_CANCELLED);
}

}  // namespace
