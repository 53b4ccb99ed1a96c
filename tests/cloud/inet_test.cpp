// MXRInetUtil against real loopback peers, plain and over TLS with a test CA.
#include "cloud/MXRInetUtil.h"

#include <gtest/gtest.h>

#include "tests/cloud/fixture.h"

namespace {

using cloudtest::CloudTest;
using plvpeer::Reply;
using plvpeer::Server;
using plvpeer::TestCa;

// Exchange makes the common single request. Tests that set headers drive MXRInetUtil themselves
// and must keep its order of Open, headers, Send, Close. The inherited peer and byte journal let a
// test check both what arrived and what was written.
class InetTest : public CloudTest {
 protected:
  // One request as the callers make it; the reply starts as `prior`.
  struct Result {
    // A refused Open leaves sent false as well, because Send is not called then.
    bool opened = false, sent = false;
    // Starts at -1, so the 0 expected after a failed send must have been written by Send.
    int status = -1;
    std::string reply;
    DWORD error = 0;
  };
  // The reply goes in holding prior, which shows whether Send appends to it or leaves it alone:
  // "kept:" with the body "not here" comes back as "kept:not here".
  static Result Exchange(const std::string& url, const std::string& method = "GET", const std::string& body = "",
                         const std::string& prior = "") {
    Result r;
    r.reply = prior;
    MXRInetUtil inet;
    r.opened = inet.Open(url, method);
    if (r.opened) r.sent = inet.Send(body, r.status, r.reply);
    // Read before Close, so the code is the one left by Open or Send.
    r.error = inet.GetLastErrorCode();
    inet.Close();
    return r;
  }
};

TEST_F(InetTest, HttpsRequestCarriesPathQueryAndTheFixedHeaders) {
  Server& s = cloud_->server();
  s.On("GET", "/a/b", Reply::Json(R"({"ok": 1})"));
  // The query is already escaped. %20 must reach the peer as it stands, neither decoded nor
  // escaped again to %2520.
  Result r = Exchange(s.Url("/a/b?x=1&y=%20z"));
  ASSERT_TRUE(r.sent);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.reply, R"({"ok": 1})");
  auto got = s.Requests().back();
  EXPECT_EQ(got.target, "/a/b?x=1&y=%20z");
  auto sent = Sent("/a/b");
  // One entry for this URL means one request on the wire, with no silent repeat.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].substr(0, sent[0].find("\r\n")), "GET /a/b?x=1&y=%20z HTTP/1.1");
  auto lines = HeaderLines(sent[0]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "User-Agent: Jakarta Commons-HttpClient/3.1"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Accept: */*"), lines.end());
  EXPECT_FALSE(got.HasHeader("Referer"));
  // A GET without a body states no length, while a PUT without one has to send Content-Length: 0.
  EXPECT_FALSE(got.HasHeader("Content-Length"));
  EXPECT_EQ(BodyOf(sent[0]), "");
}

TEST_F(InetTest, PlainHttpOnAnExplicitPort) {
  // This peer is given no CA, unlike the HTTPS peers here, and its URL carries the port.
  Server plain({.address = "127.0.0.23"});
  plain.On("POST", "/p", Reply::Text(201, "made"));
  plain.Start();
  Result r = Exchange(plain.Url("/p"), "POST", "{\"a\": 1}");
  ASSERT_TRUE(r.sent);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.reply, "made");
  EXPECT_EQ(plain.Requests().at(0).body, "{\"a\": 1}");
  // The Host header has to name the port too, not the address alone.
  EXPECT_EQ(plain.Requests().at(0).Header("Host"), plain.HostPort());
}

TEST_F(InetTest, CertificateFaultsFailTheSendWithStatusZero) {
  std::filesystem::create_directories(root_.scratch() + "/other");
  TestCa other(root_.scratch() + "/other", "Untrusted CA");
  // Each row has a single cause: the first has an unknown issuer and no flaw, the other two come
  // from the trusted CA with one flaw each. That ties every error code to its own cause.
  struct Case {
    const char* what;
    const TestCa* ca;
    TestCa::Flaw flaw;
    DWORD error;
  } cases[] = {
      {"unknown authority", &other, TestCa::Flaw::None, ERROR_INTERNET_INVALID_CA},
      {"expired", ca_.get(), TestCa::Flaw::Expired, ERROR_INTERNET_SEC_CERT_DATE_INVALID},
      {"wrong name", ca_.get(), TestCa::Flaw::WrongName, ERROR_INTERNET_SEC_CERT_CN_INVALID},
  };
  for (const Case& c : cases) {
    // CA and flaw are fixed when the peer is built, so each row needs its own peer.
    Server bad({.address = "127.0.0.24", .ca = c.ca, .flaw = c.flaw});
    bad.On("GET", "/x", Reply::Json("{}"));
    bad.Start();
    Result r = Exchange(bad.Url("/x"), "GET", "", "prior");
    // Open succeeds even here, since the certificate is only judged once Send connects.
    EXPECT_TRUE(r.opened) << c.what;
    EXPECT_FALSE(r.sent) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.reply, "prior") << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    // The count of zero proves that the client gave up during the TLS handshake, before any HTTP
    // request got through.
    EXPECT_EQ(bad.RequestCount(), 0u) << c.what;
  }
}

// An HTTP error status still counts as a successful Send, so callers must look at the status
// themselves and not only at the return value.
TEST_F(InetTest, ErrorStatusesAreRepliesWithTheirWholeBody) {
  Server& s = cloud_->server();
  std::string big(20000, 'e');
  s.On("GET", "/404", Reply::Text(404, "not here"));
  s.On("GET", "/500", Reply::Text(500, big));
  Reply chunked = Reply::Text(200, plvpeer::PatternBytes(30000));
  chunked.length = Reply::Length::Chunked;
  // 30000 bytes in chunks of 1000 make 30 chunks, which must be joined again without their size
  // lines.
  chunked.chunk = 1000;
  s.On("GET", "/chunked", chunked);
  s.On("GET", "/empty", Reply::Text(200, ""));
  struct Case {
    const char* path;
    int status;
    std::string body;
  } cases[] = {{"/404", 404, "not here"},
               {"/500", 500, big},
               {"/chunked", 200, plvpeer::PatternBytes(30000)},
               {"/empty", 200, ""}};
  for (const Case& c : cases) {
    // The body is appended to what the reply held, so the empty page leaves exactly "kept:".
    Result r = Exchange(s.Url(c.path), "GET", "", "kept:");
    EXPECT_TRUE(r.sent) << c.path;
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.reply, "kept:" + c.body) << c.path;
  }
}

TEST_F(InetTest, HeadersAreReplacedByNameAndKeepEmptyValues) {
  Server& s = cloud_->server();
  s.On("PUT", "/h", Reply::Json("{}"));
  MXRInetUtil inet;
  ASSERT_TRUE(inet.Open(s.Url("/h"), "PUT"));
  // Set only to be replaced below: the later application/json must be the one Content-Type line
  // sent.
  inet.SetContentType("text/plain");
  // A header with an empty value must still go out instead of being dropped.
  inet.AddHeader("identifier", "");
  inet.AddHeader("X-Twice", "first");
  inet.AddHeader("X-Twice", "second");
  inet.SetContentType("application/json");
  int status = 0;
  std::string reply;
  ASSERT_TRUE(inet.Send("", status, reply));
  inet.Close();
  auto lines = HeaderLines(Sent("/h").at(0));
  // A match at position 0 counts header names only, so the same text inside a value does not
  // count. The colon in the prefix keeps longer names out.
  auto count = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("X-Twice:"), 1);
  EXPECT_EQ(count("Content-Type:"), 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "X-Twice: second"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Type: application/json"), lines.end());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("identifier:", 0) == 0; }),
            lines.end());
  // A PUT without a body states its empty length.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Length: 0"), lines.end());
}

TEST_F(InetTest, UrlsThatCannotBeCarriedAreNeverSent) {
  // With its leading slash the path is 1041 characters long.
  const std::string path(1040, 'p');
  const std::string cases[] = {
      "printmgtsvc/agent/bind",                        // no scheme: nothing is guessed
      "ftp://127.0.0.21/x",                            // another scheme
      cloud_->server().Url("/" + path),                // a path longer than its buffer
      cloud_->server().Url("/x?" + std::string(260, 'q')),  // a query longer than its buffer
  };
  // Open itself must refuse these. That is why the whole journal can be expected empty: SetUp
  // cleared it and nothing else here sends.
  for (const auto& url : cases) {
    Result r = Exchange(url);
    EXPECT_FALSE(r.opened) << url.substr(0, 60);
  }
  EXPECT_TRUE(plat::net::journal::Entries().empty());
  EXPECT_EQ(cloud_->server().RequestCount(), 0u);
}

TEST_F(InetTest, NoListenerFailsTheSend) {
  Server gone({.address = "127.0.0.25", .ca = ca_.get()});
  gone.Start();
  // Taken while the peer runs, so that the second exchange aims at the same place after the stop.
  std::string url = gone.Url("/x");
  // One exchange first: a peer stopped before it serves would not stop.
  Exchange(url);
  gone.Stop();
  Result r = Exchange(url, "GET", "", "prior");
  EXPECT_TRUE(r.opened);
  EXPECT_FALSE(r.sent);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.reply, "prior");
  // Status and reply look just as they do after a certificate failure; only the error code tells
  // the two apart.
  EXPECT_EQ(r.error, ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(InetTest, RedirectsAreFollowedOnlyToTheSameOrigin) {
  Server other({.address = "127.0.0.26", .ca = ca_.get()});
  // The foreign page does have an answer, so a redirect wrongly followed would show up as a served
  // request.
  other.On("GET", "/stolen", Reply::Json("{}"));
  other.Start();
  Server& s = cloud_->server();
  s.On("GET", "/away", Reply::Redirect(302, other.Url("/stolen")));
  s.On("GET", "/here", Reply::Redirect(302, s.Url("/final")));
  s.On("GET", "/final", Reply::Json(R"({"at": "final"})"));

  MXRInetUtil away;
  ASSERT_TRUE(away.Open(s.Url("/away"), "GET"));
  // Following the redirect would hand this header to another host.
  away.AddHeader("accessToken", "secret-token");
  int status = 0;
  std::string reply;
  // The unfollowed redirect is no failure: Send succeeds and the 302 itself is the reply.
  ASSERT_TRUE(away.Send("", status, reply));
  away.Close();
  EXPECT_EQ(status, 302);
  EXPECT_EQ(other.RequestCount(), 0u);

  // Here the target has the same origin, so the caller sees the status and body of the final page
  // and never the 302.
  Result here = Exchange(s.Url("/here"));
  EXPECT_EQ(here.status, 200);
  EXPECT_EQ(here.reply, R"({"at": "final"})");
}

TEST_F(InetTest, SendDataLineMasksSecretMembers) {
  Server& s = cloud_->server();
  s.On("PUT", "/v", Reply::Json("{}"));
  // The token holds escaped quotes. Masking has to run on to the real closing quote, or the tail
  // -77 would stay readable in the log.
  Exchange(s.Url("/v"), "PUT", R"({"pinCode": "482913", "korvaneAccessToken": "ka-tok-\"q\"-77", "other": "shown"})");
  EXPECT_TRUE(Logged(uR"(Send Data: [{"pinCode": "********", "korvaneAccessToken": "********", "other": "shown"}])"));
  EXPECT_FALSE(Logged(u"482913"));
  EXPECT_FALSE(Logged(u"ka-tok"));
  EXPECT_TRUE(Logged(u"Open Http method : [PUT] Url : [" + plat::Utf8ToUtf16(s.Url("/v")) + u"]"));
  // The body itself goes out unmasked.
  EXPECT_NE(Sent("/v").at(0).find("482913"), std::string::npos);
}

TEST(TextConversion, NarrowAndWide) {
  // A null pointer converts to an empty string.
  EXPECT_EQ(ToWideString(static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(ToWideString("caf\xc3\xa9"), u"caf\u00e9");
  // Two Hangul syllables become three UTF-8 bytes each.
  EXPECT_EQ(ToNarrowString(u"\uc548\ub155", CP_UTF8), "\xec\x95\x88\xeb\x85\x95");
  // CP_ACP must give the same bytes as CP_UTF8, even for text outside ASCII.
  EXPECT_EQ(ToNarrowString(u"\uc548\ub155", CP_ACP), ToNarrowString(u"\uc548\ub155", CP_UTF8));
}

// Masking works on the raw text, so broken JSON is covered as well. A masked string keeps its
// quotes, a bare value such as 12345 becomes bare asterisks, and an object inside a secret array
// is replaced as a whole. Names must match in full: pinCodeX and passwords stay readable.
TEST(MaskSecretMembers, WorksOnTextThatDoesNotParse) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"access_token": "abc", "refresh_token" : "def")", R"({"access_token": "********", "refresh_token" : "********")"},
      {R"(junk "accessToken":12345, tail)", R"(junk "accessToken":********, tail)"},
      {R"({"pinCode": "1\"2"})", R"({"pinCode": "********"})"},
      {R"({"pinCodeX": "1"})", R"({"pinCodeX": "1"})"},
      {"no secrets", "no secrets"},
      // Every element of an array under a secret name.
      {R"({"accessToken": ["a1", "a2", 3, {"x": "y"}], "next": "shown"})",
       R"({"accessToken": ["********", "********", ********, ********], "next": "shown"})"},
      {R"({"pinCode": []})", R"({"pinCode": []})"},
      // Names compare after their escapes are resolved.
      {R"({"access\u005ftoken": "abc", "pin\u0043ode": "12"})", R"({"access\u005ftoken": "********", "pin\u0043ode": "********"})"},
      {R"({"password": "pw", "refreshToken": "rt", "passwords": "kept"})",
       R"({"password": "********", "refreshToken": "********", "passwords": "kept"})"},
      // A secret name inside another string's text is no member.
      {R"({"note": "say \"pinCode\": 1", "v": 2})", R"({"note": "say \"pinCode\": 1", "v": 2})"},
      {R"({"user": {"password": "deep"}})", R"({"user": {"password": "********"}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecretMembers(c.in), c.out) << c.in;
}

}  // namespace
