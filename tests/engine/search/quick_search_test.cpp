// The search-mode and quick-search commands, run through the command
// processor on the process's printer list with the real device engine and
// snmpd printers on loopback. Each test is its own process, so the printer
// list and the command line are fresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "tests/peers/snmp/snmp_peers.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"
#include "tests/support/installed_program.h"

namespace {

namespace fs = std::filesystem;
namespace snmp = plvtest::snmp;

constexpr const char* kArc = ".1.3.6.1.4.1.32473";
// Must stay the same path as the one spelled out after /DEVICELIST in the command lines, since
// DeviceEntry writes below it.
constexpr const char16_t* kDeviceList = u"Software\\T\\Devices";

snmp::Printer FakePrinter(int n, std::string mac) {
  snmp::Printer p;
  p.address = snmp::Loopback(n);
  p.sys_name = "printer-" + std::to_string(n);
  p.device_id = "MFG:Korvane;MDL:XY-" + std::to_string(n) + ";CMD:PCL;";
  if (!mac.empty()) p.mac = mac;
  p.extra.push_back(snmp::Text(std::string(kArc) + ".11.5.11.64.1.2.1.999.1", "xy" + std::to_string(n) + ".png"));
  return p;
}

// A machine with the sample data, the engine loaded into the process's
// printer list, SNMP confined to loopback, and the command line the test
// gives. Printers: 127.0.0.12 and .25 with MAC, .30 without, .17 silent.
class QuickSearchTest : public ::testing::Test {
 protected:
  // Every test calls this before anything else. It takes the command line as a parameter because
  // GlobalData reads it once in Init, before the processor exists. A failed assertion inside
  // returns only from Start.
  void Start(const char16_t* command_line) {
    // Created before everything else and released last in TearDown, so it spans the whole life of
    // the processor and its search.
    reaper_.emplace(120);
    plvtest::InstallProgram(root_, {.engine_file = PLV_ENGINE_FILE});
    ASSERT_TRUE(g_LogWriter.Open());
    log_path_ = *plat::sys::HostPath(plat::sys::TempDir()) + "/PLVSetup.exe.log";
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(command_line, &g_ScriptManager));
    plat::sys::SetMachine("snmp", "timeout_ms", "300");
    plat::sys::SetMachine("snmp", "retries", "1");
    snmp::ConfineToLoopback(peers_.port());
    // The sweep covers .10 to .40, which takes in the three printers, the silent address and the
    // extra silent range some tests add.
    plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.10-127.0.0.40");
    const std::string usb = root_.path() + "/usbtree";
    // An empty directory stands for the USB tree, so a search of all sources lists only the SNMP
    // printers and no device of the host.
    fs::create_directories(usb);
    plat::sys::SetMachine("devices", "usb_root", usb);
    // The engine's path is built from INST_SRCDIR, so GlobalData must already be initialised.
    glGetIO().m_Engine.InitVELK(u"Korvane",
                                (g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin\\VELKEngine.dll").c_str());
    ASSERT_TRUE(glGetIO().m_Engine.IsLoaded());
    ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
    ASSERT_TRUE(peers_.AddPrinter(FakePrinter(25, "0011223344BB")).running());
    ASSERT_TRUE(peers_.AddPrinter(FakePrinter(30, "")).running());
    peers_.AddSilent("127.0.0.17");
    // log_start_ is still 0 at this call, so Log() returns the whole text and its length becomes
    // the offset that hides the setup's lines from Count.
    log_start_ = Log().size();
    processor_ = std::make_unique<CCmdProcessor>();
    processor_->Init(g_ScriptManager.GetProductKey().m_hKey, nullptr);
  }
  // The processor goes first because it was given the product key's handle and may still have a
  // search running. Only then may the key be closed.
  void TearDown() override {
    processor_.reset();
    g_ScriptManager.GetProductKey().Close();
    reaper_.reset();
  }

  // The command's own answer goes to out and its result code is returned. A local takes the answer
  // when the caller has no use for it, so the processor always gets a valid pointer.
  DWORD Run(const char16_t* cmd, const char16_t* param0 = u"", LONG* out = nullptr) {
    LONG unused = 0;
    return ExecuteCmdWithParam(processor_.get(), out ? out : &unused, cmd, param0, 0);
  }
  // Starts a quick search and waits for its end, both as commands.
  void QuickSearch(const char16_t* mode) {
    ASSERT_EQ(Run(u"start_quick_search", mode), 0u);
    ASSERT_EQ(Run(u"wait_quick_search"), 0u);
  }
  // Polls with a zero timeout: the event is signalled whenever no search is running, even before
  // the first one. Polling does not use up the signal, so a later wait_quick_search still returns
  // at once.
  bool Idle() { return WaitForSingleObject(processor_->QuickSearchEvent(), 0) == WAIT_OBJECT_0; }

  // The file is decoded before it is cut, because log_start_ counts UTF-16 units of the decoded
  // text and not bytes of the file.
  std::u16string Log() const { return plat::FromUtf16LeBytes(plvtest::ReadHostFile(log_path_)).substr(log_start_); }
  std::size_t Count(std::u16string_view line) const {
    const std::u16string log = Log();
    std::size_t n = 0;
    // Resumes after the whole match, so overlapping occurrences are not counted twice.
    for (std::size_t at = log.find(line); at != std::u16string::npos; at = log.find(line, at + line.size())) ++n;
    return n;
  }
  // Looks for the network and all-sources banners only; a USB search does not count here.
  bool FullSearchRan() const { return Count(u" Search Network ~~~") + Count(u" Search All ~~~") > 0; }
  // Holds the list's lock while copying, since a search may add devices from another thread. The
  // set makes the comparison independent of the map's order.
  std::set<std::u16string> Listed() {
    std::set<std::u16string> out;
    std::lock_guard<std::recursive_mutex> lock(glGetIO().m_Lock);
    for (const auto& [key, d] : glGetIO().m_mapDevice) out.insert(std::u16string(plat::BufferView(d.szIPAddress, 256)));
    return out;
  }
  // An empty optional leaves its value out of the entry, which is how the tests tell a missing
  // type from a wrong one.
  static void DeviceEntry(const char16_t* name, std::optional<DWORD> type, std::optional<std::u16string> address) {
    const std::u16string path = std::u16string(kDeviceList) + u"\\" + name;
    // The key exists even when it holds neither value.
    ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, path.c_str(), u"Note", u"x"), 0u);
    if (type) {
      ASSERT_EQ(CKWRegistry::SetDwordValue(HKEY_LOCAL_MACHINE, path.c_str(), u"ConnectionType", *type), 0u);
    }
    if (address) {
      ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, path.c_str(), u"Address", address->c_str()), 0u);
    }
  }

  // Members are destroyed in reverse order, so the processor would go before the peers and the
  // temporary machine even without TearDown.
  plvtest::TempSysroot root_;
  std::optional<uitest::Reaper> reaper_;
  snmp::PeerSet peers_;
  std::string log_path_;
  std::size_t log_start_ = 0;
  std::unique_ptr<CCmdProcessor> processor_;
};

