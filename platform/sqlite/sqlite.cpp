/*
 * Wraps SQLite's C API so that a failed prepare, bind, step or script becomes a thrown Failure. A
 * Stmt owns one prepared statement: values are bound, Step moves to a row, and the column readers
 * then read that row. Exec runs scripts and also carries the BEGIN, COMMIT and ROLLBACK of a
 * Transaction.
 */
#include "platform/sqlite/sqlite.h"

#include <sqlite3.h>

namespace plat::sqlite {

// The low byte of an extended code is its primary code: 517 & 0xFF is 5, SQLITE_BUSY.
bool IsBusy(int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }

void Throw(sqlite3* db, int code, std::string_view what) {
  throw Failure{code, std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)), IsBusy(code)};
}

Stmt::Stmt(sqlite3* db, const char* sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr);
  if (rc != SQLITE_OK) Throw(db, rc, "prepare");
}

Stmt::~Stmt() { sqlite3_finalize(st_); }

void Stmt::Check(int rc, const char* what) {
  if (rc != SQLITE_OK) Throw(db_, rc, what);
}

Stmt& Stmt::Bind(int i, std::int64_t v) {
  Check(sqlite3_bind_int64(st_, i, v), "bind");
  return *this;
}

Stmt& Stmt::Bind(int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's view may die before Step.
  Check(sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT), "bind");
  return *this;
}

Stmt& Stmt::BindBlob(int i, const void* data, std::size_t size) {
  // An empty blob is bound as one, not as NULL.
  Check(sqlite3_bind_blob(st_, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT), "bind");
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

// The result is ignored because sqlite3_reset repeats the last step's error, which Step has
// already thrown.
void Stmt::Reset() { sqlite3_reset(st_); }

std::int64_t Stmt::Int(int col) { return sqlite3_column_int64(st_, col); }

bool Stmt::IsNull(int col) { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

std::string Stmt::Text(int col) {
  auto* p = sqlite3_column_text(st_, col);
  // The byte count is read after the text call, which may convert the value, and keeps embedded
  // nulls.
  return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(st_, col)) : std::string();
}

std::string Stmt::Blob(int col) {
  auto* p = static_cast<const char*>(sqlite3_column_blob(st_, col));
  return p ? std::string(p, sqlite3_column_bytes(st_, col)) : std::string();
}

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    // The message was copied above, so SQLite's buffer can go before the throw.
    sqlite3_free(err);
    throw Failure{rc, msg, IsBusy(rc)};
  }
}

Transaction::Transaction(sqlite3* db, Kind kind) : db_(db) { Exec(db, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN"); }

Transaction::~Transaction() {
  // SQLite may have rolled back already (a failed COMMIT after an I/O error).
  if (open_ && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  Exec(db_, "COMMIT");
  // Reached only if COMMIT succeeded; after a throw open_ stays true and the destructor still
  // rolls back.
  open_ = false;
}

void Transaction::Rollback() {
  Exec(db_, "ROLLBACK");
  open_ = false;
}

}  // namespace plat::sqlite
