// The PC's adapters as the cloud client reads them: the simulated machine's
// list or the host's, filtered as the Windows adapter list is.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cloud/PLVRequest.h"
#include "platform/base/error.h"
#include "platform/net/adapters.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

class AdaptersTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this lives from before the test body until
  // after it.
  plvtest::TempSysroot root_;
};

TEST_F(AdaptersTest, TheMachineNamesItsAdaptersInOrder) {
  // Four entries, but "zz:11" is not a hexadecimal address, so three adapters remain. The others
  // write theirs with colons, with dashes and without separators, and all must read alike.
  plat::sys::SetMachine("net", "adapters",
                        "eth0 02:AB:00:00:00:01 192.168.7.20 255.255.0.0; bad zz:11;wlan0 00-c0-ff-ee-00-02;"
                        "usb0 0A0B0C0D0E0F 10.0.0.5");
  IP_ADAPTER_INFO one{};
  ULONG size = sizeof one;
  // Room for one adapter is too little; the call stores the needed size, which the second call
  // then passes back.
  ASSERT_EQ(GetAdaptersInfo(&one, &size), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 3 * sizeof(IP_ADAPTER_INFO));
  std::vector<IP_ADAPTER_INFO> all(3);
  ASSERT_EQ(GetAdaptersInfo(all.data(), &size), ERROR_SUCCESS);
  EXPECT_STREQ(all[0].AdapterName, "eth0");
  EXPECT_EQ(all[0].AddressLength, 6u);
  const BYTE first[] = {0x02, 0xAB, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(all[0].Address, first, 6), 0);
  EXPECT_STREQ(all[0].IpAddressList.IpAddress.String, "192.168.7.20");
  EXPECT_STREQ(all[0].IpAddressList.IpMask.String, "255.255.0.0");
  // wlan0 was given no IP address, which reads as zeros rather than an empty string.
  EXPECT_STREQ(all[1].IpAddressList.IpAddress.String, "0.0.0.0");
  EXPECT_EQ(all[0].Next, &all[1]);
  EXPECT_EQ(all[2].Next, nullptr);
  EXPECT_EQ(GetAdapterMacList(), u"02AB00000001;00C0FFEE0002;0A0B0C0D0E0F");
  EXPECT_EQ(plat::net::GetLocalIPv4Address(), 0xC0A80714u);
  EXPECT_EQ(GetAdaptersInfo(all.data(), nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(AdaptersTest, AnEmptyListMeansNoAdapter) {
  plat::sys::SetMachine("net", "adapters", "");
  ULONG size = 0;
  // With no adapters the answer is ERROR_NO_DATA, not a request for a larger buffer, even with a
  // null buffer.
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), ERROR_NO_DATA);
  EXPECT_EQ(GetAdapterMacList(), u"");
  EXPECT_EQ(plat::net::GetLocalIPv4Address(), 0u);
}

TEST_F(AdaptersTest, LoopbackAddressesAreNotTheLocalAddress) {
  plat::sys::SetMachine("net", "adapters", "a 020000000001 127.0.0.9;b 020000000002 172.16.1.2");
  EXPECT_EQ(plat::net::GetLocalIPv4Address(), 0xAC100102u);
}

TEST_F(AdaptersTest, TheHostListHasNoLoopbackAndNoEmptyAddress) {
  // No list is set in this test, so the count depends on the host, and an empty list passes.
  for (const auto& a : plat::net::Adapters()) {
    EXPECT_NE(a.name, "lo");
    ASSERT_FALSE(a.address.empty()) << a.name;
    bool zero = true;
    for (BYTE b : a.address) zero = zero && b == 0;
    EXPECT_FALSE(zero) << a.name;
  }
}

TEST_F(AdaptersTest, HostName) {
  // Checked before a name is set, and then the set name must win.
  EXPECT_FALSE(plat::net::HostName().empty());
  plat::sys::SetMachine("net", "host_name", "PC-TEST-7");
  EXPECT_EQ(plat::net::HostName(), "PC-TEST-7");
}

}  // namespace
