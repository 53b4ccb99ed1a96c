// Downloads and printer requests against the loopback peers.
#include "foundation/http/HttpDownloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/net/net.h"
#include "platform/sys/sys.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"
#include "tests/peers/peers.h"
#include "tests/support/sysroot.h"

namespace {

using plvpeer::PrinterPeer;
using plvpeer::Reply;

// The peers hand out UTF-8 strings while CHttpDownloader takes UTF-16. The returned temporary
// lives to the end of the full expression, so W(...).c_str() can go straight into a call but must
// not be kept.
std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }

// Default handling is enough, because Progress() takes the posted messages out of the queue itself
// and nothing here dispatches them.
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Gives a test its own sysroot, a window to receive progress messages and an empty network
// journal. A test starts its peers, runs a download or request on its own thread, and then
// compares the return value, the file on the host, the posted messages and the journalled bytes.
class HttpTest : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the other members and destroyed after them.
  plvtest::TempSysroot root_;
  plvpeer::Reaper reaper_{90, "http test"};
  HWND window_ = 0;

  void SetUp() override {
    plat::net::journal::Enable(true);
    // Sent(i) counts from the start of the journal, so entries left by an earlier test would shift
    // the indexes.
    plat::net::journal::Clear();
    // A window class name can be registered once per process, while SetUp runs for every test. The
    // static initialiser therefore registers on the first run and later runs reuse the stored
    // result.
    static bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = u"HttpTestWindow";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // The window is never made visible. It exists so that a download has a handle to post its
    // progress to.
    window_ = CreateWindowEx(0, u"HttpTestWindow", u"", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
  }
  void TearDown() override {
    DestroyWindow(window_);
    plat::net::journal::Enable(false);
  }

  // The WM_USER_DOWNLOAD messages posted to the window, as (code, amount).
  std::vector<std::pair<WPARAM, LPARAM>> Progress() {
    std::vector<std::pair<WPARAM, LPARAM>> out;
    // The loop removes what it reads, so a second call returns just the messages posted since the
    // first. The equal lower and upper filter leaves other messages in the queue.
    MSG msg;
    while (PeekMessage(&msg, window_, WM_USER_DOWNLOAD, WM_USER_DOWNLOAD, PM_REMOVE)) out.emplace_back(msg.wParam, msg.lParam);
    return out;
  }
  // The result is dereferenced without a check, so the path must be one that maps into the
  // sysroot.
  std::string Host(const std::u16string& path) { return *plat::sys::HostPath(path); }
  // An index past the end gives a readable placeholder, so a request that was never sent shows up
  // as a failed comparison instead of an out-of-range access.
  static std::string Sent(std::size_t i = 0) {
    auto e = plat::net::journal::Entries();
    return i < e.size() ? e[i].bytes : std::string("<no entry>");
  }
};

// --- Downloads ---

TEST_F(HttpTest, ADownloadArrivesInSeveralBlocksWithItsProgress) {
  plvpeer::DownloadPeer peer({.address = "127.0.0.51"});
  // The size is not a multiple of 1024 or of 8192, so both the rounding of the length message and
  // a short last block are exercised.
  std::string data = plvpeer::PatternBytes(100000);
  peer.AddFile("/pkg/setup.bin", data);
  peer.AddFile("/pkg/nolength.bin", data, Reply::Length::None);
  peer.Start();
  CHttpDownloader d;

  // The test itself does not create this nested folder before asking for the download.
  const std::u16string target = u"C:\\Temp\\Downloads\\new\\setup.bin";
  ASSERT_EQ(d.DownLoadWebFile(nullptr, target.c_str(), W(peer.Url("/pkg/setup.bin")).c_str(), 10, window_), 0u);
  EXPECT_EQ(plvtest::ReadHostFile(Host(target)), data);
  auto progress = Progress();
  // 100000 / 8192 is 12.2, so at least 13 blocks are needed, and the length message makes 14.
  // Smaller reads may add more, hence a lower bound.
  ASSERT_GE(progress.size(), 14u);  // the length, then at least 13 blocks of at most 8 KB
  // Code 4 carries the announced length in whole kilobytes: 100000 / 1024 is 97.66, cut to 97.
  EXPECT_EQ(progress[0], (std::pair<WPARAM, LPARAM>{4, 97}));
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].first, 1u);
    // Code 1 reports one block, with its amount in kilobytes, so a full 8192-byte block gives 8.
    EXPECT_LE(progress[i].second, 8);
  }

  // Without a length header there is no size message.
  const std::u16string other = u"C:\\Temp\\nolength.bin";
  ASSERT_EQ(d.DownLoadWebFile(nullptr, other.c_str(), W(peer.Url("/pkg/nolength.bin")).c_str(), 10, window_), 0u);
  EXPECT_EQ(plvtest::ReadHostFile(Host(other)), data);
  progress = Progress();
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(progress.empty());
  for (const auto& p : progress) EXPECT_EQ(p.first, 1u);

  // An empty target path and an empty URL are both refused as invalid parameters, before any
  // question of what the server would answer.
  EXPECT_EQ(d.DownLoadWebFile(nullptr, u"", W(peer.Url("/x")).c_str(), 10, window_), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(d.DownLoadWebFile(nullptr, target.c_str(), u"", 10, window_), ERROR_INVALID_PARAMETER);
}

