/*
 * Locks across processes with flock on a file in the system root, and reads or replaces whole
 * files. Reading and writing take no lock themselves, so a caller that reads, changes and writes
 * back needs one StateFileLock held around all three steps.
 */
#include "platform/sys/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/sys/sys.h"

namespace plat::sys {

StateFileLock::StateFileLock(const std::string& name) {
  fd_ = open((RootHost() + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A signal can end the wait early, so EINTR starts it again.
  if (fd_ >= 0)
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

StateFileLock::~StateFileLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

std::string ReadStateFile(const std::string& host_path) {
  std::ifstream f(host_path, std::ios::binary);
  std::ostringstream ss;
  if (f) ss << f.rdbuf();
  return ss.str();
}

bool WriteStateFile(const std::string& host_path, const std::string& text) {
  const std::string temp = host_path + ".new";
  {
    std::ofstream f(temp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f << text;
    if (!f.flush()) return false;
  }
  return std::rename(temp.c_str(), host_path.c_str()) == 0;
}

}  // namespace plat::sys
