// USB printers, one-printer look-ups, SNMP reads and the automatic search.
#include <filesystem>
#include <thread>

#include "tests/deviceengine/engine_test.h"

namespace plvtest::engine {
namespace {

namespace fs = std::filesystem;
using snmp::Loopback;

// Drives the engine's entry points end to end and compares the XML they hand back, parsed into
// name/value maps, with what the test set up. USB data comes from a fixture tree copied to
// usb_root, network data from SNMP agents on loopback. Peers, tree and machine settings must be in
// place before the engine call, and returned text is parsed before it is freed.
constexpr const char16_t* kUsbPath = u"\\\\?\\USB#VID_2E1A&PID_0101#KV0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

const Device kUsbDevice = {{"iotype", "Local"},
                           {"port", "usb:1-1:1.0"},
                           {"devicepath", plat::Utf16ToUtf8(kUsbPath)},
                           {"deviceid", "MFG:Korvane;MDL:XY-10;CMD:PCL,PS;CLS:PRINTER;"},
                           {"serialnumber", "KV0001"},
                           {"vid", "0x2E1A"},
                           {"pid", "0x0101"},
                           {"systemdevicename", "XY-10 Series"},
                           {"vendor", "Korvane"}};

class DeviceTest : public EngineTest {
 protected:
  // SetUp has already named usb_root in the machine's settings, so the tree is exchanged under the
  // same path. Removing the directory first leaves nothing but the fixture's content.
  void UseFixtureTree() {
    fs::remove_all(usb_root);
    fs::copy(PLV_USBTREE_FIXTURE, usb_root, fs::copy_options::recursive);
  }
  // Returns the parsed devices of one look-up, none if out stayed null. The code is checked with
  // EXPECT because gtest's ASSERT macros need a function returning void.
  std::vector<Device> One(int rc_want, const char16_t* address, const char16_t* community = u"public") {
    char16_t* out = nullptr;
    EXPECT_EQ(Engine().device_information(address, &out, community), rc_want);
    auto d = ParseDevices(out);
    if (out) Engine().free_list(&out);
    return d;
  }
};

TEST_F(DeviceTest, TheUsbSearchFindsThePrinterOfTheTree) {
  UseFixtureTree();
  char16_t* out = nullptr;
  // The second argument picks the search: the tests here get USB from 0, the network from 1 and
  // both from 2.
  ASSERT_EQ(Engine().automatic(&out, 0, u"public", &Collected::Callback), 0);
  auto list = ParseDevices(out);
  Engine().free_list(&out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], kUsbDevice);
  ASSERT_EQ(Collected::devices.size(), 1u);
  EXPECT_EQ(Collected::devices[0], kUsbDevice);
}

TEST_F(DeviceTest, AnEmptyTreeGivesNoList) {
  // Starts as a non-null pointer, so the null found afterwards must have been written by the
  // engine.
  char16_t* out = reinterpret_cast<char16_t*>(this);
  ASSERT_EQ(Engine().automatic(&out, 0, u"public", &Collected::Callback), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(Collected::devices.empty());
}

TEST_F(DeviceTest, AUsbPrinterIsLookedUpByPortOrDevicePath) {
  UseFixtureTree();
  char16_t* out = nullptr;
  ASSERT_EQ(Engine().device_for_path(kUsbPath, &out), 0);
  EXPECT_EQ(ParseDevices(out), std::vector<Device>{kUsbDevice});
  Engine().free_list(&out);
  EXPECT_EQ(One(0, u"usb:1-1:1.0"), std::vector<Device>{kUsbDevice});
  EXPECT_TRUE(One(1168, u"usb:1-2:1.0").empty());
  EXPECT_EQ(Engine().device_for_path(u"\\\\?\\USB#VID_0000&PID_0000#X#{0}", &out), 1168);
}

TEST_F(DeviceTest, UsbDataHasNoKnownProtocol) {
  UseFixtureTree();
  unsigned char* data = nullptr;
  int len = 0;
  VELK_USB_DESCRIPTOR d{3, u"usb:1-1:1.0", 3, 0};
  EXPECT_EQ(Engine().usb_data(6, u"usb:1-1:1.0", d, u"Korvane", 5000, 3, &data, &len), 50);
  EXPECT_EQ(Engine().usb_data(6, u"usb:9-9:1.0", d, u"Korvane", 5000, 3, &data, &len), 1168);
  EXPECT_EQ(data, nullptr);
}

TEST_F(DeviceTest, ANetworkPrinterIsLookedUpByAddressOrName) {
  ASSERT_TRUE(peers.AddPrinter(FullPrinter(31)).running());
  EXPECT_EQ(One(0, u"127.0.0.31"), std::vector<Device>{FullDevice(31)});
  // "localhost" resolves to 127.0.0.1.
  ASSERT_TRUE(peers.AddPrinter(FullPrinter(1)).running());
  EXPECT_EQ(One(0, u"localhost"), std::vector<Device>{FullDevice(1)});
}

TEST_F(DeviceTest, ALookUpTellsSilenceFromAHostThatIsNoPrinter) {
  snmp::Printer other;
  other.address = Loopback(32);
  other.printer_type = false;
  ASSERT_TRUE(peers.AddPrinter(other).running());
  ASSERT_TRUE(peers.AddSilent(Loopback(34)).bound());
  EXPECT_TRUE(One(1168, u"127.0.0.32").empty());
  EXPECT_TRUE(One(1460, u"127.0.0.34").empty());
  // The .invalid top-level domain is reserved and never resolves, so this look-up fails at the
  // name.
  EXPECT_TRUE(One(11001, u"no-such-host.invalid").empty());
  EXPECT_TRUE(One(87, u"").empty());
}

TEST_F(DeviceTest, APrinterWithoutDeviceIdIsNamedByItsDescription) {
  snmp::Printer p;
  p.address = Loopback(35);
  p.descr = "Korvane XY-35";
  p.mac = "00AABBCCDDEE";
  ASSERT_TRUE(peers.AddPrinter(p).running());
  auto d = One(0, u"127.0.0.35");
  ASSERT_EQ(d.size(), 1u);
  // Without a device ID the engine builds one from p.descr as its MDL part. That leaves no MFG
  // part to take a vendor from, so the child is absent, not empty.
  EXPECT_EQ(d[0].at("deviceid"), "MDL:Korvane XY-35;");
  EXPECT_EQ(d[0].count("vendor"), 0u);
}

using B = std::vector<unsigned char>;

struct Read {
  const char* name;
  snmp::Object object;
  std::optional<std::vector<unsigned char>> bytes;  // from GetSNMPValueBinary; none: 13
  std::string text;                  // from GetSNMPValueString
};
void PrintTo(const Read& c, std::ostream* os) { *os << c.name; }

class SnmpReadTest : public EngineTest, public ::testing::WithParamInterface<Read> {};

TEST_P(SnmpReadTest, GivesTheValueAsTextAndBytes) {
  snmp::Printer p = FullPrinter(36);
  p.extra.push_back(GetParam().object);
  ASSERT_TRUE(peers.AddPrinter(p).running());
  std::u16string oid = plat::Utf8ToUtf16(GetParam().object.oid);
  unsigned char* data = nullptr;
  int len = 0;
  void* v = nullptr;
  if (GetParam().bytes) {
    ASSERT_EQ(Engine().snmp_binary(u"127.0.0.36", oid.c_str(), u"public", 3000, 1, &data, &len), 0);
    EXPECT_EQ(std::vector<unsigned char>(data, data + len), *GetParam().bytes);
    // free_data takes a void** and sets the pointer behind it to null, so v is what gets cleared
    // and data keeps its stale address.
    v = data;
    EXPECT_EQ(Engine().free_data(&v), 0);
    EXPECT_EQ(v, nullptr);
  } else {
    EXPECT_EQ(Engine().snmp_binary(u"127.0.0.36", oid.c_str(), u"public", 3000, 1, &data, &len), 13);
  }
  char16_t* text = nullptr;
  ASSERT_EQ(Engine().snmp_string(u"127.0.0.36", oid.c_str(), u"public", 3000, 1, &text), 0);
  EXPECT_EQ(plat::Utf16ToUtf8(text), GetParam().text);
  v = text;
  Engine().free_data(&v);
}

const std::string kBase = std::string(".") + kArc + ".11.5.11.53.51.58.1.";

// Integers and counters come back as four bytes, low byte first: 70000 is 0x00011170 and gives 70
// 11 01 00. The counter 4000000000 is too large for a signed 32-bit value, so its text shows an
// unsigned reading. In the Bytes row the zero byte leaves nothing in the text and 0xFF becomes
// U+00FF, C3 BF in UTF-8; the literal is split because "A" would otherwise extend the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Values, SnmpReadTest,
    ::testing::Values(Read{"OneByteInteger", snmp::Integer(kBase + "1.0", 2), B{2, 0, 0, 0}, "2"},
                      Read{"ThreeByteInteger", snmp::Integer(kBase + "2.0", 70000), B{0x70, 0x11, 0x01, 0}, "70000"},
                      Read{"NegativeInteger", snmp::Integer(kBase + "3.0", -1), B{0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
                      Read{"Counter", snmp::Counter(kBase + "4.0", 4000000000ul), B{0x00, 0x28, 0x6B, 0xEE},
                           "4000000000"},
                      Read{"Text", snmp::Text(kBase + "5.0", "xy36.png"), B{'x', 'y', '3', '6', '.', 'p', 'n', 'g'},
                           "xy36.png"},
                      Read{"Bytes", snmp::Bytes(kBase + "6.0", {0x00, 0xFF, 0x41}), B{0x00, 0xFF, 0x41},
                           "\xC3\xBF" "A"},
                      Read{"ObjectId", snmp::ObjectId(kBase + "7.0", ".1.3.6.1.4.1.9"), std::nullopt,
                           "1.3.6.1.4.1.9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ReadsFailCleanly) {
  ASSERT_TRUE(peers.AddPrinter(FullPrinter(37)).running());
  ASSERT_TRUE(peers.AddSilent(Loopback(38)).bound());
  char16_t* text = nullptr;
  EXPECT_EQ(Engine().snmp_string(u"127.0.0.37", u"1.3.6.1.4.1.32473.99.0", u"public", 3000, 1, &text), 1168);
  EXPECT_EQ(Engine().snmp_string(u"127.0.0.37", u"1.3.6.x", u"public", 3000, 1, &text), 87);
  // The agent does not answer a request with the wrong community, so this ends in the same
  // time-out code as the silent host below.
  EXPECT_EQ(Engine().snmp_string(u"127.0.0.37", u"1.3.6.1.2.1.1.5.0", u"wrong", 500, 0, &text), 1460);
  EXPECT_EQ(Engine().snmp_string(u"127.0.0.38", u"1.3.6.1.2.1.1.5.0", u"public", 500, 0, &text), 1460);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Engine().free_data(nullptr), 87);
  void* none = nullptr;
  EXPECT_EQ(Engine().free_data(&none), 87);
}

TEST_F(EngineTest, TheAutomaticSearchSweepsTheMachinesTargetsUsbFirst) {
  fs::remove_all(usb_root);
  fs::copy(PLV_USBTREE_FIXTURE, usb_root, fs::copy_options::recursive);
  for (int n : {11, 19}) ASSERT_TRUE(peers.AddPrinter(FullPrinter(n)).running());
  peers.AddSilentRange(Loopback(10), Loopback(20));
  // The key ends in the interface name. The value mixes a range, a comma and a space as
  // separators; 11 is found through the range and 19 as a single entry.
  plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.10-127.0.0.18, 127.0.0.19 127.0.0.20");

  char16_t* out = nullptr;
  ASSERT_EQ(Engine().automatic(&out, 2, u"public", &Collected::Callback), 0);
  auto list = ParseDevices(out);
  Engine().free_list(&out);
  ASSERT_EQ(Collected::devices.size(), 3u);
  EXPECT_EQ(Collected::devices[0], kUsbDevice);
  // Addresses falls back to the port for the USB device, and its sort puts "usb:" after the
  // digits. USB coming first is therefore checked on the callback's devices.
  EXPECT_EQ(Addresses(list), (std::vector<std::string>{Loopback(11), Loopback(19), "usb:1-1:1.0"}));

  // Collected keeps adding up across searches, so the three devices from above must go first.
  Collected::Reset();
  ASSERT_EQ(Engine().automatic(&out, 1, u"public", &Collected::Callback), 0);
  EXPECT_EQ(Addresses(Collected::devices), (std::vector<std::string>{Loopback(11), Loopback(19)}));
  Engine().free_list(&out);
}

TEST_F(EngineTest, WithoutTargetsLoopbackHasNothingToSearch) {
  // The loopback interface has no broadcast address and no target was named.
  ASSERT_TRUE(peers.AddPrinter(FullPrinter(39)).running());
  char16_t* out = nullptr;
  ASSERT_EQ(Engine().automatic(&out, 1, u"public", &Collected::Callback), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Engine().automatic(&out, 3, u"public", nullptr), 87);
}

}  // namespace
}  // namespace plvtest::engine

namespace plvtest::engine {
namespace {

TEST_F(EngineTest, DeviceTextIsKeptWhatXmlCanHold) {
  snmp::Printer p = FullPrinter(24);
  p.sys_location = "R&D <2> \"A\"";
  // The raw bytes below are served under snmp::kOidDeviceId, so the printer's ordinary device ID
  // must not occupy the same object.
  p.device_id.reset();
  // Latin-1 "é", a control character, and UTF-8 "ö".
  p.extra.push_back(snmp::Bytes(snmp::kOidDeviceId, {'M', 'F', 'G', ':', 'K', 0xE9, ';', 0x01, 'M', 'D', 'L', ':',
                                                     0xC3, 0xB6, ';'}));
  ASSERT_TRUE(peers.AddPrinter(p).running());
  std::vector<Device> list;
  ASSERT_EQ(Range(u"127.0.0.24", u"127.0.0.24", u"public", true, list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("location"), "R&D <2> \"A\"");
  // Decoding is decided piece by piece: 0xE9 before ';' is not valid UTF-8 and is taken as
  // Latin-1, giving C3 A9, while the pair C3 B6 is valid and stays. 0x01 is dropped, since XML 1.0
  // cannot hold it.
  EXPECT_EQ(list[0].at("deviceid"), "MFG:K\xC3\xA9;MDL:\xC3\xB6;");
  EXPECT_EQ(list[0].at("vendor"), "K\xC3\xA9");
}

TEST_F(EngineTest, SearchesOnSeveralThreadsKeepTheirOwnResults) {
  for (int n : {12, 22}) ASSERT_TRUE(peers.AddPrinter(FullPrinter(n)).running());
  std::vector<Device> a, b;
  int rc_a = -1, rc_b = -1;
  // No callback is passed because Collected is static and unguarded, and inserts from two threads
  // would race. The ranges do not overlap, so a foreign printer in either list shows up.
  std::thread ta([&] { rc_a = Range(u"127.0.0.10", u"127.0.0.14", u"public", false, a); });
  std::thread tb([&] { rc_b = Range(u"127.0.0.20", u"127.0.0.24", u"public", false, b); });
  ta.join();
  tb.join();
  EXPECT_EQ(rc_a, 0);
  EXPECT_EQ(rc_b, 0);
  EXPECT_EQ(Addresses(a), std::vector<std::string>{Loopback(12)});
  EXPECT_EQ(Addresses(b), std::vector<std::string>{Loopback(22)});
}

}  // namespace
}  // namespace plvtest::engine