// 1223 is the value of ERROR_CANCELLED. The test covers a flag set before the call and a flag set
// from another thread during it.
TEST_F(HttpTest, ACancelledDownloadReturns1223) {
  plvpeer::DownloadPeer peer({.address = "127.0.0.52"});
  std::string data = plvpeer::PatternBytes(160000);
  peer.AddFile("/slow.bin", data, Reply::Length::Fixed, 4096, 20);
  peer.Start();
  CHttpDownloader d;

  // Cancelled before anything: no request and no file.
  int cancel = 1;
  const std::u16string early = u"C:\\Temp\\early.bin";
  EXPECT_EQ(d.DownLoadWebFile(&cancel, early.c_str(), W(peer.Url("/slow.bin")).c_str(), 10, 0), ERROR_CANCELLED);
  EXPECT_FALSE(std::filesystem::exists(Host(early)));
  EXPECT_EQ(peer.server().RequestCount(), 0u);

  // Cancelled while the blocks arrive: the part written stays.
  cancel = 0;
  const std::u16string target = u"C:\\Temp\\slow.bin";
  std::string host = Host(target);
  // Lets the watcher leave its loop if the download ends without writing a byte. Otherwise the
  // join below would wait for ever.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // The error_code overloads report a missing file by value. An exception leaving the thread
    // function would terminate the whole test program.
    std::error_code ec;
    // Waiting for a non-empty file ties the cancel to data on disk instead of to a guessed delay,
    // which is what lets the test demand a part larger than zero.
    while (!done && !(std::filesystem::exists(host, ec) && std::filesystem::file_size(host, ec) > 0))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The user's Cancel on the window's thread, as the pages set it.
    std::atomic_ref<int>(cancel).store(1, std::memory_order_release);
  });
  DWORD result = d.DownLoadWebFile(&cancel, target.c_str(), W(peer.Url("/slow.bin")).c_str(), 10, 0);
  // Must come before the join, since it is the watcher's other way out of its loop.
  done = true;
  watcher.join();
  EXPECT_EQ(result, ERROR_CANCELLED);
  std::string part = plvtest::ReadHostFile(host);
  EXPECT_GT(part.size(), 0u);
  // A complete file would mean that the flag was not noticed until the transfer had finished.
  EXPECT_LT(part.size(), data.size());
  // The part must be an exact prefix of the source: cancelling may cut the data short but not
  // reorder or damage it.
  EXPECT_EQ(part, data.substr(0, part.size()));
}

