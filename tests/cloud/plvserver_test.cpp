// PLVServer against the fake cloud service over HTTPS: the lookup, the frame
// (settings, header order, bodies) and each request's reply rules.
#include "cloud/PLVServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/cloud/fixture.h"

namespace {

using cloudtest::CloudTest;
using cloudtest::Route;
using plvpeer::CloudPeer;
using plvpeer::Reply;

// Preloaded into every error variable, so a result of -1 shows that the call never wrote its error
// number. It must stay different from every code the tests expect, 0 included.
constexpr int kUntouched = -1;

class PLVServerTest : public CloudTest {
 protected:
  // The literals here are repeated in FrameLines, so change both together. Tests that need another
  // URL or an empty setting call the setter again after this.
  void Configure(PLVServer& s) {
    s.SetServerURL(plat::Utf8ToUtf16(cloud_->ServiceUrl()));
    s.SetCountryCode(u"82");
    s.SetIdentifier(u"1012345678");
    s.SetDeviceId(u"00C0FFEE0002");
    s.SetClientVersionMajor(u"2");
    s.SetClientVersionMinor(u"0");
    s.SetAccessToken(u"user-token-1");
  }
  // Compared as a whole vector, so the order counts as well as the text. Configure sets the access
  // token in any case; with token false the expected frame therefore shows that the request holds
  // it back.
  std::vector<std::string> FrameLines(bool token) const {
    std::vector<std::string> l = {"Content-Type: application/json", "appId: " + AppId(), "countryCode: 82",
                                  "identifier: 1012345678",         "deviceId: 00C0FFEE0002",
                                  "clientVersionMajor: 2",          "clientVersionMinor: 0"};
    if (token) l.push_back("accessToken: user-token-1");
    return l;
  }
  // The sent header lines that belong to the frame, in their order.
  static std::vector<std::string> SentFrame(const std::string& bytes) {
    // A header has to be named here to be compared at all. accessToken is listed for requests
    // without a token too, so one sent by mistake appears as an extra line and fails the
    // comparison.
    static const char* names[] = {"Content-Type:", "appId:", "countryCode:", "identifier:", "deviceId:",
                                  "clientVersionMajor:", "clientVersionMinor:", "accessToken:"};
    std::vector<std::string> out;
    // The sent lines drive the outer loop, so the result keeps the order on the wire and the order
    // of names has no effect.
    for (const auto& line : HeaderLines(bytes))
      for (const char* n : names)
        if (line.rfind(n, 0) == 0) out.push_back(line);
    return out;
  }
  // Gives the last recorded request for the route's path. The placeholder avoids back() on an
  // empty vector and makes a failed comparison readable.
  std::string Journal(Route route) {
    auto sent = Sent(cloud_->PathOf(route));
    return sent.empty() ? std::string("<nothing sent>") : sent.back();
  }
};

// One request of the tables, with its expected wire form and reply rules.
struct RequestCase {
  const char* name;
  Route route;
  // Output arguments other than the error number are locals inside each lambda, so the tables
  // check only the return value and the error. The tests further down check the outputs.
  std::function<bool(PLVServer&, int&)> call;
  bool token_header;
  // Compared byte for byte, including the space after each colon and comma. A body of " " is not
  // the same as "": it is one byte long and needs a Content-Length of 1.
  std::string body;
  std::optional<int> t, f, m, n;  // the error number after T, F(4242), M, N(503); nullopt = untouched
  // Set for the block list and policy requests, which return true on N(503) and leave the error
  // number alone.
  bool n_succeeds = false;
};

// The t column describes the peer's default replies, as the first table test sets none. Those can
// hold more than a bare success: ValidateIdentifier_PLV passes there but fails after
// CloudPeer::T(), which gives it no token.
std::vector<RequestCase> Cases() {
  return {
      {"ValidateIdentifier_PLV", Route::Verification,
       [](PLVServer& s, int& e) { std::u16string t; return s.ValidateIdentifier_PLV(u"123456", t, e); }, false,
       R"({"pinCode": "123456"})", std::nullopt, 4242, 0, 503},
      {"RequestAuth_PLV", Route::VerificationPush, [](PLVServer& s, int& e) { return s.RequestAuth_PLV(u"sms", e); },
       false, R"({"messageType": "sms"})", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"RequestBindToKA", Route::AccountBind,
       [](PLVServer& s, int& e) {
         std::u16string t;
         return s.RequestBindToKA(u"user@example.test", u"ka-token-9", t, e);
       },
       false, R"({"korvaneAccount": "user@example.test", "korvaneAccessToken": "ka-token-9"})", 0, 4242, 1001, 503},
      {"RegisterPLVD2Information", Route::ClientInfo,
       [](PLVServer& s, int& e) { return s.RegisterPLVD2Information(u"10.0", u"EN", u"Korea", e); }, true,
       R"({"clientOS": "Windows", "clientOSVersion": "10.0", "clientOSLanguage": "EN", "clientSysLocation": "Korea"})",
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"UpdatePlvd2SettingInformation", Route::Setting,
       [](PLVServer& s, int& e) { return s.UpdatePlvd2SettingInformation(true, e); }, true,
       R"({"clientPushNoti": true})", std::nullopt, 4242, 1000, 503},
      {"UploadMarketingAgree", Route::Eula, [](PLVServer& s, int& e) { return s.UploadMarketingAgree(false, e); },
       true, R"({"clientMarketingEula": false})", 0, 4242, 1001, 503},
      {"UnInstallPCApp", Route::Uninstall, [](PLVServer& s, int& e) { return s.UnInstallPCApp(e); }, true, "",
       std::nullopt, 4242, 1000, 503},
      {"GetRegisteredPushNotiIdentifier", Route::PushId,
       [](PLVServer& s, int& e) { return s.GetRegisteredPushNotiIdentifier(e); }, true, " ", std::nullopt, 4242, 1001,
       1001},
      {"CheckUserAgenrQuantity", Route::Quantity,
       [](PLVServer& s, int& e) {
         int c = 0, m = 0;
         return s.CheckUserAgenrQuantity(c, m, e);
       },
       true, " ", 0, 4242, 1001, 1001},
      {"RequestBind", Route::Bind,
       [](PLVServer& s, int& e) {
         std::u16string id;
         return s.RequestBind(u"AABBCCDDEEFF", u"Office Printer", id, e);
       },
       true, R"({"agentMacAddress": "AABBCCDDEEFF", "agentAlias": "Office Printer"})", 0, 4242, 1003, 1003},
      {"RequestReleaseAgent", Route::Unbind, [](PLVServer& s, int& e) { return s.RequestReleaseAgent(u"agent-7", e); },
       true, R"({"agentId": ["agent-7"]})", std::nullopt, 4242, 1000, 503},
      {"RegisterAgentToPLV", Route::Register,
       [](PLVServer& s, int& e) {
         // Configure does not set this value, and the expected body contains it, so the row sets
         // it itself.
         s.SetVexaroID(u"vx-55");
         return s.RegisterAgentToPLV(e);
       },
       true, R"({"vexaroID": "vx-55"})", std::nullopt, 4242, 1000, 503},
      {"UnRegisterAgentToPLV", Route::Unregister, [](PLVServer& s, int& e) { return s.UnRegisterAgentToPLV(e); }, true,
       "", std::nullopt, 4242, 1000, 503},
      {"GetInvalidMacPrefix", Route::BlockList,
       [](PLVServer& s, int& e) {
         std::vector<std::u16string> p;
         return s.GetInvalidMacPrefix(p, e);
       },
       true, "", std::nullopt, 4242, 0, std::nullopt, true},
      {"GetSystemEnvirommentPolicy", Route::Policy,
       [](PLVServer& s, int& e) {
         int seconds = 0;
         return s.GetSystemEnvirommentPolicy(seconds, e);
       },
       true, "", std::nullopt, 4242, 0, std::nullopt, true},
  };
}

TEST_F(PLVServerTest, EachRequestSendsItsMethodPathHeadersAndBody) {
  for (const RequestCase& c : Cases()) {
    // A new server for each row, because calls leave state behind: ValidateIdentifier_PLV in the
    // first row replaces the access token, and later rows on the same object would send the wrong
    // one.
    PLVServer s;
    Configure(s);
    int error = kUntouched;
    cloud_->ClearRequests();
    EXPECT_TRUE(c.call(s, error)) << c.name;
    EXPECT_EQ(error, c.t.value_or(kUntouched)) << c.name;
    auto got = cloud_->Requests(c.route);
    // Stops the test here if nothing arrived, since got[0] is read below.
    ASSERT_EQ(got.size(), 1u) << c.name;
    std::string bytes = Journal(c.route);
    std::string line = bytes.substr(0, bytes.find("\r\n"));
    EXPECT_EQ(line, std::string(CloudPeer::MethodOf(c.route)) + " " + cloud_->PathOf(c.route) + " HTTP/1.1") << c.name;
    EXPECT_EQ(SentFrame(bytes), FrameLines(c.token_header)) << c.name;
    EXPECT_EQ(BodyOf(bytes), c.body) << c.name;
    std::string method = CloudPeer::MethodOf(c.route);
    // Three outcomes: a GET with body "" has no Content-Length, a GET with " " has 1, and another
    // method with an empty body still has to send 0.
    bool has_length = !c.body.empty() || method != "GET";
    EXPECT_EQ(got[0].HasHeader("Content-Length"), has_length) << c.name;
    if (has_length) {
      EXPECT_EQ(got[0].Header("Content-Length"), std::to_string(c.body.size())) << c.name;
    }
  }
}

TEST_F(PLVServerTest, EachRequestReadsTheReplyKindsByItsTable) {
  struct Kind {
    const char* name;
    Reply reply;
    // A pointer to member picks the column of RequestCase that belongs to this reply, so one loop
    // body serves all three kinds.
    std::optional<int> RequestCase::*expected;
  } kinds[] = {
      {"F", CloudPeer::F(4242), &RequestCase::f},
      {"M", CloudPeer::M(), &RequestCase::m},
      {"N", CloudPeer::N(503), &RequestCase::n},
  };
  for (const RequestCase& c : Cases()) {
    for (const Kind& k : kinds) {
      cloud_->Set(c.route, k.reply);
      PLVServer s;
      Configure(s);
      int error = kUntouched;
      bool ok = c.call(s, error);
      // The return value is checked apart from the error number because the two can disagree:
      // RequestAuth_PLV fails on all three kinds and never writes an error.
      bool expect_ok = std::string(k.name) == "N" && c.n_succeeds;
      EXPECT_EQ(ok, expect_ok) << c.name << " " << k.name;
      // For example, RequestBind under N has 1003 in its column, so the reply's 503 must not come
      // through. RequestAuth_PLV has nullopt there, so -1 must still be in place.
      EXPECT_EQ(error, (c.*k.expected).value_or(kUntouched)) << c.name << " " << k.name;
    }
  }
}

TEST_F(PLVServerTest, NoConnectionAndUntrustedCertificatesGive1000) {
  std::filesystem::create_directories(root_.scratch() + "/other");
  // A second authority signs the untrusted peer's certificate, while the other peer uses the
  // fixture's own. That one can therefore complete an exchange before it stops.
  plvpeer::TestCa other(root_.scratch() + "/other", "Untrusted CA");
  CloudPeer untrusted({.address = "127.0.0.27", .ca = &other});
  untrusted.Start();
  CloudPeer gone({.address = "127.0.0.28", .ca = ca_.get()});
  gone.Start();
  // Copied while the peer still runs, so the loop below does not depend on what a stopped peer
  // reports.
  std::string gone_url = gone.ServiceUrl();
  // One exchange first: a peer stopped before it serves would not stop.
  {
    MXRInetUtil inet;
    int status = 0;
    std::string reply;
    ASSERT_TRUE(inet.Open(gone.LookupUrl() + "/", "GET"));
    ASSERT_TRUE(inet.Send("", status, reply));
  }
  gone.Stop();
  for (const std::string& url : {untrusted.ServiceUrl(), gone_url}) {
    for (const RequestCase& c : Cases()) {
      PLVServer s;
      Configure(s);
      // Replaces the URL from Configure, which points to the working peer and would let the calls
      // succeed.
      s.SetServerURL(plat::Utf8ToUtf16(url));
      int error = kUntouched;
      EXPECT_FALSE(c.call(s, error)) << c.name << " " << url;
      // Holds for every row, even those that leave the error untouched on HTTP replies and the two
      // that succeed on N(503). A failed connection is handled apart from a bad reply.
      EXPECT_EQ(error, 1000) << c.name << " " << url;
    }
  }
  // The certificate is refused before any request is sent, so identifiers and tokens never reach
  // this peer. The other peer is not checked as it has served one exchange.
  EXPECT_EQ(untrusted.server().RequestCount(), 0u);
}

TEST_F(PLVServerTest, MissingSettingsOrAppIdSendNothing) {
  using Setter = void (PLVServer::*)(const std::u16string&);
  // Each pass clears one of these and keeps the rest, so each setting is shown to be required by
  // itself. The client version and the access token are not covered here.
  Setter setters[] = {&PLVServer::SetServerURL, &PLVServer::SetCountryCode, &PLVServer::SetIdentifier,
                      &PLVServer::SetDeviceId};
  for (Setter clear : setters) {
    for (const RequestCase& c : Cases()) {
      // The binding does not stop on a missing setting, so it has its own check below, where the
      // error becomes 1000 and does not stay untouched.
      if (c.route == Route::Bind) continue;
      PLVServer s;
      Configure(s);
      (s.*clear)(u"");
      int error = kUntouched;
      EXPECT_FALSE(c.call(s, error)) << c.name;
      EXPECT_EQ(error, kUntouched) << c.name;
    }
  }
  EXPECT_EQ(cloud_->server().RequestCount(), 0u);
  // The peer's count covers only requests that reached it; the empty journal also rules out a send
  // to some other address.
  EXPECT_TRUE(plat::net::journal::Entries().empty());

  // The binding needs no settings: without a service URL its bare path is refused as a URL.
  PLVServer bare;
  Configure(bare);
  bare.SetServerURL(u"");
  int error = kUntouched;
  std::u16string id;
  EXPECT_FALSE(bare.RequestBind(u"AABBCCDDEEFF", u"P", id, error));
  EXPECT_EQ(error, 1000);
  EXPECT_TRUE(plat::net::journal::Entries().empty());

  // Without the application identifier nothing goes out either.
  EditData("AppId=", "AppIdOld=", "settings.ini");
  // RequestBind is not skipped this time: a missing application identifier stops it like the
  // others, with the error untouched.
  for (const RequestCase& c : Cases()) {
    PLVServer s;
    Configure(s);
    int e = kUntouched;
    EXPECT_FALSE(c.call(s, e)) << c.name;
    EXPECT_EQ(e, kUntouched) << c.name;
  }
  EXPECT_EQ(cloud_->server().RequestCount(), 0u);
}

TEST_F(PLVServerTest, MissingArgumentsSendNothing) {
  PLVServer s;
  Configure(s);
  int e = kUntouched;
  std::u16string out;
  // An alias of "" is refused here, yet one made only of blanks is accepted and sent as "" in the
  // alias test. The check for emptiness thus looks at the alias before trimming.
  std::vector<std::function<bool()>> calls = {
      [&] { return s.ValidateIdentifier_PLV(u"", out, e); },
      [&] { return s.RequestAuth_PLV(u"", e); },
      [&] { return s.RequestBindToKA(u"", u"t", out, e); },
      [&] { return s.RequestBindToKA(u"a", u"", out, e); },
      [&] { return s.RegisterPLVD2Information(u"10.0", u"EN", u"", e); },
      [&] { return s.RequestBind(u"", u"alias", out, e); },
      [&] { return s.RequestBind(u"AABB", u"", out, e); },
      [&] { return s.RequestReleaseAgent(u"", e); },
  };
  for (auto& call : calls) EXPECT_FALSE(call());
  // All calls share one error variable, so this single check covers them all: a write by any of
  // them would remain visible.
  EXPECT_EQ(e, kUntouched);
  EXPECT_EQ(cloud_->server().RequestCount(), 0u);
}

TEST_F(PLVServerTest, VerificationTokenReplacesTheSessionToken) {
  PLVServer s;
  Configure(s);
  int e = kUntouched;
  std::u16string token;
  ASSERT_TRUE(s.ValidateIdentifier_PLV(u"123456", token, e));
  EXPECT_EQ(token, plat::Utf8ToUtf16(CloudPeer::kServiceToken));
  EXPECT_EQ(e, kUntouched);
  ASSERT_TRUE(s.UnInstallPCApp(e));
  // Configure stored user-token-1 on this same object, so the new value can only come from the
  // verification reply.
  EXPECT_EQ(cloud_->Requests(Route::Uninstall).at(0).Header("accessToken"), CloudPeer::kServiceToken);

  // "success" true without a token, or a string "true", is a failure.
  cloud_->Set(Route::Verification, CloudPeer::T());
  e = kUntouched;
  EXPECT_FALSE(s.ValidateIdentifier_PLV(u"1", token, e));
  // The call failed although the error number is 0, so callers have to go by the return value.
  EXPECT_EQ(e, 0);
  EXPECT_TRUE(Logged(u"[PLVSever] Validate identification is failed to get accessToken ..."));
  // The token is present this time, so the string in place of a boolean is what causes the
  // failure, and the reply's own errorCode is passed on.
  cloud_->Set(Route::Verification, Reply::Json(R"({"success": "true", "accessToken": "x", "errorCode": 7})"));
  EXPECT_FALSE(s.ValidateIdentifier_PLV(u"1", token, e));
  EXPECT_EQ(e, 7);
}

TEST_F(PLVServerTest, QuotaReplies) {
  // An empty user object still succeeds, with both counts written as 0 and counters false. Without
  // a user object the call fails with 1001 and the counts keep their starting -5.
  struct Case {
    std::string reply;
    bool ok;
    int error, count, max;
    bool counters;
  } cases[] = {
      {R"({"success": true, "user": {"agentCount": 3, "maxAgentCount": 3}})", true, 0, 3, 3, true},
      {R"({"success": true, "user": {}})", true, 0, 0, 0, false},
      {R"({"success": true})", false, 1001, -5, -5, false},
      {R"({"success": false, "errorCode": 65000})", false, 65000, -5, -5, false},
  };
  for (const Case& c : cases) {
    cloud_->Set(Route::Quantity, Reply::Json(c.reply));
    PLVServer s;
    Configure(s);
    int e = kUntouched, count = -5, max = -5;
    // Starts as true so that the expected false proves the call writes the flag, on failures too.
    bool counters = true;
    EXPECT_EQ(s.CheckUserAgenrQuantity(count, max, e, &counters), c.ok) << c.reply;
    EXPECT_EQ(e, c.error) << c.reply;
    EXPECT_EQ(count, c.count) << c.reply;
    EXPECT_EQ(max, c.max) << c.reply;
    EXPECT_EQ(counters, c.counters) << c.reply;
  }
  EXPECT_TRUE(Logged(u"[PLVServer]CheckUserAgenrQuantity  curAgent : [3], MaxAgent : [3]"));
}

TEST_F(PLVServerTest, BindingAliasIsCutThenTrimmedAndSentAsUtf8) {
  // The first row fixes the order of the steps. Its 60 characters are cut to 45, leaving 40
  // letters and 5 blanks, and trimming then leaves 40. Trimming first would remove nothing, and
  // the cut would send the 5 blanks.
  struct Case {
    std::u16string alias;
    std::string sent;
  } cases[] = {
      {std::u16string(40, u'a') + std::u16string(10, u' ') + std::u16string(10, u'b'), std::string(40, 'a')},
      {std::u16string(45, u'c'), std::string(45, 'c')},
      {u"   \t ", ""},
      {u"  Caf\u00e9 \uc548\ub155  ", "Caf\xc3\xa9 \xec\x95\x88\xeb\x85\x95"},
  };
  for (const Case& c : cases) {
    cloud_->ClearRequests();
    PLVServer s;
    Configure(s);
    int e = kUntouched;
    std::u16string id;
    ASSERT_TRUE(s.RequestBind(u"AABBCCDDEEFF", c.alias, id, e));
    EXPECT_EQ(id, plat::Utf8ToUtf16(CloudPeer::kAgentId));
    // Parsed rather than compared as text, so the check does not depend on how the body escapes
    // characters outside ASCII.
    auto body = plat::json::Value::Parse(cloud_->Requests(Route::Bind).at(0).body);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->Get("agentAlias").Text(), c.sent);
  }
  EXPECT_EQ(PLVServer::CutAgentAlias(std::u16string(60, u'x')), std::u16string(45, u'x'));

