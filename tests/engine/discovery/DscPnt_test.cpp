/*
 * Tests the printer list from the parsing of a device ID to the download of a model picture. The
 * PrinterList tests work on a bare CDscPnt, while SearchTest adds SNMP agents on loopback, a USB
 * tree of its own and the loaded engine, and PictureTest adds a web server. A search reads its
 * mode and range from stored settings, so a test stores these first and then checks the returned
 * count, the state, the list and the notices a window received. Entries are addressed by the key
 * in nIndex, and callers hold copies, which go stale once the list changes.
 */
#include "engine/discovery/DscPnt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "platform/devices/notify.h"
#include "platform/devices/usb.h"
#include "tests/engine/discovery/fixture.h"
#include "tests/peers/peers.h"
#include "tests/peers/snmp/snmp_peers.h"

namespace {

using disctest::DiscoveryTest;
using disctest::Text;
namespace snmp = plvtest::snmp;
namespace fs = std::filesystem;

// Prefix of the object ID under which the fake agents offer the file name of their picture.
constexpr const char* kArc = ".1.3.6.1.4.1.32473";
// A message private to this test. Posted behind the notices of a search, it shows on arrival that
// they have all been delivered.
constexpr UINT kSentinel = WM_APP + 77;

DWORD IPv4(int a, int b, int c, int d) {
  return (static_cast<DWORD>(a) << 24) | (static_cast<DWORD>(b) << 16) | (static_cast<DWORD>(c) << 8) |
         static_cast<DWORD>(d);
}

// The reset leaves nIndex at -1, which shows that the record has no key yet. bFound is set because
// GetFoundList passes over entries without it.
__DEVICE_INFO Record(const char16_t* ip, const char16_t* mac, const char16_t* port = u"",
                     const char16_t* path = u"") {
  __DEVICE_INFO d;
  InitDeviceInfo(&d);
  plat::CopyTruncate(d.szIPAddress, 256, ip);
  plat::CopyTruncate(d.szMACAddress, 256, mac);
  plat::CopyTruncate(d.szPort, 256, port);
  plat::CopyTruncate(d.szDevicePath, 1024, path);
  d.bFound = true;
  return d;
}

// ---------------------------------------------------------------------------
// The device ID.

struct DeviceIdCase {
  const char* name;
  const char16_t* id;
  // 0 if the ID yields a model name and 13 if it doesn't, even when other pieces were read.
  DWORD result;
  const char16_t* mfg;
  const char16_t* mdl;
  const char16_t* cmd;
  const char16_t* model_name;
};
void PrintTo(const DeviceIdCase& c, std::ostream* os) { *os << c.name; }

class ParseDeviceIDTest : public ::testing::TestWithParam<DeviceIdCase> {};

TEST_P(ParseDeviceIDTest, Pieces) {
  const DeviceIdCase& c = GetParam();
  CDscPnt list;
  __DEVICE_INFO d;
  // The reset matters because pieces missing from the ID are expected to read as empty texts.
  InitDeviceInfo(&d);
  plat::CopyTruncate(d.szDeviceID, 2048, c.id);
  EXPECT_EQ(list.ParseDeviceID(&d), c.result);
  EXPECT_EQ(Text(d.szMFG, 256), c.mfg);
  EXPECT_EQ(Text(d.szMDL, 256), c.mdl);
  EXPECT_EQ(Text(d.szCMD, 1024), c.cmd);
  EXPECT_EQ(Text(d.szModelName, 256), c.model_name);
}

// Keys are known in a short and a long form, without regard to case. A piece is split at its first
// colon, so CMD:X:Y gives X:Y, and a repeated key overwrites the earlier one: MFG:A followed by
// MFG:C gives "C B". If the first piece has no colon it is the model name, and the rest isn't
// read, which is why MFG stays empty there. A later piece without a colon is ignored.
INSTANTIATE_TEST_SUITE_P(
    Ids, ParseDeviceIDTest,
    ::testing::Values(DeviceIdCase{"ShortKeys", u"MFG:A;MDL:B;", 0, u"A", u"B", u"", u"A B"},
                      DeviceIdCase{"LongKeysWithoutCase", u"MANUFACTURER:A;model:B;COMMAND:PCL,PS;CLS:PRINTER", 0, u"A",
                                   u"B", u"PCL,PS", u"A B"},
                      DeviceIdCase{"FirstPieceWithoutColonIsTheModelName", u"B;MFG:A;", 0, u"", u"", u"", u"B"},
                      DeviceIdCase{"WithoutModel", u"MFG:A;CMD:X:Y;", 13, u"A", u"", u"X:Y", u""},
                      DeviceIdCase{"LaterKeyWins", u"MFG:A;MDL:B;MFG:C;noise", 0, u"C", u"B", u"", u"C B"},
                      DeviceIdCase{"Empty", u"", 13, u"", u"", u"", u""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Identity, keys, removal, selection.

TEST(PrinterList, SamePrinterIsListedOnceAndKeepsItsKey) {
  CDscPnt list;
  struct Case {
    __DEVICE_INFO record;
    int key;  // what nIndex becomes; -1: not listed
  };
  // The rows run in order on one list, so the keys depend on the rows before. Refused and repeated
  // records use up no key, which is why the first USB printer gets 3 after 0, 1 and 2. A USB
  // printer is the same one if both port and device path match without case, and a different path
  // alone makes it a new entry with key 4.
  std::vector<Case> cases = {
      {Record(u"127.0.0.11", u"00AA"), 0},
      {Record(u"127.0.0.12", u"00BB"), 1},
      {Record(u"127.0.0.11", u"00aa"), 0},   // equal IP and MAC without case
      {Record(u"127.0.0.11", u"00CC"), 2},   // another MAC is another printer
      {Record(u"127.0.0.13", u""), -1},      // an address without MAC
      {Record(u"", u"", u"usb:1-1:1.0", u"\\\\?\\USB#A"), 3},
      {Record(u"", u"", u"USB:1-1:1.0", u"\\\\?\\usb#a"), 3},
      {Record(u"", u"", u"usb:1-1:1.0", u"\\\\?\\USB#B"), 4},
      {Record(u"", u"00DD"), -1},            // neither address nor port
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // AddDevice writes the key back into the caller's record, for a repeated printer the key of
    // the existing entry.
    list.AddDevice(&cases[i].record);
    EXPECT_EQ(cases[i].record.nIndex, cases[i].key) << "case " << i;
  }
  EXPECT_EQ(list.GetDeviceCount(), 5);

  __DEVICE_INFO keyed = Record(u"127.0.0.14", u"");
  // The record is refused for its missing MAC. A refusal must leave the caller's nIndex as it was,
  // so 42 survives.
  keyed.nIndex = 42;
  list.AddDevice(&keyed);
  EXPECT_EQ(keyed.nIndex, 42);
  EXPECT_EQ(list.GetDeviceCount(), 5);
}

TEST(PrinterList, RemovalByAnyNameAndUniqueKeysAfterIt) {
  CDscPnt list;
  std::vector<__DEVICE_INFO> r = {Record(u"127.0.0.11", u"00AA"), Record(u"127.0.0.12", u"00BB"),
                                  Record(u"", u"", u"usb:1-1:1.0", u"\\\\?\\USB#A"), Record(u"127.0.0.13", u"00CC")};
  for (auto& d : r) list.AddDevice(&d);
  // A missing or empty name gives 87 and removes nothing. Without that rule an empty name could
  // match the many records whose MAC, port or path is empty.
  EXPECT_EQ(list.RemoveDevice(u""), 87u);
  EXPECT_EQ(list.RemoveDevice(nullptr), 87u);
  // One name is compared with the path, the MAC, the address and the port, without regard to case.
  // A name that fits no entry still counts as success.
  EXPECT_EQ(list.RemoveDevice(u"\\\\?\\usb#a"), 0u);
  EXPECT_EQ(list.RemoveDevice(u"00bb"), 0u);
  EXPECT_EQ(list.RemoveDevice(u"not there"), 0u);
  EXPECT_EQ(list.GetDeviceCount(), 2);

  // Two entries are left with keys 0 and 3: a new one takes 4, not 2.
  __DEVICE_INFO later = Record(u"127.0.0.14", u"00DD");
  list.AddDevice(&later);
  EXPECT_EQ(later.nIndex, 4);
  // The 99 shows that GetFoundList appends to the vector and doesn't clear it. Its result counts
  // the appended keys alone, so it is 3 while the vector holds four.
  std::vector<int> keys = {99};
  EXPECT_EQ(list.GetFoundList(&keys), 3);
  EXPECT_EQ(keys, (std::vector<int>{99, 0, 3, 4}));

  EXPECT_EQ(list.RemoveDevice(u"127.0.0.11"), 0u);
  // The USB entry already went by its path, so this port matches nothing. The count drops from 3
  // to 2 through the address above alone.
  EXPECT_EQ(list.RemoveDevice(u"usb:1-1:1.0"), 0u);
  EXPECT_EQ(list.GetDeviceCount(), 2);
}

TEST(PrinterList, FoundListHoldsOnlyFoundEntries) {
  CDscPnt list;
  __DEVICE_INFO a = Record(u"127.0.0.11", u"00AA");
  __DEVICE_INFO b = Record(u"127.0.0.12", u"00BB");
  // The entry is still listed and takes key 1, but it isn't reported, so a caller of GetFoundList
  // may see fewer keys than GetDeviceCount says.
  b.bFound = false;
  list.AddDevice(&a);
  list.AddDevice(&b);
  std::vector<int> keys;
  EXPECT_EQ(list.GetFoundList(&keys), 1);
  EXPECT_EQ(keys, std::vector<int>{0});
}

TEST(PrinterList, SelectionAndTheEmptyRecord) {
  CDscPnt list;
  std::vector<__DEVICE_INFO> r = {Record(u"127.0.0.11", u"00AA"), Record(u"127.0.0.12", u"00BB")};
  for (auto& d : r) list.AddDevice(&d);

  // With nothing selected, the caller gets a copy of the default record, recognisable by nIndex
  // -1, so there is no null to check for.
  const __DEVICE_INFO none = list.GetSelectPrinter();
  EXPECT_EQ(none.nIndex, -1);
  EXPECT_EQ(none.nIOType, 0);
  EXPECT_EQ(Text(none.szIPAddress, 256), u"");

  list.SetSelectPrinter(1);
  EXPECT_EQ(list.m_nSelect, 1);
  const __DEVICE_INFO chosen = list.GetSelectPrinter();
  EXPECT_EQ(Text(chosen.szIPAddress, 256), u"127.0.0.12");
  EXPECT_TRUE(chosen.bSelected);
  // Writers change the entry by key.
  EXPECT_TRUE(list.ChangeDevice(chosen, [](__DEVICE_INFO& d) { plat::CopyTruncate(d.szModelCode, 256, u"M-12"); }));
  __DEVICE_INFO copy;
  ASSERT_TRUE(list.GetDevice(1, &copy));
  EXPECT_EQ(Text(copy.szModelCode, 256), u"M-12");
  // Guards against the change landing in the default record while an entry is selected.
  EXPECT_EQ(list.m_DefaultDevice.szModelCode[0], 0);

  list.SetSelectPrinter(0);
  EXPECT_TRUE(list.m_mapDevice[1].bSelected);  // other entries keep their flags
  // Key 5 isn't in the list, so the call is ignored and the selection stays at 0. The value -1 is
  // the one that clears it.
  list.SetSelectPrinter(5);
  EXPECT_EQ(list.m_nSelect, 0);
  list.SetSelectPrinter(-1);
  EXPECT_EQ(list.m_nSelect, -1);
  EXPECT_EQ(list.GetSelectPrinter().nIndex, -1);
  // A copy of the empty record names the default record.
  EXPECT_TRUE(list.ChangeDevice(list.GetSelectPrinter(), [](__DEVICE_INFO& d) { d.bPLVEnabled = true; }));
  EXPECT_TRUE(list.m_DefaultDevice.bPLVEnabled);

  // A selected printer that goes away reads as none, and a write to it is lost.
  list.SetSelectPrinter(1);
  // The copy is taken before the removal. It still names key 1, but no entry has that key any
  // more, so the write is refused and mustn't fall through to the default record.
  const __DEVICE_INFO gone = list.GetSelectPrinter();
  list.RemoveDevice(u"127.0.0.12");
  EXPECT_EQ(list.GetSelectPrinter().nIndex, -1);
  EXPECT_FALSE(list.ChangeDevice(gone, [](__DEVICE_INFO& d) { d.bPLVActivated = true; }));
  EXPECT_FALSE(list.m_DefaultDevice.bPLVActivated);
}

// Removing the last entry lets the numbering start again, so the second printer also gets key 0.
// ChangeDevice must therefore compare the printer as well as the key, or a late write would land
// on a stranger.
TEST(PrinterList, AWriteByKeyMissesAnotherPrinterThatTookTheKey) {
  CDscPnt list;
  __DEVICE_INFO a = Record(u"127.0.0.11", u"00AA");
  list.AddDevice(&a);
  list.SetSelectPrinter(a.nIndex);
  const __DEVICE_INFO old = list.GetSelectPrinter();
  list.RemoveDevice(u"127.0.0.11");
  __DEVICE_INFO b = Record(u"127.0.0.12", u"00BB");
  list.AddDevice(&b);
  ASSERT_EQ(b.nIndex, old.nIndex);
  EXPECT_FALSE(list.ChangeDevice(old, [](__DEVICE_INFO& d) { plat::CopyTruncate(d.szModelCode, 256, u"X"); }));
  __DEVICE_INFO now;
  ASSERT_TRUE(list.GetDevice(b.nIndex, &now));
  EXPECT_EQ(now.szModelCode[0], 0);
}

TEST_F(DiscoveryTest, SetSearchRangeWritesBothOrNothing) {
  // One usable end isn't enough: a zero on either side leaves both values unwritten, and a missing
  // setting reads as 0xFFFFFFFF.
  SetSearchRange(0, IPv4(127, 0, 0, 40));
  SetSearchRange(IPv4(127, 0, 0, 10), 0);
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"startip"), 0xFFFFFFFFu);
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"endip"), 0xFFFFFFFFu);
  SetSearchRange(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 40));
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"startip"), IPv4(127, 0, 0, 10));
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"endip"), IPv4(127, 0, 0, 40));
}

