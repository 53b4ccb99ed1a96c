// Cookies handed to the shared store from outside (the browser's pages) go
// out with the HTTP layer's next request to that site.
#include "platform/net/cookies.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/text.h"
#include "platform/net/net.h"
#include "tests/peers/peers.h"
#include "tests/support/sysroot.h"

namespace {

using plat::net::Cookie;

class CookieHandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    // The route is registered before the server starts, so the first request already finds it.
    server_.On("GET", "/page", plvpeer::Reply::Text(200, "ok"));
    server_.Start();
  }
  // The Cookie header the HTTP layer sent for a GET of `path`.
  std::string SentCookies(const std::string& path = "/page") {
    // Dropping the requests of earlier calls makes the last one recorded belong to this call.
    server_.ClearRequests();
    std::u16string url = plat::Utf8ToUtf16(server_.Url(path));
    HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET r = InternetOpenUrlW(s, url.c_str(), nullptr, 0, 0, 0);
    EXPECT_NE(r, 0u);
    if (r) InternetCloseHandle(r);
    InternetCloseHandle(s);
    auto requests = server_.Requests();
    // A request without cookies gives an empty string, so "no request" needs its own text;
    // otherwise the tests that expect "" would pass when nothing was sent.
    return requests.empty() ? "(no request)" : requests.back().Header("Cookie");
  }

  plvtest::TempSysroot root_;
  plvpeer::Server server_{{.address = "127.0.0.31"}};
};

TEST_F(CookieHandOver, SessionAndLastingCookiesReachTheNextRequestAndReplaceOlderOnes) {
  ASSERT_TRUE(plat::net::AddCookies({{.name = "KASESSION", .value = "abc", .domain = "127.0.0.31"},
                                     {.name = "lang", .value = "en", .domain = "127.0.0.31", .expires = 4102444800}}));
  std::string sent = SentCookies();
  EXPECT_NE(sent.find("KASESSION=abc"), std::string::npos) << sent;
  EXPECT_NE(sent.find("lang=en"), std::string::npos) << sent;

  // The same name and domain replace the stored value, while lang stays. Looking for "abc"
  // afterwards catches an old value sent beside the new one.
  ASSERT_TRUE(plat::net::AddCookies({{.name = "KASESSION", .value = "def", .domain = "127.0.0.31"}}));
  sent = SentCookies();
  EXPECT_NE(sent.find("KASESSION=def"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("abc"), std::string::npos) << sent;
  EXPECT_NE(sent.find("lang=en"), std::string::npos) << sent;
}

TEST_F(CookieHandOver, CookiesKeepTheirScope) {
  // Each cookie misses /page for a different reason: another host, a deeper path, and secure over
  // plain HTTP. Only the path differs for /account/x, so just "deep" goes out there.
  ASSERT_TRUE(plat::net::AddCookies({{.name = "other", .value = "1", .domain = "127.0.0.32"},
                                     {.name = "deep", .value = "2", .domain = "127.0.0.31", .path = "/account"},
                                     {.name = "tls", .value = "3", .domain = "127.0.0.31", .secure = true}}));
  EXPECT_EQ(SentCookies(), "");
  server_.On("GET", "/account/x", plvpeer::Reply::Text(200, "ok"));
  EXPECT_EQ(SentCookies("/account/x"), "deep=2");
}

TEST_F(CookieHandOver, ACookieThatCannotBeWrittenAddsNothing) {
  // The valid cookie comes first in the list, so the call must check the whole list before
  // storing, or undo what it stored. The tab in the second value is what makes it fail.
  EXPECT_FALSE(plat::net::AddCookies({{.name = "good", .value = "1", .domain = "127.0.0.31"},
                                      {.name = "bad", .value = "a\tb", .domain = "127.0.0.31"}}));
  EXPECT_FALSE(plat::net::AddCookies({{.name = "", .value = "1", .domain = "127.0.0.31"}}));
  EXPECT_FALSE(plat::net::AddCookies({{.name = "n", .value = "1", .domain = ""}}));
  // One request covers all three refused calls, since anything stored by one of them would show up
  // here.
  EXPECT_EQ(SentCookies(), "");
}

}  // namespace
