// The search pages in process on the sample layouts, against the real device
// engine with snmpd printers on loopback and the scripted stand-in IP-setting
// library: the searching page's kinds, counts and stale results, the
// IP-setting search and its bounds, the manual search's look-ups and ranges,
// the USB page's stay, and the community page's limits.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/discovery/DscPnt.h"
#include "engine/flow/MainInstApp.h"
#include "engine/host/plugins/Interface.h"
#include "engine/host/plugins/plugin_abi.h"
#include "engine/host/wizard/Wizard.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "pages/GenericPages.h"
#include "pages/ManualSearchDlg.h"
#include "pages/SNMPDlg.h"
#include "pages/SearchingDlg.h"
#include "pages/USBConnectDlg.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"
#include "tests/peers/snmp/snmp_peers.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/param_name.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace snmp = plvtest::snmp;
namespace au = plat::ui::automation;

// Path under the product key where the IP-setting search leaves its result. Total sits directly in
// this key, and each stored printer has a numbered subkey starting at 0, such as
// FoundPrinter_SetIP\0.
constexpr const char16_t* kSetIPKey = u"KXInst_Installing\\Setup\\FoundPrinter_SetIP";

// SetUp prepares only the machine and the peers. A test calls Open itself, so that printers,
// machine settings or data files it changes first are in place when the data is loaded and the
// engine starts.
class SearchPages : public tktest::ToolkitTest {
 protected:
  // The base SetUp comes first because the steps after it use root_. The short timeout without
  // retries keeps searches over unanswered loopback addresses brief, and the empty usb directory
  // makes a USB search end with no printer.
  void SetUp() override {
    ToolkitTest::SetUp();
    plvtest::InstallProgram(root_, {.engine_file = PLV_ENGINE_FILE});
    plat::sys::SetMachine("snmp", "timeout_ms", "300");
    plat::sys::SetMachine("snmp", "retries", "0");
    plat::sys::SetMachine("devices", "usb_root", root_.scratch() + "/usb");
    fs::create_directories(root_.scratch() + "/usb");
    snmp::ConfineToLoopback(peers_.port());
    au::ResetMessageBoxes();
  }
  void TearDown() override { au::ResetMessageBoxes(); }
  // The data files (after any change a test made), the wizard and the engine.
  void Open() {
    // The order matters: the data files supply INST_SRCDIR for the engine path, and the templates
    // and pages are registered before the wizard is initialised, so that FindDialog can find them
    // by name later.
    Load();
    RegisterFrameTemplates();
    RegisterPages();
    ASSERT_TRUE(wizard_.Init(0, &app_.m_CmdProcessor, 0, u"caption"));
    app_.m_CmdProcessor.Init(g_ScriptManager.GetProductKey().m_hKey, &wizard_);
    glGetIO().m_Engine.InitVELK(
        u"Korvane", (g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin\\VELKEngine.dll").c_str());
    ASSERT_TRUE(glGetIO().m_Engine.IsLoaded());
    host_ = std::make_unique<CAppInterface>();
  }
  template <class T>
  T& Page(const char16_t* name) {
    // The reference is to the page the wizard itself owns, so a test sees the state that messages
    // and Show leave behind. EXPECT is used because the ASSERT macros need a function that returns
    // void.
    const int index = wizard_.FindDialog(name, false);
    EXPECT_GE(index, 0);
    return *dynamic_cast<T*>(wizard_.m_Pages[index].get());
  }
  // The number n picks the loopback address, the model and the last MAC digit: 21 gives model
  // XY-21 and MAC 001122334401. The digit is n % 10, so printers of one test need numbers with
  // different last digits to keep their MACs apart.
  snmp::Agent& AddPrinter(int n, const std::string& community = "public") {
    snmp::Printer p;
    p.address = snmp::Loopback(n);
    p.community = community;
    p.device_id = "MFG:Korvane;MDL:XY-" + std::to_string(n) + ";CMD:PCL;";
    p.mac = "00112233440" + std::to_string(n % 10);
    return peers_.AddPrinter(p);
  }
  // Handles this thread's messages until pred holds (real time, bounded).
  static bool PumpUntil(const std::function<bool()>& pred, int ms = 5000) {
    // The budget is counted in rounds of 5 ms, so the default 5000 makes 1000 rounds. Time spent
    // handling messages comes on top. The last call of pred gives it one more chance, and its only
    // one when ms is below 5.
    for (int i = 0; i < ms / 5; ++i) {
      MSG msg;
      // The queue is emptied before pred is asked, because a search result reaches the page as a
      // message on this thread. Sleeping without dispatching would leave the page unchanged for
      // ever.
      while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      if (pred()) return true;
      usleep(5000);
    }
    return pred();
  }
  std::size_t CountLogged(std::u16string_view line) const {
    const std::u16string log = Log();
    std::size_t n = 0;
    // Counts over the whole log so far, not since the last call. A test with two visits therefore
    // expects 1 after the first and 2 after the second.
    for (auto at = log.find(line); at != std::u16string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }

  // Shows the page through the wizard, as a step of the flow does.
  void Show(const char16_t* name, const char16_t* text) {
    const int index = wizard_.FindDialog(name, false);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(wizard_.ShowDialog(index, 0, text, false));
  }

  // Members are destroyed in reverse order: the host interface, the wizard with its pages, the
  // application, and the peers last. A search still running while the wizard goes away thus has
  // its printers to talk to.
  snmp::PeerSet peers_;
  CMainInstApp app_;
  CWizard wizard_;
  std::unique_ptr<CAppInterface> host_;
};

// ---- The device-ID check of the IP-setting search ----

struct DeviceIdCase {
  const char16_t* id;
  const char16_t* mfg;
  const char16_t* mdl;
  bool accepted;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the ID in failure
// messages. Without it the struct would appear as raw bytes.
void PrintTo(const DeviceIdCase& c, std::ostream* os) { *os << plvtest::ParamName(c.id, 0); }

class DeviceIdCheck : public ::testing::TestWithParam<DeviceIdCase> {};

TEST_P(DeviceIdCheck, NamesTheExpectedMakerAndModel) {
  const DeviceIdCase& c = GetParam();
  EXPECT_EQ(CSearchingDlg::CheckDeviceID(c.id, c.mfg, c.mdl), c.accepted);
}

// An empty expected maker or model puts no condition on that part, so MFG:Other passes against two
// empty strings. An empty ID is refused even then. Long and short key names both count, case is
// ignored, and an unknown part such as junk is skipped.
const DeviceIdCase kDeviceIds[] = {
    {u"MFG:Korvane;MDL:XY-10;", u"Korvane", u"XY-10", true},
    {u"manufacturer:KORVANE;model:xy-10", u"Korvane", u"XY-10", true},
    {u"MFG:Other;MDL:XY-10;", u"Korvane", u"XY-10", false},
    {u"MFG:Korvane;MDL:XY-20;", u"Korvane", u"XY-10", false},
    {u"MFG:Other;MDL:Any;", u"", u"", true},
    {u"junk;MFG:Korvane;", u"Korvane", u"", true},
    {u"CMD:PCL;", u"Korvane", u"", false},
    {u"", u"", u"", false},
};
INSTANTIATE_TEST_SUITE_P(Ids, DeviceIdCheck, ::testing::ValuesIn(kDeviceIds),
                         [](const auto& info) { return plvtest::ParamName(info.param.id, info.index); });

// ---- The searching page ----

TEST_F(SearchPages, StartPicksTheKindAndTheBarFromTheModeAndTheText) {
  // Each case stores a mode, starts the page and compares the derived kind, the wireless flag, the
  // bar and the mode left in the registry. Only the wireless text changes the stored mode, from
  // QUICK_ALL to ALL.
  Open();
  auto& page = Page<CSearchingDlg>(u"SEARCHING");
  struct Case {
    DWORD mode;
    const char16_t* text;
    int kind;
    bool wireless;
    int range;
    DWORD stored;
  };
  for (const Case& c : {Case{SEARCH_MODE_QUICK_ALL, u"wireless", SEARCH_KIND_NORMAL, true, 1000, SEARCH_MODE_ALL},
                        Case{SEARCH_MODE_QUICK_ALL, u"", SEARCH_KIND_QUICK, false, 100, SEARCH_MODE_QUICK_ALL},
                        Case{SEARCH_MODE_RANGE, u"", SEARCH_KIND_RANGE, false, 1000, SEARCH_MODE_RANGE},
                        Case{SEARCH_MODE_NETWORK, u"SetIP", SEARCH_KIND_SETIP, false, 100, SEARCH_MODE_NETWORK},
                        Case{SEARCH_MODE_USB, u"", SEARCH_KIND_NORMAL, false, 1000, SEARCH_MODE_USB}}) {
    // Start takes the mode from the stored search data, so it has to be written before the call.
    ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", c.mode), 0u);
    // A range without addresses and an empty tree answer at once.
    EXPECT_EQ(page.Start(0, c.text), 0u);
    EXPECT_EQ(page.m_nSearchKind, c.kind) << c.mode;
    EXPECT_EQ(page.m_bWirelessOnly, c.wireless) << c.mode;
    EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), c.stored) << c.mode;
    // PBM_GETRANGE returns just one limit, and the structure passed along receives both. The upper
    // one is what tells the short bar of 100 from the long one of 1000.
    PBRANGE range{};
    ::SendMessage(page.m_hProgress, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iHigh, c.range) << c.mode;
    // Taken after Start and compared once the result is in: receiving a result must not begin a
    // new visit, or the result would count as stale.
    const DWORD visit = page.m_dwVisit;
    ASSERT_TRUE(PumpUntil([&] { return page.m_nTimerID == 0; })) << "the result came and stopped the bar";
    EXPECT_EQ(page.m_dwVisit, visit);
    page.End(TRUE);
  }
  EXPECT_TRUE(Logged(u"Search for only wireless network printer !!!"));
}

TEST_F(SearchPages, TheResultCountsThePrintersOfTheRange) {
  ASSERT_TRUE(AddPrinter(21).running());
  ASSERT_TRUE(AddPrinter(22).running());
  Open();
  ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_RANGE), 0u);
  struct Case {
    int first, last, result;
  };
  // Both ends belong to the range. With printers at 21 and 22, the range 20-23 holds both, 22-24
  // holds only its own first address, and 23-26 holds none.
  for (const Case& c : {Case{20, 23, 2}, Case{22, 24, 1}, Case{23, 26, 0}}) {
    SetSearchRange(MAKEIPADDRESS(127, 0, 0, static_cast<BYTE>(c.first)),
                   MAKEIPADDRESS(127, 0, 0, static_cast<BYTE>(c.last)));
    EXPECT_EQ(CSearchingDlg::ProcessForSearchDialog(SEARCH_KIND_RANGE, false, 0, nullptr), c.result) << c.first;
  }
}