// ---------------------------------------------------------------------------
// Searches against the real engine, agents, a USB fixture tree and windows.

snmp::Printer FakePrinter(int n, std::string mac, std::string mfg = "Korvane") {
  snmp::Printer p;
  p.address = snmp::Loopback(n);
  p.sys_name = "printer-" + std::to_string(n);
  p.device_id = "MFG:" + mfg + ";MDL:XY-" + std::to_string(n) + ";CMD:PCL;";
  p.serial = "SER" + std::to_string(n);
  if (!mac.empty()) p.mac = mac;
  p.extra.push_back(snmp::Text(std::string(kArc) + ".11.5.11.64.1.2.1.999.1", "xy" + std::to_string(n) + ".png"));
  return p;
}

// A window on a thread of its own that records what it is told.
class Listener {
 public:
  Listener() {
    // A window belongs to the thread that creates it and gets its messages there. Creation and
    // destruction are therefore both run on the loop's thread and not on the test's.
    loop_.Call([this] { probe_.Create(); });
  }
  ~Listener() {
    loop_.Call([this] { probe_.DestroyWindow(); });
  }
  HWND hwnd() const { return probe_.GetSafeHwnd(); }
  uitest::Probe& probe() { return probe_; }
  // The keys of the notices, once everything posted before has arrived.
  std::vector<WPARAM> Notices() {
    // The sentinels already in the log are counted first, so a repeated call waits for its own
    // one. Posted messages arrive in order, so every notice posted earlier by then is in the log.
    const std::size_t before = Count(kSentinel);
    PostMessage(hwnd(), kSentinel, 0, 0);
    EXPECT_TRUE(uitest::Eventually([&] { return Count(kSentinel) > before; }));
    std::vector<WPARAM> keys;
    // The log isn't emptied, so a second call on the same window returns the older notices too.
    for (const auto& r : probe_.Log())
      if (r.msg == WM_USER_PRINTER_FOUND) keys.push_back(r.wp);
    return keys;
  }

