// The IP-address field: the DWORD round trip, the count of filled fields and
// typing that moves between the fields.
#include <gtest/gtest.h>

#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;

class IpAddressTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    ip = Make(WC_IPADDRESS, u"", WS_TABSTOP, 600, 10, 10, 160, 22);
  }
  int Get(DWORD* a) { return static_cast<int>(SendMessage(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(a))); }
  HWND ip = 0;
};

TEST_F(IpAddressTest, TheAddressRoundTripsAsADwordWithTheFirstFieldMostSignificant) {
  SendMessage(ip, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(192, 168, 0, 254)));
  DWORD a = 0;
  EXPECT_EQ(Get(&a), 4);
  EXPECT_EQ(a, 0xC0A800FEu);
  EXPECT_EQ(FIRST_IPADDRESS(a), 192);
  WCHAR text[32];
  GetWindowText(ip, text, 32);
  EXPECT_EQ(std::u16string(text), u"192.168.0.254");
  SendMessage(ip, IPM_CLEARADDRESS, 0, 0);
  EXPECT_EQ(Get(&a), 0);
  EXPECT_TRUE(SendMessage(ip, IPM_ISBLANK, 0, 0));
}

TEST_F(IpAddressTest, TypingFillsTheFieldsAndBlankFieldsAreNotCounted) {
  Click(ip, 5, 10);
  Type(u"10.1");
  DWORD a = 0;
  EXPECT_EQ(Get(&a), 2);
  EXPECT_EQ(a, MAKEIPADDRESS(10, 1, 0, 0));
  Type(u".300");  // clamped to 255, and a third digit moves on
  Type(u"7");
  EXPECT_EQ(Get(&a), 4);
  EXPECT_EQ(a, MAKEIPADDRESS(10, 1, 255, 7));
  EXPECT_GE(Count(600, EN_CHANGE), 6);

  Key(VK_BACK);
  Key(VK_BACK);
  Key(VK_BACK);  // back into the third field
  EXPECT_EQ(Get(&a), 3);
  EXPECT_EQ(a, MAKEIPADDRESS(10, 1, 25, 0));
  Key(VK_HOME);
  Type(u"9");
  Get(&a);
  EXPECT_EQ(FIRST_IPADDRESS(a), 109);
}

TEST_F(IpAddressTest, ADisabledFieldTakesNoTyping) {
  EnableWindow(ip, FALSE);
  Click(ip, 5, 10);
  Type(u"1.2.3.4");
  EXPECT_TRUE(SendMessage(ip, IPM_ISBLANK, 0, 0));
}

}  // namespace
