/*
 * Exercises CVELKEngine from its XML reader up to live SNMP searches. The first tests feed device
 * XML straight to the reader and compare the records it fills; the next load the engine library,
 * or fail to, and check which calls are refused. The EngineTest cases then start fake SNMP
 * printers on loopback addresses, point the engine at their port, and follow an answer through the
 * engine into the result list and the callback. Callback texts gather in one global list behind a
 * mutex, which EngineTest empties before each of its tests. Many checks also look for lines in the
 * log, so the wording of those messages is part of what is tested.
 */
#include "engine/discovery/VELKEngine.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/engine/discovery/fixture.h"
#include "tests/peers/snmp/snmp_peers.h"

namespace {

using disctest::DiscoveryTest;
using disctest::Text;
namespace snmp = plvtest::snmp;

// Root of the object identifiers the fake printers serve. The loaded engine has to report the same
// arc, or its vendor queries would miss them.
constexpr const char* kArc = ".1.3.6.1.4.1.32473";

DWORD IPv4(int a, int b, int c, int d) {
  return (static_cast<DWORD>(a) << 24) | (static_cast<DWORD>(b) << 16) | (static_cast<DWORD>(c) << 8) |
         static_cast<DWORD>(d);
}

// The device XML texts the engine handed to the callback.
std::mutex g_CallbackLock;
// Global because the callback is a plain function without a context argument. It outlives a single
// test, so a test that counts entries needs it emptied first.
std::vector<std::u16string> g_Callbacks;
// Returning 1 lets the search go on. A null text is stored as an empty string, so the number of
// entries still equals the number of calls.
int Collect(const WCHAR* xml) {
  std::lock_guard<std::mutex> lock(g_CallbackLock);
  g_Callbacks.push_back(xml ? xml : u"");
  return 1;
}
// Records the text before returning 0, so a stopped search still leaves one entry to count.
int StopAtFirst(const WCHAR* xml) {
  Collect(xml);
  return 0;
}

// ---------------------------------------------------------------------------
// The device-XML reader.

struct ReaderCase {
  // Becomes the last part of the generated test name, so it must be unique within the table and
  // hold only letters, digits and underscores.
  const char* name;
  const char16_t* xml;
  // When false, the expected fields that follow are not compared and may be null; only the logged
  // line is still checked.
  bool accepted;
  // 0 in the row whose iotype is neither network nor local.
  int io_type;
  const char16_t* ip;
  // For network rows this repeats the address; for the local row it is the XML's path with &amp;
  // decoded to &.
  const char16_t* device_path;
  const char16_t* mac;
  const char16_t* port;
  bool ipv6;
  const char16_t* logged;  // a line the read writes, or null
};
// googletest finds this overload by argument lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReadDeviceXMLTest : public DiscoveryTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReadDeviceXMLTest, RecordFromThePrinterElement) {
  const ReaderCase& c = GetParam();
  CKWXML doc;
  // The XML text itself is passed, and 0 means it parsed. Without a parsed document a rejection
  // further down would say nothing about the reader.
  ASSERT_EQ(doc.LoadFile(c.xml, false), 0u);
  CVELKEngine engine;
  __DEVICE_INFO info;
  // Gives the record known starting values; the rows that expect empty fields rely on it.
  InitDeviceInfo(&info);
  // The null first argument goes with documents whose root is the device element itself.
  EXPECT_EQ(engine.ReadDeviceXML(nullptr, &doc, &info), c.accepted);
  // Checked ahead of the early return because rejected rows name a log line too.
  if (c.logged) {
    EXPECT_TRUE(Logged(c.logged)) << plat::Utf16ToUtf8(Log());
  }
  // Rejected rows carry null expected strings, which must not reach the string comparisons below.
  if (!c.accepted) return;
  EXPECT_TRUE(info.bFound);
  EXPECT_EQ(info.nIOType, c.io_type);
  EXPECT_EQ(Text(info.szIPAddress, 256), c.ip);
  EXPECT_EQ(Text(info.szDevicePath, 1024), c.device_path);
  EXPECT_EQ(Text(info.szMACAddress, 256), c.mac);
  EXPECT_EQ(Text(info.szPort, 256), c.port);
  EXPECT_EQ(info.bIPv6, c.ipv6);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, ReadDeviceXMLTest,
    ::testing::Values(
        ReaderCase{"NetworkWithoutIoType",
                   u"<device><ipaddress>127.0.0.11</ipaddress><macaddress>0011223344AA</macaddress>"
                   u"<deviceid>MFG:Korvane;MDL:XY-10;</deviceid></device>",
                   true, IO_TYPE_NETWORK, u"127.0.0.11", u"127.0.0.11", u"0011223344AA", u"", false, nullptr},
        ReaderCase{"NetworkIPv6",
                   u"<device><iotype>network</iotype><ipv6address>fe80::1%2</ipv6address>"
                   u"<deviceid>MFG:K;MDL:M;</deviceid></device>",
                   true, IO_TYPE_NETWORK, u"fe80::1%2", u"fe80::1%2", u"", u"", true, nullptr},
        ReaderCase{"IPv4WinsOverIPv6",
                   u"<device><ipaddress>127.0.0.12</ipaddress><ipv6address>::1</ipv6address>"
                   u"<deviceid>MFG:K;MDL:M;</deviceid></device>",
                   true, IO_TYPE_NETWORK, u"127.0.0.12", u"127.0.0.12", u"", u"", false, nullptr},
        ReaderCase{"NetworkWithoutAddressIsRejected",
                   u"<device><iotype>Network</iotype><macaddress>0011223344AA</macaddress>"
                   u"<deviceid>MFG:K;MDL:M;</deviceid></device>",
                   false, 0, nullptr, nullptr, nullptr, nullptr, false, nullptr},
        ReaderCase{"WithoutDeviceIdIsRejected",
                   u"<device><ipaddress>127.0.0.13</ipaddress><macaddress>0011223344AA</macaddress></device>", false,
                   0, nullptr, nullptr, nullptr, nullptr, false, u"Invalid Device ID!!"},
        ReaderCase{"EmptyDeviceIdIsRejected",
                   u"<device><ipaddress>127.0.0.13</ipaddress><deviceid/></device>", false, 0, nullptr, nullptr,
                   nullptr, nullptr, false, u"Invalid Device ID!!"},
        ReaderCase{"Local",
                   u"<device><iotype>Local</iotype><devicepath>\\\\?\\USB#VID_2E1A&amp;PID_0101#KV0001#{x}</devicepath>"
                   u"<port>usb:1-1:1.0</port><deviceid>MFG:Korvane;MDL:XY-10;</deviceid></device>",
                   true, IO_TYPE_USB, u"", u"\\\\?\\USB#VID_2E1A&PID_0101#KV0001#{x}", u"", u"usb:1-1:1.0", false,
                   u"USB Printer was found!!"},
        ReaderCase{"OtherIoTypeLeavesTheAddressFields",
                   u"<device><iotype>Bluetooth</iotype><ipaddress>127.0.0.14</ipaddress>"
                   u"<deviceid>MFG:K;MDL:M;</deviceid></device>",
                   true, 0, u"", u"", u"", u"", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads two documents with one engine: the first fills the optional elements, the second shows
// which source wins and what happens to values the XML leaves out.
TEST_F(DiscoveryTest, ReaderFillsEveryFieldAndItsDefaults) {
  CKWXML doc;
  ASSERT_EQ(doc.LoadFile(u"<device><iotype>Local</iotype><port>usb:1-1:1.0</port><devicepath>p</devicepath>"
                         u"<deviceid>MFG:Korvane;MDL:XY-10;</deviceid><ext>EXT:1;</ext>"
                         u"<serialnumber>KV0001</serialnumber><vid>0x2E1A</vid><pid>257</pid>"
                         u"<devicename>dev-name</devicename><isScan>true</isScan><isFax>FALSE</isFax>"
                         u"<systemdevicename>XY-10 Series</systemdevicename><location>Lab</location></device>",
                         false),
            0u);
  CVELKEngine engine;
  __DEVICE_INFO info;
  InitDeviceInfo(&info);
  // Starts as true so that the FALSE in the XML has to clear it. The mixed case of true and FALSE
  // also shows that letter case is ignored.
  info.bFax = true;
  ASSERT_TRUE(engine.ReadDeviceXML(nullptr, &doc, &info));
  EXPECT_EQ(Text(info.szDeviceID, 2048), u"MFG:Korvane;MDL:XY-10;");
  EXPECT_EQ(Text(info.szExtDeviceID, 2048), u"EXT:1;");
  EXPECT_EQ(Text(info.szSerialNumber, 256), u"KV0001");
  // Numbers may be written either way: 0x2E1A is read as hexadecimal, 257 as decimal.
  EXPECT_EQ(info.dwVID, 0x2E1Au);
  EXPECT_EQ(info.dwPID, 257u);
  // With no hostname element, the system name comes from devicename. The second document has both,
  // and there hostname wins.
  EXPECT_EQ(Text(info.szSystemName, 256), u"dev-name");
  EXPECT_TRUE(info.bScan);
  EXPECT_FALSE(info.bFax);
  EXPECT_EQ(Text(info.szSystemDeviceName, 256), u"XY-10 Series");
  EXPECT_EQ(Text(info.szLocation, 256), u"Lab");
  // Without vendor and status: the MFG data variable and "Unknown".
  EXPECT_EQ(Text(info.szVendor, 256), u"Korvane");
  EXPECT_EQ(Text(info.szStatus, 256), u"Unknown");

  // Loading again replaces the earlier content of the same document object, so nothing of the
  // first device may show up in the second record.
  ASSERT_EQ(doc.LoadFile(u"<device><ipaddress>127.0.0.1</ipaddress><deviceid>MDL:X;</deviceid>"
                         u"<hostname>host</hostname><devicename>other</devicename><vendor>Acme</vendor>"
                         u"<status>Running</status></device>",
                         false),
            0u);
  __DEVICE_INFO second;
  InitDeviceInfo(&second);
  // Values no default would produce, set because this document has neither vid nor isScan; they
  // must survive the read.
  second.dwVID = 7;
  second.bScan = true;
  ASSERT_TRUE(engine.ReadDeviceXML(nullptr, &doc, &second));
  EXPECT_EQ(Text(second.szSystemName, 256), u"host");
  EXPECT_EQ(Text(second.szVendor, 256), u"Acme");
  EXPECT_EQ(Text(second.szStatus, 256), u"Running");
  // Missing numbers and flags stay as they were.
  EXPECT_EQ(second.dwVID, 7u);
  EXPECT_TRUE(second.bScan);
}

// Builds a list whose device i has the address 10.0.(i / 256).(i % 256), so a record's position
// can be told from its address: i = 999 gives 10.0.3.231. The device at rejected_at gets no
// deviceid, which makes the reader refuse it; the default -1 matches no index. Adding 1000 to i
// keeps the MAC at twelve digits for up to 9000 devices.
std::u16string DeviceList(int count, int rejected_at = -1) {
  std::u16string xml = u"<devices>";
  for (int i = 0; i < count; ++i) {
    xml += u"<device><ipaddress>10.0." + plat::Utf8ToUtf16(std::to_string(i / 256)) + u"." +
           plat::Utf8ToUtf16(std::to_string(i % 256)) + u"</ipaddress><macaddress>00112233" +
           plat::Utf8ToUtf16(std::to_string(1000 + i)) + u"</macaddress>";
    if (i != rejected_at) xml += u"<deviceid>MFG:K;MDL:M;</deviceid>";
    xml += u"</device>";
  }
  return xml + u"</devices>";
}

TEST_F(DiscoveryTest, DeviceListIsReadByPositionUpToAThousand) {
  CVELKEngine engine;
  struct Case {
    int elements, rejected_at;
    std::size_t records;
  };
  // A refused element is skipped and reading continues: three devices with number 1 refused give
  // two records, the last still 10.0.0.2. With 1003 devices reading ends after index 999, so the
  // last address is the same as for exactly 1000. An empty list counts as a successful read.
  for (const Case& c : {Case{3, -1, 3}, Case{3, 1, 2}, Case{0, -1, 0}, Case{1000, -1, 1000}, Case{1003, -1, 1000}}) {
    std::vector<__DEVICE_INFO> list;
    EXPECT_TRUE(engine.ReadDeviceList(DeviceList(c.elements, c.rejected_at).c_str(), &list));
    ASSERT_EQ(list.size(), c.records) << c.elements;
    if (!list.empty()) {
      EXPECT_EQ(Text(list.back().szIPAddress, 256), c.elements >= 1000 ? u"10.0.3.231" : u"10.0.0.2");
    }
  }
  // Positions start at 0, so with three devices the first one not found is device[3]. This line
  // marks the normal end of a list, not a failed read.
  EXPECT_TRUE(Logged(u"[VELK Engine]Invalid XML Path [device[3]]!!!"));

  std::vector<__DEVICE_INFO> list;
  // Unclosed elements make the document fail to load. That returns false, unlike a well-formed
  // list with no devices.
  EXPECT_FALSE(engine.ReadDeviceList(u"<devices><device>", &list));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Logged(u"[VELK Engine]Load Device List XML fail!!"));
}

// ---------------------------------------------------------------------------
// Loading, the community, and the calls without a library.

TEST_F(DiscoveryTest, CommunityIsCutAndDefaultsToPublic) {
  CVELKEngine engine;
  EXPECT_EQ(std::u16string(engine.GetCommunity()), u"public");
  engine.SetCommunity(u"private");
  EXPECT_EQ(std::u16string(engine.GetCommunity()), u"private");
  engine.SetCommunity(u"");
  EXPECT_EQ(std::u16string(engine.GetCommunity()), u"public");
  // Set to something other than the default again, so the reset by the null pointer can be seen.
  engine.SetCommunity(u"private");
  engine.SetCommunity(nullptr);
  EXPECT_EQ(std::u16string(engine.GetCommunity()), u"public");
  // An overlong name is shortened, not refused: 40 characters go in and 31 come back.
  engine.SetCommunity(std::u16string(40, u'c').c_str());
  EXPECT_EQ(std::u16string(engine.GetCommunity()), std::u16string(31, u'c'));
}

TEST_F(DiscoveryTest, InitLoadsTheEngineAndLooksUpItsEntries) {
  CVELKEngine engine;
  EXPECT_FALSE(engine.InitVELK(u"Korvane", nullptr));
  EXPECT_FALSE(engine.InitVELK(u"Korvane", u""));
  EXPECT_FALSE(engine.IsLoaded());

  // InitVELK returns false here although the library loads, so its result does not tell whether
  // the engine is usable. IsLoaded() does, which is why the tests assert on that instead.
  EXPECT_FALSE(engine.InitVELK(u"Korvane", EnginePath().c_str()));
  ASSERT_TRUE(engine.IsLoaded());
  // The names are looked up as text in the library, so a renamed export shows up here as a null
  // entry and not as a build error.
  for (const char* name : {"GetConnectedDevicesByAutomaticSearch", "GetConnectedDevicesByIPRangeSearch",
                           "FreeDeviceList", "GetDeviceInformation", "GetLocalDeviceInfoForDevicePath",
                           "GetSNMPValueString", "GetSNMPValueBinary", "GetBinaryDataviaUSB", "FreeData"})
    EXPECT_NE(engine.GetEntry(name), nullptr) << name;
  EXPECT_EQ(std::u16string(engine.GetEnterpriseArc()), plat::Utf8ToUtf16(kArc));
}

// Each load of the engine reads the machine's settings for its calls; an
// unload gives back what that load took. The leak check needs the address
// sanitizer, so the case exists only in that build (scripts/test
// --sanitize=address).
#if defined(__SANITIZE_ADDRESS__)
TEST_F(DiscoveryTest, UnloadingTheEngineGivesBackWhatItsCallsTook) {
  // Copies of the library in folders of their own load afresh each time.
  namespace fs = std::filesystem;
  const std::string bin = root_.scratch() + "/bin";
  for (int i = 0; i < 4; ++i) {
    const std::string folder = root_.scratch() + "/bin" + std::to_string(i);
    fs::create_directories(folder);
    for (const char* file : {"libVELKEngine.so", "VELKEngine.ini"}) fs::copy_file(bin + "/" + file, folder + "/" + file);
  }
  // The engine is local to the loop body, so each copy is released before the next one loads and
  // before the leak check runs.
  for (int i = 0; i < 4; ++i) {
    CVELKEngine engine;
    // Windows-style path to the copy made above: bin0\VELKEngine.dll stands for
    // bin0/libVELKEngine.so in the scratch folder.
    const std::u16string path = g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin" +
                                plat::Utf8ToUtf16(std::to_string(i)) + u"\\VELKEngine.dll";
    engine.InitVELK(u"Korvane", path.c_str());
    ASSERT_TRUE(engine.IsLoaded());
    __DEVICE_INFO info;
    InitDeviceInfo(&info);
    info.nIOType = IO_TYPE_NETWORK;
    // Outside every allowed network: refused before anything is sent.
    plat::CopyTruncate(info.szIPAddress, 256, u"192.0.2.1");
    engine.GetDeviceInformation(&info);
    std::vector<__DEVICE_INFO> list;
    engine.GetConnectedDevicesByIPRangeSearch(0xC0000201, 0xC0000202, &list, nullptr);
  }
  // Returns nonzero when leaks are found and, unlike the plain check, lets the process go on, so
  // the failure is reported as an ordinary test result.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

TEST_F(DiscoveryTest, ALibraryThatDoesNotLoadLeavesEveryCallInvalid) {
  CVELKEngine engine;
  const std::u16string missing = g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin\\Missing.dll";
  EXPECT_FALSE(engine.InitVELK(u"Korvane", missing.c_str()));
  EXPECT_FALSE(engine.IsLoaded());
  EXPECT_TRUE(Logged(u"Load VELK Engine Fail!! [" + missing + u"]"));

  // The arguments from here on are well formed, so a refusal can only come from the library not
  // being there.
  std::vector<__DEVICE_INFO> list;
  __DEVICE_INFO info;
  InitDeviceInfo(&info);
  info.nIOType = IO_TYPE_NETWORK;
  plat::CopyTruncate(info.szIPAddress, 256, u"127.0.0.11");
  BYTE bytes[4] = {};
  BYTE* data = nullptr;
  int length = 0;
  WCHAR value[1024] = {};
  WCHAR text[] = u"x";
  // Non-null on purpose, since a null pointer would be refused for another reason. It points to a
  // local array, which is fine only as long as no call gets through to a real release.
  WCHAR* owned = text;
  void* any = text;
  EXPECT_FALSE(engine.GetConnectedDevicesByAutomaticSearch(0xFFFF, &list, nullptr));
  // Two different ends make this a range search; equal ends would turn it into a look-up of one
  // device.
  EXPECT_FALSE(engine.GetConnectedDevicesByIPRangeSearch(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 20), &list, nullptr));
  EXPECT_FALSE(engine.GetDeviceInformation(&info));
  EXPECT_FALSE(engine.GetSNMPValueString(u"127.0.0.11", value));
  EXPECT_FALSE(engine.GetSNMPValueBinary(u".1.3.6.1.2.1.1.7.0", u"127.0.0.11", bytes));
  EXPECT_FALSE(engine.GetBinaryDataviaUSB(u"usb:1-1:1.0", &data, &length));
  EXPECT_FALSE(engine.FreeDeviceList(&owned));
  EXPECT_FALSE(engine.FreeData(&any));
  EXPECT_TRUE(list.empty());
  // Each call has its own message, so the list shows that all eight were turned down for the
  // missing entry.
  for (const char16_t* line :
       {u"[VELK Engine]GetConnectedDevicesByAutomaticSearch function is invalid!!",
        u"[VELK Engine] GetConnectedDevicesByIPRangeSearch is invalid!!!!", u"[VELK Engine] GetDeviceInformation is invalid!!",
        u"[VELK Engine] GetSNMPValueString is invalid!!", u"[VELK Engine] GetSNMPValueBinary is invalid!!",
        u"[VELK Engine] GetBinaryDataviaUSB is invalid!!", u"[VELK Engine]Free Device List function is invalid!!",
        u"[VELK Engine]FreeData function is invalid!!"})
    EXPECT_TRUE(Logged(line)) << plat::Utf16ToUtf8(line);
}

TEST_F(DiscoveryTest, ReleasesRefuseNothingToRelease) {
  CVELKEngine engine;
  engine.InitVELK(u"Korvane", EnginePath().c_str());
  WCHAR* none = nullptr;
  void* no_data = nullptr;
  EXPECT_FALSE(engine.FreeDeviceList(nullptr));
  EXPECT_FALSE(engine.FreeDeviceList(&none));
  EXPECT_FALSE(engine.FreeData(nullptr));
  EXPECT_FALSE(engine.FreeData(&no_data));
  // With the library loaded, the four refusals come from the null pointers, so the message for a
  // missing entry must not appear.
  EXPECT_FALSE(Logged(u"function is invalid"));
}

TEST_F(DiscoveryTest, RangesWithoutAUsableAddressOrEndingInBroadcastCallNothing) {
  CVELKEngine engine;
  engine.InitVELK(u"Korvane", EnginePath().c_str());
  snmp::PeerSet peers;
  snmp::ConfineToLoopback(peers.port());
  // A host that receives but does not answer, placed on the broadcast address. Its request counter
  // reveals whether the engine sent anything.
  snmp::SilentHost& broadcast = peers.AddSilent("127.0.0.255");
  // Without a bound socket the count of 0 below would hold even if requests had been sent.
  ASSERT_TRUE(broadcast.bound());
  std::vector<__DEVICE_INFO> list;
  EXPECT_FALSE(engine.GetConnectedDevicesByIPRangeSearch(0, 0, &list, &Collect));
  EXPECT_FALSE(engine.GetConnectedDevicesByIPRangeSearch(0xFFFFFFFFu, 0, &list, &Collect));
  EXPECT_FALSE(engine.GetConnectedDevicesByIPRangeSearch(IPv4(127, 0, 0, 255), IPv4(127, 0, 0, 255), &list, &Collect));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(broadcast.requests(), 0);
  // A look-up that got no answer would log this line. Its absence shows the range was dropped
  // before any look-up was tried.
  EXPECT_FALSE(Logged(u"[VELK Engine] Error in GetDeviceInformation"));
}

// ---------------------------------------------------------------------------
// Against the real engine and real SNMP agents.

snmp::Printer FakePrinter(int n, std::string mac) {
  // Nearly every text is derived from n, so a mixed-up record is easy to spot: 12 gives
  // printer-12, Room 12, SER12 and xy12.png.
  snmp::Printer p;
  p.address = snmp::Loopback(n);
  p.sys_name = "printer-" + std::to_string(n);
  p.sys_location = "Room " + std::to_string(n);
  p.device_id = "MFG:Korvane;MDL:XY-" + std::to_string(n) + ";CMD:PCL,PS;";
  p.serial = "SER" + std::to_string(n);
  // An empty argument keeps the address that snmp::Printer starts with.
  if (!mac.empty()) p.mac = mac;
  // The object that both the one-device look-up and GetSNMPValueString read the picture name from.
  p.extra.push_back(snmp::Text(std::string(kArc) + ".11.5.11.64.1.2.1.999.1", "xy" + std::to_string(n) + ".png"));
  return p;
}

// Fixture for tests that need live peers. It hands over a loaded engine, the default community and
// an empty callback list; each test adds its own printers.
class EngineTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    // Passes on the port the fake agents listen on, so the engine's requests reach them, and
    // limits the allowed targets to loopback.
    snmp::ConfineToLoopback(peers_.port());
    engine_.InitVELK(u"Korvane", EnginePath().c_str());
    // A fatal failure in SetUp keeps the test body from running, so no test works with an engine
    // that did not load.
    ASSERT_TRUE(engine_.IsLoaded());
    std::lock_guard<std::mutex> lock(g_CallbackLock);
    g_Callbacks.clear();
  }
  // Returns a copy made under the lock, so the caller can inspect it without holding the mutex.
  std::vector<std::u16string> Callbacks() {
    std::lock_guard<std::mutex> lock(g_CallbackLock);
    return g_Callbacks;
  }
  // Declared before the engine and therefore destroyed after it: the peers are still there while
  // the engine shuts down.
  snmp::PeerSet peers_;
  CVELKEngine engine_;
};