 private:
  std::size_t Count(UINT msg) {
    std::size_t n = 0;
    for (const auto& r : probe_.Log()) n += r.msg == msg;
    return n;
  }
  // Declared before the window, so it is destroyed after it and the loop's thread outlives the
  // window object.
  uitest::LoopThread loop_;
  uitest::Probe probe_;
};

class SearchTest : public DiscoveryTest {
 protected:
  // The base fixture must run first because it provides the root folder. The loopback limit and
  // the USB folder are in place before the engine is loaded, so no search in these tests runs with
  // the machine's defaults.
  void SetUp() override {
    DiscoveryTest::SetUp();
    snmp::ConfineToLoopback(peers_.port());
    // An empty device tree unless a test adds the USB printer.
    usb_root_ = root_.path() + "/usbtree";
    fs::create_directories(usb_root_);
    plat::sys::SetMachine("devices", "usb_root", usb_root_);
    list_ = std::make_unique<CDscPnt>();
    list_->m_Engine.InitVELK(u"Korvane", EnginePath().c_str());
    ASSERT_TRUE(list_->m_Engine.IsLoaded());
  }
  void Mode(DWORD mode) { ASSERT_EQ(CUtl::SetSearchPrinterData(u"mode", mode), 0u); }
  // The fixture's printer (device 1-1, interface 1-1:1.0) and its mouse.
  void AddUsbPrinter(const std::string& into) {
    // Entries that the fixture lacks are skipped. The printer's own two come last in the list.
    const fs::path from = PLV_SOURCE_DIR "/tests/fixtures/usbtree";
    for (const char* entry : {"usb1", "1-0:1.0", "1-2", "1-2:1.0", "1-1", "1-1:1.0"})
      if (fs::exists(from / entry)) fs::copy(from / entry, fs::path(into) / entry, fs::copy_options::recursive);
  }
  // Two printers with a MAC, one without, and one address that yields no record. A search over all
  // of them gives 2 with callback, which drops the one without MAC, and 3 without.
  void LivePrinters() {
    ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
    ASSERT_TRUE(peers_.AddPrinter(FakePrinter(25, "0011223344BB")).running());
    ASSERT_TRUE(peers_.AddPrinter(FakePrinter(30, "")).running());  // no MAC
    peers_.AddSilent("127.0.0.17");
  }
  std::set<std::u16string> Addresses() {
    std::set<std::u16string> out;
    // The map is read directly here, not through a method of the list, so the lock has to be held
    // for the whole walk.
    std::lock_guard<std::recursive_mutex> lock(list_->m_Lock);
    for (const auto& [key, d] : list_->m_mapDevice) out.insert(Text(d.szIPAddress, 256));
    return out;
  }

