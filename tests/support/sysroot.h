// A fresh simulated machine per test: its own system root in a temporary folder.
#pragma once

#include <string>

namespace plvtest {

class TempSysroot {
 public:
  TempSysroot();
  ~TempSysroot();
  TempSysroot(const TempSysroot&) = delete;
  TempSysroot& operator=(const TempSysroot&) = delete;
  const std::string& path() const { return root_; }
  // A scratch host folder that is not part of the root.
  const std::string& scratch() const { return scratch_; }

 private:
  std::string base_, root_, scratch_;
};

std::string ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& bytes);

}  // namespace plvtest
