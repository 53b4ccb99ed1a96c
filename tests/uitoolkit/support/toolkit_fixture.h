// Shared set-up of the toolkit tests: the process's one log in a system root
// of its own, and per test a fresh machine whose program folder holds the
// sample data with the test's own UI.xml from tests/fixtures/ui.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"
#include "tests/support/installed_program.h"

namespace tktest {

using plvtest::LogEnvironment;

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_start_ = LogEnvironment::Read().size();
    plvtest::InstallProgram(root_);
    // g_ScriptManager outlives a test when the cases share one process.
    g_ScriptManager.m_ProductKey.Close();
    g_ScriptManager.m_ProductKey.m_hKey = 0;
    g_ScriptManager.m_ProductKey.m_bOpened = 0;
  }

  // tests/fixtures/ui/<name> becomes Data\UI.xml.
  void UseLayout(const std::string& name) const {
    WriteData("UI.xml", plvtest::ReadHostFile(PLV_SOURCE_DIR "/tests/fixtures/ui/" + name));
  }
  std::string DataHost(const std::string& name) const { return root_.scratch() + "/Data/" + name; }
  void WriteData(const std::string& name, const std::string& bytes) const {
    plvtest::WriteHostFile(DataHost(name), bytes);
  }
  // The five files into g_ScriptManager, its product key open, the variables set.
  void Load() const {
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager));
  }
  // The log written since the test began.
  std::u16string Log() const { return LogEnvironment::Read().substr(log_start_); }
  bool Logged(std::u16string_view line) const { return Log().find(line) != std::u16string::npos; }

  plvtest::TempSysroot root_;
  std::size_t log_start_ = 0;
};

}  // namespace tktest