  snmp::PeerSet peers_;
  std::string usb_root_;
  std::unique_ptr<CDscPnt> list_;
};

TEST_F(SearchTest, RangeSearchWithCallbackListsAndAnnouncesThePrintersWithMAC) {
  LivePrinters();
  Mode(SEARCH_MODE_RANGE);
  // The range takes in all the agents, the one without MAC and the silent one included, so the
  // count of 2 shows that those two are left out.
  SetSearchRange(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 40));
  Listener window;
  int stop = 0;
  EXPECT_EQ(list_->SearchPrinter(window.hwnd(), &stop, true), 2);
  EXPECT_EQ(list_->GetSearchState(), SEARCH_STATE_DONE);
  EXPECT_FALSE(list_->IsSearchStopped());
  EXPECT_EQ(Addresses(), (std::set<std::u16string>{u"127.0.0.12", u"127.0.0.25"}));
  const std::vector<WPARAM> notices = window.Notices();
  // wParam carries the key of the entry. The agents may answer in any order, so the keys are
  // compared as a set, and the size is checked separately to catch a printer announced twice.
  EXPECT_EQ(std::set<WPARAM>(notices.begin(), notices.end()), (std::set<WPARAM>{0, 1}));
  EXPECT_EQ(notices.size(), 2u);

  __DEVICE_INFO first;
  ASSERT_TRUE(list_->GetDevice(0, &first));
  EXPECT_EQ(first.nIndex, 0);
  EXPECT_TRUE(first.bFound);
  EXPECT_EQ(Text(first.szMFG, 256), u"Korvane");
  // Key 0 may belong to either printer, so the expected name is put together from the entry's own
  // model.
  EXPECT_EQ(Text(first.szModelName, 256), u"Korvane " + Text(first.szMDL, 256));
  EXPECT_TRUE(Logged(u"Search Result (Total : 2)"));
  EXPECT_TRUE(Logged(u" VIDPID                 : vid_0000&pid_0000"));
}

TEST_F(SearchTest, SearchWithoutCallbackInsertsEveryRecord) {
  LivePrinters();
  Mode(SEARCH_MODE_RANGE);
  // The range is given back to front, from 40 down to 10, and must still be searched. The stop
  // pointer is null, which means that the search can't be stopped.
  SetSearchRange(IPv4(127, 0, 0, 40), IPv4(127, 0, 0, 10));
  Listener window;
  EXPECT_EQ(list_->SearchPrinter(window.hwnd(), nullptr, false), 3);
  EXPECT_EQ(Addresses(), (std::set<std::u16string>{u"127.0.0.12", u"127.0.0.25", u"127.0.0.30"}));
  std::vector<int> keys;
  EXPECT_EQ(list_->GetFoundList(&keys), 3);
  EXPECT_EQ(keys, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(window.Notices().empty());
}

TEST_F(SearchTest, OneAddressRangeListsAndAnnouncesItsPrinter) {
  LivePrinters();
  Mode(SEARCH_MODE_RANGE);
  Listener window;
  struct Case {
    int address;
    bool callback;
    int count;
    std::size_t notices;
  };
  // Notices count from the first case on; the printer without MAC is
  // listed only by the search without callback, and never announced.
  for (const Case& c : {Case{12, true, 1, 1}, Case{12, false, 1, 1}, Case{17, true, 0, 1}, Case{30, true, 0, 1},
                        Case{30, false, 1, 1}}) {
    SetSearchRange(IPv4(127, 0, 0, c.address), IPv4(127, 0, 0, c.address));
    EXPECT_EQ(list_->SearchPrinter(window.hwnd(), nullptr, c.callback), c.count) << c.address;
    EXPECT_EQ(window.Notices().size(), c.notices) << c.address;
  }
  // Each search starts from an empty list, so after the last row key 0 is the printer at
  // 127.0.0.30.
  __DEVICE_INFO d;
  ASSERT_TRUE(list_->GetDevice(0, &d));
  EXPECT_EQ(Text(d.szImageName, 1024), u"xy30.png");
}

TEST_F(SearchTest, SearchesOnTwoThreadsEachListAndAnnounceTheirOwn) {
  LivePrinters();
  Mode(SEARCH_MODE_RANGE);
  SetSearchRange(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 40));
  Listener first, second;
  // -1 isn't a possible count of printers, so a thread that never stored its result would be seen.
  int count_first = -1, count_second = -1;
  std::atomic<bool> reading{true};
  // A reader walks the list meanwhile, as a page does.
  std::thread reader([&] {
    while (reading) {
      std::vector<int> keys;
      list_->GetFoundList(&keys);
      __DEVICE_INFO d;
      // A key may be gone by the time it is looked up, as a search can empty the list in between.
      // The result is ignored because the loop is there to read while others write.
      for (int k : keys) list_->GetDevice(k, &d);
    }
  });
  std::thread a([&] { count_first = list_->SearchPrinter(first.hwnd(), nullptr, true); });
  std::thread b([&] { count_second = list_->SearchPrinter(second.hwnd(), nullptr, true); });
  a.join();
  b.join();
  reading = false;
  reader.join();
  EXPECT_EQ(count_first, 2);
  EXPECT_EQ(count_second, 2);
  EXPECT_EQ(first.Notices().size(), 2u);
  EXPECT_EQ(second.Notices().size(), 2u);
  // Both searches report two printers and tell their own window about them, yet the shared list
  // ends with two entries and not four.
  EXPECT_EQ(list_->GetDeviceCount(), 2);
}