TEST_F(SearchPages, OnlyTheCurrentVisitsResultMovesThePageOn) {
  Open();
  auto& page = Page<CSearchingDlg>(u"SEARCHING");
  ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_USB), 0u);
  Show(u"SEARCHING", u"");
  // The stopped timer shows that the result has reached the page. The wizard's log line is awaited
  // separately, since the page may move on only in a later message.
  ASSERT_TRUE(PumpUntil([&] { return page.m_nTimerID == 0; }));
  ASSERT_TRUE(PumpUntil([&] { return CountLogged(u"The <SEARCHING> dialog result is [0]") == 1; }));
  EXPECT_EQ(CountLogged(u"The <SEARCHING> dialog result is [0]"), 1u) << "the empty USB search moved on with 0";

  // A second visit; a late result of the first arrives before the second's.
  Show(u"SEARCHING", u"");
  // wParam carries the result and lParam the visit it belongs to. The current number less one
  // stands for the first visit, so the 2 must neither be kept as the page's result nor move the
  // wizard on.
  page.SendMessage(WM_USER_SEARCH_RESULT, 2, static_cast<LPARAM>(page.m_dwVisit - 1));
  EXPECT_TRUE(Logged(u"The search result [2] of an earlier visit is ignored"));
  EXPECT_NE(page.m_nResult, 2);
  ASSERT_TRUE(PumpUntil([&] { return CountLogged(u"The <SEARCHING> dialog result is [0]") == 2; }));
  EXPECT_EQ(CountLogged(u"The <SEARCHING> dialog result is [2]"), 0u);
}

