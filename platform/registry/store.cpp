// The registry kept in SQLite: one row per key (parent, name), one per value,
// and a journal of writes. Every call runs in one transaction on the
// process's one connection; WAL mode and a busy time-out let other processes
// read and write meanwhile.
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/registry/store.h"
#include "platform/sys/sys.h"

namespace plat::registry::store {

// Opens and checks the process's one database connection and supplies the row operations that
// registry calls run inside a transaction. OpenLocked repeats OpenOnce while another process holds
// a lock; OpenOnce keeps a connection that still fits the path, or makes the file, fills it
// through CreateSchema and Seed, and accepts it after its format and version match. The connection
// lives in the shared Store, so its mutex must be held from OpenLocked to the end of the
// transaction, as Txn does. SQLite failures travel up as DbFailure, and CodeOf turns their primary
// code, the low byte, into a registry error.
DWORD CodeOf(int rc) {
  int primary = rc & 0xFF;
  return (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) ? ERROR_BADDB : ERROR_REGISTRY_IO_FAILED;
}

// Folds one UTF-16 unit at a time before converting, so "SOFTWARE" and "Software" give the same
// lookup text. Rows store this text, so changing the folding would leave existing rows unfindable.
std::string Fold(std::u16string_view name) {
  std::u16string f(name);
  for (char16_t& c : f) c = FoldCase(c);
  return Utf16ToUtf8(f);
}

std::string UserSid() { return sys::MachineString("user", "sid", kDefaultUserSid); }

// ---------------------------------------------------------------------------
// The connection.

Store& St() {
  static auto* s = new Store;  // never destroyed: threads may still call at exit
  return *s;
}

std::int64_t NowFileTime() { return static_cast<std::int64_t>(clock::FileTimeNow()); }

// Writes in the caller's transaction, so a call that rolls back leaves no journal row.
// CreateSchema seeds with the journal off.
void Record(Session& s, const char* op, const std::u16string& path, std::u16string_view name, DWORD type,
            std::string_view data) {
  if (!s.journal) return;
  Stmt(s.db, "INSERT INTO journal(at, pid, op, path, name, type, data) VALUES(?,?,?,?,?,?,?)")
      .Bind(1, clock::WallUnixMs())
      .Bind(2, static_cast<std::int64_t>(getpid()))
      .Bind(3, op)
      .Bind(4, Utf16ToUtf8(path))
      .Bind(5, Utf16ToUtf8(name))
      .Bind(6, static_cast<std::int64_t>(type))
      .BindBlob(7, data.data(), data.size())
      .Run();
}

std::optional<std::int64_t> Child(Session& s, std::int64_t parent, std::u16string_view name) {
  Stmt q(s.db, "SELECT id FROM keys WHERE parent=? AND fold=?");
  q.Bind(1, parent).Bind(2, Fold(name));
  if (q.Step()) return q.Int(0);
  return std::nullopt;
}

bool KeyExists(Session& s, std::int64_t id) {
  Stmt q(s.db, "SELECT 1 FROM keys WHERE id=?");
  q.Bind(1, id);
  return q.Step();
}

// Climbs from the key to parent 0, putting each name in front: SOFTWARE, then
// HKEY_LOCAL_MACHINE\SOFTWARE. The key's row must still exist, or the path comes out empty.
std::u16string KeyPath(Session& s, std::int64_t id) {
  std::u16string path;
  // The depth limit ends the loop even if damaged rows form a cycle.
  for (int depth = 0; id != 0 && depth < 1024; ++depth) {
    Stmt q(s.db, "SELECT parent, name FROM keys WHERE id=?");
    q.Bind(1, id);
    if (!q.Step()) break;
    std::u16string name = Utf8ToUtf16(q.Text(1));
    path = path.empty() ? name : name + u"\\" + path;
    id = q.Int(0);
  }
  return path;
}

void Touch(Session& s, std::int64_t id) {
  Stmt(s.db, "UPDATE keys SET written=? WHERE id=?").Bind(1, NowFileTime()).Bind(2, id).Run();
}

// The caller must have found no such child first: UNIQUE(parent, fold) makes a second insert fail.
std::int64_t CreateChild(Session& s, std::int64_t parent, std::u16string_view name) {
  Stmt(s.db, "INSERT INTO keys(parent, name, fold, written) VALUES(?,?,?,?)")
      .Bind(1, parent)
      .Bind(2, Utf16ToUtf8(name))
      .Bind(3, Fold(name))
      .Bind(4, NowFileTime())
      .Run();
  // Read before Record, whose journal insert would replace the connection's last row id.
  std::int64_t id = sqlite3_last_insert_rowid(s.db);
  Touch(s, parent);
  Record(s, "create_key", KeyPath(s, id));
  return id;
}

// Inserts or overwrites in one statement. An overwrite keeps the spelling first stored: writing
// "PATH" over "Path" changes type and data, not the name.
void SetValueRow(Session& s, std::int64_t key, std::u16string_view name, DWORD type, std::string_view data) {
  Stmt(s.db,
       "INSERT INTO vals(key, name, fold, type, data) VALUES(?,?,?,?,?) "
       "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data")
      .Bind(1, key)
      .Bind(2, Utf16ToUtf8(name))
      .Bind(3, Fold(name))
      .Bind(4, static_cast<std::int64_t>(type))
      .BindBlob(5, data.data(), data.size())
      .Run();
  Touch(s, key);
  Record(s, "set_value", KeyPath(s, key), name, type, data);
}

namespace {

// ---------------------------------------------------------------------------
// Creating and checking the database.

void Seed(Session& s) {
  // Returns the id of the last name, making only what is absent, so paths sharing "Microsoft" meet
  // in one row.
  auto ensure = [&](std::int64_t from, std::initializer_list<std::u16string_view> names) {
    std::int64_t cur = from;
    for (auto n : names) {
      auto c = Child(s, cur, n);
      cur = c ? *c : CreateChild(s, cur, n);
    }
    return cur;
  };
  auto set_sz = [&](std::int64_t key, std::u16string_view name, const std::u16string& text) {
    std::string bytes = ToUtf16LeBytes(text);
    // The stored string carries its UTF-16 terminator: "9.11" takes 8 bytes plus 2.
    bytes.append(2, '\0');
    SetValueRow(s, key, name, REG_SZ, bytes);
  };
  const bool is64 = sys::Is64BitOs();
  std::int64_t software = ensure(kMachineId, {u"SOFTWARE"});
  ensure(kMachineId, {u"SYSTEM"});
  ensure(software, {u"Classes"});
  std::int64_t nt = ensure(software, {u"Microsoft", u"Windows NT", u"CurrentVersion"});
  set_sz(nt, u"SystemRoot", sys::WindowsDir());
  std::int64_t cv = ensure(software, {u"Microsoft", u"Windows", u"CurrentVersion"});
  set_sz(cv, u"ProgramFilesDir", is64 ? sys::ProgramFiles64Dir() : sys::ProgramFilesDir());
  if (is64) {
    std::int64_t wow = ensure(software, {u"WOW6432Node"});
    ensure(wow, {u"Classes"});
    set_sz(ensure(wow, {u"Microsoft", u"Windows NT", u"CurrentVersion"}), u"SystemRoot", sys::WindowsDir());
    set_sz(ensure(wow, {u"Microsoft", u"Windows", u"CurrentVersion"}), u"ProgramFilesDir", sys::ProgramFilesDir());
  }
  // The browser's "Version" as a 32-bit program reads it; machine.ini [browser]
  // version, empty for none.
  const std::u16string browser = Utf8ToUtf16(sys::MachineString("browser", "version", "9.11.19041.0"));
  if (!browser.empty()) {
    set_sz(ensure(software, {u"Microsoft", u"Internet Explorer"}), u"Version", browser);
    if (is64) set_sz(ensure(software, {u"WOW6432Node", u"Microsoft", u"Internet Explorer"}), u"Version", browser);
  }
  ensure(kUsersId, {u".DEFAULT"});
  ensure(kUsersId, {Utf8ToUtf16(UserSid()), u"Software", u"Classes"});
}

void CreateSchema(sqlite3* db) {
  // AUTOINCREMENT never reuses the id of a deleted key, so an open handle, which holds just an id,
  // cannot come to mean a newer key.
  Exec(db,
       "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
       "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name TEXT NOT NULL,"
       " fold TEXT NOT NULL, written INTEGER NOT NULL, security TEXT, UNIQUE(parent, fold));"
       "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL,"
       " data BLOB NOT NULL, PRIMARY KEY(key, fold));"
       "CREATE TABLE journal(seq INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER NOT NULL, pid INTEGER NOT NULL,"
       " op TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
       "INSERT INTO meta VALUES('format', 'plv-registry');");
  Stmt(db, "INSERT INTO meta VALUES('version', ?)").Bind(1, std::to_string(kSchemaVersion)).Run();
  std::int64_t now = NowFileTime();
  // The ids must equal kMachineId and kUsersId, and the fold text, written by hand here, must
  // equal what Fold gives.
  Stmt(db, "INSERT INTO keys(id, parent, name, fold, written) VALUES(1, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine', ?)")
      .Bind(1, now)
      .Run();
  Stmt(db, "INSERT INTO keys(id, parent, name, fold, written) VALUES(2, 0, 'HKEY_USERS', 'hkey_users', ?)")
      .Bind(1, now)
      .Run();
  Session s{db, false};
  Seed(s);
}

std::int64_t TableCount(sqlite3* db) {
  Stmt q(db, "SELECT count(*) FROM sqlite_master");
  q.Step();
  return q.Int(0);
}

// One attempt at opening the database; `busy` tells a lock held by another
// process (the journal-mode switch and the first schema are not covered by the
// busy time-out) from a database that cannot be used.
std::optional<StoreProblem> OpenOnce(Store& s, bool& busy) {
  // Cleared first, so that each return other than the lock case tells OpenLocked to stop trying.
  busy = false;
  std::string path = sys::RootHost() + "/registry.db";
  if (s.db && s.path == path) return std::nullopt;
  // This statement belongs to the old connection; sqlite3_close_v2 would keep that connection
  // alive until the statement is gone.
  s.data_version.reset();
  if (s.shm_fd >= 0) close(s.shm_fd);
  s.shm_fd = -1;
  if (s.db) sqlite3_close_v2(s.db);
  // With db null, a failed attempt cannot pass the reuse test above next time, although the path
  // already matches.
  s.db = nullptr;
  s.path = path;

  auto problem = [&](DWORD code, const std::string& why) {
    StoreProblem p{code, "the registry database " + path + " cannot be used: " + why +
                             " (the file is left as it is)"};
    // Printed once per path, while the problem itself is returned every time.
    if (s.reported.insert(path).second) std::fprintf(stderr, "registry: %s\n", p.message.c_str());
    return p;
  };

  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return problem(ERROR_REGISTRY_IO_FAILED, std::strerror(errno));
    // O_EXCL lets one process make the file; EEXIST means another was quicker, and its file is
    // used.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return problem(ERROR_REGISTRY_IO_FAILED, std::strerror(errno));
    if (fd >= 0) {
      fchmod(fd, 0600);
      close(fd);
    }
  } else if (!S_ISREG(st.st_mode)) {
    return problem(ERROR_REGISTRY_IO_FAILED, "it is not a file");
  }

  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE, SQLite cannot make the file with permissions of its own. NOMUTEX
  // relies on the Store's mutex to keep threads apart.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied before the close, since it belongs to the connection, which may be
    // null when memory ran out.
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return problem(ERROR_REGISTRY_IO_FAILED, why);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  try {
    if (TableCount(db) == 0) {  // the first read: a file that is no database fails here
      sqlite::Transaction txn(db, sqlite::Transaction::Kind::Write);
      if (TableCount(db) == 0) CreateSchema(db);  // another process may have been first
      txn.Commit();
    }
    std::string format, version;
    // Looks for the table first: querying an absent meta would throw, and a foreign database would
    // then be reported as an I/O failure instead of ERROR_BADDB.
    if (Stmt t(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='meta'"); t.Step()) {
      Stmt q(db, "SELECT name, value FROM meta WHERE name IN ('format', 'version')");
      while (q.Step()) (q.Text(0) == "format" ? format : version) = q.Text(1);
    }
    if (format != "plv-registry") {
      sqlite3_close_v2(db);
      return problem(ERROR_BADDB, "it is not a registry database");
    }
    // A missing version reads as 0 and is refused too.
    if (std::atoi(version.c_str()) != kSchemaVersion) {
      sqlite3_close_v2(db);
      return problem(ERROR_BADDB, "its format version " + version + " is not known");
    }
    // Only a file known to be ours is switched to WAL, so a foreign one stays as it was.
    Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  } catch (const DbFailure& f) {
    sqlite3_close_v2(db);
    // Returned without a message, because OpenLocked will probably succeed on a later try.
    if (f.busy) {
      busy = true;
      return StoreProblem{CodeOf(f.code), f.message};
    }
    return problem(CodeOf(f.code), f.message);
  }
  s.db = db;
  s.problem.reset();
  // A new number makes stamps worked out on the previous connection invalid.
  ++s.connection;
  s.stamps.clear();
  return std::nullopt;
}

}  // namespace

std::optional<Store::WalHeader> ReadWalHeader(Store& s) {
  // SQLite makes the -shm file at the first transaction in WAL mode; the open
  // connection keeps it in place from then on.
  if (s.shm_fd < 0 && s.db) s.shm_fd = open((s.path + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
  if (s.shm_fd < 0) return std::nullopt;
  Store::WalHeader h;
  // A short read counts as no header, so a partly filled one is never compared.
  if (pread(s.shm_fd, h.data(), h.size(), 0) != static_cast<ssize_t>(h.size())) return std::nullopt;
  return h;
}

std::optional<StoreProblem> OpenLocked(Store& s) {
  bool busy = false;
  // Up to 500 pauses of 10 ms, about 5 seconds, besides the time spent in SQLite itself.
  for (int attempt = 0; attempt < 500; ++attempt) {
    auto p = OpenOnce(s, busy);
    if (!busy) return p;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool still_busy = false;
  // One last try after the final pause; if the lock is still held, its problem goes to the caller
  // and is printed once per path.
  auto p = OpenOnce(s, still_busy);
  if (still_busy && s.reported.insert(s.path).second)
    std::fprintf(stderr, "registry: the registry database %s stays locked by another process\n", s.path.c_str());
  return p;
}

}  // namespace plat::registry::store
