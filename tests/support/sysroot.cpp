/*
 * Gives a test its own machine: a new temporary folder, named in PLV_SYSROOT, with fail points and
 * platform state reset on entry and again on exit. Environment and platform state belong to the
 * process, so of two live instances the later one sets the root for both.
 */
#include "tests/support/sysroot.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/base/failpoint.h"
#include "platform/base/program.h"
#include "platform/sys/sys.h"

namespace plvtest {

TempSysroot::TempSysroot() {
  char tmpl[] = "/tmp/plvtest.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  base_ = tmpl;
  root_ = base_ + "/sysroot";
  scratch_ = base_ + "/scratch";
  std::filesystem::create_directories(scratch_);
  setenv("PLV_SYSROOT", root_.c_str(), 1);
  plat::fail::ClearAll();
  plat::sys::Reset();
  plat::sys::RootHost();
}

TempSysroot::~TempSysroot() {
  plat::fail::ClearAll();
  plat::sys::Reset();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(base_, ec);
}

std::string ReadHostFile(const std::string& path) {
  // A file that can't be opened reads as an empty string.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

}  // namespace plvtest
