// The search pages in whole runs: the automatic network search finding snmpd
// printers, the range and address searches with their messages, the
// IP-setting search, the USB page moving on at an arrival (also under the
// cancel question, never under its own box), and the community page
// changing what the engine sends.
#include "engine/host/plugins/plugin_abi.h"
#include "tests/e2e/search_support.h"

namespace {

using e2e::Quote;
namespace fs = std::filesystem;

// Plays the search pages as a user would: each test prepares the simulated machine, starts the
// program with StartAtStartPage, drives it with Next, Click and Auto, and judges it by pages,
// boxes, log lines and stored values. The program is a separate process, so a step that takes time
// is awaited with WaitPage or WaitLogged before anything is checked. Printers on the network,
// search targets and timeouts are set before the start. The number in a dialog result line is what
// the flow branches on, so the tests check it together with the page that follows.
class Search : public e2e::SearchRun {};

// The range 10 to 40 covers both printers, at 12 and 25, and the other addresses have no agent.
// After the second Next nothing is clicked: the search page closes itself with the number of
// printers found, 2, and the flow goes on to FINISH.
TEST_F(Search, TheNetworkSearchFindsBothPrintersAndMovesOnByItself) {
  AddPrinter(12);
  AddPrinter(25);
  Targets("127.0.0.10-127.0.0.40");
  StartAtStartPage();
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  Next();
  // Waits for the result in the log and not for the SEARCHING page, which may be gone again before
  // a poll sees it.
  ASSERT_TRUE(WaitLogged("The <SEARCHING> dialog result is [2]")) << Log();
  ASSERT_TRUE(WaitPage("FINISH"));
  const std::string log = Log();
  EXPECT_EQ(Count(log, " Search Network ~~~"), 1) << log;
  EXPECT_EQ(Count(log, "Search Result (Total : 2)"), 1) << log;
  EXPECT_EQ(Count(log, " IP                     : 127.0.0.12"), 1) << log;
  EXPECT_EQ(Count(log, " IP                     : 127.0.0.25"), 1) << log;
}

// No agent is started, so the three addresses give a result of 0, which the flow takes to
// NOT_FOUND and not to FINISH.
TEST_F(Search, NoPrinterLeadsToTheNotFoundPage) {
  Targets("127.0.0.10-127.0.0.12");
  StartAtStartPage();
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  Next();
  ASSERT_TRUE(WaitPage("NOT_FOUND"));
  EXPECT_EQ(Count(Log(), "The <SEARCHING> dialog result is [0]"), 1);
}

// Leaving the run while the search waits for silent hosts: the page waits
// for its search before it goes, and the program ends cleanly.
TEST_F(Search, CancellingDuringASearchEndsTheRunAfterTheSearch) {
  peers_.AddSilentRange("127.0.0.60", "127.0.0.70");
  Targets("127.0.0.60-127.0.0.70");
  // Overrides the fixture's 300 ms so that the search is still waiting when the cancel click
  // arrives.
  plat::sys::SetMachine("snmp", "timeout_ms", "600");
  StartAtStartPage();
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  Next();
  // The cancel must fall inside the search, so the test first waits for the line that marks its
  // start.
  ASSERT_TRUE(WaitLogged(" Search Network ~~~"));
  // The answer to the cancel question is set before the click that raises it.
  Auto("answer ok");
  Click("NAVI_MAIN/CANCEL_BTN");
  EXPECT_EQ(WaitExit(pid_), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, " Search Network  End~~~"), 1) << "the search ended before the program: " << log;
  // A cancelled search page reports no result, so the flow must not have branched on one.
  EXPECT_EQ(Count(log, "The <SEARCHING> dialog result is"), 0) << log;
}

