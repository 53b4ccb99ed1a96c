// Small state files of the simulated machine kept in the system root (the
// service table, the device tree's stored nodes): read whole, written whole
// through a new file renamed over the old one, and guarded across processes
// by a lock file beside them.
#pragma once

#include <string>

namespace plat::sys {

// Holds an exclusive lock on <system root>/<name> while alive; every program
// of the machine that takes the same name waits for it. A lock file that cannot
// be opened locks nothing.
class StateFileLock {
 public:
  explicit StateFileLock(const std::string& name);
  ~StateFileLock();
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

 private:
  int fd_ = -1;
};

// The whole file as bytes; empty when it is missing or unreadable.
std::string ReadStateFile(const std::string& host_path);

// Writes `text` to host_path + ".new", then renames it over host_path, so no
// reader ever sees half a file. False when either step fails.
[[nodiscard]] bool WriteStateFile(const std::string& host_path, const std::string& text);

}  // namespace plat::sys
