// The WinINet-shaped HTTP calls against real loopback peers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/net/net.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "tests/peers/peers.h"
#include "tests/platform/registry/spawn.h"
#include "tests/support/sysroot.h"

namespace {

using plvpeer::Reply;
using plvpeer::Server;

std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }

class NetTest : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
  plvpeer::Reaper reaper_{60, "net test"};
  // The journal is reached through free functions and not through a handle, so it may still hold
  // entries of an earlier test. Clearing it makes the indices passed to Sent start at 0 in each
  // test.
  void SetUp() override {
    plat::net::journal::Enable(true);
    plat::net::journal::Clear();
  }
  void TearDown() override { plat::net::journal::Enable(false); }

  // Entries are counted over the whole test, so the second request is Sent(1). The marker keeps a
  // missing entry apart from an entry with no bytes, which is what the TLS tests expect after a
  // failed handshake.
  static std::string Sent(std::size_t i = 0) {
    auto e = plat::net::journal::Entries();
    return i < e.size() ? e[i].bytes : std::string("<no entry>");
  }
};

// A request opened through a session and a connection, closed when the test ends.
struct Req {
  HINTERNET session = 0, connect = 0, request = 0;
  // Redirects are off by default so that a test sees the peer's first reply; tests that want them
  // followed pass 0 as flags. The handles are not checked here, so a failed open shows only in the
  // test's own checks.
  Req(const std::string& host, INTERNET_PORT port, const std::u16string& verb, const std::u16string& object,
      DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT, const WCHAR* version = nullptr,
      const WCHAR** accept = nullptr, const WCHAR* agent = nullptr) {
    session = InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    connect = InternetConnectW(session, W(host).c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    request = HttpOpenRequestW(connect, verb.c_str(), object.c_str(), version, nullptr, accept, flags, 0);
  }
  // Handles are closed in the reverse order of opening: the request belongs to the connection, and
  // the connection to the session.
  ~Req() {
    InternetCloseHandle(request);
    InternetCloseHandle(connect);
    InternetCloseHandle(session);
  }
  // A header length of -1 tells WinINet that the text ends at its terminator. The body goes with
  // an explicit size, so it may contain zero bytes, and with_body decides whether a body pointer
  // is passed at all.
  bool Send(const std::string& body = {}, bool with_body = false, const std::u16string& headers = {}) {
    return HttpSendRequestW(request, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(-1),
                            with_body ? body.data() : nullptr, static_cast<DWORD>(with_body ? body.size() : 0));
  }
  // The number flag makes the query write a DWORD instead of text. A failed query gives 0, which
  // is no HTTP status, so comparisons with a real status fail.
  DWORD Status() {
    DWORD status = 0, len = sizeof status;
    return HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr) ? status : 0;
  }
};

// Repeats "how much is there" and "read that much" until 0 bytes are available, which marks the
// end. An error is appended to what was already read, so one comparison checks both the partial
// body and the error code. `blocks` receives the size of each read.
std::string ReadAll(HINTERNET h, std::vector<DWORD>* blocks = nullptr) {
  std::string out;
  for (;;) {
    DWORD avail = 0;
    if (!InternetQueryDataAvailable(h, &avail, 0, 0)) return out + "<error " + std::to_string(GetLastError()) + ">";
    if (avail == 0) return out;
    std::string block(avail, '\0');
    DWORD got = 0;
    if (!InternetReadFile(h, block.data(), avail, &got)) return out + "<error " + std::to_string(GetLastError()) + ">";
    if (blocks) blocks->push_back(got);
    // A read may deliver less than was announced, so only the first `got` bytes of the block
    // count.
    out.append(block, 0, got);
  }
}

// --- The bytes on the wire ---