// ---------------------------------------------------------------------------
// The search mode and the command-line test.

TEST_F(QuickSearchTest, SetNetSearchModeWritesTheMaskOfEachWord) {
  Start(u"");
  // Four words each own one hexadecimal digit of the mask, and 0xFFFF is all four together.
  // QUICK_ALL adds a fifth digit. Case is ignored, and an empty or unknown word falls back to
  // 0xFFFF.
  struct Case {
    const char16_t* word;
    DWORD mask;
  };
  for (const Case& c : {Case{u"NETWORK", 0xF000}, Case{u"usb", 0x0F00}, Case{u"Unc", 0x00F0}, Case{u"range", 0x000F},
                        Case{u"QUICK_ALL", 0xFFFFF}, Case{u"", 0xFFFF}, Case{u"wireless", 0xFFFF}}) {
    EXPECT_EQ(Run(u"set_net_search_mode", c.word), 0u);
    EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), c.mask) << plat::Utf16ToUtf8(c.word);
  }
  // Setting the mode only stores the mask; it must not start a search.
  EXPECT_FALSE(FullSearchRan());
}

struct ParamCase {
  const char* name;
  const char16_t* command_line;
  LONG out;
};
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

// Joins the fixture with the parameter interface, so each command line gets its own Start.
class NetworkPortParamTest : public QuickSearchTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(NetworkPortParamTest, CheckParamIncludeNetworkPort) {
  Start(GetParam().command_line);
  // Neither 0 nor 1, so an answer of 0 proves that the command wrote it.
  LONG out = -5;
  EXPECT_EQ(Run(u"check_param_include_network_port", u"", &out), 0u);
  EXPECT_EQ(out, GetParam().out);
}

