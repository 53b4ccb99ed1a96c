// The browser control against the account service's real sign-in pages:
// the form filled by typing, the closing page reached with the session
// cookie, cancelled navigations and a certificate the machine does not trust.
#include "platform/browser/browser.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/base/text.h"
#include "platform/display/display.h"
#include "platform/net/net.h"
#include "platform/process/thread.h"
#include "platform/ui/ui.h"
#include "tests/peers/cloud/cloud_peers.h"
#include "tests/platform/browser/browser_support.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"

namespace {

using plat::browser::NavigateArgs;
using plvpeer::AccountPeer;

// Runs each case once per engine from browsertest::Engines() against an account service on a
// loopback address, and judges the control by the events it raises, the address it reports and the
// requests the service logged. The fixture sets the engine, trusts a test CA, starts the service,
// then creates the control and connects the recorder. A case starts a navigation and pumps its own
// thread's messages until the recorder, or another condition, shows the result. Requests and
// events pile up within a case, so later checks count on what earlier steps left there.
NavigateArgs At(const std::string& url) {
  NavigateArgs a;
  a.url = plat::Utf8ToUtf16(url);
  return a;
}
// Takes an address that is already UTF-16, so the u"..." literals of the refused-address case go
// in without a conversion.
NavigateArgs At(const std::u16string& url) {
  NavigateArgs a;
  a.url = url;
  return a;
}

// The window tests' set-up (empty journals, the real clock, a reaper) for a parameterized test.
struct UiScope : uitest::UiTest {
  // The TestBody of a gtest test is pure virtual, so this empty override lets UiScope exist as a
  // plain member of another fixture. The using lines make SetUp and TearDown callable from there,
  // since gtest calls them only on the test it runs itself.
  void TestBody() override {}
  using UiTest::SetUp;
  using UiTest::TearDown;
};

class BrowserTest : public ::testing::TestWithParam<plat::browser::Engine> {
 protected:
  void SetUp() override {
    ui_.SetUp();
    // PLV_BROWSER, and for WebKit a DISPLAY of its own, are set before the control exists. The
    // EngineOf check below then proves that the control came up with the engine this case is meant
    // to test.
    engine_ = browsertest::UseEngine(GetParam());
    std::filesystem::create_directories(root_.scratch() + "/ca");
    ca_ = std::make_unique<plvpeer::TestCa>(root_.scratch() + "/ca");
    plvpeer::TrustCa(*ca_);
    // The service gets a bare pointer to the CA; TearDown resets account_ while ca_ still lives.
    account_ = std::make_unique<AccountPeer>(
        AccountPeer::Options{.address = "127.0.0.22", .ca = ca_.get(), .require_session = true});
    account_->Start();
    // The window class must be registered before CreateWindowExW can name it.
    plat::browser::RegisterControl();
    ASSERT_TRUE(parent_.Create(WS_POPUP | WS_VISIBLE));
    parent_.MoveWindow(0, 0, 660, 440);
    control_ = CreateWindowExW(0, plat::browser::kControlClass, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 640,
                               420, parent_, 1178, 0, nullptr);
    ASSERT_NE(control_, 0u);
    ASSERT_EQ(plat::browser::EngineOf(control_), GetParam());
    ASSERT_TRUE(plat::browser::SetEvents(control_, &events_));
  }
  void TearDown() override {
    // control_ is 0 when SetUp stopped early, because gtest still runs TearDown then, or when a
    // case destroyed the control itself. The engine scope goes after the control and the service,
    // so the X server of a WebKit case outlives the control that draws on it.
    if (control_) DestroyWindow(control_);
    parent_.DestroyWindow();
    account_.reset();
    engine_.reset();
    ui_.TearDown();
  }