TEST_F(SearchPages, AResultUnderTheCancelQuestionWaitsForItsAnswer) {
  Open();
  auto& page = Page<CSearchingDlg>(u"SEARCHING");
  ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_USB), 0u);
  Show(u"SEARCHING", u"");
  // wParam 0 announces that the cancel question is open, which sets m_bHoldNext; the 2 sent
  // further down releases the hold. In between the search may finish and stop the bar, but the
  // wizard must not log a result.
  page.SendMessage(WM_USER_CANCEL, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return page.m_nTimerID == 0; }));
  EXPECT_TRUE(page.m_bHoldNext);
  EXPECT_EQ(CountLogged(u"The <SEARCHING> dialog result is [0]"), 0u) << "held while the question is open";
  page.SendMessage(WM_USER_CANCEL, 2, 0);
  EXPECT_TRUE(PumpUntil([&] { return CountLogged(u"The <SEARCHING> dialog result is [0]") == 1; }));
}

TEST_F(SearchPages, APageGoingAwayWaitsForItsSearch) {
  // Eleven addresses that never answer keep the search busy long enough for the test to see it in
  // the SEARCHING state.
  peers_.AddSilentRange("127.0.0.30", "127.0.0.40");
  Open();
  ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_RANGE), 0u);
  SetSearchRange(MAKEIPADDRESS(127, 0, 0, 30), MAKEIPADDRESS(127, 0, 0, 40));
  const int index = wizard_.FindDialog(u"SEARCHING", false);
  ASSERT_GE(index, 0);
  ASSERT_EQ(wizard_.m_Pages[index]->Start(0, u""), 0u);
  // The page may go only after the search has really begun. Otherwise the IDLE state checked at
  // the end could simply be the state from before the search.
  ASSERT_TRUE(uitest::Eventually([] { return glGetIO().GetSearchState() == SEARCH_STATE_SEARCHING; }));
  // Destroys the page while its slot stays in the wizard. The destructor has to wait for the
  // search, which would otherwise post its result to a page that no longer exists.
  wizard_.m_Pages[index].reset();
  EXPECT_EQ(glGetIO().GetSearchState(), SEARCH_STATE_IDLE) << "the search ended before the page";
}