  // A refusal with 1003 passes it on; an HTML page reads as 1003 too.
  PLVServer s;
  Configure(s);
  std::u16string id = u"kept";
  int e = kUntouched;
  cloud_->Set(Route::Bind, CloudPeer::F(1003));
  EXPECT_FALSE(s.RequestBind(u"AA", u"P", id, e));
  EXPECT_EQ(e, 1003);
  EXPECT_EQ(id, u"kept");
  EXPECT_TRUE(Logged(u"[PLVServer]Reques bind - Response(errorCode: 1003, errorReason: refused, HTTP returned: 200)"));
}

TEST_F(PLVServerTest, BlockListAndPolicyReplies) {
  PLVServer s;
  Configure(s);
  // The existing entry shows that results are appended and the vector is not cleared first. An
  // item without macPrefix still adds an empty string, so callers can meet blank entries.
  std::vector<std::u16string> prefixes = {u"kept"};
  int e = kUntouched;
  cloud_->Set(Route::BlockList,
              CloudPeer::T(R"("blockList": [{"macPrefix": "02AB"}, {"other": 1}, {"macPrefix": "00C0"}])"));
  ASSERT_TRUE(s.GetInvalidMacPrefix(prefixes, e));
  EXPECT_EQ(prefixes, (std::vector<std::u16string>{u"kept", u"02AB", u"", u"00C0"}));
  EXPECT_TRUE(Logged(u"[PLV Server] GetInvalidMacPrefix invalid mac : [02AB]"));

  cloud_->Set(Route::BlockList, CloudPeer::T(R"("blockList": [])"));
  // An empty list counts as a failure with error 0, unlike a list whose items lack the expected
  // member.
  EXPECT_FALSE(s.GetInvalidMacPrefix(prefixes, e));
  EXPECT_EQ(e, 0);

  // The call returns true even when the reply gives no interval, and then leaves the variable
  // alone. Callers need to put their default in it beforehand.
  int seconds = 99;
  cloud_->Set(Route::Policy, CloudPeer::T());
  EXPECT_TRUE(s.GetSystemEnvirommentPolicy(seconds, e));
  EXPECT_EQ(seconds, 99);
  cloud_->Set(Route::Policy, CloudPeer::N());
  EXPECT_TRUE(s.GetSystemEnvirommentPolicy(seconds, e));
  EXPECT_EQ(seconds, 99);
  cloud_->Set(Route::Policy, CloudPeer::T(R"("longPollingSeconds": 45)"));
  EXPECT_TRUE(s.GetSystemEnvirommentPolicy(seconds, e));
  EXPECT_EQ(seconds, 45);
  EXPECT_TRUE(Logged(u"GetSystemEnvirommentPolicy Response(success: true)"));
}

