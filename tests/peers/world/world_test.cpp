// The demo world as the program sees it: the sample data's fixed addresses
// reach the peers through the machine the world configured.
#include "tests/peers/world/world.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/base/text.h"
#include "platform/net/net.h"
#include "tests/peers/peers.h"
#include "tests/support/poll.h"
#include "tests/support/sysroot.h"

namespace {

// A request that never gets through leaves the status at 0 and the body empty, so a check for 200
// fails cleanly instead of reading leftovers.
struct Answer {
  DWORD status = 0;
  std::string body;
};

// One request through the layer, as the program makes it.
Answer Fetch(const std::string& verb, const std::string& url, const std::string& body = {},
             const std::string& headers = {}) {
  Answer a;
  const std::u16string u = plat::Utf8ToUtf16(url);
  URL_COMPONENTSW parts{};
  // WinINet wants the structure's size filled in before the call, and it copies the host and path
  // out only because buffers with their lengths are supplied. No buffer is given for the extra
  // info, so a query such as ?clientType=PLVD2 can reach the server only as part of the path.
  parts.dwStructSize = sizeof parts;
  WCHAR host[256] = {0}, path[2048] = {0};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!InternetCrackUrlW(u.c_str(), 0, 0, &parts)) return a;
  HINTERNET session = InternetOpenW(u"world test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET connect = InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0;
  const std::u16string v = plat::Utf8ToUtf16(verb);
  HINTERNET request = HttpOpenRequestW(connect, v.c_str(), path, nullptr, nullptr, nullptr, flags, 0);
  const std::u16string h = plat::Utf8ToUtf16(headers);
  // A length of -1 tells WinINet that the header text is zero-terminated and to measure it itself.
  if (HttpSendRequestW(request, h.empty() ? nullptr : h.c_str(), static_cast<DWORD>(-1),
                       body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()))) {
    // With the number flag the status arrives as a DWORD rather than text, so the length passed in
    // must be the size of that DWORD.
    DWORD len = sizeof a.status;
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &a.status, &len, nullptr);
    // The end of the body is a successful read of zero bytes, so the loop tests both the result
    // and the count; longer bodies arrive in pieces of up to 4096 bytes.
    char buf[4096];
    DWORD got = 0;
    while (InternetReadFile(request, buf, sizeof buf, &got) && got > 0) a.body.append(buf, got);
  }
  // Handles are closed child first: request, connection, then session.
  InternetCloseHandle(request);
  InternetCloseHandle(connect);
  InternetCloseHandle(session);
  return a;
}

// The printer's cloud enable state as its snmpd answers it, through the checking client.
std::string EnableState(const std::string& address, std::uint16_t port, const std::string& community = "public") {
  // Option -Oqv prints the bare value, so the result compares directly with "1" or "2". With 0.3
  // seconds per try and 3 retries, a silent agent costs about 1.2 seconds. Error output is merged
  // in, so a failed query returns its message instead of a state.
  const std::string cmd = "snmpget -v2c -c " + community + " -t 0.3 -r 3 -Oqv " + address + ":" + std::to_string(port) +
                          " .1.3.6.1.4.1.32473.11.5.11.53.51.58.1.1.0 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The order of the members matters: the world takes its folder from root_, so root_ must be built
// before it and outlive it. The world is only constructed here; each test calls Start itself,
// which leaves room to change settings first.
class WorldTest : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
  plvpeer::Reaper reaper_{60, "world test"};
  plvworld::World world_{{.state_dir = root_.scratch() + "/world",
                          .download_dir = PLV_DOWNLOAD_DIR,
                          .pictures_dir = PLV_WORLD_PICTURES,
                          .usb_fixture = PLV_USBTREE_FIXTURE}};
};

TEST_F(WorldTest, TheSampleAddressesReachTheirPeersOverTrustedHttps) {
  std::string error;
  // Nothing below can work without the peers, so a failed start ends the test and prints the
  // reason.
  ASSERT_TRUE(world_.Start(&error)) << error;
  Answer lookup = Fetch("GET", "https://127.0.0.2:8443/plv/v2/svclookup/service?clientType=PLVD2");
  EXPECT_EQ(lookup.status, 200u);
  EXPECT_NE(lookup.body.find("\"127.0.0.2\""), std::string::npos) << lookup.body;
  Answer list = Fetch("GET", "https://127.0.0.4:8443/TS/GetDownloadList.aspx?CODE=PRINT_COMMON_SW");
  EXPECT_EQ(list.status, 200u);
  EXPECT_NE(list.body.find("PLVAgentSetup.exe"), std::string::npos);
  Answer package = Fetch("GET", "https://127.0.0.4:8443/TS/Files/PLVAgentSetup.exe");
  EXPECT_EQ(package.status, 200u);
  // The size check tells the real package from a short error page.
  EXPECT_GT(package.body.size(), 1000u);
  Answer picture = Fetch("GET", "http://127.0.0.10/images/PLV-G200.png");
  EXPECT_EQ(picture.status, 200u);
  // The first four bytes of the PNG signature show that binary content arrives unaltered. The P is
  // no hex digit, so it ends the \x89 escape.
  EXPECT_EQ(picture.body.substr(0, 4), "\x89PNG");
  Answer signin = Fetch("GET", "https://127.0.0.3:8443/account/check.do?serviceID=plvsetup");
  EXPECT_EQ(signin.status, 200u);
}