// ---- The IP-setting search with the stand-in library ----

struct Entry {
  std::string name;
  std::array<BYTE, 4> address;
  std::string device_id;
  // Value of the bytes that no field covers. A non-zero fill leaves no accidental zero behind a
  // text, so a reader that runs past a field is not stopped by luck.
  char fill = 0;
  std::string Bytes() const {
    std::string e(SETIP_ENTRY_SIZE, fill);
    // The copy includes the terminator when it fits: Office takes 7 bytes. A longer name is cut to
    // the space before the MAC and then has no terminator at all.
    e.replace(SETIP_ENTRY_NAME, std::min<std::size_t>(name.size() + 1, SETIP_ENTRY_MAC - SETIP_ENTRY_NAME),
              name.c_str(), std::min<std::size_t>(name.size() + 1, SETIP_ENTRY_MAC - SETIP_ENTRY_NAME));
    const BYTE mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, address[3]};
    std::memcpy(e.data() + SETIP_ENTRY_MAC, mac, 6);
    std::memcpy(e.data() + SETIP_ENTRY_ADDRESS, address.data(), 4);
    const BYTE mask[4] = {255, 255, 255, 0}, gateway[4] = {address[0], address[1], address[2], 1};
    std::memcpy(e.data() + SETIP_ENTRY_MASK, mask, 4);
    std::memcpy(e.data() + SETIP_ENTRY_GATEWAY, gateway, 4);
    const std::size_t id = std::min<std::size_t>(device_id.size() + 1, SETIP_ENTRY_SIZE - SETIP_ENTRY_DEVICE_ID);
    e.replace(SETIP_ENTRY_DEVICE_ID, id, device_id.c_str(), id);
    return e;
  }
};

class SetIPSearch : public SearchPages {
 protected:
  // The reported count is independent of the entries written, so a test can make the library claim
  // more than it delivers. The entries file is rewritten on each call and may change between two
  // searches of one test.
  void Script(DWORD count, const std::vector<Entry>& entries, DWORD result = 0) {
    const std::string bin = root_.scratch() + "/bin";
    // Once: the library stays loaded for the run.
    fs::copy_file(PLV_SETIP_STANDIN, bin + "/libSetIP.so", fs::copy_options::skip_existing);
    std::string file = "count=" + std::to_string(count) + " result=" + std::to_string(result) + "\n";
    for (const auto& e : entries) file += e.Bytes();
    plvtest::WriteHostFile(bin + "/SetIP.entries", file);
  }
  // A missing call file reads as empty text, which means that the library was not asked. Deleting
  // the file therefore resets the record.
  std::string Calls() const {
    const std::string path = root_.scratch() + "/bin/SetIP.calls";
    return fs::exists(path) ? plvtest::ReadHostFile(path) : std::string();
  }
  std::u16string Stored(int i, const char16_t* name) {
    const std::u16string sub = std::u16string(kSetIPKey) + u"\\" + plat::Utf8ToUtf16(std::to_string(i));
    return CKWRegistry::GetStringValue(g_ScriptManager.GetProductKey().m_hKey, sub.c_str(), name, 1024)
        .value_or(u"<none>");
  }
  std::optional<DWORD> Total() {
    return CKWRegistry::GetDwordValue(g_ScriptManager.GetProductKey().m_hKey, kSetIPKey, u"Total");
  }
};

