// Shared set-up of the discovery tests: the process's one log in a system root
// of its own, and per test a fresh machine with the program in a scratch
// folder holding the sample data and the real device engine library in "bin",
// the variable store initialised and the product key open. SNMP is confined
// to loopback with short time-outs, and a reaper fails a test that hangs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"
#include "tests/support/installed_program.h"

namespace disctest {

using plvtest::LogEnvironment;

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reaper_.emplace(120);
    log_start_ = LogEnvironment::Read().size();
    plvtest::InstallProgram(root_, {.engine_file = PLV_ENGINE_FILE});
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager));
    plat::sys::SetMachine("snmp", "interfaces", "lo");
    plat::sys::SetMachine("snmp", "timeout_ms", "300");
    plat::sys::SetMachine("snmp", "retries", "1");
  }
  void TearDown() override {
    g_ScriptManager.GetProductKey().Close();
    reaper_.reset();
  }

  // The engine as Data.xml names it.
  std::u16string EnginePath() const {
    return g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin\\VELKEngine.dll";
  }
  std::u16string Log() const { return LogEnvironment::Read().substr(log_start_); }
  bool Logged(std::u16string_view line) const { return Log().find(line) != std::u16string::npos; }
  std::size_t CountLogged(std::u16string_view line) const {
    const std::u16string log = Log();
    std::size_t n = 0;
    for (std::size_t at = log.find(line); at != std::u16string::npos; at = log.find(line, at + line.size())) ++n;
    return n;
  }

  plvtest::TempSysroot root_;
  std::size_t log_start_ = 0;
  std::optional<uitest::Reaper> reaper_;
};

inline std::u16string Text(const WCHAR* buffer, std::size_t size) {
  return std::u16string(plat::BufferView(buffer, size));
}

}  // namespace disctest