TEST_F(HttpTest, CancelEndsADownloadThatWaitsOnASilentServer) {
  plvpeer::DownloadPeer peer({.address = "127.0.0.52"});
  const std::string data = plvpeer::PatternBytes(50000);
  // The peer announces 50000 bytes of content but goes quiet after the first 10000, which leaves
  // the download blocked in a read.
  peer.AddStalled("/half.bin", data, 10000);
  peer.Start();
  CHttpDownloader d;
  int cancel = 0;
  const std::u16string target = u"C:\\Temp\\half.bin";
  const std::string host = Host(target);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    std::error_code ec;
    // Once 10000 bytes are on disk no further block can arrive, so a flag checked between blocks
    // would not be looked at again before the time-out.
    while (!done && !(std::filesystem::exists(host, ec) && std::filesystem::file_size(host, ec) >= 10000))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The server now sends nothing more: only closing the request ends the read.
    CHttpDownloader::Cancel(&cancel);
  });
  // The 60 second limit is far longer than the test should need, so a return through the time-out
  // is told apart by both its code and its delay.
  const DWORD result = d.DownLoadWebFile(&cancel, target.c_str(), W(peer.Url("/half.bin")).c_str(), 60, 0);
  done = true;
  canceller.join();
  EXPECT_EQ(result, ERROR_CANCELLED) << "not the time-out";
  EXPECT_EQ(cancel, 1);
  // What had arrived before the cancel stays on disk, as in the cancelled download above.
  EXPECT_EQ(plvtest::ReadHostFile(host), data.substr(0, 10000));
  // A flag without a running download is only set.
  int idle = 0;
  CHttpDownloader::Cancel(&idle);
  EXPECT_EQ(idle, 1);
  // A null flag is accepted. There is no result to compare, so returning normally is the whole
  // check.
  CHttpDownloader::Cancel(nullptr);
}

TEST_F(HttpTest, AnErrorStatusFailsTheDownloadAndLeavesNoFile) {
  plvpeer::DownloadPeer peer({.address = "127.0.0.53"});
  peer.server().On("GET", "/denied.bin", Reply::Text(403, "no"));
  peer.server().On("GET", "/broken.bin", Reply::Text(500, "oops"));
  peer.Start();
  CHttpDownloader d;
  // The status decides the error: 403 gives access denied and 500 gives invalid data. No reply is
  // registered for the first path, and it must come back as file not found.
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {{"/missing.bin", ERROR_FILE_NOT_FOUND}, {"/denied.bin", ERROR_ACCESS_DENIED}, {"/broken.bin", ERROR_INVALID_DATA}};
  for (const auto& c : cases) {
    const std::u16string target = u"C:\\Temp\\error.bin";
    EXPECT_EQ(d.DownLoadWebFile(nullptr, target.c_str(), W(peer.Url(c.path)).c_str(), 10, window_), c.error) << c.path;
    // The cases share one target, so a file left behind by one would also disturb the next.
    EXPECT_FALSE(std::filesystem::exists(Host(target))) << c.path;
  }
  // The window was passed in each case, so an empty queue shows that an error page's length and
  // body are not reported as download progress.
  EXPECT_TRUE(Progress().empty());
}

// Two kinds of silence must give the same error: a reply that stalls from the server's side, and a
// body that breaks off after 10000 of its 50000 bytes.
TEST_F(HttpTest, AStalledPeerFailsWithTheTimeOutNumber) {
  plvpeer::DownloadPeer peer({.address = "127.0.0.54"});
  Reply stall;
  stall.stall = true;
  peer.server().On("GET", "/never.bin", stall);
  peer.AddStalled("/half.bin", plvpeer::PatternBytes(50000), 10000);
  peer.Start();
  // The program asks for 1 s; the simulated machine cuts every silence short.
  plat::sys::SetMachine("net", "receive_timeout_max_ms", "100");
  CHttpDownloader d;
  EXPECT_EQ(d.DownLoadWebFile(nullptr, u"C:\\Temp\\never.bin", W(peer.Url("/never.bin")).c_str(), 1, 0),
            ERROR_INTERNET_TIMEOUT);
  EXPECT_EQ(d.DownLoadWebFile(nullptr, u"C:\\Temp\\half.bin", W(peer.Url("/half.bin")).c_str(), 1, 0),
            ERROR_INTERNET_TIMEOUT);
}

