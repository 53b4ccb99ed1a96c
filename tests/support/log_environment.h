// The process's one log for a test program: opened once, in a system root of
// its own that lives for the whole run, while each test gets a fresh machine.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/log/LogWriter.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace plvtest {

class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = new TempSysroot;
    plat::program::SetHostPath(root_->scratch() + "/PLVSetup");
    ASSERT_TRUE(g_LogWriter.Open());
    path_ = *plat::sys::HostPath(plat::sys::TempDir()) + "/PLVSetup.exe.log";
  }
  void TearDown() override { delete root_; }
  // The whole log so far.
  static std::u16string Read() { return plat::FromUtf16LeBytes(ReadHostFile(path_)); }

 private:
  TempSysroot* root_ = nullptr;
  static inline std::string path_;
};

// Registered once per test program that includes this header.
inline auto* const kLogEnvironment = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

}  // namespace plvtest
