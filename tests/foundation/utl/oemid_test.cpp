/*
 * Registers printer drivers with the platform's spooler and checks what CUtl::GetOEMID makes of
 * them: the identifier is cut from the data file name of the product's driver. Each test has a
 * system root of its own, so its drivers do not reach the next one. Both the return code and the
 * buffer are compared, because a failed lookup must leave the caller's text alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/sys/sys.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace {

namespace sp = plat::spooler;

using plvtest::LogEnvironment;

class GetOEMID : public testing::Test {
 protected:

  // An empty env registers the driver where GetOEMID looks for it.
  void AddDriver(const char16_t* name, const char16_t* data_file, const char16_t* env = u"") {
    sp::Driver d;
    d.name = name;
    d.environment = env;
    d.data_file = data_file;
    ASSERT_EQ(sp::AddDriver(d), 0u);
  }

  std::u16string Log() const { return LogEnvironment::Read(); }

  plvtest::TempSysroot root_;
};

TEST_F(GetOEMID, IsTheBaseNameOfTheProductDriversDataFile) {
  struct Case {
    const char16_t* data_file;
    const char16_t* want;
  };
  const Case cases[] = {
      {u"plvd1pp.dll", u"plvd1"},
      {u"C:\\Drivers\\plvd2pp.dll", u"plvd2"},
      {u"PLVD1.DLL", u"PLVD1"},               // no "pp.dll": only the extension goes
      {u"xyzlpp.dll", u"xyz"},                // every trailing p . d l goes, as the rule says
      {u"C:\\Drivers\\noext", u"noext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.data_file));
    // Each pass registers the same name in the same root, so the expected values rely on the new
    // entry replacing the previous one.
    AddDriver(u"Pellavo", c.data_file);
    WCHAR out[256] = u"unchanged";
    EXPECT_EQ(CUtl::GetOEMID(out), 0u);
    EXPECT_EQ(std::u16string(out), c.want);
  }
}

TEST_F(GetOEMID, TakesTheFirstDriverOfThatNameWithADataFile) {
  AddDriver(u"Another", u"another.dll");
  // The driver registered first has another name and is passed over, and the upper-case spelling
  // still matches.
  AddDriver(u"PELLAVO", u"plvd1pp.dll");
  WCHAR out[256] = {};
  ASSERT_EQ(CUtl::GetOEMID(out), 0u);
  EXPECT_EQ(std::u16string(out), u"plvd1");
}

TEST_F(GetOEMID, WithoutTheDriverIs13AndLeavesTheText) {
  AddDriver(u"Another", u"another.dll");
  AddDriver(u"Pellavo", u"");                          // no data file
  AddDriver(u"Pellavo", u"plvd1pp.dll", sp::kEnvX86);  // not the current environment
  // The preset text would reveal a write to the buffer on failure.
  WCHAR out[256] = u"unchanged";
  EXPECT_EQ(CUtl::GetOEMID(out), ERROR_INVALID_DATA);
  EXPECT_EQ(std::u16string(out), u"unchanged");
}

TEST_F(GetOEMID, AnEnumerationFailureIsLoggedAndReturned) {
  AddDriver(u"Pellavo", u"plvd1pp.dll");
  // A matching driver exists, so the error can come only from the enumeration call.
  plat::fail::Set("EnumPrinterDrivers", ERROR_ACCESS_DENIED);
  WCHAR out[256] = {};
  EXPECT_EQ(CUtl::GetOEMID(out), ERROR_ACCESS_DENIED);
  EXPECT_NE(Log().find(u"Fail to EnumPrinterDrivers"), std::u16string::npos);
  EXPECT_NE(Log().find(u"Access is denied."), std::u16string::npos);
}

}  // namespace