// Covers two refusals: a trusted server that redirects from https to http, and a server whose
// certificate comes from a CA that was not added to the trusted ones.
TEST_F(HttpTest, SecureDownloadsRefuseUntrustedPeersAndPlainRedirects) {
  plvpeer::TestCa trusted(root_.scratch(), "Trusted");
  plvpeer::TestCa stranger(root_.scratch(), "Stranger");
  // Just the first CA is made trusted. The certificates differ in their issuer, which is what the
  // second half of the test depends on.
  plvpeer::TrustCa(trusted);
  plvpeer::DownloadPeer plain({.address = "127.0.0.55"});
  plain.AddFile("/pkg.bin", "plain bytes");
  plain.Start();
  plvpeer::DownloadPeer secure({.address = "127.0.0.55", .ca = &trusted});
  // The redirect leads to the same address and path, so the loss of encryption is the reason left
  // for refusing it.
  secure.server().On("GET", "/pkg.bin", Reply::Redirect(302, plain.Url("/pkg.bin")));
  secure.Start();
  plvpeer::DownloadPeer untrusted({.address = "127.0.0.56", .ca = &stranger});
  untrusted.AddFile("/pkg.bin", "secret bytes");
  untrusted.Start();
  CHttpDownloader d;

  EXPECT_EQ(d.DownLoadWebFile(nullptr, u"C:\\Temp\\a.bin", W(secure.Url("/pkg.bin")).c_str(), 10, 0),
            ERROR_HTTP_REDIRECT_FAILED);
  // The error alone could also come after a request was made. The count shows that the plain
  // server was never asked.
  EXPECT_EQ(plain.server().RequestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Temp\\a.bin")));

  // Drops the entries of the first download, whose request did go out, so that the loop below sees
  // the second one alone.
  plat::net::journal::Clear();
  EXPECT_EQ(d.DownLoadWebFile(nullptr, u"C:\\Temp\\b.bin", W(untrusted.Url("/pkg.bin")).c_str(), 10, 0),
            ERROR_INTERNET_INVALID_CA);
  EXPECT_EQ(untrusted.server().RequestCount(), 0u);
  // A connection may be journalled, but no request bytes may have been handed over once the
  // certificate was rejected.
  for (const auto& e : plat::net::journal::Entries()) EXPECT_EQ(e.bytes, "");
}

// --- Printer requests ---

class PrinterTest : public HttpTest {
 protected:
  // Builds the complete expected request, with the headers in the order they must be sent. The
  // credentials argument must be whole lines ending in CRLF, or empty to leave them out.
  // Content-Length counts the closing zero byte too, so a request without data has a body of one
  // byte and a length of 1.
  std::string Expected(const std::string& request_line, const std::string& credentials, const std::string& body) {
    return request_line + "\r\nHost: 127.0.0.5\r\nAccept: text/*, application/*\r\nPragma: no-cache\r\n"
                          "Connection: Keep-Alive\r\n" + credentials + "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // The same token serves both forms: after "Authorization: Basic" in the header form and inside
  // the Authentication cookie in the other.
  const std::string token_ = plvpeer::BasicToken("admin", "secret");
};

TEST_F(PrinterTest, HeaderAndCookieFormsSendExactlyTheseBytes) {
  PrinterPeer ev({.kind = PrinterPeer::Kind::EV});
  ev.Start();
  CHttpDownloader d;
  WCHAR reply[4096] = {};
  // In these calls the ninth argument picks the method, 0 for GET, 1 for POST and 2 for PUT, and
  // the last one picks the form, FALSE for the Authorization header and TRUE for the cookie.
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/era/applications", u"", u"admin", u"secret", 10, FALSE, FALSE, 0,
                                      reply, 4096, 0, TRUE, FALSE));
  EXPECT_NE(std::u16string(reply).find(u"id=\"10000_55\""), std::u16string::npos);
  // The data string is empty, yet its terminator is sent as the body. The explicit count is needed
  // to put a zero byte into the expected string.
  EXPECT_EQ(Sent(0), Expected("GET /era/applications HTTP/1.0", "Authorization: Basic " + token_ + "\r\n",
                              std::string(1, '\0')));
  // With no reply buffer the call is judged without any text to return.
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/era/applications/10000_55?do=start", u"", u"admin", u"secret",
                                      30, FALSE, FALSE, 2, nullptr, 0, 0, TRUE, FALSE));
  EXPECT_EQ(Sent(1), Expected("PUT /era/applications/10000_55?do=start HTTP/1.0",
                              "Authorization: Basic " + token_ + "\r\n", std::string(1, '\0')));
  ASSERT_EQ(ev.http().RequestCount(), 2u);
  EXPECT_EQ(plvpeer::CredentialsOf(ev.http().Requests()[1]).form, plvpeer::Credentials::Form::Header);

  PrinterPeer gv({.address = "127.0.0.5"});
  // Both printers answer at the same address, so the first must stop before the second starts.
  ev.Stop();
  gv.Start();
  // Restarts the journal, so Sent(0) and Sent(1) below mean the second printer's requests.
  plat::net::journal::Clear();
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/jxp/app/settings/network/plv/plv.json", u"", u"admin", u"secret",
                                      10, FALSE, FALSE, 0, reply, 4096, 0, TRUE, TRUE));
  EXPECT_EQ(std::u16string(reply), u"{\"authRequired\": \"FALSE\"}");
  EXPECT_EQ(Sent(0), Expected("GET /jxp/app/settings/network/plv/plv.json HTTP/1.0",
                              "Cookie: Authentication=Basic " + token_ + "\r\n", std::string(1, '\0')));
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/jxp/app/settings/network/plv/ActivatePLV.jsp", u"activation=1",
                                      u"admin", u"secret", 30, FALSE, FALSE, 1, reply, 4096, 0, TRUE, TRUE));
  // A POST adds its Content-Type after the credentials, with no space behind the colon. The text
  // has 12 characters and the terminator makes 13. The length is passed because a plain literal
  // would end at the zero byte.
  EXPECT_EQ(Sent(1), Expected("POST /jxp/app/settings/network/plv/ActivatePLV.jsp HTTP/1.0",
                              "Cookie: Authentication=Basic " + token_ +
                                  "\r\nContent-Type:application/x-www-form-urlencoded\r\n",
                              std::string("activation=1\0", 13)));
  // Compares what the peer received, where the check above compares what was journalled as sent.
  EXPECT_EQ(gv.http().Requests()[1].body, std::string("activation=1\0", 13));

  // Without credentials the GET carries only its empty line, that is nothing.
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/jxp/app/settings/network/plv/plv.json", u"", u"", u"", 10, FALSE,
                                      FALSE, 0, reply, 4096, 0, TRUE, FALSE));
  EXPECT_EQ(Sent(2), Expected("GET /jxp/app/settings/network/plv/plv.json HTTP/1.0", "", std::string(1, '\0')));
}

