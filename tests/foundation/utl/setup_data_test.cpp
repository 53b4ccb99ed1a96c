/*
 * Checks that the CUtl accessors for setup and printer-search data read and write below the
 * product key of g_ScriptManager, and that they return fixed empty values while that key is
 * closed.
 */
#include <gtest/gtest.h>

#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "tests/support/sysroot.h"

namespace {

class SetupDataTest : public ::testing::Test {
 protected:
  // The key belongs to a global, so it is closed here, before root_ is destroyed and before the
  // next test expects it closed.
  void TearDown() override { g_ScriptManager.GetProductKey().Close(); }
  plvtest::TempSysroot root_;
};

TEST_F(SetupDataTest, WithoutTheProductKeyEveryAccessorGivesItsEmptyValue) {
  EXPECT_EQ(CUtl::GetSetupData(u"IP"), u"");
  // 0xFFFFFFFF stands for "no value", both with a closed key and with an open key that lacks the
  // entry.
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), 0xFFFFFFFFu);
  EXPECT_NE(CUtl::SetSearchPrinterData(u"mode", 0xF000), 0u);
}

TEST_F(SetupDataTest, ValuesUnderTheInstallingStateOfTheProductKey) {
  CKWRegistry& key = g_ScriptManager.GetProductKey();
  ASSERT_EQ(key.Open(u"Software\\Maker\\Product"), 0u);
  ASSERT_EQ(key.SetStringValue(REG_KXINST_SETUP, u"IP", u"192.168.0.7"), 0u);
  EXPECT_EQ(CUtl::GetSetupData(u"ip"), u"192.168.0.7");
  EXPECT_EQ(CUtl::GetSetupData(u"Missing"), u"");
  EXPECT_EQ(CUtl::GetSetupData(u""), u"");

  EXPECT_EQ(CUtl::GetSearchPrinterData(u"mode"), 0xFFFFFFFFu);
  EXPECT_EQ(CUtl::SetSearchPrinterData(u"mode", 0x000F), 0u);
  EXPECT_EQ(CUtl::GetSearchPrinterData(u"MODE"), 0x000Fu);
  DWORD stored = 0;
  // Reading through the key itself shows where the setter stored the number.
  EXPECT_EQ(key.GetDwordValue(REG_KXINST_SEARCHPRINTER, u"mode", &stored), 0u);
  EXPECT_EQ(stored, 0x000Fu);
}

}  // namespace