TEST_F(PLVServerTest, LookupBuildsTheServiceUrl) {
  struct Case {
    std::string reply;
    bool ok;
    int error;
    std::u16string url;
  } cases[] = {
      {R"({"success": true, "serviceList": [{"protocol": "https://", "domain": "svc.example.test", "path": "/plv/"}, {"protocol": "x"}]})",
       true, 0, u"https://svc.example.test/plv/"},
      {R"({"success": true, "serviceList": [{"protocol": "https://", "domain": "h", "port": 8443, "path": "/a"}]})", true,
       0, u"https://h:8443/a"},
      {R"({"success": true, "serviceList": [{"protocol": "http://", "domain": "h", "port": "81", "path": "/"}]})", true,
       0, u"http://h:81/"},
      {R"({"success": true, "serviceList": []})", false, 0, u"prior"},
      {R"({"success": true, "serviceList": [], "errorCode": 5100})", false, 5100, u"prior"},
      {R"({"success": true})", false, 1001, u"prior"},
      {R"({"success": true, "serviceList": {"protocol": "https://"}})", false, 1001, u"prior"},
      {R"({"success": true, "serviceList": [{"protocol": "https://", "path": "/"}]})", false, 1001, u"prior"},
      {R"({"success": false, "errorCode": 5200, "errorReason": "region"})", false, 5200, u"prior"},
      {R"(["success"])", false, 0, u"prior"},
      {"<html>down</html>", false, kUntouched, u"prior"},
  };
  for (const Case& c : cases) {
    cloud_->Set(Route::Lookup, Reply::Json(c.reply));
    // Configure is not called: the lookup works without settings and, as checked below, sends
    // neither appId nor deviceId.
    PLVServer s;
    std::u16string url = u"prior";
    int e = kUntouched;
    EXPECT_EQ(s.GetServiceURI(plat::Utf8ToUtf16(cloud_->LookupUrl()), u"PLVD2", u"KORVANE", u"2.0 beta", u"US&CA",
                              u"PLV", url, e),
              c.ok)
        << c.reply;
    EXPECT_EQ(e, c.error) << c.reply;
    EXPECT_EQ(url, c.url) << c.reply;
  }
  auto got = cloud_->Requests(Route::Lookup).at(0);
  // The ampersand in US&CA has to be escaped, or it would end clientRegion and begin another
  // parameter.
  EXPECT_EQ(got.query, "clientType=PLVD2&clientVender=KORVANE&clientVer=2.0%20beta&clientRegion=US%26CA&serviceType=PLV");
  auto lines = HeaderLines(Sent("/plv/v2/svclookup/service").at(0));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Type: application/json"), lines.end());
  EXPECT_FALSE(got.HasHeader("appId"));
  EXPECT_FALSE(got.HasHeader("deviceId"));
  EXPECT_TRUE(Logged(u"[PLVSever::GetServiceURI] JSON format is wrong(Not array)"));
  EXPECT_TRUE(Logged(u"[PLVSever::GetServiceURI] error - Response(error Code: 5200, error Reason: region, HTTP returned: 200)"));
}

TEST_F(PLVServerTest, SettersAndSerialiser) {
  PLVServer s;
  s.SetServerURL(u"https://h/plv");
  EXPECT_EQ(s.GetServerURL(), u"https://h/plv/");
  s.SetServerURL(u"https://h/plv/");
  EXPECT_EQ(s.GetServerURL(), u"https://h/plv/");
  s.SetServerURL(u"");
  // An empty URL gets no slash. The check for missing settings depends on this, since "/" would no
  // longer count as empty.
  EXPECT_EQ(s.GetServerURL(), u"");
  plat::json::Value o = plat::json::Value::Object();
  o.Set("agentMacAddress", plat::json::Value::String("AABB"));
  o.Set("b", plat::json::Value::Boolean(true));
  EXPECT_EQ(PLVServer::JsonToString(o), R"({"agentMacAddress": "AABB", "b": true})");
  // Only objects are serialised here; a bare string value gives an empty result, not quoted text.
  EXPECT_EQ(PLVServer::JsonToString(plat::json::Value::String("x")), "");
}

}  // namespace