// Denied and not-found replies put a marker text in the caller's buffer, while other failures
// leave it alone. An empty 200 reply counts as a failure if a buffer was given and as a success if
// not, which the last two cases separate.
TEST_F(PrinterTest, StatusesOtherThan200GiveFalseWithTheirMarkers) {
  PrinterPeer gv({.address = "127.0.0.5"});
  gv.Set("GET", "/broken", Reply::Text(500, "oops"));
  gv.Set("GET", "/empty", Reply::Text(200, ""));
  gv.Start();
  CHttpDownloader d;
  struct Case {
    const char16_t* path;
    const char16_t* password;
    bool with_buffer;
    bool result;
    const char16_t* reply;
  } cases[] = {
      {u"/jxp/app/settings/network/plv/plv.json", u"wrong", true, false, u"HTTP_STATUS_DENIED"},
      {u"/nothing/here", u"secret", true, false, u"HTTP_STATUS_NOT_FOUND"},
      {u"/broken", u"secret", true, false, u"untouched"},
      {u"/empty", u"secret", true, false, u"untouched"},
      {u"/empty", u"secret", false, true, u"untouched"},
  };
  for (const auto& c : cases) {
    // Filled afresh for each case, so a marker from one case cannot pass for the result of the
    // next.
    WCHAR reply[64] = u"untouched";
    EXPECT_EQ(d.RequestServerWithAuth(u"127.0.0.5", c.path, u"", u"admin", c.password, 10, FALSE, FALSE, 0,
                                      c.with_buffer ? reply : nullptr, c.with_buffer ? 64 : 0, 0, TRUE, TRUE),
              c.result)
        << plat::Utf16ToUtf8(c.path);
    EXPECT_EQ(std::u16string(reply), c.reply) << plat::Utf16ToUtf8(c.path);
  }
}