TEST_F(SetIPSearch, MatchingPrintersAreStoredAndGiveTwo) {
  Script(3, {{"Office", {10, 1, 2, 30}, "MFG:Korvane;MDL:XY-10;"},
             {"Other maker", {10, 1, 2, 31}, "MFG:Elsewhere;MDL:Z;"},
             {"Lab", {10, 1, 2, 32}, "MANUFACTURER:korvane;CMD:PCL;"}});
  Open();
  // The 2 is the answer for "printers were found", not their number: the test with a single
  // matching entry expects 2 as well. The number is in Total.
  EXPECT_EQ(CSearchingDlg::ProcessForSearchDialog(SEARCH_KIND_SETIP, false, 0, nullptr), 2);
  EXPECT_EQ(Total(), 2u);
  EXPECT_EQ(Stored(0, u"Type"), u"Network");
  EXPECT_EQ(Stored(0, u"Name"), u"Office");
  EXPECT_EQ(Stored(0, u"DevicePath"), u"10.1.2.30");
  EXPECT_EQ(Stored(0, u"MAC_Address"), u"00112233441E");
  EXPECT_EQ(Stored(0, u"Subnet_Mask"), u"255.255.255.0");
  EXPECT_EQ(Stored(0, u"Gateway"), u"10.1.2.1");
  // Lab is the third entry reported but has index 1, since a refused entry leaves no gap in the
  // numbering. It names no model and is accepted on its maker alone, whatever the case.
  EXPECT_EQ(Stored(1, u"Name"), u"Lab");
  EXPECT_EQ(Stored(2, u"Name"), u"<none>");
  EXPECT_TRUE(Logged(u"MFG:(Korvane), MDL:("));
  // Refused printers are logged too, numbered by their place in the library's list. Each part of
  // the address is padded to three places.
  EXPECT_TRUE(Logged(u"Main ==> Printer 01 =          Other maker,(00112233441F),( 10.  1.  2. 31)"));
  // The capacity is twice the reported count and 256 entries more.
  EXPECT_EQ(Calls(), "GetNetPrinterEx buffer=null size=0\nGetNetPrinterEx buffer=set size=" +
                         std::to_string((2 * 3 + 256) * SETIP_ENTRY_SIZE) + "\n");

  // A stored result answers 2 at once, without asking the library.
  fs::remove(root_.scratch() + "/bin/SetIP.calls");
  EXPECT_EQ(CSearchingDlg::ProcessForSearchDialog(SEARCH_KIND_SETIP, false, 0, nullptr), 2);
  EXPECT_EQ(Calls(), "");
}

TEST_F(SetIPSearch, NoMatchOrAFailingLibraryGivesZero) {
  struct Case {
    const char* name;
    DWORD count, result;
  };
  Open();
  // Every case must end without a stored Total. A stored result would answer the next search at
  // once, and the library would not be asked again.
  for (const Case& c : {Case{"none reported", 0, 0}, Case{"the fetch fails", 1, 5}, Case{"no match", 1, 0}}) {
    Script(c.count, {{"Other", {10, 0, 0, 9}, "MFG:Elsewhere;"}}, c.result);
    EXPECT_EQ(CSearchingDlg::ProcessForSearchDialog(SEARCH_KIND_SETIP, false, 0, nullptr), 0) << c.name;
    EXPECT_FALSE(Total().has_value()) << c.name;
  }
}

// A library that reports far more printers than it can list, and entries
// whose texts fill their fields without a terminator.
TEST_F(SetIPSearch, AnOverclaimingLibraryIsReadWithinItsBuffer) {
  Entry unterminated{std::string(60, 'N'), {10, 0, 0, 7}, "MFG:Korvane;" + std::string(400, 'x'), 'z'};
  // The largest count a DWORD holds. Without a cap, twice this plus 256 would wrap in 32 bits to
  // 254 entries, far fewer than reported.
  Script(0xFFFFFFFFu, {unterminated});
  Open();
  EXPECT_EQ(CSearchingDlg::ProcessForSearchDialog(SEARCH_KIND_SETIP, false, 0, nullptr), 2);
  EXPECT_TRUE(Logged(u"The IP-setting library reports 4294967295 printers; at most 1024 are read"));
  const DWORD capacity = 2 * SETIP_MAX_PRINTERS + 256;
  EXPECT_EQ(Calls(), "GetNetPrinterEx buffer=null size=0\nGetNetPrinterEx buffer=set size=" +
                         std::to_string(capacity * SETIP_ENTRY_SIZE) + "\n");
  // The entry was read within its 321 bytes: the name cut at its field's end.
  EXPECT_EQ(Stored(0, u"Name"), std::u16string(SETIP_ENTRY_MAC - SETIP_ENTRY_NAME, u'N'));
  // The rest of the buffer was zeroes: entries with an empty device ID are refused.
  EXPECT_EQ(Total(), 1u);
}

// ---- The manual search page ----