TEST_F(SearchTest, RangeModeWithoutAUsableBoundedRangeSearchesNothing) {
  Mode(SEARCH_MODE_RANGE);
  struct Case {
    DWORD start, end;
  };
  // Missing, zero, one usable end, and more than 65,536 addresses.
  for (const Case& c : {Case{0xFFFFFFFFu, 0xFFFFFFFFu}, Case{0, 0}, Case{IPv4(127, 0, 0, 12), 0xFFFFFFFFu},
                        Case{IPv4(127, 0, 0, 12), 0}, Case{IPv4(127, 0, 0, 1), IPv4(127, 1, 0, 1)}}) {
    // Stored directly, because SetSearchRange would refuse the zero ends and the rows couldn't be
    // set up.
    ASSERT_EQ(CUtl::SetSearchPrinterData(u"startip", c.start), 0u);
    ASSERT_EQ(CUtl::SetSearchPrinterData(u"endip", c.end), 0u);
    EXPECT_EQ(list_->SearchPrinter(0, nullptr, true), 0);
    EXPECT_EQ(list_->GetSearchState(), SEARCH_STATE_IDLE);
  }
  // No engine line in the log shows that the range was turned down before the engine was asked.
  EXPECT_FALSE(Logged(u"[VELK Engine]"));
}

TEST_F(SearchTest, ModesWithoutASearch) {
  LivePrinters();
  // Neither a shared-printer mode nor an empty mode starts a search. The agents are running, so a
  // search that did start would have something to find.
  for (DWORD mode : {SEARCH_MODE_UNC, DWORD{0}}) {
    Mode(mode);
    EXPECT_EQ(list_->SearchPrinter(0, nullptr, false), 0);
    EXPECT_EQ(list_->GetSearchState(), SEARCH_STATE_IDLE);
  }
  EXPECT_FALSE(Logged(u"[VELK Engine] Search"));
}

TEST_F(SearchTest, NetworkSearchFindsExactlyTheLivePrinters) {
  LivePrinters();
  // A network search isn't given a range by the caller, so the addresses tried on the loopback
  // interface are set on the machine. They are the same ones as in the range tests, and the
  // results must match too.
  plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.10-127.0.0.40");
  Mode(SEARCH_MODE_NETWORK);
  Listener window;
  int stop = 0;
  EXPECT_EQ(list_->SearchPrinter(window.hwnd(), &stop, true), 2);
  EXPECT_EQ(Addresses(), (std::set<std::u16string>{u"127.0.0.12", u"127.0.0.25"}));
  EXPECT_EQ(list_->GetSearchState(), SEARCH_STATE_DONE);
  EXPECT_EQ(window.Notices().size(), 2u);
  EXPECT_TRUE(Logged(u" Search Network ~~~"));
  EXPECT_TRUE(Logged(u" Search Network  End~~~"));
}

TEST_F(SearchTest, SearchAllFindsTheUsbPrinterFirstThenTheNetwork) {
  LivePrinters();
  AddUsbPrinter(usb_root_);
  plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.10-127.0.0.40");
  // No stored mode reads as every bit set.
  ASSERT_EQ(CUtl::GetSearchPrinterData(u"mode"), 0xFFFFFFFFu);
  // Both ways run on the same list. The USB printer is listed first and has key 0 each time, and
  // the network adds two printers with callback, giving 3, or three without, giving 4.
  for (bool callback : {true, false}) {
    Listener window;
    EXPECT_EQ(list_->SearchPrinter(window.hwnd(), nullptr, callback), callback ? 3 : 4);
    __DEVICE_INFO usb;
    ASSERT_TRUE(list_->GetDevice(0, &usb));
    EXPECT_EQ(usb.nIOType, IO_TYPE_USB);
    EXPECT_EQ(Text(usb.szPort, 256), u"usb:1-1:1.0");
    EXPECT_EQ(Text(usb.szDeviceID, 2048), u"MFG:Korvane;MDL:XY-10;CMD:PCL,PS;CLS:PRINTER;");
    EXPECT_EQ(Text(usb.szModelName, 256), u"Korvane XY-10");
    EXPECT_EQ(usb.dwVID, 0x2E1Au);
    EXPECT_EQ(usb.dwPID, 0x0101u);
    EXPECT_EQ(Text(usb.szSerialNumber, 256), u"KV0001");
    EXPECT_EQ(list_->GetSearchState(), SEARCH_STATE_DONE);
    // The USB printer is announced like the network ones, so there are three notices with callback
    // and none without.
    EXPECT_EQ(window.Notices().size(), callback ? 3u : 0u);
  }
  EXPECT_TRUE(Logged(u" Search All ~~~"));
  EXPECT_TRUE(Logged(u"USB Printer was found!!"));
}

// The count tells that a printer was found, but the state stays idle. A caller mustn't take the
// state as the sign of success after a USB-only search.
TEST_F(SearchTest, UsbOnlySearchLeavesTheStateIdle) {
  AddUsbPrinter(usb_root_);
  Mode(SEARCH_MODE_USB);
  EXPECT_EQ(list_->SearchPrinter(0, nullptr, true), 1);
  EXPECT_EQ(list_->GetSearchState(), SEARCH_STATE_IDLE);
  EXPECT_TRUE(Logged(u" Search USB ~~~"));
}

TEST_F(SearchTest, AnyNonZeroStopFlagStopsTheSearch) {
  LivePrinters();
  Mode(SEARCH_MODE_RANGE);
  SetSearchRange(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 40));
  for (int flag : {1, 2}) {
    for (bool callback : {true, false}) {
      // The flag is set before the search begins, so nothing may be listed. The result is a value
      // of its own and not a count, which separates a stopped search from one that found no
      // printer.
      int stop = flag;
      EXPECT_EQ(list_->SearchPrinter(0, &stop, callback), SEARCH_RESULT_STOPPED);
      EXPECT_TRUE(list_->IsSearchStopped());
      EXPECT_EQ(list_->GetSearchState(), SEARCH_STATE_IDLE);
      EXPECT_EQ(list_->GetDeviceCount(), 0);
    }
  }
  EXPECT_TRUE(Logged(u"Stop Searching!!!"));
  // The next search without a stop runs again.
  EXPECT_EQ(list_->SearchPrinter(0, nullptr, true), 2);
  EXPECT_FALSE(list_->IsSearchStopped());
}