// The redirect serves as a signal to switch to the secure port: the request is made again with its
// own path, and the credentials move from the header to the cookie.
TEST_F(PrinterTest, A302IsRepeatedOnceToTheSameHostOverTheSecurePortInCookieForm) {
  plvpeer::TestCa ca(root_.scratch());
  plvpeer::TrustCa(ca);
  PrinterPeer ev({.kind = PrinterPeer::Kind::EV, .ca = &ca});
  // Only the plain server gets this reply. The secure one keeps its normal answer, from which the
  // ENABLED text is read.
  ev.http().On("GET", PrinterPeer::kApplication, Reply::Redirect(302, "https://127.0.0.5/era/applications/10000_55"));
  ev.Start();
  CHttpDownloader d;
  WCHAR reply[4096] = {};
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/era/applications/10000_55", u"", u"admin", u"secret", 10, FALSE,
                                      FALSE, 0, reply, 4096, 0, TRUE, FALSE));
  EXPECT_NE(std::u16string(reply).find(u"ENABLED"), std::u16string::npos);
  ASSERT_EQ(ev.https()->RequestCount(), 1u);
  auto repeat = ev.https()->Requests()[0];
  EXPECT_EQ(repeat.path, "/era/applications/10000_55");
  // The call asked for the header form with its last argument, so the cookie here comes from the
  // repeat itself.
  EXPECT_EQ(plvpeer::CredentialsOf(repeat).form, plvpeer::Credentials::Form::Cookie);
  EXPECT_FALSE(repeat.HasHeader("Authorization"));
  // Entry 0 is the first, plain request and entry 1 the repeat. Its Host line is the same as
  // before and names no port.
  EXPECT_EQ(Sent(1), Expected("GET /era/applications/10000_55 HTTP/1.0",
                              "Cookie: Authentication=Basic " + token_ + "\r\n", std::string(1, '\0')));

  // A second 302 ends the request.
  ev.https()->On("GET", PrinterPeer::kApplication, Reply::Redirect(302, "https://127.0.0.5/elsewhere"));
  // Clears the repeat counted above, so the final count belongs to the second call alone.
  ev.https()->ClearRequests();
  EXPECT_FALSE(d.RequestServerWithAuth(u"127.0.0.5", u"/era/applications/10000_55", u"", u"admin", u"secret", 10, FALSE,
                                       FALSE, 0, reply, 4096, 0, TRUE, FALSE));
  // One request on the secure port means that the second redirect was not followed.
  EXPECT_EQ(ev.https()->RequestCount(), 1u);
}

TEST_F(PrinterTest, ARedirectToAnotherHostNeverCarriesTheCredentials) {
  plvpeer::Server thief({.address = "127.0.0.6"});
  thief.Start();
  // Makes the redirect's target reachable, so a followed redirect would be counted there.
  // Otherwise a count of zero could simply mean a failed connection.
  plvpeer::MapPort("127.0.0.6:80", thief);
  PrinterPeer gv({.address = "127.0.0.5"});
  gv.http().On("GET", PrinterPeer::kPlvJson, Reply::Redirect(302, "http://127.0.0.6/steal"));
  gv.Start();
  CHttpDownloader d;
  WCHAR reply[256] = {};
  // The repeat goes to the printer itself; with automatic redirects they stay on the printer too.
  EXPECT_FALSE(d.RequestServerWithAuth(u"127.0.0.5", u"/jxp/app/settings/network/plv/plv.json", u"", u"admin", u"secret", 10, FALSE, FALSE,
                                       0, reply, 256, 0, TRUE, FALSE));
  EXPECT_FALSE(d.RequestServerWithAuth(u"127.0.0.5", u"/jxp/app/settings/network/plv/plv.json", u"", u"admin", u"secret", 10, TRUE, FALSE, 0,
                                       reply, 256, 0, FALSE, FALSE));
  EXPECT_EQ(thief.RequestCount(), 0u);
  // The total for both calls together, counted on the printer's plain port.
  EXPECT_EQ(gv.http().RequestCount(), 3u);
}

