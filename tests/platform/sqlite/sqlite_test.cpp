// Statements, transactions and failures of the layer's SQLite helper on real database files.
#include "platform/sqlite/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "tests/support/sysroot.h"

namespace {

using plat::sqlite::Exec;
using plat::sqlite::Failure;
using plat::sqlite::Stmt;
using plat::sqlite::Transaction;

// Owns one connection for the length of a test. Statements and transactions declared after it are
// destroyed before it, so they never outlive the connection.
struct Db {
  sqlite3* db = nullptr;
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + path);
  }
  ~Db() { sqlite3_close_v2(db); }
};

std::int64_t Count(sqlite3* db) {
  Stmt q(db, "SELECT count(*) FROM t");
  q.Step();
  return q.Int(0);
}

class Sqlite : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
  // Members are initialised in the order of declaration, so root_ has to stay above path_, which
  // is built from it.
  std::string path_ = root_.scratch() + "/test.db";
};

}  // namespace

TEST_F(Sqlite, RowsGoInAndComeOutByteForByte) {
  Db d(path_);
  Exec(d.db, "CREATE TABLE t(n INTEGER, s TEXT, b BLOB)");
  // The length is given because the first byte is zero; without it the string would end up empty.
  const std::string blob("\0\x01\xff", 3);
  Stmt(d.db, "INSERT INTO t VALUES(?,?,?)").Bind(1, -5).Bind(2, "text").BindBlob(3, blob.data(), blob.size()).Run();
  // A null pointer with length 0 must be stored as an empty blob. The IS NULL column of the query
  // tells the two apart, which Blob alone could not.
  Stmt(d.db, "INSERT INTO t VALUES(?,?,?)").Bind(1, 7).Bind(2, "").BindBlob(3, nullptr, 0).Run();
  Stmt q(d.db, "SELECT n, s, b, b IS NULL FROM t ORDER BY rowid");
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Int(0), -5);
  EXPECT_EQ(q.Text(1), "text");
  EXPECT_EQ(q.Blob(2), blob);
  ASSERT_TRUE(q.Step());
  EXPECT_EQ(q.Blob(2), "");
  EXPECT_EQ(q.Int(3), 0);  // an empty blob is not NULL
  EXPECT_FALSE(q.Step());
}

TEST_F(Sqlite, ATransactionLeftByAnExceptionIsRolledBackAndACommittedOneStays) {
  Db d(path_);
  Exec(d.db, "CREATE TABLE t(n INTEGER)");
  {
    Transaction txn(d.db, Transaction::Kind::Write);
    Exec(d.db, "INSERT INTO t VALUES(1)");
    txn.Commit();
  }
  // The exception leaves the block without a commit, so the destructor of txn must undo the insert
  // before the handler runs.
  try {
    Transaction txn(d.db, Transaction::Kind::Write);
    Exec(d.db, "INSERT INTO t VALUES(2)");
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  {
    Transaction txn(d.db, Transaction::Kind::Write);
    Exec(d.db, "INSERT INTO t VALUES(3)");
    txn.Rollback();
  }
  // Only the row with 1 was committed; 2 was undone by the exception and 3 by the explicit
  // Rollback.
  EXPECT_EQ(Count(d.db), 1);
  EXPECT_NE(sqlite3_get_autocommit(d.db), 0);  // no transaction left open
}

TEST_F(Sqlite, FailuresCarryTheSqliteCodeAndTellALockFromAFault) {
  // Two connections to the same file are needed, as a lock is held by one against the other.
  Db a(path_), b(path_);
  Exec(a.db, "CREATE TABLE t(n INTEGER)");
  try {
    Stmt(a.db, "SELECT x FROM nowhere");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    // The low byte is the primary SQLite code, so the check also holds when an extended code is
    // reported.
    EXPECT_EQ(f.code & 0xFF, SQLITE_ERROR);
    EXPECT_FALSE(f.busy);
    EXPECT_NE(f.message.find("prepare: no such table"), std::string::npos) << f.message;
  }
  Transaction held(a.db, Transaction::Kind::Write);
  // With no waiting time the second writer fails at once and does not wait for the lock.
  sqlite3_busy_timeout(b.db, 0);
  try {
    Transaction second(b.db, Transaction::Kind::Write);
    ADD_FAILURE() << "the second writer got in";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code & 0xFF, SQLITE_BUSY);
    EXPECT_TRUE(f.busy);
  }
  held.Commit();
  // Once the first writer has committed, the connection that was refused can write.
  Transaction after(b.db, Transaction::Kind::Write);
  after.Commit();
}
