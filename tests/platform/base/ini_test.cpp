#include "platform/base/ini.h"

#include <gtest/gtest.h>

TEST(Ini, EntriesInOrderWithTheirSections) {
  auto e = plat::ini::Parse(
      "top = 1\r\n; a comment\n# another\n\n[ Snmp ]\nEnterpriseArc=.1.3.6\n  key =  spaced value \t\r\n"
      "no equals sign\n[Other]\nkey=2\nkey=3");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].section, "");
  EXPECT_EQ(e[0].key, "top");
  EXPECT_EQ(e[0].value, "1");
  EXPECT_EQ(e[1].section, "Snmp");
  EXPECT_EQ(e[1].value, ".1.3.6");
  EXPECT_EQ(e[2].key, "key");
  EXPECT_EQ(e[2].value, "spaced value");
  // Repeated keys are all kept; the caller decides which wins.
  EXPECT_EQ(e[3].section, "Other");
  EXPECT_EQ(e[3].value, "2");
  EXPECT_EQ(e[4].value, "3");
}
