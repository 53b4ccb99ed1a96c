/*
 * Runs CWow64 against a simulated Windows machine. Each test builds a temporary sysroot first and
 * the CWow64 object after it, because the flag and entry pointers are checked straight after
 * construction. Redirection is judged by its effect, namely the host folder that a System32 path
 * maps to.
 */
#include "foundation/utl/Wow64.h"

#include <gtest/gtest.h>

#include "platform/module/module.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

TEST(Wow64, FlagFollowsTheSimulatedOs) {
  struct Case {
    const char* is64;
    BOOL want;
  };
  for (const Case c : {Case{"1", TRUE}, Case{"0", FALSE}}) {
    SCOPED_TRACE(c.is64);
    plvtest::TempSysroot root;
    plat::sys::SetMachine("os", "64bit", c.is64);
    CWow64 wow;
    EXPECT_NE(wow.m_hKernel32, 0u);
    EXPECT_NE(wow.m_pfnGetNativeSystemInfo, nullptr);
    EXPECT_EQ(wow.IsWow64, c.want);
  }
}

TEST(Wow64, RedirectionOffAndBackForTheCallingThread) {
  plvtest::TempSysroot root;
  CWow64 wow;
  ASSERT_TRUE(wow.IsWow64);
  PVOID old = nullptr;
  // The value stored in old is what the revert call needs, so the two calls form a pair.
  ASSERT_TRUE(wow.DisableFsRedirection(&old));
  EXPECT_NE(plat::sys::HostPath(u"C:\\Windows\\System32\\a.dll")->find("/System32/"), std::string::npos);
  ASSERT_TRUE(wow.RevertFsRedirection(old));
  EXPECT_NE(plat::sys::HostPath(u"C:\\Windows\\System32\\a.dll")->find("/SysWOW64/"), std::string::npos);
}

TEST(Wow64, MissingEntryPoints) {
  plvtest::TempSysroot root;
  // All three entries are hidden before the constructor runs.
  plat::sys::SetMachine("missing", "kernel32.dll!IsWow64Process", "1");
  plat::module::SetBuiltinMissing(u"kernel32.dll", "Wow64DisableWow64FsRedirection", true);
  plat::module::SetBuiltinMissing(u"kernel32.dll", "Wow64RevertWow64FsRedirection", true);
  CWow64 wow;
  EXPECT_EQ(wow.m_pfnIsWow64Process, nullptr);
  EXPECT_FALSE(wow.IsWow64);  // without the entry the program is not taken for WOW64
  PVOID old = nullptr;
  EXPECT_FALSE(wow.DisableFsRedirection(&old));
  EXPECT_FALSE(wow.RevertFsRedirection(old));
  // The refused calls leave redirection switched on.
  EXPECT_TRUE(plat::sys::FsRedirectionEnabled());
}

}  // namespace