  // Pumps this thread's messages until `done` or a few seconds (then the test fails).
  bool PumpUntil(const std::function<bool()>& done, int ms = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the clock, so one that comes true during the last round still
    // counts, and one that already holds returns without handling a message.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      MSG m;
      while (PeekMessageW(&m, 0, 0, 0, PM_REMOVE)) {
        // Typed keys arrive as key messages; without this call they would produce no WM_CHAR and
        // the form would stay empty.
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Matches any completion so far in the case, not just the latest. A second visit to the same
  // path therefore needs another condition, such as a count of completions.
  bool Completed(const std::string& path) {
    for (const auto& u : events_.completes)
      if (plat::Utf16ToUtf8(u).find(path) != std::string::npos) return true;
    return false;
  }
  void Type(const std::u16string& text) {
    for (char16_t c : text) SendMessageW(control_, WM_CHAR, c, 0);
  }
  // The closing page as the program requests it again afterwards: a plain GET through the HTTP layer.
  std::string GetWithTheHttpLayer(const std::u16string& url) {
    HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET r = InternetOpenUrlW(s, url.c_str(), nullptr, 0, 0, 0);
    std::string body;
    // InternetReadFile reports the end of the data as a success with zero bytes, so `got` ends the
    // loop. If the address can't be opened, r is null and the result is an empty string, which the
    // callers notice by the text they miss.
    char buf[4096];
    DWORD got = 0;
    while (r && InternetReadFile(r, buf, sizeof buf, &got) && got) body.append(buf, got);
    if (r) InternetCloseHandle(r);
    InternetCloseHandle(s);
    return body;
  }
  std::size_t ClosingRequests() {
    std::size_t n = 0;
    // Adds 1 for each request whose path is exactly the closing path, unlike Completed(), which
    // looks for a part of the address.
    for (const auto& r : account_->server().Requests()) n += r.path == AccountPeer::kClosingPath;
    return n;
  }

  UiScope ui_;
  plvtest::TempSysroot root_;
  std::unique_ptr<browsertest::EngineScope> engine_;
  std::unique_ptr<plvpeer::TestCa> ca_;
  std::unique_ptr<AccountPeer> account_;
  uitest::Probe parent_;
  HWND control_ = 0;
  browsertest::Recorder events_;
};

TEST_P(BrowserTest, TheSignInFormTypedAndSentReachesTheClosingPageWithTheSessionCookie) {
  ASSERT_TRUE(plat::browser::Navigate(control_, At(account_->SignInUrl())));
  ASSERT_TRUE(plat::browser::SetSilent(control_, true));
  // The form must be loaded before the click and the keys are sent, or they would meet no fields.
  ASSERT_TRUE(PumpUntil([&] { return Completed(AccountPeer::kSignInPath); }));
  browsertest::FillSignInForm(control_, engine_.get(), AccountPeer::kUserId, AccountPeer::kPassword);
  ASSERT_TRUE(PumpUntil([&] { return Completed(AccountPeer::kClosingPath); }));

  // BeforeNavigate2 came for the start page, the form's post and the redirect to the closing page.
  ASSERT_GE(events_.befores.size(), 3u);
  // This points into events_.befores and holds only until another event is appended, so the checks
  // on it come before anything pumps messages again.
  const NavigateArgs* post = events_.First(AccountPeer::kFormPostPath);
  ASSERT_NE(post, nullptr);
  EXPECT_NE(post->post_data.find("password="), std::string::npos);
  EXPECT_NE(post->post_data.find("serviceID=plv"), std::string::npos);
  ASSERT_NE(events_.First(AccountPeer::kClosingPath), nullptr);
  EXPECT_TRUE(events_.errors.empty());
  std::u16string closing = plat::browser::LocationUrl(control_);
  EXPECT_NE(plat::Utf16ToUtf8(closing).find(AccountPeer::kClosingPath), std::string::npos);

  // The session the form opened is in the one cookie store: the HTTP layer's GET gets the result.
  std::string reply = GetWithTheHttpLayer(closing);
  EXPECT_NE(reply.find("signInSuccess"), std::string::npos) << reply;
  EXPECT_NE(reply.find(AccountPeer::kAccessToken), std::string::npos);
  ASSERT_EQ(account_->Sessions().size(), 1u);
  // Read after the HTTP layer's GET, so the last entry is that GET and its Cookie header comes
  // from the HTTP layer, not from the engine.
  auto requests = account_->server().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, AccountPeer::kClosingPath);
  EXPECT_NE(requests.back().Header("Cookie").find(account_->Sessions()[0]), std::string::npos);

  auto calls = plat::browser::Calls(control_);
  // Exactly two entries: the SetEvents call in SetUp, the typing and the LocationUrl call leave
  // none.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, plat::browser::Call::Kind::Navigate);
  EXPECT_EQ(calls[1].kind, plat::browser::Call::Kind::Silent);
  EXPECT_TRUE(plat::browser::GetSilent(control_));
}

TEST_P(BrowserTest, AnInjectedNavigationCarriesItsPostData) {
  ASSERT_TRUE(plat::browser::Navigate(control_, At(account_->SignInUrl())));
  ASSERT_TRUE(PumpUntil([&] { return Completed(AccountPeer::kSignInPath); }));
  NavigateArgs wrong = At(account_->server().Url(AccountPeer::kFormPostPath));
  wrong.post_data = "id=user%40example.test&password=nope";
  wrong.headers = u"Content-Type: application/x-www-form-urlencoded\r\n";
  ASSERT_TRUE(plat::browser::InjectUserNavigation(control_, wrong));
  // Two completions are the sign-in page and the answer to the refused post. Only then is it
  // meaningful that no session was opened.
  ASSERT_TRUE(PumpUntil([&] { return events_.completes.size() == 2; }));
  EXPECT_TRUE(account_->Sessions().empty());
  EXPECT_FALSE(Completed(AccountPeer::kClosingPath));

  NavigateArgs right = wrong;
  right.post_data = "id=user%40example.test&password=Pa55-word-Korvane&staySignedIn=true";
  ASSERT_TRUE(plat::browser::InjectUserNavigation(control_, right));
  ASSERT_TRUE(PumpUntil([&] { return Completed(AccountPeer::kClosingPath); }));
  // Both posts went to the same path and First() returns the earliest, so this is still the wrong
  // one.
  EXPECT_EQ(events_.First(AccountPeer::kFormPostPath)->post_data, wrong.post_data);
  std::string reply = GetWithTheHttpLayer(plat::browser::LocationUrl(control_));
  // The flag was only in the second post's body, so finding it in the result shows that this body
  // reached the service.
  EXPECT_NE(reply.find("\"staySignedIn\": \"true\""), std::string::npos) << reply;
}

TEST_P(BrowserTest, ACancelInBeforeNavigate2StopsThatNavigation) {
  // The closing page is never requested: the redirect to it is cancelled.
  events_.cancel_if = AccountPeer::kClosingPath;
  ASSERT_TRUE(plat::browser::Navigate(control_, At(account_->SignInUrl())));
  ASSERT_TRUE(PumpUntil([&] { return Completed(AccountPeer::kSignInPath); }));
  NavigateArgs post = At(account_->server().Url(AccountPeer::kFormPostPath));
  post.post_data = "id=user%40example.test&password=Pa55-word-Korvane";
  ASSERT_TRUE(plat::browser::InjectUserNavigation(control_, post));
  // The recorder stores the event before it decides to cancel, so a cancelled navigation is found
  // here too.
  ASSERT_TRUE(PumpUntil([&] { return events_.First(AccountPeer::kClosingPath) != nullptr; }));
  // Waiting until the control is idle gives a wrongly sent request the time to show up before the
  // count is taken.
  ASSERT_TRUE(PumpUntil([&] { return !plat::browser::IsBusy(control_); }));
  EXPECT_EQ(ClosingRequests(), 0u);
  EXPECT_FALSE(Completed(AccountPeer::kClosingPath));
  // The one completion is the sign-in page; the post ended in the cancelled redirect and adds
  // none.
  EXPECT_EQ(events_.completes.size(), 1u);

  // A first navigation cancelled reaches nobody.
  account_->server().ClearRequests();
  events_.cancel_if = AccountPeer::kSignInPath;
  ASSERT_TRUE(plat::browser::Navigate(control_, At(account_->SignInUrl("x=1"))));
  // The first half left three events (sign-in page, post, redirect), so the fourth is this
  // navigation. With the log cleared above, any request found below would be its own.
  ASSERT_TRUE(PumpUntil([&] { return events_.befores.size() >= 4 && !plat::browser::IsBusy(control_); }));
  EXPECT_TRUE(account_->server().Requests().empty());
  EXPECT_EQ(events_.completes.size(), 1u);
}

TEST_P(BrowserTest, ACertificateTheMachineDoesNotTrustIsRefused) {
  std::filesystem::create_directories(root_.scratch() + "/other");
  plvpeer::TestCa stranger(root_.scratch() + "/other", "Stranger CA");
  // This service's certificate comes from a CA that is never passed to TrustCa, and its address
  // differs from the fixture's service, so both can run at once.
  AccountPeer foreign({.address = "127.0.0.23", .ca = &stranger});
  foreign.Start();
  ASSERT_TRUE(plat::browser::Navigate(control_, At(foreign.SignInUrl())));
  ASSERT_TRUE(PumpUntil([&] { return !events_.errors.empty(); }));
  EXPECT_EQ(events_.errors[0].second, 12045u);
  EXPECT_TRUE(events_.completes.empty());
  // The connection fails while the certificate is checked, before an HTTP request is sent, so the
  // service logs nothing.
  EXPECT_TRUE(foreign.server().Requests().empty());
  ASSERT_TRUE(PumpUntil([&] { return !plat::browser::IsBusy(control_); }));
  foreign.Stop();
}

// The account page's pattern: the owner runs a modal loop, and its completion handler ends it.
class EndsTheLoop : public browsertest::Recorder {
 public:
  void NavigateComplete2(const std::u16string& url) override {
    // The base class still records the address; completions of other pages are noted but leave the
    // loop running.
    Recorder::NavigateComplete2(url);
    threads.push_back(GetCurrentThreadId());
    if (plat::Utf16ToUtf8(url).find(AccountPeer::kClosingPath) != std::string::npos) done = true;
  }
  std::vector<DWORD> threads;
  // Atomic, so the loop's read stays well defined even if a completion came on another thread,
  // which is the failure this case looks for.
  std::atomic<bool> done{false};
};

TEST_P(BrowserTest, EventsReachTheOwnersThreadInsideItsModalLoop) {
  EndsTheLoop owner;
  ASSERT_TRUE(plat::browser::SetEvents(control_, &owner));
  NavigateArgs post = At(account_->server().Url(AccountPeer::kFormPostPath));
  post.post_data = "id=user%40example.test&password=Pa55-word-Korvane";
  ASSERT_TRUE(plat::browser::Navigate(control_, post));
  // The predicate is what ends the loop, and the Done result tells that end from any other.
  EXPECT_EQ(plat::ui::RunModalLoop([&] { return owner.done.load(); }), plat::ui::ModalEnd::Done);
  ASSERT_FALSE(owner.threads.empty());
  for (DWORD t : owner.threads) EXPECT_EQ(t, GetCurrentThreadId());
  EXPECT_NE(owner.First(AccountPeer::kClosingPath), nullptr);
}

// The helper processes this test process started that still run.
int HelperChildren() {
  // A stat line reads like "4711 (plvbrowser) S 4700 ...". The name may itself contain blanks or
  // brackets, so the fields are read after the last ')': state S, parent 4700. The state is not
  // tested, so a helper that has exited still counts until its parent reaps it.
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string stat = plvtest::ReadHostFile(e.path().string() + "/stat");
    auto close = stat.rfind(')');
    if (stat.find("(plvbrowser)") == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) ++n;
  }
  return n;
}

TEST_P(BrowserTest, DestroyingTheControlEndsItsHelper) {
  ASSERT_TRUE(plat::browser::Navigate(control_, At(account_->SignInUrl())));
  ASSERT_TRUE(PumpUntil([&] { return Completed(AccountPeer::kSignInPath); }));
  EXPECT_EQ(HelperChildren(), GetParam() == plat::browser::Engine::WebKit ? 1 : 0);
  ASSERT_TRUE(DestroyWindow(control_));
  // Keeps TearDown from destroying the window a second time.
  control_ = 0;
  EXPECT_TRUE(PumpUntil([&] { return HelperChildren() == 0; }));
}

// Dark pixels of the control's picture: the page's text and fields.
int DarkPixels(HWND control) {
  UpdateWindow(control);
  auto surface = plat::ui::Compose(control);
  if (!surface) return 0;
  // A pixel is dark when red, green and blue are all below 128: 0xFF202020 counts, pure red
  // 0xFFFF0000 does not. Alpha is ignored.
  int dark = 0;
  for (int y = 0; y < surface->Height(); ++y)
    for (int x = 0; x < surface->Width(); ++x)
      if (auto v = surface->Argb(x, y); v && ((*v >> 16) & 0xFF) < 128 && ((*v >> 8) & 0xFF) < 128 && (*v & 0xFF) < 128)
        ++dark;
  return dark;
}

TEST_P(BrowserTest, ThePageIsDrawnInTheControl) {
  // The empty control gives the baseline of zero, so the dark pixels found later come from the
  // page.
  EXPECT_EQ(DarkPixels(control_), 0);
  ASSERT_TRUE(plat::browser::Navigate(control_, At(account_->SignInUrl())));
  ASSERT_TRUE(PumpUntil([&] { return Completed(AccountPeer::kSignInPath); }));
  // Polled, because the picture may follow the completion event. 300 is a small part of the
  // control's 640 x 420 = 268800 pixels.
  ASSERT_TRUE(PumpUntil([&] { return DarkPixels(control_) > 300; })) << DarkPixels(control_);
  if (const char* dir = std::getenv("PLV_BROWSER_SNAPSHOTS"))
    (void)plat::display::Snapshot(control_, std::string(dir) + "/signin-" + browsertest::EngineName(GetParam()) + ".png");
}

TEST_P(BrowserTest, OnlyWebAddressesAreNavigated) {
  EXPECT_FALSE(plat::browser::Navigate(control_, At(u"file:///etc/passwd")));
  EXPECT_EQ(GetLastError(), 87u);
  // parent_ is a live window but no browser control, so the refusal is about the kind of window,
  // with an error code different from that of a bad address.
  EXPECT_FALSE(plat::browser::Navigate(parent_, At(u"https://127.0.0.22/")));
  EXPECT_EQ(GetLastError(), 1400u);
  // Both calls are refused before BeforeNavigate2 would be raised.
  EXPECT_TRUE(events_.befores.empty());
}

// The engine's name becomes the suffix of each case, as in
// Engines/BrowserTest.ThePageIsDrawnInTheControl/WebKit. gtest requires these suffixes to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, BrowserTest, ::testing::ValuesIn(browsertest::Engines()),
                         [](const auto& info) { return browsertest::EngineName(info.param); });

}  // namespace
