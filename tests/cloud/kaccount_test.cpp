// CKAccount: the closing page of the fake account service over HTTPS, and the
// test form's local file.
#include "cloud/KAccount.h"

#include <gtest/gtest.h>

#include "tests/cloud/fixture.h"

namespace {

using cloudtest::CloudTest;
using plvpeer::AccountPeer;
using plvpeer::Reply;

// Adds the account service to the cloud set-up. Its certificate comes from the same CA, so the
// machine already trusts it.
class KAccountTest : public CloudTest {
 protected:
  // The base set-up comes first because it creates the CA that the account peer is built with.
  void SetUp() override {
    CloudTest::SetUp();
    account_ = std::make_unique<AccountPeer>(AccountPeer::Options{.address = "127.0.0.22", .ca = ca_.get()});
    account_->Start();
  }
  // The reverse order of SetUp: the account peer holds a pointer to the CA and goes while the base
  // part is still whole.
  void TearDown() override {
    account_.reset();
    CloudTest::TearDown();
  }
  // The test form's file (settings.ini names C:\ProgramData\Pellavo\KASignInTest.json).
  void WriteTestFile(const std::string& text) {
    // Drive C: of the test machine is the folder drive_c in the test's own system root.
    plvtest::WriteHostFile(root_.path() + "/drive_c/ProgramData/Pellavo/KASignInTest.json", text);
  }
  std::unique_ptr<AccountPeer> account_;
};

TEST_F(KAccountTest, ServiceFormReadsTheClosingPage) {
  // This form overwrites its outputs and compares exactly: "TRUE" gives stay 0, and the action
  // "SignInSuccess" fails. A closed sign-up also returns true but leaves every output alone, so
  // true alone does not prove that there is a token. A member of the wrong type, such as the
  // number 5, reads as an empty string.
  struct Case {
    const char* what;
    Reply reply;
    bool ok;
    std::u16string token, id, refresh;
    int stay;
  } cases[] = {
      {"signed in", AccountPeer::SignInSuccess("ka-access-1", "user@example.test", "ka-refresh-1"), true,
       u"ka-access-1", u"user@example.test", u"ka-refresh-1", 1},
      {"stay in capitals", AccountPeer::SignInSuccess("t", "u", "r", "TRUE"), true, u"t", u"u", u"r", 0},
      {"action in other case", AccountPeer::SignInSuccess("t", "u", "r", "true", "SignInSuccess"), false, u"keep",
       u"keep", u"keep", -1},
      {"sign-up closed", AccountPeer::SignUpClosed(), true, u"keep", u"keep", u"keep", -1},
      {"closed otherwise", AccountPeer::SignUpClosed("false"), false, u"keep", u"keep", u"keep", -1},
      {"neither member", Reply::Json(R"({"other": 1})"), false, u"keep", u"keep", u"keep", -1},
      {"error", AccountPeer::SignInError("invalid_grant", "AUT-1", "expired"), false, u"keep", u"keep", u"keep", -1},
      {"html page", Reply::Text(200, "<html>login</html>", "text/html"), false, u"keep", u"keep", u"keep", -1},
      {"missing strings", Reply::Json(R"({"closedAction": "signInSuccess", "access_token": 5})"), true, u"", u"", u"",
       0},
  };
  for (const Case& c : cases) {
    account_->SetClosing(c.reply);
    CKAccount ka;
    std::u16string token = u"keep", id = u"keep", refresh = u"keep";
    // -1 is a value the call does not produce in these rows, so it marks a stay flag that was left
    // untouched.
    int stay = -1;
    EXPECT_EQ(ka.SignIn_KorvaneAccount(plat::Utf8ToUtf16(account_->ClosingUrl("code=abc&state=1")), token, id,
                                       refresh, &stay),
              c.ok)
        << c.what;
    EXPECT_EQ(token, c.token) << c.what;
    EXPECT_EQ(id, c.id) << c.what;
    EXPECT_EQ(refresh, c.refresh) << c.what;
    EXPECT_EQ(stay, c.stay) << c.what;
  }
  // A plain GET of the URL exactly as given, with no headers of its own.
  auto got = account_->server().Requests().at(0);
  EXPECT_EQ(got.target, std::string(AccountPeer::kClosingPath) + "?code=abc&state=1");
  EXPECT_FALSE(got.HasHeader("Content-Type"));
  EXPECT_FALSE(got.HasHeader("appId"));
  // The tokens were returned to the caller above, yet must not appear in the log.
  EXPECT_FALSE(Logged(u"ka-access-1"));
  EXPECT_FALSE(Logged(u"ka-refresh-1"));
}

TEST_F(KAccountTest, ServiceFormWithoutItsInputsOrConnectionFails) {
  CKAccount ka;
  std::u16string token, id, refresh;
  int stay = 0;
  std::u16string url = plat::Utf8ToUtf16(account_->ClosingUrl());
  // An empty URL, a null stay pointer and a URL with a character outside ASCII are all refused
  // before any connection, which the request count of zero confirms.
  EXPECT_FALSE(ka.SignIn_KorvaneAccount(u"", token, id, refresh, &stay));
  EXPECT_FALSE(ka.SignIn_KorvaneAccount(url, token, id, refresh, nullptr));
  EXPECT_FALSE(ka.SignIn_KorvaneAccount(url + u"&n=\u00e9", token, id, refresh, &stay));
  EXPECT_EQ(account_->server().RequestCount(), 0u);

  std::filesystem::create_directories(root_.scratch() + "/other");
  plvpeer::TestCa other(root_.scratch() + "/other", "Untrusted CA");
  AccountPeer untrusted({.address = "127.0.0.29", .ca = &other});
  untrusted.Start();
  // An untrusted certificate gives the same false as bad input; this form returns no error code.
  EXPECT_FALSE(ka.SignIn_KorvaneAccount(plat::Utf8ToUtf16(untrusted.ClosingUrl()), token, id, refresh, &stay));
  EXPECT_EQ(untrusted.server().RequestCount(), 0u);
}

TEST_F(KAccountTest, TestFormReadsTheLocalFile) {
  // This form takes pointers, returns a number and differs in two ways: it ignores case, so
  // "SIGNINSUCCESS" and "TRUE" count, and it appends to its outputs, so "pre-" and "fa-1" become
  // "pre-fa-1". A closed sign-up returns 0 but leaves stay at -1.
  struct Case {
    const char* what;
    std::string file;
    DWORD result;
    std::u16string token, id, refresh;
    int stay;
  } cases[] = {
      {"signed in",
       R"({"closedAction": "SIGNINSUCCESS", "access_token": "fa-1", "inputUserID": "u1", "refresh_token": "fr-1", "staySignedIn": "TRUE"})",
       0, u"pre-fa-1", u"pre-u1", u"pre-fr-1", 1},
      {"missing members add nothing", R"({"closedAction": "signInSuccess"})", 0, u"pre-", u"pre-", u"pre-", 0},
      {"sign-up closed", R"({"closed": "True"})", 0, u"pre-", u"pre-", u"pre-", -1},
      {"error", R"({"closedAction": "fail", "error": "e", "error_code": "c", "error_description": "d"})", 13, u"pre-",
       u"pre-", u"pre-", -1},
      {"neither member", R"({"x": "y"})", 13, u"pre-", u"pre-", u"pre-", -1},
      {"not JSON", "closedAction=signInSuccess", 13, u"pre-", u"pre-", u"pre-", -1},
  };
  for (const Case& c : cases) {
    // The file is rewritten for each row, as the reply comes from it and not from the URL passed
    // in.
    WriteTestFile(c.file);
    CKAccount ka;
    std::u16string token = u"pre-", id = u"pre-", refresh = u"pre-";
    int stay = -1;
    EXPECT_EQ(ka.SignIn_KorvaneAccount(u"https://x/hybridCommonClosed.do", &token, &id, &refresh, &stay), c.result)
        << c.what;
    EXPECT_EQ(token, c.token) << c.what;
    EXPECT_EQ(id, c.id) << c.what;
    EXPECT_EQ(refresh, c.refresh) << c.what;
    EXPECT_EQ(stay, c.stay) << c.what;
  }
  // The line shows the id after appending, while both tokens are masked.
  EXPECT_TRUE(Logged(u"[KA] id:(pre-u1), token:(********), refresh token:(********), stay:(1)"));
  EXPECT_TRUE(Logged(u"[KA] KA sign in error - Response(error : e, error Code: c, error Reason: d"));
  EXPECT_TRUE(Logged(u"Load data from cloud server !!!"));
  EXPECT_FALSE(Logged(u"fa-1"));
  EXPECT_FALSE(Logged(u"fr-1"));
}

TEST_F(KAccountTest, TestFormWithoutItsInputsOrFile) {
  CKAccount ka;
  std::u16string token, id, refresh;
  int stay = 0;
  // The inputs are checked before the file: no file exists in this test, yet bad inputs give 87
  // and only the complete call gives 13.
  EXPECT_EQ(ka.SignIn_KorvaneAccount(u"", &token, &id, &refresh, &stay), 87u);
  EXPECT_EQ(ka.SignIn_KorvaneAccount(u"u", &token, &id, &refresh, nullptr), 87u);
  EXPECT_EQ(ka.SignIn_KorvaneAccount(u"u", &token, &id, &refresh, &stay), 13u);
}

}  // namespace
