// The persistent state of the simulated spooler and firewall: one SQLite
// database per service in the system root, shared by every process of the
// machine. Each call of a service runs in one transaction (WAL mode and a busy
// time-out let other processes work meanwhile), so its state is never seen
// half-written. Internal to platform/devices.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/sqlite/sqlite.h"

struct sqlite3;

namespace plat::devices::state {

// A failure of the store itself; the services turn it into a Win32 error.
using StoreFailure = sqlite::Failure;
using sqlite::Stmt;

// One service's database "<root>/<file>", created with `schema` on first use
// (mode 0600) and opened again when the system root changes.
class Database {
 public:
  Database(const char* file, const char* schema) : file_(file), schema_(schema) {}

  // Runs `body` in one transaction on this process's connection, under the
  // service's lock; a StoreFailure or any other exception rolls it back and
  // is passed on.
  void Transact(const std::function<void(sqlite3*)>& body);
  std::string Path() const;

 private:
  sqlite3* OpenLocked();
  const char* file_;
  const char* schema_;
  std::mutex m_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

// The case-insensitive key of a name: simple case folding, UTF-8.
std::string Fold(std::u16string_view name);
std::int64_t NowUnixMs();
std::int64_t Pid();

}  // namespace plat::devices::state