TEST_F(SearchTest, ManufacturerFilterLeavesOtherMakersOut) {
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(13, "0011223344BB", "Other")).running());
  Mode(SEARCH_MODE_RANGE);
  SetSearchRange(IPv4(127, 0, 0, 12), IPv4(127, 0, 0, 13));
  // Given in capitals while the agent says Korvane, so the comparison ignores case. It has to hold
  // for both ways of searching.
  list_->SetMFGFilter(u"KORVANE");
  for (bool callback : {true, false}) {
    EXPECT_EQ(list_->SearchPrinter(0, nullptr, callback), 1);
    EXPECT_EQ(Addresses(), std::set<std::u16string>{u"127.0.0.12"});
  }
  // An empty filter lets every maker through again.
  list_->SetMFGFilter(u"");
  EXPECT_EQ(list_->SearchPrinter(0, nullptr, true), 2);
}

TEST_F(SearchTest, WrongCommunityFindsNone) {
  LivePrinters();
  Mode(SEARCH_MODE_RANGE);
  SetSearchRange(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 40));
  // The agents run but don't accept this community. To the caller that looks like an empty
  // network: no printer, no stop, and an idle state.
  list_->m_Engine.SetCommunity(u"wrong");
  EXPECT_EQ(list_->SearchPrinter(0, nullptr, true), 0);
  EXPECT_EQ(list_->GetSearchState(), SEARCH_STATE_IDLE);
}

TEST_F(SearchTest, ANewSearchEmptiesTheListAndResetsTheSelection) {
  LivePrinters();
  Mode(SEARCH_MODE_RANGE);
  SetSearchRange(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 40));
  ASSERT_EQ(list_->SearchPrinter(0, nullptr, true), 2);
  // Key 1 is selected so that a leftover selection would show. Keys are handed out afresh by the
  // next search and may then name another printer.
  list_->SetSelectPrinter(1);
  EXPECT_EQ(list_->GetSelectPrinter().nIndex, 1);
  SetSearchRange(IPv4(127, 0, 0, 12), IPv4(127, 0, 0, 12));
  ASSERT_EQ(list_->SearchPrinter(0, nullptr, true), 1);
  EXPECT_EQ(list_->m_nSelect, -1);
  EXPECT_EQ(list_->GetSelectPrinter().nIndex, -1);
}

// Run under the thread sanitizer: readers and writers of the selection never
// touch an entry a search is freeing.
TEST_F(SearchTest, ReadersOfTheSelectionRaceASearchThatEmptiesTheList) {
  LivePrinters();
  Mode(SEARCH_MODE_RANGE);
  // With a single address the one possible entry has key 0, so the reader knows what it may see:
  // that printer, or the empty record while the list is empty. Any other text would mean a
  // half-written or freed entry.
  SetSearchRange(IPv4(127, 0, 0, 12), IPv4(127, 0, 0, 12));
  ASSERT_EQ(list_->SearchPrinter(0, nullptr, true), 1);
  std::atomic<bool> done{false};
  // Counts the reader's rounds. The main thread waits for ten before it ends the test, so the test
  // can't pass with a reader that hardly ran.
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      list_->SetSelectPrinter(0);
      const __DEVICE_INFO selected = list_->GetSelectPrinter();
      const std::u16string ip = Text(selected.szIPAddress, 256);
      EXPECT_TRUE(ip.empty() || ip == u"127.0.0.12") << plat::Utf16ToUtf8(ip);
      // The entry may have gone since the copy was taken. The write is then refused, and the
      // result is ignored because either outcome is right here.
      list_->ChangeDevice(selected, [](__DEVICE_INFO& d) { plat::CopyTruncate(d.szModelCode, 256, u"M"); });
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list_->SearchPrinter(0, nullptr, true), 1);
  while (reads.load() < 10) std::this_thread::yield();
  done = true;
  reader.join();
}

TEST_F(SearchTest, LookUpListsOnlyAPrinterItCanKeep) {
  LivePrinters();
  struct Case {
    const char16_t* ip;
    DWORD result;
    int key;
  };
  for (const Case& c : {Case{u"127.0.0.25", 0, 0}, Case{u"127.0.0.12", 0, 1}, Case{u"127.0.0.25", 0, 0},
                        Case{u"127.0.0.30", 13, -1}, Case{u"127.0.0.17", 13, -1}}) {
    __DEVICE_INFO d;
    InitDeviceInfo(&d);
    d.nIOType = IO_TYPE_NETWORK;
    plat::CopyTruncate(d.szIPAddress, 256, c.ip);
    EXPECT_EQ(list_->GetDeviceInfo(&d), c.result) << plat::Utf16ToUtf8(c.ip);
    EXPECT_EQ(d.nIndex, c.key) << plat::Utf16ToUtf8(c.ip);
  }
  EXPECT_EQ(list_->GetDeviceCount(), 2);

  // A shared printer can't be looked up, even with its path filled in.
  __DEVICE_INFO share;
  InitDeviceInfo(&share);
  share.nIOType = IO_TYPE_UNC;
  plat::CopyTruncate(share.szDevicePath, 1024, u"\\\\server\\printer");
  EXPECT_EQ(list_->GetDeviceInfo(&share), 13u);
}

