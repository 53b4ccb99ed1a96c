// The account page's own rules, in process against the fake cloud and
// account services over HTTPS: the start address it builds from the data,
// which navigation it takes for the closing page, the sign-in read once and
// bound, and the texts of a failed read or binding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "cloud/PLVRequest.h"
#include "pages/GenericPages.h"
#include "pages/KAccountDlg.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"
#include "tests/cloud/fixture.h"

namespace {

using plvpeer::AccountPeer;
using plvpeer::CloudPeer;
using Route = plvpeer::CloudPeer::Route;

constexpr const char* kSampleAccountUrl =
    "https://127.0.0.3:8443/account/check.do?serviceID=plvsetup&amp;actionID=StartAP&amp;countryCode=%s&amp;"
    "languageCode=$LANG_ABBR$&amp;accessToken=Y&amp;serviceChannel=PC_APP";

int Count(const std::u16string& text, std::u16string_view line) {
  int n = 0;
  for (auto at = text.find(line); at != std::u16string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

class AccountPage : public cloudtest::CloudTest {
 protected:
  void SetUp() override {
    CloudTest::SetUp();
    setenv("PLV_BROWSER", "standin", 1);
    account_ = std::make_unique<AccountPeer>(AccountPeer::Options{.address = "127.0.0.22", .ca = ca_.get()});
    account_->Start();
  }
  void TearDown() override {
    account_.reset();
    unsetenv("PLV_BROWSER");
    CloudTest::TearDown();
  }
  // The data loaded, the session of the sample user set up, the pages registered.
  void Ready() {
    LoadScripts();
    ASSERT_EQ(request_.Init(u"01012345678", u"82", u"KR", u"agent-token-Q1w2"), 0u);
    RegisterPages();
    cloud_->ClearRequests();
  }
  // The account page as the guide page makes it, its window made without a modal run.
  std::unique_ptr<CKAccountDlg> MakePage() {
    auto page = std::make_unique<CKAccountDlg>(HWND{0});
    EXPECT_EQ(page->m_UIManager.Init(nullptr, u"WEB_KACCOUNT", 0, nullptr), 0u);
    EXPECT_TRUE(page->Create(0));
    return page;
  }
  std::size_t Closings() const {
    std::size_t n = 0;
    for (const auto& r : account_->server().Requests()) n += r.path == AccountPeer::kClosingPath;
    return n;
  }

  CPLVRequest request_;
  std::unique_ptr<AccountPeer> account_;
};

struct UrlCase {
  const char* name;
  const char* attribute;  // ACCOUNT_URL's url as Data.xml writes it, nullptr: no ACCOUNT_URL
  const char* expected;   // "{account}" is the sample's account service
  bool logged;
};

// A failing case reads by its name, not its bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class StartAddress : public AccountPage, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(StartAddress, IsTheDataTemplateWithTheCountryInItsFirstSlotOnly) {
  const UrlCase& c = GetParam();
  if (c.attribute) EditData(kSampleAccountUrl, c.attribute);
  else EditData("<ACCOUNT_URL url=", "<ACCOUNT_URL_UNUSED url=");
  Ready();
  CKAccountDlg page(0);
  page.m_strURL = u"kept:";
  page.m_nResult = 7;
  EXPECT_TRUE(page.GetURL());
  EXPECT_EQ(page.m_nResult, 0);
  std::string expected = c.expected;
  if (auto at = expected.find("{account}"); at != std::string::npos) expected.replace(at, 9, "https://127.0.0.3:8443");
  EXPECT_EQ(plat::Utf16ToUtf8(page.m_strURL), "kept:" + expected) << "the address is appended";
  EXPECT_EQ(Logged(u"Korvane account web page : (" + plat::Utf8ToUtf16(expected) + u")"), c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Data, StartAddress,
    ::testing::Values(
        UrlCase{"Sample", kSampleAccountUrl,
                "{account}/account/check.do?serviceID=plvsetup&actionID=StartAP&countryCode=KR&languageCode=EN"
                "&accessToken=Y&serviceChannel=PC_APP",
                true},
        UrlCase{"PercentEscapesStay", "https://a.test/x?c=%s&amp;next=%2Fhome%3Fq%3D%25d&amp;again=%s%n",
                "https://a.test/x?c=KR&next=%2Fhome%3Fq%3D%25d&again=%s%n", true},
        UrlCase{"NoSlot", "https://a.test/fixed?c=US", "https://a.test/fixed?c=US", true},
        UrlCase{"Missing", nullptr,
                "{account}/account/check.do?serviceID=plvsetup&actionID=StartAP&countryCode=US&languageCode=en"
                "&accessToken=Y&serviceChannel=PC_APP",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountPage, OnlyTheFirstClosingNavigationIsReadAndBound) {
  Ready();
  account_->SetClosing(AccountPeer::SignInSuccess(AccountPeer::kAccessToken, AccountPeer::kUserId,
                                                  AccountPeer::kRefreshToken, "true"));
  auto page = MakePage();
  const std::u16string closing = plat::Utf8ToUtf16(account_->ClosingUrl("actionID=StartAP"));
  // The closing path at the very start of an address is not the closing page.
  page->OnNavigateComplete2(u"/hybridCommonClosed.do?actionID=StartAP");
  page->OnNavigateComplete2(plat::Utf8ToUtf16(account_->SignInUrl()).c_str());
  EXPECT_EQ(page->m_bCompleted, 0);
  EXPECT_EQ(Closings(), 0u);

  page->OnNavigateComplete2(closing.c_str());
  // A reload of the closing page after the sign-in changes nothing.
  page->OnNavigateComplete2(closing.c_str());
  EXPECT_EQ(Closings(), 1u);
  EXPECT_EQ(cloud_->Requests(Route::AccountBind).size(), 1u);
  EXPECT_EQ(page->m_strURL, closing);
  EXPECT_EQ(page->m_nResult, 1);
  EXPECT_EQ(page->m_nStaySignedIn, 1);
  EXPECT_EQ(page->m_strUserID, plat::Utf8ToUtf16(AccountPeer::kUserId));
  EXPECT_EQ(request_.GetAccessToken(), plat::Utf8ToUtf16(CloudPeer::kBoundToken));
  EXPECT_EQ(std::u16string(plat::BufferView(request_.m_szKAccount, 255)), plat::Utf8ToUtf16(AccountPeer::kUserId));
  EXPECT_EQ(Count(Log(), u"[CKAccountDlg]*** Completed...."), 1);
  EXPECT_EQ(Log().find(plat::Utf8ToUtf16(AccountPeer::kAccessToken)), std::u16string::npos);
  EXPECT_EQ(Log().find(plat::Utf8ToUtf16(CloudPeer::kBoundToken)), std::u16string::npos);
  page->DestroyWindow();
}

TEST_F(AccountPage, AFailedReadOrBindingGivesTwoWithItsTextAndAClosedSignUpZero) {
  Ready();
  // A silent service is given up soon.
  plat::sys::SetMachine("net", "receive_timeout_max_ms", "300");
  struct Case {
    const char* what;
    plvpeer::Reply closing;
    plvpeer::Reply bind;
    int result;
    const char16_t* text;
    std::size_t binds;
  };
  const plvpeer::Reply bound = CloudPeer::T("\"accessToken\": \"" + std::string(CloudPeer::kBoundToken) + "\"");
  const plvpeer::Reply success =
      AccountPeer::SignInSuccess(AccountPeer::kAccessToken, AccountPeer::kUserId, AccountPeer::kRefreshToken);
  const Case cases[] = {
      {"binding refused", success, CloudPeer::F(4001), 2, u"Your Korvane account could not be linked.", 1},
      {"binding without an answer", success, CloudPeer::Stall(), 2,
       u"The network is not available. Check your connection and try again.", 1},
      {"broken JSON", plvpeer::Reply::Json("{\"closedAction\": "), bound, 2,
       u"The sign-in did not succeed. Please try again.", 0},
      {"sign-up closed", AccountPeer::SignUpClosed(), bound, 0, u"", 0},
      {"success without a token", AccountPeer::SignInSuccess("", AccountPeer::kUserId, ""), bound, 0, u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    account_->SetClosing(c.closing);
    cloud_->Set(Route::AccountBind, c.bind);
    cloud_->ClearRequests();
    auto page = MakePage();
    page->OnNavigateComplete2(plat::Utf8ToUtf16(account_->ClosingUrl()).c_str());
    EXPECT_EQ(page->m_nResult, c.result);
    EXPECT_EQ(std::u16string(plat::BufferView(page->m_szErrorText, 1024)), c.text);
    EXPECT_EQ(cloud_->Requests(Route::AccountBind).size(), c.binds);
    page->DestroyWindow();
  }
}

}  // namespace