// Three refused ranges come before a good one in the same run, so each refusal must leave the page
// usable for the next try.
TEST_F(Search, TheRangeSearchKeepsThePageForBadRangesThenSearchesTheRange) {
  AddPrinter(25);
  StartAtStartPage();
  Click("START/ADVANCE");
  Click("START/ADVANCE_DLG/BY_ADDRESS");
  Next();
  ASSERT_TRUE(WaitPage("MANUAL_SEARCH"));
  // The adapter's address in hex, one byte per field: c0 is 192, 00 is 0, 02 is 2 and 07 is 7,
  // which gives 192.0.2.7.
  EXPECT_EQ(Count(Log(), "Local IP (0xc0000207)"), 1) << Log();
  EXPECT_NE(Find("MANUAL_SEARCH/STATIC_IPADDRESS_FROM").find("address=\"192.0.2.1\""), std::string::npos);
  EXPECT_NE(Find("MANUAL_SEARCH/STATIC_IPADDRESS_TO").find("address=\"192.0.2.255\""), std::string::npos);
  Auto("check MANUAL_SEARCH/RADIO_SEARCH_RANGE");
  EXPECT_TRUE(Enabled("MANUAL_SEARCH/STATIC_IPADDRESS_FROM"));
  EXPECT_FALSE(Enabled("MANUAL_SEARCH/EDIT_IPADDRESS"));
  // Fills both ends of the range but does not press Next, so an answer can still be set in
  // between.
  const auto range = [&](const std::string& from, const std::string& to) {
    Auto("address MANUAL_SEARCH/STATIC_IPADDRESS_FROM " + from);
    Auto("address MANUAL_SEARCH/STATIC_IPADDRESS_TO " + to);
  };

  // An address field with three fields.
  range("127.0.0", "127.0.0.30");
  Next();
  ASSERT_TRUE(WaitPage("MANUAL_SEARCH"));
  EXPECT_NE(Boxes().find("text=\"Enter the first and the last address of the range"), std::string::npos) << Boxes();

  // More than 65,536 addresses.
  range("127.0.0.1", "127.1.0.1");
  Next();
  ASSERT_TRUE(WaitPage("MANUAL_SEARCH"));
  EXPECT_EQ(Count(Log(), "The range 127.0.0.1 - 127.1.0.1 spans 65537 addresses, more than 65536: refused"), 1);

  // More than 256: the question, declined.
  range("127.0.0.0", "127.0.2.0");
  Auto("answer cancel");
  Next();
  ASSERT_TRUE(WaitPage("MANUAL_SEARCH"));
  EXPECT_NE(Boxes().find("text=\"The range holds more than 256 addresses."), std::string::npos) << Boxes();
  EXPECT_NE(Boxes().find("flags=0x31"), std::string::npos) << Boxes();

  // A reversed range is searched in order.
  range("127.0.0.30", "127.0.0.20");
  // From 30 down to 20 is 11 addresses once put in order, too few for the question, and 25 lies
  // among them.
  Next();
  ASSERT_TRUE(WaitLogged("The <SEARCHING> dialog result is [1]")) << Log();
  ASSERT_TRUE(WaitPage("FINISH"));
  const std::string log = Log();
  // An accepted range closes the page with 100 and leaves the searching to the SEARCHING page; a
  // single address that answers closes it with 1 instead.
  EXPECT_EQ(Count(log, "The <MANUAL_SEARCH> dialog result is [100]"), 1) << log;
  EXPECT_EQ(Count(log, " IP                     : 127.0.0.25"), 1) << log;
  // One line for each time Next was refused: the incomplete address, the oversized range and the
  // declined question.
  EXPECT_EQ(Count(log, "The Dialog End function resturns fail!!!"), 3) << log;
}

// A single address is looked up while the page is still open, so a miss can be corrected in place.
TEST_F(Search, TheAddressSearchSelectsAKnownPrinterAndNamesAnUnknownOne) {
  AddPrinter(33);
  StartAtStartPage();
  Click("START/ADVANCE");
  Click("START/ADVANCE_DLG/BY_ADDRESS");
  Next();
  ASSERT_TRUE(WaitPage("MANUAL_SEARCH"));
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN")) << "no address yet";
  Click("MANUAL_SEARCH/EDIT_IPADDRESS");
  Auto("type 127.0.0.34");
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Next();
  ASSERT_TRUE(WaitPage("MANUAL_SEARCH"));
  EXPECT_NE(Boxes().find("text=\"No printer was found at 127.0.0.34."), std::string::npos) << Boxes();
  Auto("key back");
  Auto("type 3");
  Next();
  ASSERT_TRUE(WaitPage("FINISH"));
  EXPECT_EQ(Count(Log(), "The <MANUAL_SEARCH> dialog result is [1]"), 1) << Log();
}