class ManualSearch : public SearchPages {
 protected:
  // Modes are 0 for a single address, 1 for a range and 2 for a share path, and their buttons have
  // consecutive IDs from 1201. A real click is sent, so the page's own handler sets the mode.
  CManualSearchDlg& Ready(int mode) {
    auto& page = Page<CManualSearchDlg>(u"MANUAL_SEARCH");
    page.Start(0, u"");
    ::SendMessage(page.GetDlgItem(1201 + mode), BM_CLICK, 0, 0);
    EXPECT_EQ(page.m_nMode, mode);
    return page;
  }
  // The addresses are typed character by character, with the dots moving from field to field. This
  // lets a case leave a field blank, as 10.0.0 does, which a packed address value could not
  // express.
  static void SetRange(CManualSearchDlg& page, const char16_t* from, const char16_t* to) {
    for (auto [id, text] : {std::pair{1206, from}, std::pair{1207, to}}) {
      const HWND h = page.GetDlgItem(id);
      ::SendMessage(h, IPM_CLEARADDRESS, 0, 0);
      ::SetFocus(h);
      for (const char16_t* p = text; *p; ++p) ::SendMessage(h, WM_CHAR, *p, 0);
    }
  }
  std::vector<au::MessageBoxRecord> Boxes() { return au::MessageBoxes(); }
};

struct RangeCase {
  const char* name;
  const char16_t* from;
  const char16_t* to;
  int answer;  // for the question; 0: none expected
  // What End returns: 0 lets the page go, 13 keeps it. The two addresses after it are compared
  // only when it is 0.
  DWORD end;
  DWORD start_ip, end_ip;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class RangeInput : public ManualSearch, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeInput, StoresTheOrderedRangeOrKeepsThePage) {
  const RangeCase& c = GetParam();
  Open();
  auto& page = Ready(1);
  SetRange(page, c.from, c.to);
  if (c.answer) au::ScriptMessageBoxAnswer(c.answer);
  EXPECT_EQ(page.End(TRUE), c.end);
  const auto boxes = Boxes();
  if (c.end == 0) {
    EXPECT_EQ(page.m_nResult, 100);
    EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), SEARCH_MODE_RANGE);
    EXPECT_EQ(CUtl::GetSearchPrinterData(u"startip"), c.start_ip);
    EXPECT_EQ(CUtl::GetSearchPrinterData(u"endip"), c.end_ip);
  } else {
    // Reads as all ones because no start address was written. A refused or declined range must not
    // leave half of itself behind.
    EXPECT_EQ(CUtl::GetSearchPrinterData(u"startip"), 0xFFFFFFFFu) << "nothing stored";
  }
  if (c.answer) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, page.m_szMsgRangeTooLarge);
    // The low byte holds the button set and the icon, here 0x01 and 0x30, so other flags in the
    // upper bits do not disturb the comparison.
    EXPECT_EQ(boxes[0].flags & 0xFF, static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));
  } else if (c.end != 0) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, page.m_szMsgRangeInputIP);
  } else {
    EXPECT_TRUE(boxes.empty());
  }
}