TEST_F(NetTest, AnHttp10GetWithAOneByteBodySendsExactlyTheAskedHeaders) {
  Server peer({.address = "127.0.0.31"});
  peer.On("GET", "/jxp/a.json", Reply::Json("{}"));
  peer.Start();
  // The list has no length parameter and ends at the null pointer; its items come out in one
  // Accept line, joined by a comma and a space.
  const WCHAR* accept[] = {u"text/*", u"application/*", nullptr};
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/jxp/a.json", 0x4600100, u"HTTP/1.0", accept);
  ASSERT_TRUE(HttpAddRequestHeadersW(r.request, u"Authorization: Basic YTpi\r\n", static_cast<DWORD>(-1),
                                     HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
  // The body is a single zero byte. It is built with a count because std::string("\0") would stop
  // at the terminator and be empty.
  ASSERT_TRUE(r.Send(std::string(1, '\0'), true));
  EXPECT_EQ(r.Status(), 200u);
  std::string expected = "GET /jxp/a.json HTTP/1.0\r\nHost: " + peer.HostPort() +
                         "\r\nAccept: text/*, application/*\r\nPragma: no-cache\r\nConnection: Keep-Alive\r\n"
                         "Authorization: Basic YTpi\r\nContent-Length: 1\r\n\r\n" + std::string(1, '\0');
  // Comparing the whole text also fixes the order: the headers made from the open call come first,
  // then the caller's added line, then Content-Length. It also shows that a GET with a body states
  // its length.
  EXPECT_EQ(Sent(), expected);
  ASSERT_EQ(peer.RequestCount(), 1u);
  EXPECT_EQ(peer.Requests()[0].version, "HTTP/1.0");
}

TEST_F(NetTest, APostKeepsTheCallersContentTypeLineAsWrittenAndAddsNoneOfItsOwn) {
  Server peer({.address = "127.0.0.31"});
  peer.On("POST", "/form", Reply::Text(200, "ok"));
  peer.Start();
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"POST", u"/form", INTERNET_FLAG_NO_AUTO_REDIRECT,
        u"HTTP/1.0");
  // The text has 12 characters and the explicit zero makes 13; without the length the string would
  // end before that zero, and Content-Length would be 12.
  std::string body("activation=1\0", 13);
  ASSERT_TRUE(r.Send(body, true, u"Content-Type:application/x-www-form-urlencoded\r\n"));
  // The caller's line has no space after its colon and must reach the wire that way, so the header
  // may not be taken apart and written anew.
  std::string expected = "POST /form HTTP/1.0\r\nHost: " + peer.HostPort() +
                         "\r\nContent-Type:application/x-www-form-urlencoded\r\nContent-Length: 13\r\n\r\n" + body;
  EXPECT_EQ(Sent(), expected);
  ASSERT_EQ(peer.RequestCount(), 1u);
  EXPECT_EQ(peer.Requests()[0].body, body);
}

TEST_F(NetTest, HeadersOfTheSessionAndTheRequestFollowTheirRules) {
  Server peer({.address = "127.0.0.31"});
  peer.On("PUT", "/x", Reply::Text(200, ""));
  peer.On("GET", "/x", Reply::Text(200, ""));
  peer.Start();
  auto port = static_cast<INTERNET_PORT>(peer.port());
  {
    // A PUT without a body says so with a zero length.
    Req r(peer.address(), port, u"PUT", u"/x");
    ASSERT_TRUE(r.Send());
    EXPECT_EQ(Sent(0), "PUT /x HTTP/1.1\r\nHost: " + peer.HostPort() + "\r\nContent-Length: 0\r\n\r\n");
  }
  {
    // The agent name, an empty value, and a replaced header.
    Req r(peer.address(), port, u"GET", u"/x", INTERNET_FLAG_NO_AUTO_REDIRECT, nullptr, nullptr, u"Agent/1.0");
    ASSERT_TRUE(HttpAddRequestHeadersW(r.request, u"appId: one\r\nidentifier:\r\n", static_cast<DWORD>(-1),
                                       HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
    // ADD together with REPLACE adds a header that is absent and replaces one that is present. The
    // new value takes the old place, so appId still stands before identifier. This line lacks the
    // closing line break, which must be accepted.
    ASSERT_TRUE(HttpAddRequestHeadersW(r.request, u"appId: two", static_cast<DWORD>(-1),
                                       HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
    ASSERT_TRUE(r.Send());
    // The PUT above was entry 0 of the same journal, so this request is entry 1.
    EXPECT_EQ(Sent(1), "GET /x HTTP/1.1\r\nHost: " + peer.HostPort() +
                           "\r\nUser-Agent: Agent/1.0\r\nappId: two\r\nidentifier:\r\n\r\n");
  }
}

// --- Replies ---

TEST_F(NetTest, StatusHeadersAndABodyReadInBlocks) {
  Server peer({.address = "127.0.0.32"});
  std::string data = plvpeer::PatternBytes(40000);
  Reply reply = Reply::Text(203, data, "application/octet-stream");
  reply.headers.emplace_back("X-Twice", "a");
  reply.headers.emplace_back("X-Twice", "b");
  peer.On("GET", "/data", reply);
  peer.Start();
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/data");
  ASSERT_TRUE(r.Send());
  EXPECT_EQ(r.Status(), 203u);

  WCHAR text[64];
  DWORD len = sizeof text;
  // Without the number flag the value comes back as text. On success the length is in bytes
  // without the terminator: "40000" is 5 characters of 2 bytes, so 10.
  ASSERT_TRUE(HttpQueryInfoW(r.request, HTTP_QUERY_CONTENT_LENGTH, text, &len, nullptr));
  EXPECT_EQ(std::u16string(text), u"40000");
  EXPECT_EQ(len, 10u);

  DWORD small = 4;
  EXPECT_FALSE(HttpQueryInfoW(r.request, HTTP_QUERY_CONTENT_LENGTH, text, &small, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // On failure the length is the size needed, terminator included: 6 characters of 2 bytes, so 12
  // and not the 10 reported on success.
  EXPECT_EQ(small, 12u);

  // The index is both input and output: each successful query moves it on to the next header of
  // that name, so it must live outside the loop. The loop ends with the failed query whose error
  // is checked below.
  DWORD index = 0;
  std::vector<std::u16string> twice;
  for (;;) {
    std::u16string name = u"X-Twice";
    // The buffer carries the header's name in and its value out, so it is filled again for each
    // query. Zeroing it supplies the terminator that copy() does not write.
    WCHAR buf[64] = {};
    name.copy(buf, name.size());
    DWORD l = sizeof buf;
    if (!HttpQueryInfoW(r.request, HTTP_QUERY_CUSTOM, buf, &l, &index)) break;
    twice.emplace_back(buf);
  }
  EXPECT_EQ(twice, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);

  len = sizeof text;
  EXPECT_FALSE(HttpQueryInfoW(r.request, HTTP_QUERY_LOCATION, text, &len, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);

  std::vector<DWORD> blocks;
  EXPECT_EQ(ReadAll(r.request, &blocks), data);
  // With at most 8192 bytes in a block, 40000 bytes need at least five, because four hold only
  // 32768.
  ASSERT_GT(blocks.size(), 4u);
  for (DWORD b : blocks) EXPECT_LE(b, 8192u);
}

TEST_F(NetTest, InternetReadFileFillsTheWholeBufferAcrossPieces) {
  Server peer({.address = "127.0.0.32"});
  Reply reply = Reply::Text(200, plvpeer::PatternBytes(3000));
  // The body arrives in pieces of 500 bytes with pauses between them, so a read that returned
  // after the first piece would be noticed.
  reply.chunk = 500;
  reply.chunk_delay_ms = 5;
  reply.length = Reply::Length::Chunked;
  peer.On("GET", "/slow", reply);
  peer.Start();
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/slow");
  ASSERT_TRUE(r.Send());
  std::string buf(2500, '\0');
  DWORD got = 0;
  // One call has to gather five pieces of 500 bytes. The next gets the remaining 3000 - 2500 =
  // 500, and the last succeeds with 0 bytes, which is how the end of the body is told from an
  // error.
  ASSERT_TRUE(InternetReadFile(r.request, buf.data(), 2500, &got));
  EXPECT_EQ(got, 2500u);
  ASSERT_TRUE(InternetReadFile(r.request, buf.data(), 2500, &got));
  EXPECT_EQ(got, 500u);
  ASSERT_TRUE(InternetReadFile(r.request, buf.data(), 2500, &got));
  EXPECT_EQ(got, 0u);
}

// --- Failures ---

TEST_F(NetTest, AClosedPortFailsWithCannotConnect) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = inet_addr("127.0.0.33");
  // Binding to port 0 lets the system choose a free port, and getsockname reads which one. The
  // socket never listens and is closed again, so a connection to that port is refused.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t al = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &al);
  INTERNET_PORT port = ntohs(a.sin_port);
  close(s);
  Req r("127.0.0.33", port, u"GET", u"/");
  EXPECT_FALSE(r.Send());
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(NetTest, SilenceLongerThanTheReceiveTimeOutFailsWith12002) {
  Server peer({.address = "127.0.0.34"});
  Reply stall;
  stall.stall = true;
  peer.On("GET", "/stall", stall);
  std::string body = plvpeer::PatternBytes(20000);
  Reply half = Reply::Text(200, body);
  half.stall_after = 5000;
  peer.On("GET", "/half", half);
  peer.Start();
  DWORD ms = 300;
  {
    Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/stall");
    // The option is set on the request before it is sent, and since not even a status line
    // arrives, it is Send that fails.
    ASSERT_TRUE(InternetSetOptionW(r.request, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms));
    EXPECT_FALSE(r.Send());
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  }
  {
    // The session's value is taken by requests opened afterwards.
    HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    ASSERT_TRUE(InternetSetOptionW(s, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms));
    HINTERNET u = InternetOpenUrlW(s, W(peer.Url("/half")).c_str(), nullptr, 0, 0, 0);
    ASSERT_NE(u, 0u);
    // The headers and 5000 bytes arrive in time, so the open succeeds and the time-out hits a
    // later read. The bytes received before it must not be lost.
    EXPECT_EQ(ReadAll(u), body.substr(0, 5000) + "<error 12002>");
    InternetCloseHandle(u);
    InternetCloseHandle(s);
  }
}

TEST_F(NetTest, TheMachineCanShortenTheDefaultReceiveTimeOutOfNewSessions) {
  Server peer({.address = "127.0.0.34"});
  Reply stall;
  stall.stall = true;
  peer.On("GET", "/stall", stall);
  peer.Start();
  // This has to come before Req is built, because the default is taken when a session is opened.
  // The request then reports 200 although no option was set on any handle.
  plat::sys::SetMachine("net", "receive_timeout_ms", "200");
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/stall");
  DWORD ms = 0, len = sizeof ms;
  ASSERT_TRUE(InternetQueryOptionW(r.request, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, &len));
  EXPECT_EQ(ms, 200u);
  EXPECT_FALSE(r.Send());
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
}

TEST_F(NetTest, TheMachineCapsAReceiveTimeOutTheProgramSet) {
  Server peer({.address = "127.0.0.34"});
  Reply stall;
  stall.stall = true;
  peer.On("GET", "/stall", stall);
  peer.Start();
  // The cap shortens the actual wait but leaves the stored option alone: 60000 is read back while
  // Send gives up after about 100 ms.
  plat::sys::SetMachine("net", "receive_timeout_max_ms", "100");
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/stall");
  DWORD ms = 60000;
  ASSERT_TRUE(InternetSetOptionW(r.request, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms));
  // The program still reads back what it set.
  DWORD got = 0, len = sizeof got;
  ASSERT_TRUE(InternetQueryOptionW(r.request, INTERNET_OPTION_RECEIVE_TIMEOUT, &got, &len));
  EXPECT_EQ(got, 60000u);
  EXPECT_FALSE(r.Send());
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
}

TEST_F(NetTest, ClosingTheHandleFromAnotherThreadEndsABlockedRead) {
  plvpeer::DownloadPeer downloads({.address = "127.0.0.34"});
  downloads.AddStalled("/held", plvpeer::PatternBytes(10000), 100);
  downloads.Start();
  HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET u = InternetOpenUrlW(s, W(downloads.Url("/held")).c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(u, 0u);
  // The pause lets the main thread get into the read first. The closer takes over closing u, so
  // the main thread does not close it again.
  std::thread closer([u] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    InternetCloseHandle(u);
  });
  std::string buf(10000, '\0');
  DWORD got = 0;
  EXPECT_FALSE(InternetReadFile(u, buf.data(), 10000, &got));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
  // The thread must be joined before its object goes away, since destroying a joinable std::thread
  // ends the program.
  closer.join();
  InternetCloseHandle(s);
}

TEST_F(NetTest, AUrlWithoutHttpOrHttpsIsRefusedBeforeAnythingIsSent) {
  HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  // The three forms are a path without a scheme, a scheme other than HTTP, and an address whose
  // colon belongs to the port and does not end a scheme.
  for (const char16_t* url : {u"printmgtsvc/agent/bind", u"ftp://127.0.0.35/x", u"127.0.0.35:80/x"}) {
    EXPECT_EQ(InternetOpenUrlW(s, url, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  }
  // Both the missing handle and the empty journal matter: together they show that the refusal came
  // before any request was begun.
  EXPECT_TRUE(plat::net::journal::Entries().empty());
  InternetCloseHandle(s);
}

// --- TLS ---

struct TlsCase {
  // One certificate situation. An error of 0 means that the request must succeed, and the name
  // becomes part of the test's name.
  const char* name;
  plvpeer::TestCa::Flaw flaw;
  bool trusted;
  DWORD error;
};
// GoogleTest finds this by argument-dependent lookup and prints the name; otherwise it would show
// the raw bytes of the struct.
void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

// NetTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TlsTest : public NetTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TlsTest, CertificateProblemsFailBeforeAnyRequestByteIsSent) {
  const TlsCase& c = GetParam();
  plvpeer::TestCa trusted(root_.scratch(), "Trusted Test CA");
  plvpeer::TestCa other(root_.scratch(), "Untrusted Test CA");
  // Both authorities exist in each case, but just this one is trusted. The peer's certificate
  // comes from one or the other, as the case asks.
  plvpeer::TrustCa(trusted);
  Server peer({.address = "127.0.0.36", .ca = c.trusted ? &trusted : &other, .flaw = c.flaw});
  peer.On("GET", "/secret", Reply::Text(200, "payload"));
  peer.Start();
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/secret",
        INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT);
  ASSERT_TRUE(HttpAddRequestHeadersW(r.request, u"Authorization: Basic c2VjcmV0\r\n", static_cast<DWORD>(-1),
                                     HTTP_ADDREQ_FLAG_ADD));
  bool sent = r.Send();
  if (c.error == 0) {
    ASSERT_TRUE(sent) << GetLastError();
    EXPECT_EQ(ReadAll(r.request), "payload");
    return;
  }
  EXPECT_FALSE(sent);
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(peer.RequestCount(), 0u);
  // An empty string here means that an entry was made but holds no request bytes; had there been
  // no entry, Sent would return its marker. The Authorization header therefore stayed unsent.
  EXPECT_EQ(Sent(), "");
}

// WrongName and Expired use the trusted authority, so that the flaw alone can cause their errors;
// UnknownAuthority has no flaw besides its issuer. The last argument gives names that GoogleTest
// accepts, which must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Certificates, TlsTest,
                         ::testing::Values(TlsCase{"Trusted", plvpeer::TestCa::Flaw::None, true, 0},
                                           TlsCase{"UnknownAuthority", plvpeer::TestCa::Flaw::None, false,
                                                   ERROR_INTERNET_INVALID_CA},
                                           TlsCase{"WrongName", plvpeer::TestCa::Flaw::WrongName, true,
                                                   ERROR_INTERNET_SEC_CERT_CN_INVALID},
                                           TlsCase{"Expired", plvpeer::TestCa::Flaw::Expired, true,
                                                   ERROR_INTERNET_SEC_CERT_DATE_INVALID}),
                         [](const auto& info) { return std::string(info.param.name); });

// One request to a TLS peer with its own session, connection and request.
DWORD SecureGet(const Server& peer, const std::u16string& object, std::string* body = nullptr) {
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", object,
        INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT);
  // The error is read before Req's destructor runs, so closing the handles cannot change the value
  // returned.
  if (!r.Send()) return GetLastError();
  if (body) *body = ReadAll(r.request);
  return 0;
}

TEST_F(NetTest, LaterRequestsOfARunResumeTheTlsSessionOverNewConnections) {
  plvpeer::TestCa ca(root_.scratch());
  plvpeer::TrustCa(ca);
  Server peer({.address = "127.0.0.37", .ca = &ca});
  peer.On("GET", "/a", Reply::Text(200, "a"));
  peer.Start();
  std::string body;
  ASSERT_EQ(SecureGet(peer, u"/a", &body), 0u);
  EXPECT_EQ(body, "a");
  EXPECT_EQ(peer.ResumedHandshakes(), 0u);
  // The first request needed a full handshake; these three each resume. That gives 4 requests and
  // 3 resumed handshakes. SecureGet closes its session handle each time, so the TLS session must
  // be kept outside it.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SecureGet(peer, u"/a", &body), 0u);
  EXPECT_EQ(body, "a");
  EXPECT_EQ(peer.RequestCount(), 4u);
  EXPECT_EQ(peer.ResumedHandshakes(), 3u);
}

TEST_F(NetTest, ThreadsSendingHttpsAtOnceShareTheStoreAndTheSessions) {
  plvpeer::TestCa ca(root_.scratch());
  plvpeer::TrustCa(ca);
  Server peer({.address = "127.0.0.37", .ca = &ca});
  peer.On("GET", "/t", Reply::Text(200, "t"));
  peer.Start();
  constexpr int kThreads = 4, kEach = 5;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        std::string body;
        // Workers only count successes in an atomic, and the main thread compares the total after
        // joining them: 4 threads with 5 requests each make 20.
        if (SecureGet(peer, u"/t", &body) == 0 && body == "t") ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kThreads * kEach);
  EXPECT_EQ(peer.RequestCount(), static_cast<std::size_t>(kThreads * kEach));
  // The exact number depends on timing, because threads that start together may each do a full
  // handshake before there is a session to resume.
  EXPECT_GT(peer.ResumedHandshakes(), 0u);
}

TEST_F(NetTest, AChangedCaBundleAppliesToTheNextRequestAndEndsResumption) {
  plvpeer::TestCa first(root_.scratch(), "First Test CA");
  std::filesystem::create_directories(root_.scratch() + "/second");
  plvpeer::TestCa second(root_.scratch() + "/second", "Second Test CA");
  Server by_first({.address = "127.0.0.38", .ca = &first});
  Server by_second({.address = "127.0.0.39", .ca = &second});
  by_first.On("GET", "/x", Reply::Text(200, "first"));
  by_second.On("GET", "/x", Reply::Text(200, "second"));
  by_first.Start();
  by_second.Start();

  plvpeer::TrustCa(first);
  // Besides showing that the trust works, this leaves a TLS session that the next request to the
  // same peer could resume.
  ASSERT_EQ(SecureGet(by_first, u"/x"), 0u);
  EXPECT_EQ(SecureGet(by_second, u"/x"), ERROR_INTERNET_INVALID_CA);

  // The peer trusted a moment ago, with a session to resume, is refused now.
  plvpeer::TrustCa(second);
  EXPECT_EQ(SecureGet(by_first, u"/x"), ERROR_INTERNET_INVALID_CA);
  std::string body;
  ASSERT_EQ(SecureGet(by_second, u"/x", &body), 0u);
  EXPECT_EQ(body, "second");

  // The same setting with the file rewritten counts as a change too.
  std::filesystem::copy_file(first.cert_path(), second.cert_path(), std::filesystem::copy_options::overwrite_existing);
  // The path in the setting still belongs to the second authority, but the file now holds the
  // first one's certificate. The peers therefore swap roles again, and by_second is refused
  // despite its earlier success.
  EXPECT_EQ(SecureGet(by_second, u"/x"), ERROR_INTERNET_INVALID_CA);
  ASSERT_EQ(SecureGet(by_first, u"/x", &body), 0u);
  EXPECT_EQ(body, "first");
  // by_first answered the first and the last request, by_second just the one in between; the three
  // refused attempts never reached a peer as requests.
  EXPECT_EQ(by_first.RequestCount(), 2u);
  EXPECT_EQ(by_second.RequestCount(), 1u);
}

// --- Redirects ---

TEST_F(NetTest, AutomaticRedirectsFollowWithinTheirLimits) {
  Server peer({.address = "127.0.0.37"});
  peer.On("GET", "/old", Reply::Redirect(302, "/new"));
  peer.On("GET", "/new", Reply::Text(200, "moved here"));
  // The chain leads from /loop0 to /loop7 in seven hops and never visits a page twice, so it must
  // be stopped by a limit on the number of hops and not by spotting a repeated URL.
  for (int i = 0; i < 7; ++i) peer.On("GET", "/loop" + std::to_string(i), Reply::Redirect(301, "/loop" + std::to_string(i + 1)));
  peer.On("POST", "/form", Reply::Redirect(302, "/new"));
  peer.Start();
  HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);

  HINTERNET u = InternetOpenUrlW(s, W(peer.Url("/old")).c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(u, 0u);
  EXPECT_EQ(ReadAll(u), "moved here");
  // After a redirect the handle reports the address that delivered the body, not the one it was
  // opened with.
  EXPECT_EQ(plat::net::EffectiveUrl(u).value_or(""), peer.Url("/new"));
  InternetCloseHandle(u);

  EXPECT_EQ(InternetOpenUrlW(s, W(peer.Url("/loop0")).c_str(), nullptr, 0, 0, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_HTTP_REDIRECT_FAILED);

  u = InternetOpenUrlW(s, W(peer.Url("/old")).c_str(), nullptr, 0, INTERNET_FLAG_NO_AUTO_REDIRECT, 0);
  ASSERT_NE(u, 0u);
  DWORD status = 0, len = sizeof status;
  ASSERT_TRUE(HttpQueryInfoW(u, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr));
  EXPECT_EQ(status, 302u);
  InternetCloseHandle(u);
  InternetCloseHandle(s);

  // A POST redirected by 302 goes on as a GET without its body.
  peer.ClearRequests();
  // Flags of 0 replace Req's default, which would have kept the redirect from being followed.
  Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"POST", u"/form", 0);
  ASSERT_TRUE(r.Send("a=1", true));
  EXPECT_EQ(r.Status(), 200u);
  auto got = peer.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].method, "GET");
  // Header gives an empty string for an absent header, so this shows that no length was sent along
  // with the GET.
  EXPECT_EQ(got[1].Header("Content-Length"), "");
}

TEST_F(NetTest, ARedirectFromHttpsToHttpIsRefused) {
  plvpeer::TestCa ca(root_.scratch());
  plvpeer::TrustCa(ca);
  Server plain({.address = "127.0.0.38"});
  plain.On("GET", "/file", Reply::Text(200, "plain"));
  plain.Start();
  Server secure({.address = "127.0.0.38", .ca = &ca});
  // The redirect needs the plain server's URL, so that server is set up and started first. Both
  // share one address, which leaves the change from HTTPS to HTTP as the reason for the refusal.
  secure.On("GET", "/file", Reply::Redirect(302, plain.Url("/file")));
  secure.Start();
  HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  EXPECT_EQ(InternetOpenUrlW(s, W(secure.Url("/file")).c_str(), nullptr, 0, 0, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_HTTP_REDIRECT_FAILED);
  // One request at the secure peer and none at the plain one show that the refusal came after the
  // redirect was read and before the new target was asked.
  EXPECT_EQ(secure.RequestCount(), 1u);
  EXPECT_EQ(plain.RequestCount(), 0u);
  InternetCloseHandle(s);
}

TEST_F(NetTest, AHopToAnotherHostDropsCredentialsAndSameOriginDoesNotLeave) {
  Server other({.address = "127.0.0.40"});
  other.On("GET", "/landing", Reply::Text(200, "other"));
  other.Start();
  Server peer({.address = "127.0.0.39"});
  peer.On("GET", "/go", Reply::Redirect(302, other.Url("/landing")));
  peer.Start();
  // The first two lines carry credentials and must be dropped on the way to the other host; appId
  // is an ordinary header and must still arrive there.
  const std::u16string headers = u"Authorization: Basic c2VjcmV0\r\nCookie: Authentication=Basic c2VjcmV0\r\nappId: A1\r\n";
  {
    Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/go", 0);
    ASSERT_TRUE(r.Send({}, false, headers));
    EXPECT_EQ(r.Status(), 200u);
    ASSERT_EQ(other.RequestCount(), 1u);
    auto landed = other.Requests()[0];
    EXPECT_FALSE(landed.HasHeader("Authorization"));
    EXPECT_FALSE(landed.HasHeader("Cookie"));
    EXPECT_EQ(landed.Header("appId"), "A1");
  }
  {
    Req r(peer.address(), static_cast<INTERNET_PORT>(peer.port()), u"GET", u"/go", 0);
    // The policy is set on the open request before it is sent. The redirect is then not an error:
    // Send succeeds and the caller sees the 302 itself. The other host's count stays at the 1 from
    // the block above.
    ASSERT_TRUE(plat::net::SetRedirectPolicy(r.request, plat::net::RedirectPolicy::SameOrigin));
    ASSERT_TRUE(r.Send({}, false, headers));
    EXPECT_EQ(r.Status(), 302u);
    EXPECT_EQ(other.RequestCount(), 1u);
  }
}

// --- The simulated machine: port map, proxy, cookies ---

TEST_F(NetTest, ThePortMapSendsPort80ToThePeerWhileTheRequestStillNamesPort80) {
  Server peer({.address = "127.0.0.41"});
  peer.On("GET", "/p", Reply::Text(200, "mapped"));
  peer.Start();
  plvpeer::MapPort("127.0.0.41:80", peer);
  Req r("127.0.0.41", 80, u"GET", u"/p");
  ASSERT_TRUE(r.Send());
  EXPECT_EQ(ReadAll(r.request), "mapped");
  ASSERT_EQ(peer.RequestCount(), 1u);
  // Port 80 is the default for HTTP, so Host carries no port. The peer's real port must not leak
  // into the request, since the map changes only where the connection goes.
  EXPECT_EQ(peer.Requests()[0].Header("Host"), "127.0.0.41");
}

TEST_F(NetTest, TheRegistryProxyCarriesOutsideRequestsButNeverLoopbackOnes) {
  Server proxy({.address = "127.0.0.42"});
  proxy.Start();
  Server direct({.address = "127.0.0.43"});
  direct.On("GET", "/d", Reply::Text(200, "direct"));
  direct.Start();
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  DWORD on = 1;
  std::u16string server = W(proxy.HostPort());
  RegSetValueExW(key, u"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
  // The registry counts a string's size in bytes including its terminator, hence one more
  // character and two bytes for each.
  RegSetValueExW(key, u"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                 static_cast<DWORD>((server.size() + 1) * 2));
  RegCloseKey(key);

  HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  // Names below .invalid are reserved and never resolve, so getting any reply at all proves that
  // the request went through the proxy.
  HINTERNET u = InternetOpenUrlW(s, u"http://printer.invalid/status", nullptr, 0, 0, 0);
  ASSERT_NE(u, 0u) << GetLastError();
  InternetCloseHandle(u);
  ASSERT_EQ(proxy.RequestCount(), 1u);
  // A proxy is asked for the full URL, where a direct request names just the path.
  EXPECT_EQ(proxy.Requests()[0].target, "http://printer.invalid/status");

  u = InternetOpenUrlW(s, W(direct.Url("/d")).c_str(), nullptr, 0, 0, 0);
  ASSERT_NE(u, 0u);
  EXPECT_EQ(ReadAll(u), "direct");
  InternetCloseHandle(u);
  // The count is still 1, so the loopback request went past the proxy although the setting was on.
  EXPECT_EQ(proxy.RequestCount(), 1u);
  InternetCloseHandle(s);
}

TEST_F(NetTest, AProxySetByAnotherProcessBetweenTwoRequestsCarriesTheSecond) {
  Server proxy({.address = "127.0.0.45"});
  proxy.Start();
  HINTERNET s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET u = InternetOpenUrlW(s, u"http://printer.invalid/first", nullptr, 0, 0, 0);
  EXPECT_EQ(u, 0u);  // no proxy yet: the name does not resolve
  InternetCloseHandle(s);

  const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  for (std::vector<std::string> args : {std::vector<std::string>{"/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1"},
                                        std::vector<std::string>{"/v", "ProxyServer", "/d", proxy.HostPort()}}) {
    // The tool's path, the verb and the key go in front of the value's own arguments, in the order
    // of its command line.
    args.insert(args.begin(), {PLVREG_PATH, "add", key});
    args.push_back("/f");
    // The values are written by a separate process, so this one must not go on using the proxy
    // settings it read for the first request.
    auto r = plvtest::Run(args, 60);
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }
  s = InternetOpenW(nullptr, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  u = InternetOpenUrlW(s, u"http://printer.invalid/second", nullptr, 0, 0, 0);
  ASSERT_NE(u, 0u) << GetLastError();
  InternetCloseHandle(u);
  InternetCloseHandle(s);
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, "http://printer.invalid/second");
}

TEST_F(NetTest, CookiesSetByAReplyAreKeptInTheUsersStoreAndSentAgain) {
  Server peer({.address = "127.0.0.44"});
  Reply set = Reply::Text(200, "set");
  // The cookie has no expiry, so it is a session cookie, and yet it has to reach the store's file.
  set.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
  peer.On("GET", "/login", set);
  peer.On("GET", "/next", Reply::Text(200, "next"));
  peer.Start();
  auto port = static_cast<INTERNET_PORT>(peer.port());
  {
    Req r(peer.address(), port, u"GET", u"/login");
    ASSERT_TRUE(r.Send());
  }
  EXPECT_TRUE(std::filesystem::exists(plat::net::CookieStorePath()));
  {
    // This request has its own session handle, so the cookie can only come from the shared store
    // and not from the handle that received it.
    Req r(peer.address(), port, u"GET", u"/next");
    ASSERT_TRUE(r.Send());
  }
  {
    // Passing flags replaces Req's default, so the redirect flag is repeated next to the one that
    // turns cookies off.
    Req r(peer.address(), port, u"GET", u"/next", INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES);
    ASSERT_TRUE(r.Send());
  }
  auto got = peer.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].Header("Cookie"), "session=abc");
  EXPECT_FALSE(got[2].HasHeader("Cookie"));
}

// --- URL cracking ---

TEST(CrackUrl, SplitsIntoTheCallersBuffersOrPointsIntoTheUrl) {
  WCHAR host[64], path[64], extra[64];
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  c.lpszHostName = host;
  c.dwHostNameLength = 64;
  c.lpszUrlPath = path;
  c.dwUrlPathLength = 64;
  c.lpszExtraInfo = extra;
  c.dwExtraInfoLength = 64;
  // All three parts have buffers, so the query is split from the path. An IPv6 host keeps its
  // brackets, and the colons inside them are not taken for the port's.
  ASSERT_TRUE(InternetCrackUrlW(u"https://[fe80::1]:8443/era/applications?appid=10000_55", 0, 0, &c));
  EXPECT_EQ(c.nScheme, INTERNET_SCHEME_HTTPS);
  EXPECT_EQ(c.nPort, 8443);
  EXPECT_EQ(std::u16string(host), u"[fe80::1]");
  EXPECT_EQ(std::u16string(path), u"/era/applications");
  EXPECT_EQ(std::u16string(extra), u"?appid=10000_55");

  URL_COMPONENTSW p{};
  p.dwStructSize = sizeof p;
  // A null pointer with a nonzero length asks for a pointer into the URL instead of a copy. Such a
  // part is not terminated, so it is read with its returned length.
  p.dwHostNameLength = 1;
  p.dwUrlPathLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(u"http://user:pw@host.example/a/b?q=1", 0, 0, &p));
  EXPECT_EQ(std::u16string(p.lpszHostName, p.dwHostNameLength), u"host.example");
  // Nobody asked for the extra information here, so the query stays attached to the path.
  EXPECT_EQ(std::u16string(p.lpszUrlPath, p.dwUrlPathLength), u"/a/b?q=1");
  EXPECT_EQ(p.nPort, 80);

  WCHAR tiny[4];
  URL_COMPONENTSW t{};
  t.dwStructSize = sizeof t;
  t.lpszHostName = tiny;
  t.dwHostNameLength = 4;
  EXPECT_FALSE(InternetCrackUrlW(u"http://longhost/", 0, 0, &t));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The length becomes the size needed in characters, terminator included: "longhost" has 8, so 9.
  EXPECT_EQ(t.dwHostNameLength, 9u);

  // These are a port above 65535, a bracket that is never closed, and an empty host. No part is
  // asked for, so the failure is due to the URL and not to a small buffer.
  for (const char16_t* bad : {u"http://host:99999/", u"http://[::1/", u"http:///path"}) {
    URL_COMPONENTSW b{};
    b.dwStructSize = sizeof b;
    EXPECT_FALSE(InternetCrackUrlW(bad, 0, 0, &b)) << plat::Utf16ToUtf8(bad);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
  }
}

}  // namespace

// --- The test peers themselves ---

TEST(PeerServer, StopRightAfterStartNeverHangs) {
  plvpeer::Reaper reaper(60, "StopRightAfterStartNeverHangs");
  // Stop may come before the server's start-up has settled, and such a race shows only in some
  // runs, hence the repetition. There is nothing to compare: the test passes by finishing.
  for (int i = 0; i < 20; ++i) {
    plvpeer::Server server(plvpeer::Server::Options{.address = "127.0.0.1"});
    server.Start();
    server.Stop();
  }
}