TEST_F(EngineTest, RangeSearchFindsExactlyTheLivePrintersWithTheirFields) {
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(25, "0011223344BB")).running());
  // Lies inside the searched range but answers to another community, so the first search must not
  // list it.
  snmp::Printer other = FakePrinter(31, "0011223344CC");
  other.community = "secret";
  ASSERT_TRUE(peers_.AddPrinter(other).running());
  // Takes requests without replying; an address that stays silent must not produce a record.
  peers_.AddSilent("127.0.0.17");

  std::vector<__DEVICE_INFO> list;
  // Given high to low: the engine gets the lower address first.
  ASSERT_TRUE(engine_.GetConnectedDevicesByIPRangeSearch(IPv4(127, 0, 0, 40), IPv4(127, 0, 0, 10), &list, &Collect));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Callbacks().size(), 2u);
  // The record is picked by address because the order of the results is not fixed here.
  const __DEVICE_INFO* p12 = nullptr;
  for (const auto& d : list)
    if (Text(d.szIPAddress, 256) == u"127.0.0.12") p12 = &d;
  ASSERT_NE(p12, nullptr);
  EXPECT_TRUE(p12->bFound);
  EXPECT_EQ(p12->nIOType, IO_TYPE_NETWORK);
  EXPECT_EQ(Text(p12->szDevicePath, 1024), u"127.0.0.12");
  EXPECT_EQ(Text(p12->szMACAddress, 256), u"0011223344AA");
  EXPECT_EQ(Text(p12->szDeviceID, 2048), u"MFG:Korvane;MDL:XY-12;CMD:PCL,PS;");
  EXPECT_EQ(Text(p12->szSystemName, 256), u"printer-12");
  EXPECT_EQ(Text(p12->szLocation, 256), u"Room 12");
  EXPECT_EQ(Text(p12->szSerialNumber, 256), u"SER12");
  EXPECT_EQ(Text(p12->szVendor, 256), u"Korvane");
  EXPECT_EQ(Text(p12->szStatus, 256), u"Running");

  // The other community's printer answers only to it.
  engine_.SetCommunity(u"secret");
  // Emptied so that the count below belongs to this search alone.
  list.clear();
  // Same range, other community: now only printer 31 answers, and 12 and 25 are gone.
  ASSERT_TRUE(engine_.GetConnectedDevicesByIPRangeSearch(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 40), &list, nullptr));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Text(list[0].szIPAddress, 256), u"127.0.0.31");
}