// The device-change handling of the wizard window, as a test window does it.
TEST_F(SearchTest, UsbArrivalAndRemovalReachAWindowAndChangeTheList) {
  // The devices are prepared outside the tree and moved in by renaming, so a scan can't meet a
  // half-copied folder. Staging and tree share one root folder.
  const std::string staging = root_.path() + "/staging";
  fs::create_directories(staging);
  AddUsbPrinter(staging);
  for (const char* entry : {"usb1", "1-0:1.0", "1-2", "1-2:1.0"})
    if (fs::exists(fs::path(staging) / entry)) fs::rename(fs::path(staging) / entry, fs::path(usb_root_) / entry);

  CDscPnt* list = list_.get();
  std::vector<std::u16string> arrived, removed;
  // The window's handler runs on the loop's thread while the test reads the two vectors, so both
  // sides take this lock.
  std::mutex m;
  // Declared after the vectors and the lock that its handler uses, so it is destroyed before them.
  Listener window;
  window.probe().on = [&](uitest::Probe&, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    // Returning an empty optional leaves the message to the window's normal handling. Some
    // device-change messages carry no data, and lp is then zero and mustn't be read.
    if (msg != WM_DEVICECHANGE || !lp) return std::nullopt;
    const auto* dev = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lp);
    const std::u16string name = dev->dbcc_name;
    // Each notice is recorded before the list changes, since the test waits on the list.
    if (wp == DBT_DEVICEARRIVAL) {
      {
        std::lock_guard<std::mutex> lock(m);
        arrived.push_back(name);
      }
      // Type and path are all the notice provides. GetDeviceInfo finds the device by its path,
      // fills in the rest and adds the printer to the list.
      __DEVICE_INFO d;
      InitDeviceInfo(&d);
      d.nIOType = IO_TYPE_USB;
      plat::CopyTruncate(d.szDevicePath, 1024, name);
      list->GetDeviceInfo(&d);
    } else if (wp == DBT_DEVICEREMOVECOMPLETE) {
      {
        std::lock_guard<std::mutex> lock(m);
        removed.push_back(name);
      }
      // The device is already gone and can't be asked for anything, so the path in the notice is
      // what identifies the entry.
      list->RemoveDevice(name.c_str());
    }
    return TRUE;
  };
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  // Limits the notices to printer interfaces. The mouse is in the tree as well, but it must not
  // appear among the arrivals.
  filter.dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
  HDEVNOTIFY notify = RegisterDeviceNotificationW(window.hwnd(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(notify, 0u);

  // A network printer is listed before; the USB printer arrives.
  __DEVICE_INFO other = Record(u"127.0.0.99", u"00EE");
  list_->AddDevice(&other);
  fs::rename(fs::path(staging) / "1-1", fs::path(usb_root_) / "1-1");
  fs::rename(fs::path(staging) / "1-1:1.0", fs::path(usb_root_) / "1-1:1.0");
  plat::devices::RescanUsbTree();
  // The notice is handled on another thread, so the test waits for the list to change. The arrival
  // was recorded before that, so it is safe to read once the count is 2.
  ASSERT_TRUE(uitest::Eventually([&] { return list_->GetDeviceCount() == 2; }));
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(arrived.size(), 1u);
    path = arrived[0];
  }
  __DEVICE_INFO usb;
  ASSERT_TRUE(list_->GetDevice(1, &usb));
  EXPECT_EQ(Text(usb.szDevicePath, 1024), path);
  EXPECT_EQ(Text(usb.szPort, 256), u"usb:1-1:1.0");
  EXPECT_EQ(Text(usb.szDeviceID, 2048), u"MFG:Korvane;MDL:XY-10;CMD:PCL,PS;CLS:PRINTER;");
  EXPECT_EQ(Text(usb.szMFG, 256), u"Korvane");

  // The interface folder goes before its device, and the rescan then reports the loss. The
  // expected removal carries the very path that came with the arrival.
  fs::remove_all(fs::path(usb_root_) / "1-1:1.0");
  fs::remove_all(fs::path(usb_root_) / "1-1");
  plat::devices::RescanUsbTree();
  ASSERT_TRUE(uitest::Eventually([&] { return list_->GetDeviceCount() == 1; }));
  {
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(removed, std::vector<std::u16string>{path});
  }
  EXPECT_EQ(Addresses(), std::set<std::u16string>{u"127.0.0.99"});
  UnregisterDeviceNotification(notify);
}

// ---------------------------------------------------------------------------
// Model pictures.

class PictureTest : public SearchTest {
 protected:
  // The expected folder is built from the APPDATA_DIR setting of the script data, as a Windows
  // path. Host turns it into the path of the real file.
  std::u16string Folder() {
    CGlobalData& data = g_ScriptManager.GetGlobalData();
    return data.GetData(u"APPDATA_DIR") + u"\\Korvane\\Pellavo Setup\\Image";
  }
  std::string Host(const std::u16string& windows_path) { return *plat::sys::HostPath(windows_path); }
  // Lists a printer the way a caller does, by looking up its address, so an agent has to be
  // running there first. The returned copy has its key and the name of its picture.
  __DEVICE_INFO Listed(const char16_t* ip) {
    __DEVICE_INFO d;
    InitDeviceInfo(&d);
    d.nIOType = IO_TYPE_NETWORK;
    plat::CopyTruncate(d.szIPAddress, 256, ip);
    EXPECT_EQ(list_->GetDeviceInfo(&d), 0u);
    return d;
  }
};

TEST_F(PictureTest, NetworkPictureIsFetchedIntoThePictureFolderUnderTheMAC) {
  // Two peers share one address: the agent gives the picture's name over SNMP, and the web server
  // below delivers the file.
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
  plvpeer::PrinterPeer web({.address = "127.0.0.12"});
  const std::string bytes = plvpeer::PatternBytes(3000);
  web.Set("GET", "/images/xy12.png", plvpeer::Reply::Text(200, bytes, "image/png"), plvpeer::PrinterPeer::Auth::None);
  web.Start();

  __DEVICE_INFO d = Listed(u"127.0.0.12");
  // The look-up read the name; clear it so the fetch asks the printer again.
  d.szImageName[0] = 0;
  list_->DownloadDeviceImage(&d);
  const std::u16string file = Folder() + u"\\0011223344AA.png";
  EXPECT_EQ(Text(d.szImagePath, 1024), file);
  EXPECT_EQ(Text(d.szImageName, 1024), u"xy12.png");
  EXPECT_EQ(d.nImageState, IMAGE_STATE_DONE);
  // The file is named after the MAC and keeps the extension of the picture's own name. Its content
  // must equal all 3000 bytes that were served.
  EXPECT_EQ(plvtest::ReadHostFile(Host(file)), bytes);
  ASSERT_EQ(web.http().RequestCount(), 1u);
  EXPECT_EQ(web.http().Requests()[0].path, "/images/xy12.png");

  // The list's entry got the result too.
  __DEVICE_INFO live;
  ASSERT_TRUE(list_->GetDevice(d.nIndex, &live));
  EXPECT_EQ(Text(live.szImagePath, 1024), file);
  EXPECT_EQ(live.nImageState, IMAGE_STATE_DONE);

  // A fetch in progress is not started twice.
  __DEVICE_INFO busy = d;
  // The state in the caller's record decides, as the list's entry already says done. The request
  // count stays at 1, so the call returned without fetching.
  busy.nImageState = IMAGE_STATE_DOWNLOADING;
  list_->DownloadDeviceImage(&busy);
  EXPECT_EQ(web.http().RequestCount(), 1u);
}

