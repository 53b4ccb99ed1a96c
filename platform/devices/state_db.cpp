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

[[noreturn]] void Throw(sqlite3* db, int rc, const char* what) {
  throw StoreFailure{std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
}

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw StoreFailure{msg};
  }
}

}  // namespace

Stmt::Stmt(sqlite3* db, const char* sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
  if (rc != SQLITE_OK) Throw(db, rc, "prepare");
}
Stmt::~Stmt() { sqlite3_finalize(st_); }

Stmt& Stmt::Bind(int i, std::int64_t v) {
  if (int rc = sqlite3_bind_int64(st_, i, v); rc != SQLITE_OK) Throw(db_, rc, "bind");
  return *this;
}
Stmt& Stmt::Bind(int i, std::string_view text) {
  if (int rc = sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); rc != SQLITE_OK)
    Throw(db_, rc, "bind");
  return *this;
}
Stmt& Stmt::BindBlob(int i, const void* data, std::size_t size) {
  if (int rc = sqlite3_bind_blob(st_, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT); rc != SQLITE_OK)
    Throw(db_, rc, "bind");
  return *this;
}
bool Stmt::Step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Throw(db_, rc, "step");
}
void Stmt::Run() {
  while (Step()) {
  }
}
std::int64_t Stmt::Int(int col) { return sqlite3_column_int64(st_, col); }
std::string Stmt::Text(int col) {
  auto* p = sqlite3_column_text(st_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, col)) : std::string();
}
std::string Stmt::Blob(int col) {
  auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
  return p ? std::string(p, sqlite3_column_bytes(st_, col)) : std::string();
}
bool Stmt::IsNull(int col) { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

std::string Database::Path() const { return sys::RootHost() + "/" + file_; }

sqlite3* Database::OpenLocked() {
  std::string path = Path();
  if (db_ && path == path_) return db_;
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // Created by its owner only, as the registry's database.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw StoreFailure{"cannot open " + path};
  ::close(fd);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw StoreFailure{msg};
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  try {
    Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    Exec(db, "BEGIN IMMEDIATE");
    try {
      Exec(db, schema_);
      Exec(db, "COMMIT");
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (...) {
    sqlite3_close_v2(db);
    throw;
  }
  db_ = db;
  path_ = path;
  return db_;
}

void Database::Transact(const std::function<void(sqlite3*)>& body) {
  std::lock_guard lock(m_);
  sqlite3* db = OpenLocked();
  Exec(db, "BEGIN IMMEDIATE");
  try {
    body(db);
    Exec(db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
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