TEST_F(EngineTest, WrongCommunityFindsNone) {
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
  engine_.SetCommunity(u"wrong");
  std::vector<__DEVICE_INFO> list;
  // A range search that finds nobody still succeeds: it returns true with an empty list and only
  // logs that no printer was found. Callers must look at the list, not at the result.
  EXPECT_TRUE(engine_.GetConnectedDevicesByIPRangeSearch(IPv4(127, 0, 0, 10), IPv4(127, 0, 0, 14), &list, &Collect));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Callbacks().empty());
  EXPECT_TRUE(Logged(u"[VELK Engine]Not found printer!!"));
}

TEST_F(EngineTest, ACallbackReturningZeroStopsTheSearch) {
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(13, "0011223344BB")).running());
  std::vector<__DEVICE_INFO> list;
  // Both printers are live, so one record can only mean the search ended early. The device shown
  // to the stopping callback stays in the list, and the stop does not count as a failure.
  EXPECT_TRUE(engine_.GetConnectedDevicesByIPRangeSearch(IPv4(127, 0, 0, 12), IPv4(127, 0, 0, 13), &list, &StopAtFirst));
  EXPECT_EQ(Callbacks().size(), 1u);
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(EngineTest, OneAddressRangeIsALookUpWithoutCallback) {
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(12, "0011223344AA")).running());
  std::vector<__DEVICE_INFO> list;
  // Equal ends ask that one address directly. The callback is passed in but not called, so callers
  // get the device from the list alone.
  ASSERT_TRUE(engine_.GetConnectedDevicesByIPRangeSearch(IPv4(127, 0, 0, 12), IPv4(127, 0, 0, 12), &list, &Collect));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(Callbacks().empty());
  EXPECT_EQ(Text(list[0].szMACAddress, 256), u"0011223344AA");
  // The look-up also reads the model-picture name.
  EXPECT_EQ(Text(list[0].szImageName, 1024), u"xy12.png");

  list.clear();
  // In contrast to a wider range, a single address that does not answer makes the call return
  // false.
  EXPECT_FALSE(engine_.GetConnectedDevicesByIPRangeSearch(IPv4(127, 0, 0, 13), IPv4(127, 0, 0, 13), &list, &Collect));
  EXPECT_TRUE(list.empty());
}