// The library claims far more printers than it lists; one entry's texts fill
// their fields without a terminator.
TEST_F(Search, TheIpSettingSearchStoresWhatTheLibraryFound) {
  const std::string bin = folder_ + "/bin";
  fs::copy_file(PLV_SETIP_STANDIN, bin + "/libSetIP.so", fs::copy_options::overwrite_existing);
  // Builds one fixed-size record. Every byte starts as the fill, then the fields are written over
  // it, so with 'z' whatever is not written stays non-zero and ends no text by chance.
  const auto entry = [](const std::string& name, int last, const std::string& id, char fill) {
    std::string e(SETIP_ENTRY_SIZE, fill);
    // Copies the terminator only if it fits in 40 bytes: "Front desk" takes 11 bytes with its
    // zero, while fifty W's are cut to 40 and leave none.
    e.replace(SETIP_ENTRY_NAME, std::min<std::size_t>(name.size() + 1, 40), name.c_str(),
              std::min<std::size_t>(name.size() + 1, 40));
    // Both entries get the same hardware address, yet the test expects two printers, so they must
    // not be merged by it.
    for (int i = 0; i < 6; ++i) e[SETIP_ENTRY_MAC + i] = static_cast<char>(0x10 + i);
    const char ip[4] = {10, 9, 8, static_cast<char>(last)};
    e.replace(SETIP_ENTRY_ADDRESS, 4, ip, 4);
    const std::size_t n = std::min<std::size_t>(id.size() + 1, SETIP_ENTRY_SIZE - SETIP_ENTRY_DEVICE_ID);
    e.replace(SETIP_ENTRY_DEVICE_ID, n, id.c_str(), n);
    return e;
  };
  // The header claims 5000 entries but only two records follow. The records hold zero bytes, so
  // they are joined as std::string, which keeps them.
  plvtest::WriteHostFile(bin + "/SetIP.entries",
                         "count=5000 result=0\n" + entry("Front desk", 4, "MFG:Korvane;MDL:XY-10;", 0) +
                             entry(std::string(50, 'W'), 5, "MFG:Korvane;" + std::string(300, 'q'), 'z'));
  StartAtStartPage();
  Click("START/ADVANCE");
  Click("START/ADVANCE_DLG/BY_MAC");
  Next();
  ASSERT_TRUE(WaitPage("FINISH"));
  const std::string log = Log();
  EXPECT_EQ(Count(log, "The <SEARCHING> dialog result is [2]"), 1) << log;
  // The claimed count is capped at 1024 before reading, and the result above still counts just the
  // two records present.
  EXPECT_EQ(Count(log, "The IP-setting library reports 5000 printers; at most 1024 are read"), 1) << log;
  const std::string key = "KXInst_Installing\\Setup\\FoundPrinter_SetIP";
  EXPECT_NE(Value(key, "Total").find("0x2"), std::string::npos) << Value(key, "Total");
  EXPECT_NE(Value(key + "\\0", "DevicePath").find("10.9.8.4"), std::string::npos);
  // The newline right after the fortieth W shows that the name stops at the end of its field and
  // takes in no byte of the next one.
  EXPECT_NE(Value(key + "\\1", "Name").find(std::string(40, 'W') + "\n"), std::string::npos)
      << Value(key + "\\1", "Name");
}

// ---- The USB page ----

TEST_F(Search, AnArrivalMovesTheUsbPageOnAndSelectsThePrinter) {
  // The printer is in the tree before the arrival is sent, because the search that the arrival
  // leads to looks for it there.
  PlugUsbPrinter();
  StartAtStartPage();
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  Auto("check CONNECTION/RADIO_0");
  Next();
  ASSERT_TRUE(WaitPage("USB_CONNECT"));
  // Next is not pressed on this page; the arrival alone has to close it.
  EXPECT_EQ(Auto(std::string("usb-arrival ") + Quote(kUsbPrinter)), "sent 1\n");
  ASSERT_TRUE(WaitPage("FINISH"));
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Device change - Connected message has been received!"), 1) << log;
  EXPECT_EQ(Count(log, "The <USB_CONNECT> dialog result is [0]"), 1) << log;
  EXPECT_EQ(Count(log, " Search USB ~~~"), 1) << log;
  EXPECT_EQ(Count(log, "Search Result (Total : 1)"), 1) << log;
  EXPECT_GE(Count(log, " Port                   : usb:1-1:1.0"), 1) << log;
}

TEST_F(Search, AnArrivalUnderTheCancelQuestionStillMovesOn) {
  PlugUsbPrinter();
  StartAtStartPage();
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  Auto("check CONNECTION/RADIO_0");
  Next();
  ASSERT_TRUE(WaitPage("USB_CONNECT"));
  // Keeps the coming question open, so that the arrival finds the page with a box above it.
  Auto("unanswered stay");
  Click("NAVI_MAIN/CANCEL_BTN");
  Auto("idle");
  ASSERT_NE(Boxes().find("open=1"), std::string::npos) << Boxes();
  EXPECT_EQ(Auto(std::string("usb-arrival ") + Quote(kUsbPrinter)), "sent 1\n");
  ASSERT_TRUE(WaitLogged("The <USB_CONNECT> dialog result is [0]")) << Log();
  // The page has already ended with the question still open. Only now is the box closed, and the
  // default handling of boxes restored for the rest of the run.
  Auto("answer-open cancel");
  Auto("unanswered default");
  ASSERT_TRUE(WaitPage("FINISH"));
  EXPECT_EQ(Count(Log(), "Device change - Connected message has been received!"), 1);
}