TEST_F(PrinterTest, TheMultipartUploadIsSentByteForByte) {
  PrinterPeer ev({.kind = PrinterPeer::Kind::EV});
  ev.Start();
  std::string package = plvpeer::PatternBytes(3000);
  const std::u16string file = u"C:\\Temp\\PLV App\\plv.par";
  // The file is written through its host path, while the request names it by its Windows path. The
  // space in the folder name checks that the name goes out without escaping.
  plvtest::WriteHostFile(Host(u"C:\\Temp") + "/PLV App/plv.par", package);
  CHttpDownloader d;
  WCHAR reply[64] = {};
  ASSERT_TRUE(d.RequestServerWithFileAndAuth(u"127.0.0.5", u"/era/applications?appid=10000_55", file.c_str(), u"admin",
                                             u"secret", 120, FALSE, FALSE, nullptr, 0, 0, TRUE));
  const std::string boundary = "AgentKitFormBoundaryE19zNvXGzXaLvS5C";
  // The body opens with a CRLF before the first boundary, gives the full path as the file name and
  // ends with two CRLFs and a zero byte after the closing boundary. Every one of these bytes
  // counts towards Content-Length.
  std::string body = "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Disposition: form-data; filename=\"C:\\Temp\\PLV App\\plv.par\"; name=\"package.par\"\r\n\r\n" +
                     package + "\r\n--" + boundary + "--\r\n\r\n" + std::string(1, '\0');
  // Spelled out because Expected() does not fit: an upload sends no Accept line, and its
  // Content-Type carries the boundary.
  std::string expected = "POST /era/applications?appid=10000_55 HTTP/1.0\r\nHost: 127.0.0.5\r\nPragma: no-cache\r\n"
                         "Connection: Keep-Alive\r\nAuthorization: Basic " + token_ +
                         "\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
  EXPECT_EQ(Sent(), expected);
  ASSERT_EQ(ev.http().RequestCount(), 1u);
  EXPECT_EQ(ev.http().Requests()[0].body, body);

  // A file that does not exist fails the call, and so does a rejected password for a file that
  // does.
  EXPECT_FALSE(d.RequestServerWithFileAndAuth(u"127.0.0.5", u"/era/applications?appid=10000_55", u"C:\\Temp\\none.par",
                                              u"admin", u"secret", 120, FALSE, FALSE, reply, 64, 0, TRUE));
  EXPECT_FALSE(d.RequestServerWithFileAndAuth(u"127.0.0.5", u"/era/applications?appid=10000_55", file.c_str(), u"admin",
                                              u"wrong", 120, FALSE, FALSE, reply, 64, 0, TRUE));
}

TEST_F(PrinterTest, RepliesAreDecodedAsUtf8UnlessMarkedUtf16) {
  PrinterPeer gv({.address = "127.0.0.5"});
  // The escapes are UTF-8: C3 AB decodes to U+00EB and E6 9D B1 to U+6771, so five bytes become
  // two UTF-16 units.
  gv.Set("GET", "/utf8", Reply::Json("{\"name\": \"Zo\xC3\xAB \xE6\x9D\xB1\"}"));
  // FF FE is the little-endian byte order mark, followed by two characters of two bytes each. The
  // length of 6 keeps the zero bytes, and the mark must not appear in the decoded reply.
  gv.Set("GET", "/utf16", Reply::Text(200, std::string("\xFF\xFE{\0}\0", 6)));
  gv.Start();
  CHttpDownloader d;
  WCHAR reply[64] = {};
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/utf8", u"", u"admin", u"secret", 10, FALSE, FALSE, 0, reply, 64,
                                      0, TRUE, TRUE));
  EXPECT_EQ(std::u16string(reply), u"{\"name\": \"Zo\u00eb \u6771\"}");
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/utf16", u"", u"admin", u"secret", 10, FALSE, FALSE, 0, reply, 64,
                                      0, TRUE, TRUE));
  EXPECT_EQ(std::u16string(reply), u"{}");
  // A buffer of 5 holds four characters and the terminator, so the reply is cut to its first four.
  // Cutting is not an error: the call still returns TRUE.
  ASSERT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/utf8", u"", u"admin", u"secret", 10, FALSE, FALSE, 0, reply, 5, 0,
                                      TRUE, TRUE));
  EXPECT_EQ(std::u16string(reply), u"{\"na");
}