TEST_F(EngineTest, DeviceQueryOfANetworkPrinter) {
  ASSERT_TRUE(peers_.AddPrinter(FakePrinter(14, "0011223344DD")).running());
  __DEVICE_INFO info;
  InitDeviceInfo(&info);
  // The I/O type and the address are the inputs of the query; the rest of the record is filled
  // from the printer's answers.
  info.nIOType = IO_TYPE_NETWORK;
  plat::CopyTruncate(info.szIPAddress, 256, u"127.0.0.14");
  ASSERT_TRUE(engine_.GetDeviceInformation(&info));
  EXPECT_TRUE(info.bFound);
  EXPECT_EQ(Text(info.szMACAddress, 256), u"0011223344DD");
  EXPECT_EQ(Text(info.szImageName, 1024), u"xy14.png");

  __DEVICE_INFO absent;
  InitDeviceInfo(&absent);
  absent.nIOType = IO_TYPE_NETWORK;
  plat::CopyTruncate(absent.szIPAddress, 256, u"127.0.0.15");
  EXPECT_FALSE(engine_.GetDeviceInformation(&absent));
  EXPECT_FALSE(absent.bFound);
  EXPECT_TRUE(Logged(u"[VELK Engine] Error in GetDeviceInformation of VELK Engine"));

  __DEVICE_INFO share;
  InitDeviceInfo(&share);
  // Neither a network nor a local device: a record of this type is refused.
  share.nIOType = IO_TYPE_UNC;
  EXPECT_FALSE(engine_.GetDeviceInformation(&share));
}

