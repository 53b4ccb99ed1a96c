// The layer's one way to use SQLite: statements, scripts and transactions
// that throw a Failure carrying SQLite's result code.
//
// The stores built on it (the registry, the spooler's and the firewall's
// state) turn a Failure into their own Windows error at their call boundary;
// nothing here crosses the layer's boundary. A connection is used by one
// thread at a time: the stores hold their own lock around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace plat::sqlite {

struct Failure {
  int code = 0;          // SQLite's result code, extended where SQLite gives one
  std::string message;   // what failed, with SQLite's text
  bool busy = false;     // a lock of another connection outlasted the busy time-out
};

// True for SQLITE_BUSY and SQLITE_LOCKED, extended codes included.
bool IsBusy(int code);
[[noreturn]] void Throw(sqlite3* db, int code, std::string_view what);

// A prepared statement; bind, then step through its rows.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Bind(int i, std::int64_t v);
  Stmt& Bind(int i, std::string_view text);
  Stmt& BindBlob(int i, const void* data, std::size_t size);
  // True while there is a row.
  bool Step();
  // Steps through every row.
  void Run();
  // Makes the statement ready to step again from its first row, bindings kept.
  void Reset();
  std::int64_t Int(int col);
  bool IsNull(int col);
  std::string Text(int col);
  std::string Blob(int col);

 private:
  void Check(int rc, const char* what);
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

// Runs one or more statements without results.
void Exec(sqlite3* db, const char* sql);

// A transaction: begun when made ("BEGIN IMMEDIATE" for writes, so two
// writers never deadlock on the upgrade), ended by Commit or Rollback, and
// rolled back when left any other way (an exception included).
class Transaction {
 public:
  enum class Kind { Read, Write };
  Transaction(sqlite3* db, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();
  void Rollback();

 private:
  sqlite3* db_;
  bool open_ = true;
};

}  // namespace plat::sqlite
