// Range searches against real snmpd printers and silent hosts on loopback.
#include <algorithm>

#include "tests/deviceengine/engine_test.h"

namespace plvtest::engine {
namespace {

using snmp::Loopback;

// Runs range searches against fake printers, another kind of agent and silent hosts, and checks
// the returned list and, where a callback is passed, what it collected. The peers must be up
// before the search, since an agent that is not yet answering looks like an address without a
// printer. The parameterised part at the end feeds in ranges the engine must refuse with an error
// code and without calling back.
class RangeSearchTest : public EngineTest {};

TEST_F(RangeSearchTest, FindsExactlyTheLivePrintersWithAllTheirFields) {
  for (int n : {12, 20, 33}) ASSERT_TRUE(peers.AddPrinter(FullPrinter(n)).running());
  // An agent that is no printer: no printer type and no device ID.
  snmp::Printer other;
  other.address = Loopback(25);
  other.sys_name = "router";
  other.printer_type = false;
  other.status.reset();
  ASSERT_TRUE(peers.AddPrinter(other).running());
  peers.AddSilentRange(Loopback(10), Loopback(40));
  ASSERT_TRUE(peers.AllUp());

  std::vector<Device> list;
  ASSERT_EQ(Range(u"127.0.0.10", u"127.0.0.40", u"public", true, list), 0);

  std::vector<std::string> want = {Loopback(12), Loopback(20), Loopback(33)};
  EXPECT_EQ(Addresses(Collected::devices), want);
  EXPECT_EQ(Addresses(list), want);
  for (const auto& d : list) {
    int n = std::stoi(d.at("ipaddress").substr(8));
    EXPECT_EQ(d, FullDevice(n));
  }
  // Each silent host was asked once and once more after its time-out.
  for (const auto& s : peers.silent()) EXPECT_EQ(s->requests(), kRetries + 1) << s->address();
}

TEST_F(RangeSearchTest, WithoutCallbackTheListHoldsThePrinters) {
  ASSERT_TRUE(peers.AddPrinter(FullPrinter(14)).running());
  std::vector<Device> list;
  ASSERT_EQ(Range(u"127.0.0.13", u"127.0.0.15", u"public", false, list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], FullDevice(14));
}

TEST_F(RangeSearchTest, TheCommunityIsHonoured) {
  snmp::Printer p = FullPrinter(16);
  p.community = "s3cret";
  ASSERT_TRUE(peers.AddPrinter(p).running());

  std::vector<Device> list;
  // The agent does not answer the wrong community, so its address looks silent and the search
  // still succeeds with nothing found.
  ASSERT_EQ(Range(u"127.0.0.15", u"127.0.0.17", u"public", true, list), 0);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Collected::devices.empty());

  ASSERT_EQ(Range(u"127.0.0.15", u"127.0.0.17", u"s3cret", true, list), 0);
  EXPECT_EQ(Addresses(list), std::vector<std::string>{Loopback(16)});
}

TEST_F(RangeSearchTest, APrinterWithoutMacIsReportedWithoutMacAddress) {
  snmp::Printer p = FullPrinter(18);
  p.mac.reset();
  ASSERT_TRUE(peers.AddPrinter(p).running());
  std::vector<Device> list;
  ASSERT_EQ(Range(u"127.0.0.18", u"127.0.0.19", u"public", true, list), 0);
  ASSERT_EQ(Collected::devices.size(), 1u);
  Device want = FullDevice(18);
  // The child must be absent; an empty macaddress would fail the map comparison.
  want.erase("macaddress");
  EXPECT_EQ(Collected::devices[0], want);
}

TEST_F(RangeSearchTest, AOneAddressRangeFindsItsPrinter) {
  ASSERT_TRUE(peers.AddPrinter(FullPrinter(21)).running());
  // The printer at 22 runs just past the end of the range, so a search going one address too far
  // would report it.
  ASSERT_TRUE(peers.AddPrinter(FullPrinter(22)).running());
  std::vector<Device> list;
  ASSERT_EQ(Range(u"127.0.0.21", u"127.0.0.21", u"public", true, list), 0);
  EXPECT_EQ(Addresses(list), std::vector<std::string>{Loopback(21)});
  EXPECT_EQ(Addresses(Collected::devices), std::vector<std::string>{Loopback(21)});
}

TEST_F(RangeSearchTest, ReversedEndsAreSwapped) {
  ASSERT_TRUE(peers.AddPrinter(FullPrinter(23)).running());
  std::vector<Device> list;
  // Taken as given, 24 to 23 would hold no address; finding 23 shows that the ends were put in
  // order.
  ASSERT_EQ(Range(u"127.0.0.24", u"127.0.0.23", u"public", false, list), 0);
  EXPECT_EQ(Addresses(list), std::vector<std::string>{Loopback(23)});
}

TEST_F(RangeSearchTest, TheCallbackReturningZeroStopsTheSearch) {
  for (int n : {26, 27, 28}) ASSERT_TRUE(peers.AddPrinter(FullPrinter(n)).running());
  // The callback returns 0 once one device is collected. The list must then hold one as well,
  // though the other two printers are running inside the range.
  Collected::Reset(1);
  std::vector<Device> list;
  ASSERT_EQ(Range(u"127.0.0.26", u"127.0.0.28", u"public", true, list), 0);
  EXPECT_EQ(Collected::devices.size(), 1u);
  EXPECT_EQ(list.size(), 1u);
}

struct BadRange {
  const char* name;
  const char16_t* first;
  const char16_t* last;
  int error;
};
void PrintTo(const BadRange& c, std::ostream* os) { *os << c.name; }

class RangeArgumentsTest : public EngineTest, public ::testing::WithParamInterface<BadRange> {};

TEST_P(RangeArgumentsTest, IsRefusedBeforeAnythingIsSent) {
  // Host 30 lies inside the too-wide range and just below the end of the first three, so requests
  // sent despite a refusal could be seen there.
  snmp::SilentHost& watch = peers.AddSilent(Loopback(30));
  std::vector<Device> list;
  EXPECT_EQ(Range(GetParam().first, GetParam().last, u"public", true, list), GetParam().error);
  EXPECT_TRUE(Collected::devices.empty());
  EXPECT_EQ(watch.requests(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeArgumentsTest,
    ::testing::Values(BadRange{"Malformed", u"127.0.0.300", u"127.0.0.31", 87},
                      BadRange{"Empty", u"", u"127.0.0.31", 87}, BadRange{"Name", u"printer", u"127.0.0.31", 87},
                      BadRange{"WiderThan65536", u"127.0.0.1", u"127.1.0.1", 87},
                      // Outside the loopback network this machine allows, in part or whole.
                      BadRange{"AcrossTheEdge", u"127.255.255.250", u"128.0.0.2", 5},
                      BadRange{"OtherNetwork", u"192.0.2.1", u"192.0.2.254", 5},
                      BadRange{"OneOutsideAddress", u"10.0.0.1", u"10.0.0.1", 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plvtest::engine