TEST_F(EngineTest, SnmpBytesOfOneToFourAreCopiedLongerOnesRefused) {
  snmp::Printer p = FakePrinter(16, "0011223344EE");
  // An integer arrives as four bytes with the lowest first, so 2 becomes 2, 0, 0, 0. The buffer
  // starts as 0xFF to show that the three zeros are really written.
  p.extra.push_back(snmp::Integer(std::string(kArc) + ".11.5.11.53.51.58.1.1.0", 2));
  p.extra.push_back(snmp::Bytes(std::string(kArc) + ".9.1", {0xA1, 0xB2}));
  p.extra.push_back(snmp::Bytes(std::string(kArc) + ".9.2", {1, 2, 3, 4, 5}));
  ASSERT_TRUE(peers_.AddPrinter(p).running());
  const std::u16string arc = plat::Utf8ToUtf16(kArc);

  BYTE buffer[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(engine_.GetSNMPValueBinary((arc + u".11.5.11.53.51.58.1.1.0").c_str(), u"127.0.0.16", buffer));
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 4), (std::vector<BYTE>{2, 0, 0, 0}));

  BYTE two[4] = {9, 9, 9, 9};
  // Only the bytes received are written: two arrive and the last two keep their 9. The call
  // reports no length, so a caller has to preset the buffer to tell old bytes from new.
  ASSERT_TRUE(engine_.GetSNMPValueBinary((arc + u".9.1").c_str(), u"127.0.0.16", two));
  EXPECT_EQ(std::vector<BYTE>(two, two + 4), (std::vector<BYTE>{0xA1, 0xB2, 9, 9}));

  BYTE five[4] = {9, 9, 9, 9};
  // Five bytes exceed the four the buffer holds. The value is refused whole, not cut, and the
  // buffer stays as it was.
  EXPECT_FALSE(engine_.GetSNMPValueBinary((arc + u".9.2").c_str(), u"127.0.0.16", five));
  EXPECT_EQ(std::vector<BYTE>(five, five + 4), (std::vector<BYTE>{9, 9, 9, 9}));

  BYTE missing[4] = {};
  // The printer has no object with this identifier, so the agent's answer holds no value and the
  // call fails with a log line.
  EXPECT_FALSE(engine_.GetSNMPValueBinary((arc + u".9.3").c_str(), u"127.0.0.16", missing));
  EXPECT_TRUE(Logged(u"[VELK Engine] Error from GetSNMPValueBinary of VELK Engine : "));
  EXPECT_FALSE(engine_.GetSNMPValueBinary(nullptr, u"127.0.0.16", missing));

  WCHAR name[1024] = {};
  // Takes no identifier, only the address: the call itself knows which object to read, and the
  // answer is the picture name set in FakePrinter.
  ASSERT_TRUE(engine_.GetSNMPValueString(u"127.0.0.16", name));
  EXPECT_EQ(std::u16string(name), u"xy16.png");
  EXPECT_FALSE(engine_.GetSNMPValueString(nullptr, name));
}