TEST_F(PrinterTest, NoPasswordOrCredentialReachesTheLog) {
  // Set before the log is opened, because the log file read below carries this program name.
  plat::program::SetHostPath(root_.scratch() + "/PLVSetup.exe");
  ASSERT_TRUE(g_LogWriter.Open());
  plvpeer::TestCa ca(root_.scratch());
  plvpeer::TrustCa(ca);
  PrinterPeer ev({.kind = PrinterPeer::Kind::EV, .password = "Pr1nter-Pass", .ca = &ca});
  // Sends the first request through the redirect, so the log also covers the repeat with its
  // cookie credentials.
  ev.http().On("GET", PrinterPeer::kApplications, Reply::Redirect(302, "https://127.0.0.5/era/applications"));
  ev.Start();
  plvtest::WriteHostFile(Host(u"C:\\Temp") + "/app.par", "package");
  CHttpDownloader d;
  WCHAR reply[256];
  EXPECT_TRUE(d.RequestServerWithAuth(u"127.0.0.5", u"/era/applications", u"", u"admin", u"Pr1nter-Pass", 10, FALSE,
                                      FALSE, 0, reply, 256, 0, TRUE, FALSE));
  EXPECT_TRUE(d.RequestServerWithFileAndAuth(u"127.0.0.5", u"/era/applications?appid=10000_55", u"C:\\Temp\\app.par",
                                             u"admin", u"Pr1nter-Pass", 120, FALSE, FALSE, nullptr, 0, 0, TRUE));
  // A rejected password takes the failure path, whose log lines must be just as free of it.
  EXPECT_FALSE(d.RequestServerWithAuth(u"127.0.0.5", u"/era/applications", u"", u"admin", u"wrong-Pass", 10, FALSE, FALSE,
                                       0, reply, 256, 0, FALSE, FALSE));
  // The log is stored as UTF-16LE bytes and must be decoded before it is searched. In the raw
  // bytes a narrow secret would never match.
  std::u16string log = plat::FromUtf16LeBytes(
      plvtest::ReadHostFile(*plat::sys::HostPath(plat::sys::TempDir()) + "/PLVSetup.exe.log"));
  // Proves that the requests were logged. An empty log would pass the searches below without
  // showing anything.
  ASSERT_NE(log.find(u"HTTP STATUS : 302"), std::u16string::npos);
  // The tokens are searched for as well as the passwords, since Base64 is no disguise and can be
  // decoded back to the user name and password.
  for (const std::string& secret : {std::string("Pr1nter-Pass"), std::string("wrong-Pass"),
                                    plvpeer::BasicToken("admin", "Pr1nter-Pass"), plvpeer::BasicToken("admin", "wrong-Pass")})
    EXPECT_EQ(log.find(W(secret)), std::u16string::npos) << secret;
}

TEST(Base64Encode, EncodesTheFullByteLengthWithPadding) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("a:\0\xff", 4), "YToA/w=="},
               {"admin:p\xC3\xA4ss", "YWRtaW46cMOkc3M="}};
  for (const auto& c : cases) {
    // The longest result here is 16 characters plus the terminator. The returned pointer is read
    // as a C string, so the encoder has to write that terminator.
    char out[64];
    EXPECT_EQ(std::string(CHttpDownloader::Base64Encode(out, static_cast<DWORD>(c.bytes.size()),
                                                        reinterpret_cast<const BYTE*>(c.bytes.data()))),
              c.text);
  }
}

}  // namespace
