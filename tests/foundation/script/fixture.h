// Shared set-up of the XML, script and variable-store tests: the process's one
// log in a system root of its own, and per test a fresh machine with the
// program in a scratch folder whose Data folder holds the test's files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/log/LogWriter.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/installed_program.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace plvtest {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_start_ = LogEnvironment::Read().size();
    plat::program::SetHostPath(root_.scratch() + "/PLVSetup");
  }
  // The log written since the test began.
  std::u16string Log() const { return LogEnvironment::Read().substr(log_start_); }
  bool Logged(std::u16string_view line) const { return Log().find(line) != std::u16string::npos; }
  std::string DataHost(const std::string& name) const { return root_.scratch() + "/Data/" + name; }
  void WriteData(const std::string& name, const std::string& bytes) const { WriteHostFile(DataHost(name), bytes); }
  // The repository's sample data as the Data folder.
  void CopySampleData() const { InstallProgram(root_); }

  TempSysroot root_;
  std::size_t log_start_ = 0;
};

}  // namespace plvtest
