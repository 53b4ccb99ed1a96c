/*
 * Holds one lazily opened SQLite connection per Database and runs each caller's work on it as a
 * write transaction. Transact takes the mutex, gets the connection from OpenLocked, and commits
 * only once the body has returned. The free functions supply folded name keys, timestamps and
 * process ids.
 */
#include "platform/devices/state_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace plat::devices::state {
namespace {

constexpr int kBusyTimeoutMs = 30000;

using sqlite::Exec;

}  // namespace

std::string Database::Path() const { return sys::RootHost() + "/" + file_; }

sqlite3* Database::OpenLocked() {
  std::string path = Path();
  if (db_ && path == path_) return db_;
  if (db_) {
    sqlite3_close_v2(db_);
    // Cleared before the steps that can throw, so a failed reopen leaves no stale handle and the
    // next call tries again.
    db_ = nullptr;
  }
  // Created by its owner only, as the registry's database.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw StoreFailure{SQLITE_CANTOPEN, "cannot open " + path};
  ::close(fd);
  sqlite3* db = nullptr;
  // SQLite's own connection mutex is off; m_, held by Transact, serialises use of the handle.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw StoreFailure{rc, msg, sqlite::IsBusy(rc)};
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  try {
    Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    // Runs on each new connection, so the schema must tolerate existing tables.
    sqlite::Transaction txn(db, sqlite::Transaction::Kind::Write);
    Exec(db, schema_);
    txn.Commit();
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  db_ = db;
  path_ = path;
  return db_;
}

// The mutex is not recursive: `body` must not call Transact on the same Database.
void Database::Transact(const std::function<void(sqlite3*)>& body) {
  std::lock_guard lock(m_);
  sqlite3* db = OpenLocked();
  sqlite::Transaction txn(db, sqlite::Transaction::Kind::Write);
  body(db);
  txn.Commit();
}

std::string Fold(std::u16string_view name) {
  std::u16string f(name);
  for (char16_t& c : f) c = FoldCase(c);
  return Utf16ToUtf8(f);
}

std::int64_t NowUnixMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t Pid() { return static_cast<std::int64_t>(::getpid()); }

}  // namespace plat::devices::state