// Refusal is checked before enabling and success after it; otherwise a cloud that binds everything
// would pass.
TEST_F(WorldTest, EnablingAPrinterChangesItsSnmpStateAndLetsTheCloudBindIt) {
  std::string error;
  ASSERT_TRUE(world_.Start(&error)) << error;
  const std::string bind = "https://127.0.0.2:8443/plv/printmgtsvc/agent/bind";
  // The two MACs use different notations on purpose: the cloud compares bare upper-case digits, so
  // 00:11:A0:C0:00:10 counts as 0011A0C00010.
  const std::string gv = R"({"agentMacAddress": "00:11:A0:C0:00:10", "agentAlias": "PLV-G200"})";
  const std::string ev = R"({"agentMacAddress": "0011A0C00011", "agentAlias": "PLV-E500"})";
  EXPECT_NE(Fetch("POST", bind, gv).body.find("\"success\": false"), std::string::npos);
  EXPECT_EQ(EnableState("127.0.0.10", world_.snmp_port()), "1");

  const std::string auth = "Authorization: Basic " + plvpeer::BasicToken("admin", "Gv3m9Rtz") + "\r\n";
  EXPECT_EQ(Fetch("POST", "http://127.0.0.10/jxp/app/settings/network/plv/ActivatePLV.jsp", "", auth).status, 200u);
  // The state is polled, so the test does not depend on the activation's reply arriving after the
  // snmpd change.
  EXPECT_TRUE(plvtest::Eventually([&] { return EnableState("127.0.0.10", world_.snmp_port()) == "2"; }));
  EXPECT_NE(Fetch("POST", bind, gv).body.find("\"success\": true"), std::string::npos);
  // The other printer stays unbound and unchanged.
  EXPECT_NE(Fetch("POST", bind, ev).body.find("\"success\": false"), std::string::npos);
  EXPECT_EQ(EnableState("127.0.0.11", world_.snmp_port()), "1");
}

TEST_F(WorldTest, ARegisteredAgentAndAPrinterEnabledAtItsPanelAreBound) {
  std::string error;
  ASSERT_TRUE(world_.Start(&error)) << error;
  const std::string bind = "https://127.0.0.2:8443/plv/printmgtsvc/agent/bind";
  // These twelve digits also end the ID registered below, and they are all that links the two
  // requests.
  const std::string pc = R"({"agentMacAddress": "8AE2340BD7AB", "agentAlias": "XY-10"})";
  EXPECT_NE(Fetch("POST", bind, pc).body.find("\"success\": false"), std::string::npos);
  EXPECT_EQ(Fetch("POST", "https://127.0.0.2:8443/plv/printmgtsvc/agent/register",
                  R"({"vexaroID": "VX-KV0001_8AE2340BD7AB"})")
                .status,
            200u);
  EXPECT_NE(Fetch("POST", bind, pc).body.find("\"success\": true"), std::string::npos);

  const std::string ev = R"({"agentMacAddress": "0011A0C00011", "agentAlias": "PLV-E500"})";
  // Index 1 is the printer at 127.0.0.11. The call returns only once its snmpd serves the new
  // state, so one read without polling is enough.
  world_.EnableAtPanel(1);
  EXPECT_EQ(EnableState("127.0.0.11", world_.snmp_port()), "2");
  EXPECT_NE(Fetch("POST", bind, ev).body.find("\"success\": true"), std::string::npos);
}

TEST_F(WorldTest, ThePrintersAnswerOnlyTheCommunityTheWorldWasGiven) {
  // The community has to be set before Start, when the agents are brought up with it.
  world_.UseCommunity("plv-demo");
  std::string error;
  ASSERT_TRUE(world_.Start(&error)) << error;
  EXPECT_EQ(EnableState("127.0.0.10", world_.snmp_port(), "plv-demo"), "1");
  // The answer to the right community above proves the agent is running, so this silence is due to
  // the community alone.
  EXPECT_NE(EnableState("127.0.0.10", world_.snmp_port()), "1") << "\"public\" gets no answer";
}

}  // namespace