const RangeCase kRanges[] = {
    {"Reversed", u"192.168.1.10", u"192.168.1.5", 0, 0, MAKEIPADDRESS(192, 168, 1, 5), MAKEIPADDRESS(192, 168, 1, 10)},
    {"LargeAccepted", u"10.0.0.0", u"10.0.2.0", IDOK, 0, MAKEIPADDRESS(10, 0, 0, 1), MAKEIPADDRESS(10, 0, 2, 1)},
    {"LargeDeclined", u"10.0.0.0", u"10.0.2.0", IDCANCEL, 13, 0, 0},
    {"ThreeFields", u"10.0.0", u"10.0.0.9", 0, 13, 0, 0},
    {"OverTheLimit", u"10.0.0.1", u"10.1.0.1", 0, 13, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Ranges, RangeInput, ::testing::ValuesIn(kRanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManualSearch, ARangeOverTheLimitIsRefusedWithALogLine) {
  Open();
  auto& page = Ready(1);
  // Both ends count: the difference is 65536, which makes 65537 addresses, one more than allowed.
  SetRange(page, u"10.0.0.1", u"10.1.0.1");
  EXPECT_EQ(page.End(TRUE), 13u);
  EXPECT_TRUE(Logged(u"The range 10.0.0.1 - 10.1.0.1 spans 65537 addresses, more than 65536: refused"));
}

TEST_F(ManualSearch, AnAddressIsLookedUpAndSelectedOrKeepsThePage) {
  ASSERT_TRUE(AddPrinter(41).running());
  Open();
  auto& page = Ready(0);
  ::SetWindowText(page.GetDlgItem(1204), u"127.0.0.42");
  EXPECT_EQ(page.End(TRUE), 3u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text,
            u"No printer was found at 127.0.0.42. Check the address and that the printer is turned on.");
  // A look-up that fails must not leave a printer selected, or the later steps would work with one
  // the user did not choose.
  EXPECT_EQ(glGetIO().GetSelectPrinter().nIndex, -1);

  ::SetWindowText(page.GetDlgItem(1204), u"127.0.0.41");
  EXPECT_EQ(page.End(TRUE), 0u);
  EXPECT_EQ(page.m_nResult, 1);
  EXPECT_EQ(std::u16string(glGetIO().GetSelectPrinter().szIPAddress), u"127.0.0.41");
}

TEST_F(ManualSearch, AMalformedSharePathKeepsThePageAWellFormedOneIsLookedUp) {
  plat::sys::SetMachine("print_shares", "PRINTSRV\\XY10", "Korvane XY-10|Floor 2|IP_127.0.0.9");
  Open();
  auto& page = Ready(2);
  // One path starts with a single backslash and the other with three; exactly two are needed
  // before the server name.
  for (const char16_t* path : {u"\\server\\printer", u"\\\\\\server\\printer"}) {
    au::ResetMessageBoxes();
    ::SetWindowText(page.GetDlgItem(1205), path);
    EXPECT_EQ(page.End(TRUE), 3u);
    EXPECT_EQ(page.m_nResult, 3);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].text.find(path), std::u16string::npos);
  }
  // A share the machine offers is connected and selected.
  au::ResetMessageBoxes();
  ::SetWindowText(page.GetDlgItem(1205), u"\\\\PRINTSRV\\XY10");
  EXPECT_EQ(page.End(TRUE), 0u);
  EXPECT_EQ(page.m_nResult, 1);
  EXPECT_TRUE(Boxes().empty());
  const __DEVICE_INFO selected = glGetIO().GetSelectPrinter();
  EXPECT_EQ(selected.nIOType, IO_TYPE_UNC);
  EXPECT_EQ(std::u16string(plat::BufferView(selected.szModelName, 256)), u"Korvane XY-10");
}

TEST_F(ManualSearch, SearchingTheNetworkInsteadGivesOne) {
  Open();
  auto& page = Ready(0);
  ::SendMessage(page.GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(MAKELONG(1208, BN_CLICKED)),
                static_cast<LPARAM>(page.GetDlgItem(1208)));
  EXPECT_TRUE(page.m_bSearchNetwork);
  // The address field is still empty here. Choosing the network search makes End skip the look-up,
  // so the page leaves without a message.
  EXPECT_EQ(page.End(TRUE), 0u);
  EXPECT_EQ(page.m_nResult, 1);
  EXPECT_TRUE(Boxes().empty()) << "nothing is looked up";
}

TEST_F(ManualSearch, NextFollowsTheModesTextAndALongPathIsCut) {
  Open();
  auto& page = Ready(2);
  const HWND edit = page.GetDlgItem(1205);
  EXPECT_FALSE(::IsWindowEnabled(page.GetDlgItem(1204)));
  EXPECT_TRUE(::IsWindowEnabled(edit));
  EXPECT_FALSE(page.m_btnSearchUNC.IsWindowEnabled()) << "no share browser after Windows 5";
  // The prefix has 9 characters, so the path is 309 long. Both the edit field and the stored path
  // must end at 260, and the focus stays in the field after the cut.
  const std::u16string path = u"\\\\server\\" + std::u16string(300, u'p');
  ::SetWindowText(edit, path.c_str());
  EXPECT_EQ(::GetWindowTextLength(edit), 260);
  EXPECT_EQ(std::u16string(page.m_szUNCPath), path.substr(0, 260));
  EXPECT_EQ(::GetFocus(), edit);
}

// ---- The USB page ----

TEST_F(SearchPages, TheUsbPageStaysWithItsMessageWhenNothingIsFound) {
  Open();
  auto& page = Page<CUSBConnectDlg>(u"USB_CONNECT");
  page.Start(0, u"");
  bool openDuringBox = false;
  // End blocks inside its message box, so the answer has to come from a second thread. The box
  // must stay open until that thread has read the page's flag.
  au::SetUnscripted(au::Unscripted::StayOpen);
  // An arrival while the box is open leaves the page where it is.
  std::thread answer([&] {
    if (au::WaitForOpenMessageBoxes(1, 5000)) {
      openDuringBox = page.m_bMessageBoxOpen;
      au::AnswerOpenMessageBox(IDOK);
    }
  });
  EXPECT_EQ(page.End(TRUE), 13u);
  // Joining comes before openDuringBox is read: it is a plain bool written by the other thread,
  // and the join orders the write before the read.
  answer.join();
  EXPECT_TRUE(openDuringBox);
  EXPECT_FALSE(page.m_bMessageBoxOpen);
  ASSERT_EQ(au::MessageBoxes().size(), 1u);
  EXPECT_EQ(au::MessageBoxes()[0].text, page.m_szMsgNotFound);
  EXPECT_EQ(page.End(FALSE), 0u) << "going back leaves at once";
}