// The device list key is never created in these cases, so the answer of 1 depends on the parameter
// being present and not on what it points to.
INSTANTIATE_TEST_SUITE_P(CommandLines, NetworkPortParamTest,
                         ::testing::Values(ParamCase{"None", u"", 0}, ParamCase{"Ip", u"/IP 127.0.0.12", 1},
                                           ParamCase{"DeviceListOnly", u"/DEVICELIST Software\\T\\Devices", 1},
                                           ParamCase{"OtherParameter", u"/CONFIG x.xml", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Where the quick search takes its printers from.

TEST_F(QuickSearchTest, WithoutPrintersNamedItSearchesByTheModeItWasGiven) {
  Start(u"");
  QuickSearch(u"network");
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), SEARCH_MODE_NETWORK);
  // The printer at .30 answers too but has no MAC, and .17 never answers, so two of the four
  // addresses remain.
  EXPECT_EQ(Listed(), (std::set<std::u16string>{u"127.0.0.12", u"127.0.0.25"}));
  EXPECT_EQ(Count(u" Search Network ~~~"), 1u);
  EXPECT_EQ(Count(u"------------QuickSearch start-------------"), 1u);
  EXPECT_EQ(Count(u"------------QuickSearch End-------------"), 1u);
  EXPECT_TRUE(Idle());
}

// A sweep would also have found .12, so a list holding only .25 shows that just the named address
// was asked. The mode reads 0xFFFFFFFF as long as nothing has been stored.
TEST_F(QuickSearchTest, AnIpThatAnswersIsListedAndNoSearchRuns) {
  Start(u"/IP 127.0.0.25");
  QuickSearch(u"NETWORK");
  EXPECT_EQ(Listed(), std::set<std::u16string>{u"127.0.0.25"});
  EXPECT_FALSE(FullSearchRan());
  // The mode is written only when the search falls back.
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), 0xFFFFFFFFu);
  EXPECT_EQ(Count(u"------------QuickSearch End-------------"), 1u);
}

struct FallbackCase {
  const char* name;
  const char16_t* command_line;
};
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class QuickSearchFallbackTest : public QuickSearchTest, public ::testing::WithParamInterface<FallbackCase> {};

// A silent address, a printer that cannot be listed (no MAC) and a missing
// device list all leave the search by mode to find the printers.
TEST_P(QuickSearchFallbackTest, NothingListedFallsBackToTheSearchByMode) {
  Start(GetParam().command_line);
  // The empty word selects all sources, which is why the log must show the all-sources banner and
  // not the network one.
  QuickSearch(u"");
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), SEARCH_MODE_ALL);
  EXPECT_EQ(Count(u" Search All ~~~"), 1u);
  EXPECT_EQ(Listed(), (std::set<std::u16string>{u"127.0.0.12", u"127.0.0.25"}));
}