TEST_F(PictureTest, AFetchWritesBackOnlyToTheEntryThatStillHoldsItsPrinter) {
  plvpeer::PrinterPeer web({.address = "127.0.0.12"});
  web.Set("GET", "/images/a.png", plvpeer::Reply::Text(200, "picture", "image/png"), plvpeer::PrinterPeer::Auth::None);
  web.Start();
  __DEVICE_INFO a = Record(u"127.0.0.12", u"0011223344AA");
  a.nIOType = IO_TYPE_NETWORK;
  plat::CopyTruncate(a.szImageName, 1024, u"a.png");
  list_->AddDevice(&a);
  ASSERT_EQ(a.nIndex, 0);
  // A new search empties the list; key 0 then names another printer.
  Mode(SEARCH_MODE_UNC);
  list_->SearchPrinter(0, nullptr, false);
  __DEVICE_INFO b = Record(u"127.0.0.13", u"0011223344BB");
  list_->AddDevice(&b);
  ASSERT_EQ(b.nIndex, 0);

  // The caller's own record gets its path even though its printer is no longer listed. The entry
  // that now has key 0 belongs to another printer and must keep its empty path and state.
  list_->DownloadDeviceImage(&a);
  EXPECT_EQ(Text(a.szImagePath, 1024), Folder() + u"\\0011223344AA.png");
  __DEVICE_INFO live;
  ASSERT_TRUE(list_->GetDevice(0, &live));
  EXPECT_EQ(Text(live.szImagePath, 1024), u"");
  EXPECT_EQ(live.nImageState, 0);
}

TEST_F(PictureTest, FileNamesAreCleanComponentsOfThePictureFolder) {
  plvpeer::PrinterPeer web({.address = "127.0.0.12"});
  for (const char* path : {"/images/model", "/images/a.gif"})
    web.Set("GET", path, plvpeer::Reply::Text(200, "picture", "image/png"), plvpeer::PrinterPeer::Auth::None);
  web.Start();
  struct Case {
    const char16_t* mac;
    const char16_t* serial;
    const char16_t* image;
    const char16_t* file;
  };
  // The file is named after the MAC, then the serial number, then model name and port. Characters
  // that can't stand in a file name become underscores and leading dots are dropped:
  // "..\\..\\evil:1" gives "_.._evil_1", and "usb/1" gives "usb_1". A picture name without an
  // extension gets ".jpg".
  for (const Case& c : {Case{u"0011223344AA", u"S1", u"model", u"0011223344AA.jpg"},
                        Case{u"", u"..\\..\\evil:1", u"a.gif", u"_.._evil_1.gif"},
                        Case{u"", u"", u"a.gif", u"Korvane XY_usb_1.gif"}}) {
    __DEVICE_INFO d;
    InitDeviceInfo(&d);
    d.nIOType = IO_TYPE_NETWORK;
    d.bFound = true;
    plat::CopyTruncate(d.szIPAddress, 256, u"127.0.0.12");
    plat::CopyTruncate(d.szMACAddress, 256, c.mac);
    plat::CopyTruncate(d.szSerialNumber, 256, c.serial);
    plat::CopyTruncate(d.szImageName, 1024, c.image);
    plat::CopyTruncate(d.szModelName, 256, u"Korvane XY");
    plat::CopyTruncate(d.szPort, 256, u"usb/1");
    list_->DownloadDeviceImage(&d);
    EXPECT_EQ(Text(d.szImagePath, 1024), Folder() + u"\\" + c.file);
    EXPECT_TRUE(fs::exists(Host(Folder() + u"\\" + c.file))) << plat::Utf16ToUtf8(c.file);
  }
  // Exactly one file for each row: nothing was overwritten and no partial download was left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host(Folder())), fs::directory_iterator()), 3);
}

TEST_F(PictureTest, FailedFetchesLeaveThePathAsItWas) {
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
  plvpeer::PrinterPeer web({.address = "127.0.0.12"});
  web.Start();  // no picture route: 404

  __DEVICE_INFO d = Listed(u"127.0.0.12");
  // Stands for a picture from an earlier fetch. A failed one must not replace the path or clear
  // it.
  plat::CopyTruncate(d.szImagePath, 1024, u"C:\\old.png");
  list_->DownloadDeviceImage(&d);
  EXPECT_EQ(Text(d.szImagePath, 1024), u"C:\\old.png");
  // Done means that the attempt is over, not that there is a picture. A caller has to look at the
  // path to know.
  EXPECT_EQ(d.nImageState, IMAGE_STATE_DONE);
  EXPECT_FALSE(fs::exists(Host(Folder() + u"\\0011223344AA.png")));
  EXPECT_TRUE(Logged(u"Download Web file fail!! : [http://127.0.0.12/images/xy12.png] ==> ["));

  // A USB printer's picture has no known protocol here.
  AddUsbPrinter(usb_root_);
  __DEVICE_INFO usb;
  InitDeviceInfo(&usb);
  usb.nIOType = IO_TYPE_USB;
  // Looked up by its port this time, with no device path given.
  plat::CopyTruncate(usb.szPort, 256, u"usb:1-1:1.0");
  ASSERT_EQ(list_->GetDeviceInfo(&usb), 0u);
  list_->DownloadDeviceImage(&usb);
  EXPECT_EQ(Text(usb.szImagePath, 1024), u"");
  EXPECT_EQ(usb.nImageState, IMAGE_STATE_DONE);
  EXPECT_TRUE(Logged(u"Download Device Image fail: Fail to get Device Image data from USB Printer!!!"));
}

// Server, remote path and local file are each left out once. The web server is running, so its
// request count of 0 shows that the calls were refused before any connection was used.
TEST_F(PictureTest, WebFileNeedsEveryText) {
  plvpeer::PrinterPeer web({.address = "127.0.0.12"});
  web.Start();
  EXPECT_FALSE(list_->Download_Web_File(u"", u"images/a.png", false, u"C:\\a.png"));
  EXPECT_FALSE(list_->Download_Web_File(u"127.0.0.12", u"", false, u"C:\\a.png"));
  EXPECT_FALSE(list_->Download_Web_File(u"127.0.0.12", u"images/a.png", false, nullptr));
  EXPECT_EQ(web.http().RequestCount(), 0u);
}

}  // namespace