TEST_F(Search, AnArrivalUnderTheNotFoundBoxLeavesThePage) {
  StartAtStartPage();
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  Auto("check CONNECTION/RADIO_0");
  Next();
  ASSERT_TRUE(WaitPage("USB_CONNECT"));
  Auto("unanswered stay");
  // The tree is still empty, so this search fails and raises the page's own box. Plugging the
  // printer in earlier would let it succeed.
  Next();
  Auto("idle");
  ASSERT_NE(Boxes().find("text=\"No printer was found on USB."), std::string::npos) << Boxes();
  ASSERT_NE(Boxes().find("open=1"), std::string::npos) << Boxes();
  PlugUsbPrinter();
  EXPECT_EQ(Auto(std::string("usb-arrival ") + Quote(kUsbPrinter)), "sent 1\n");
  Auto("idle");
  Auto("answer-open ok");
  Auto("unanswered default");
  ASSERT_TRUE(WaitPage("USB_CONNECT"));
  EXPECT_FALSE(Visible("FINISH"));
  const std::string log = Log();
  // The device tree reports the plugged printer too; neither arrival moves the page.
  EXPECT_GE(Count(log, "Device is being connected!!"), 1) << log;
  EXPECT_EQ(Count(log, "Device change - Connected message has been received!"), 0) << log;
  // The single refusal comes from the failed Next; the arrival under the box adds no further
  // attempt to leave the page.
  EXPECT_EQ(Count(log, "The Dialog End function resturns fail!!!"), 1) << log;
}

// ---- The community page ----

struct CommunityCase {
  const char* name;
  std::string typed;     // empty: the page is not opened
  std::string agent;     // the community the printer answers to
  const char* max_size;  // Data.xml "max_snmp_size"
  const char* stored;    // Community_Name after OK
  const char* page;      // where the search leads
};
// Makes the test framework print the case's name instead of the bytes of the struct.
void PrintTo(const CommunityCase& c, std::ostream* os) { *os << c.name; }

class Community : public e2e::SearchRun, public ::testing::WithParamInterface<CommunityCase> {};

// An SNMP agent stays silent to a wrong community, so the page the search leads to shows which one
// the engine really sent.
TEST_P(Community, TheConfirmedCommunityIsWhatTheEngineSends) {
  const CommunityCase& c = GetParam();
  AddPrinter(44, c.agent);
  Targets("127.0.0.44");
  // The new attribute goes in before the old one, and the trailing old_ renames that one to
  // old_max_snmp_size, so the element does not carry the same attribute twice.
  Patch("Data.xml", "max_snmp_size=\"32\"", std::string("max_snmp_size=\"") + c.max_size + "\" old_");
  StartAtStartPage();
  if (!c.typed.empty()) {
    Click("START/ADMIN");
    Click("START/ADMIN_DLG/SNMP_BTN");
    Auto("idle");
    ASSERT_TRUE(Visible("SNMP"));
    EXPECT_NE(Find("SNMP/SNMP_COMMUNITY_NAME").find("text=\"public\""), std::string::npos);
    Click("SNMP/SNMP_COMMUNITY_NAME");
    Auto("key end");
    // Six presses from the end of the text remove the six letters of "public".
    for (int i = 0; i < 6; ++i) Auto("key back");
    Auto("type " + c.typed);
    Click("SNMP/SNMP_COMMUNITY_OK");
    Auto("idle");
    EXPECT_FALSE(Visible("SNMP"));
    // The newline pins the end of the value, so a longer stored text would not match.
    EXPECT_NE(Value("KXInst_Installing\\Setup", "Community_Name").find(std::string(c.stored) + "\n"), std::string::npos)
        << Value("KXInst_Installing\\Setup", "Community_Name");
  }
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  Next();
  ASSERT_TRUE(WaitPage(c.page)) << Log();
}

// With a maximum of 40 all 35 characters are accepted and stored, but the engine sends the first
// 31, "community-of-35-characters-long", which is what that case's agent answers to. It must stay
// above the table, which is initialised from it.
const std::string kLong = "community-of-35-characters-long-abc";
const CommunityCase kCommunities[] = {
    {"PublicIsNotAnswered", "", "secret", "32", "", "NOT_FOUND"},
    {"TheNewOneIsAnswered", "secret", "secret", "32", "secret", "FINISH"},
    {"ALongOneReachesTheEngineAs31", kLong, kLong.substr(0, 31), "40", "community-of-35-characters-long-abc", "FINISH"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Community, ::testing::ValuesIn(kCommunities),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
