// Which addresses the engine may send to, by the networks of its interfaces.
#include "deviceengine/settings.h"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace {

Network Net(const std::string& address, const std::string& mask, const char* broadcast = nullptr) {
  Network n;
  n.interface_name = "eth0";
  n.address = *ParseAddress(address, 0);
  n.netmask = *ParseAddress(mask, 0);
  n.prefix = __builtin_popcount(*ParseIPv4(mask));
  if (broadcast) n.broadcast = *ParseAddress(broadcast, 0);
  return n;
}

struct TargetCase {
  const char* name;
  const char* address;
  const char* mask;
  const char* target;
  bool allowed;
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class UnicastTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(UnicastTarget, FollowsTheRules) {
  const TargetCase& c = GetParam();
  Settings s;
  s.networks.push_back(Net(c.address, c.mask));
  EXPECT_EQ(Allowed(s, *ParseAddress(c.target, 161), Use::Unicast), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UnicastTarget,
    ::testing::Values(TargetCase{"AHostOfTheNetwork", "192.168.1.5", "255.255.255.0", "192.168.1.9", true},
                      TargetCase{"TheNetworksOwnAddress", "192.168.1.5", "255.255.255.0", "192.168.1.0", false},
                      TargetCase{"TheNetworksBroadcast", "192.168.1.5", "255.255.255.0", "192.168.1.255", false},
                      TargetCase{"OutsideTheNetwork", "192.168.1.5", "255.255.255.0", "192.168.2.9", false},
                      // Masks that take the address in still never make these targets.
                      TargetCase{"MulticastInAWideNetwork", "224.0.0.5", "240.0.0.0", "224.0.0.9", false},
                      TargetCase{"TheTopOfTheMulticastBlock", "224.0.0.5", "240.0.0.0", "239.255.255.250", false},
                      TargetCase{"ThisNetworkBlock", "0.1.2.3", "255.0.0.0", "0.1.2.9", false},
                      TargetCase{"TheLimitedBroadcastInAPointToPointNetwork", "255.255.255.254", "255.255.255.254",
                                 "255.255.255.255", false},
                      // A /0 interface is no search network at all.
                      TargetCase{"AnythingUnderAMaskOfZero", "10.0.0.1", "0.0.0.0", "10.0.0.9", false}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST(BroadcastTarget, OnlyTheBroadcastOfANetworkWithAMask) {
  Settings s;
  s.networks.push_back(Net("192.168.1.5", "255.255.255.0", "192.168.1.255"));
  EXPECT_TRUE(Allowed(s, *ParseAddress("192.168.1.255", 161), Use::Broadcast));
  EXPECT_FALSE(Allowed(s, *ParseAddress("255.255.255.255", 161), Use::Broadcast));
  // Replaces the first network. The target now equals the interface's own broadcast address and is
  // still refused.
  s.networks = {Net("10.0.0.1", "0.0.0.0", "255.255.255.255")};
  EXPECT_FALSE(Allowed(s, *ParseAddress("255.255.255.255", 161), Use::Broadcast));
}

TEST(RangeTarget, AMulticastRangeInsideAWideNetworkSendsToNone) {
  Settings s;
  s.networks.push_back(Net("224.0.0.5", "240.0.0.0"));
  auto targets = RangeTargets(s, *ParseIPv4("224.0.0.1"), *ParseIPv4("224.0.0.20"));
  // An unset result and an empty one differ: this range is accepted, but none of its addresses may
  // be sent to.
  ASSERT_TRUE(targets);
  EXPECT_TRUE(targets->empty());
}

}  // namespace
}  // namespace velk