TEST_F(EngineTest, TargetsTheMachineDoesNotAllowAreRefusedBeforeSending) {
  std::vector<__DEVICE_INFO> list;
  // The fixture allows loopback only, so this range is outside it whichever end comes first.
  EXPECT_FALSE(engine_.GetConnectedDevicesByIPRangeSearch(IPv4(10, 0, 0, 9), IPv4(10, 0, 0, 2), &list, &Collect));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Logged(u"[VELK Engine]GetConnectedDevicesByIPRangeSearch Fail!!"));

  // Puts an address outside loopback into the machine's settings; the automatic search that
  // follows must fail and add nothing to the list.
  plat::sys::SetMachine("snmp", "targets.lo", "192.0.2.7");
  EXPECT_FALSE(engine_.GetConnectedDevicesByAutomaticSearch(0xF000, &list, &Collect));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Logged(u"[VELK Engine]GetConnectedDevicesByAutomaticSearcht Fail!!"));

  __DEVICE_INFO info;
  InitDeviceInfo(&info);
  info.nIOType = IO_TYPE_NETWORK;
  plat::CopyTruncate(info.szIPAddress, 256, u"192.0.2.7");
  // The same address given directly in a device query is refused as well, so the limit covers all
  // three ways of reaching a device.
  EXPECT_FALSE(engine_.GetDeviceInformation(&info));
}

}  // namespace