INSTANTIATE_TEST_SUITE_P(Sources, QuickSearchFallbackTest,
                         ::testing::Values(FallbackCase{"SilentIp", u"/IP 127.0.0.17"},
                                           FallbackCase{"IpWithoutMac", u"/IP 127.0.0.30"},
                                           FallbackCase{"MissingDeviceList", u"/DEVICELIST Software\\T\\Missing"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only B and D reach the address lookup, hence two "Get Value" lines: A has another connection
// type and C has no address. D stays silent, but B alone is enough to prevent the fallback.
TEST_F(QuickSearchTest, DeviceListAsksOnlyItsNetworkEntriesThatHaveAnAddress) {
  Start(u"/DEVICELIST Software\\T\\Devices");
  DeviceEntry(u"A", 2, u"127.0.0.12");        // not a network printer
  DeviceEntry(u"B", std::nullopt, u"127.0.0.25");  // no type: network
  DeviceEntry(u"C", 1, std::nullopt);         // no address
  DeviceEntry(u"D", 1, u"127.0.0.17");        // silent
  QuickSearch(u"NETWORK");
  EXPECT_EQ(Listed(), std::set<std::u16string>{u"127.0.0.25"});
  EXPECT_FALSE(FullSearchRan());
  EXPECT_EQ(Count(u"Get Value from [Software\\T\\Devices\\B] : [127.0.0.25]"), 1u);
  EXPECT_EQ(Count(u"Get Value from [Software\\T\\Devices\\D] : [127.0.0.17]"), 1u);
  EXPECT_EQ(Count(u"Get Value from ["), 2u);
}

// No "Get Value" line may appear: once the /IP address has been listed, the device list is not
// even read.
TEST_F(QuickSearchTest, IpComesBeforeTheDeviceList) {
  Start(u"/IP 127.0.0.12 /DEVICELIST Software\\T\\Devices");
  DeviceEntry(u"B", 1, u"127.0.0.25");
  QuickSearch(u"NETWORK");
  EXPECT_EQ(Listed(), std::set<std::u16string>{u"127.0.0.12"});
  EXPECT_EQ(Count(u"Get Value from ["), 0u);
}

// ---------------------------------------------------------------------------
// The event, the stop flag and one state per processor.

TEST_F(QuickSearchTest, WaitsWithoutARunningSearchReturnAtOnce) {
  Start(u"");
  EXPECT_TRUE(Idle());
  // Repeated waits must neither block nor consume the signal, and the single start line counted at
  // the end shows that they start no search either.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(u"wait_quick_search"), 0u);
  EXPECT_EQ(Count(u"**************WaitQuickSearch start*************"), 3u);
  EXPECT_EQ(Count(u"**************WaitQuickSearch end*************"), 3u);
  QuickSearch(u"NETWORK");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Run(u"wait_quick_search"), 0u);
  EXPECT_EQ(Count(u"------------QuickSearch start-------------"), 1u);
}

TEST_F(QuickSearchTest, AWaitRightAfterTheStartWaitsForThatSearch) {
  Start(u"");
  // The event is already signalled before the first search, so the start command has to clear it
  // before it returns. Otherwise the wait below could pass on the old signal while the search is
  // only beginning.
  ASSERT_EQ(Run(u"start_quick_search", u"NETWORK"), 0u);
  ASSERT_EQ(Run(u"wait_quick_search"), 0u);
  // The search has ended, listed its printers and signalled.
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Count(u"------------QuickSearch End-------------"), 1u);
  EXPECT_EQ(glGetIO().GetDeviceCount(), 2);
}

TEST_F(QuickSearchTest, StopEndsTheSearchAndEveryLaterOne) {
  Start(u"");
  // Ten more silent addresses keep the sweep busy, so that the stop arrives while it is still
  // running.
  peers_.AddSilentRange("127.0.0.31", "127.0.0.40");
  ASSERT_EQ(Run(u"start_quick_search", u"NETWORK"), 0u);
  // Waits for the banner, so the stop hits a search in progress and not one that has yet to begin.
  ASSERT_TRUE(uitest::Eventually([&] { return Count(u" Search Network ~~~") == 1; }));
  EXPECT_EQ(Run(u"stop_quick_search"), 0u);
  ASSERT_EQ(Run(u"wait_quick_search"), 0u);
  EXPECT_TRUE(glGetIO().IsSearchStopped());
  EXPECT_EQ(Count(u"------------QuickSearch End-------------"), 0u);

  // Nothing clears the flag: the next quick search ends at its first check.
  CUtl::SetSearchPrinterData(u"mode", 0);
  QuickSearch(u"USB");
  EXPECT_TRUE(Idle());
  EXPECT_EQ(Count(u"------------QuickSearch start-------------"), 2u);
  // The one banner belongs to the first search; the second logged its start line and went no
  // further.
  EXPECT_EQ(Count(u" Search Network ~~~") + Count(u" Search USB ~~~"), 1u);
  EXPECT_EQ(Count(u"------------QuickSearch End-------------"), 0u);
  // The 0 stored above is still there, so the stopped search never wrote the USB mask.
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), 0u);
}

TEST_F(QuickSearchTest, AStartWhileASearchRunsWaitsForItThenSearchesAgain) {
  Start(u"");
  ASSERT_EQ(Run(u"start_quick_search", u"NETWORK"), 0u);
  // The second start is issued without a wait between them. Two End lines and one banner for each
  // source show that the first search was neither cut short nor dropped.
  ASSERT_EQ(Run(u"start_quick_search", u"USB"), 0u);
  ASSERT_EQ(Run(u"wait_quick_search"), 0u);
  EXPECT_EQ(Count(u"------------QuickSearch End-------------"), 2u);
  EXPECT_EQ(Count(u" Search Network ~~~"), 1u);
  EXPECT_EQ(Count(u" Search USB ~~~"), 1u);
  // The mode left behind is that of the later search, which confirms the order in which they ran.
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), SEARCH_MODE_USB);
}

TEST_F(QuickSearchTest, AProcessorThatEndsStopsItsSearchFirst) {
  Start(u"");
  peers_.AddSilentRange("127.0.0.31", "127.0.0.40");
  ASSERT_EQ(Run(u"start_quick_search", u"NETWORK"), 0u);
  ASSERT_TRUE(uitest::Eventually([&] { return Count(u" Search Network ~~~") == 1; }));
  // Destroying the processor in mid-search raises the stop flag, and the missing End line shows
  // that the search was cut off and did not run to completion.
  processor_.reset();
  EXPECT_TRUE(glGetIO().IsSearchStopped());
  EXPECT_EQ(Count(u"------------QuickSearch End-------------"), 0u);
}

}  // namespace