TEST_F(SearchPages, AnArrivalMovesTheUsbPageOnEvenWithoutAPrinter) {
  Open();
  auto& page = Page<CUSBConnectDlg>(u"USB_CONNECT");
  page.Start(0, u"");
  // The flags are set by hand, so no real box or question is needed. An open box blocks the
  // arrival, while an open cancel question does not.
  page.m_bMessageBoxOpen = true;
  page.SendMessage(WM_USER_EVENT, 0, 0);
  EXPECT_FALSE(page.m_bDeviceArrived) << "not while the page's box is open";
  page.m_bMessageBoxOpen = false;
  page.m_nCancelState = KW3_CANCEL_ASKED;
  page.SendMessage(WM_USER_EVENT, 0, 0);
  EXPECT_TRUE(page.m_bDeviceArrived) << "also while the cancel question is open";
  EXPECT_EQ(page.End(TRUE), 0u);
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), SEARCH_MODE_USB);
  EXPECT_EQ(glGetIO().GetSelectPrinter().nIndex, -1);
  // The ignored arrival is logged as well, hence two lines for one that took effect.
  EXPECT_EQ(CountLogged(u"Device change - Connected message has been received!"), 2u);
}

TEST_F(SearchPages, TheUsbPagesNextSelectsAPrinterOfTheStoredMode) {
  ASSERT_TRUE(AddPrinter(51).running());
  plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.50-127.0.0.52");
  Open();
  ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_NETWORK), 0u);
  auto& page = Page<CUSBConnectDlg>(u"USB_CONNECT");
  page.Start(0, u"");
  EXPECT_EQ(page.End(TRUE), 0u);
  EXPECT_EQ(std::u16string(glGetIO().GetSelectPrinter().szIPAddress), u"127.0.0.51");
  EXPECT_TRUE(au::MessageBoxes().empty());
}

// ---- The community page ----

TEST_F(SearchPages, TheCommunityIsStoredWholeAndTheEngineKeeps31) {
  // The limit is changed before Open, which loads the data files. The replaced text
  // max_snmp_size="32" is 18 characters long, the length given to replace.
  WriteData("Data.xml", [&] {
    std::string data = plvtest::ReadHostFile(DataHost("Data.xml"));
    const auto at = data.find("max_snmp_size=\"32\"");
    EXPECT_NE(at, std::string::npos);
    return data.replace(at, 18, "max_snmp_size=\"40\"");
  }());
  Open();
  auto& page = Page<CSNMPDlg>(u"SNMP");
  const HWND edit = page.GetDlgItem(1210);
  EXPECT_EQ(CUtl::GetSetupData(u"Community_Name"), u"public") << "written when missing";
  struct Case {
    std::u16string typed, stored, engine;
  };
  const std::u16string c35 = u"abcdefghijklmnopqrstuvwxyz012345678";
  // The registry keeps up to 40 characters and the engine the first 31. The 35 letters and digits
  // are stored whole, the 43 of the last case are cut to 40, and an empty field falls back to
  // public in both places.
  for (const Case& c : {Case{c35, c35, c35.substr(0, 31)}, Case{u"", u"public", u"public"},
                        Case{c35 + u"9abcdefg", (c35 + u"9abcdefg").substr(0, 40), c35.substr(0, 31)}}) {
    ::SetWindowText(edit, u"");
    ::SetFocus(edit);
    for (char16_t ch : c.typed) ::SendMessage(edit, WM_CHAR, ch, 0);
    ::SendMessage(page.GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(MAKELONG(1211, BN_CLICKED)),
                  static_cast<LPARAM>(page.GetDlgItem(1211)));
    EXPECT_EQ(CUtl::GetSetupData(u"Community_Name"), c.stored);
    EXPECT_EQ(std::u16string(glGetIO().m_Engine.GetCommunity()), c.engine);
  }
  // Cancel leaves both as they are.
  ::SetWindowText(edit, u"other");
  ::SendMessage(page.GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(MAKELONG(1212, BN_CLICKED)),
                static_cast<LPARAM>(page.GetDlgItem(1212)));
  // Still the value of the last accepted case: the text typed before Cancel was not taken over.
  EXPECT_EQ(CUtl::GetSetupData(u"Community_Name"), (c35 + u"9abcdefg").substr(0, 40));
}

}  // namespace
