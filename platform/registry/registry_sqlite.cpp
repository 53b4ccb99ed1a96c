// The registry kept in SQLite: one row per key (parent, name), one per value,
// and a journal of writes. Every call runs in one transaction on the
// process's one connection; WAL mode and a busy time-out let other processes
// read and write meanwhile.
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <map>
#include <set>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/failpoint.h"
#include "platform/base/format.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/registry/security.h"
#include "platform/sqlite/sqlite.h"
#include "platform/sys/sys.h"

namespace plat::registry {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;
// Row ids of the two hive roots. CreateSchema inserts those rows with the literal ids 1 and 2, and
// Walk, HandleKey and IsProtected use these constants, so the SQL and the constants have to change
// together.
constexpr std::int64_t kMachineId = 1;
constexpr std::int64_t kUsersId = 2;
constexpr std::size_t kMaxKeyComponent = 255;
constexpr std::size_t kMaxValueName = 16383;
constexpr const char* kDefaultUserSid = "S-1-5-21-3623811015-3361044348-30300820-1001";

// Not among the common numbers: only RegSetKeySecurity answers with it.
constexpr DWORD kErrorInvalidSecurityDescr = 1338;

using sqlite::Exec;
using sqlite::Stmt;
// A failure of the store itself, carried to the call's boundary.
using DbFailure = sqlite::Failure;

// Maps a SQLite result to a registry error. Extended codes carry the primary code in the low byte,
// so the mask comes first: SQLITE_CORRUPT_VTAB is 267, and 267 & 0xFF is 11, SQLITE_CORRUPT, which
// gives ERROR_BADDB. Other codes, a lock that stays held among them, become
// ERROR_REGISTRY_IO_FAILED.
DWORD CodeOf(int rc) {
  int primary = rc & 0xFF;
  return (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) ? ERROR_BADDB : ERROR_REGISTRY_IO_FAILED;
}

// Makes the caseless form of a name that the `fold` columns hold. Lookups, uniqueness and the
// enumeration order rest on it, so a change here would put rows stored under the old form out of
// reach.
std::string Fold(std::u16string_view name) {
  std::u16string f(name);
  for (char16_t& c : f) c = FoldCase(c);
  return Utf16ToUtf8(f);
}

std::string UserSid() { return sys::MachineString("user", "sid", kDefaultUserSid); }

// ---------------------------------------------------------------------------
// The connection.

struct Store {
  // Guards the fields below and the use of the connection itself. It is a plain mutex, so code
  // that holds it, a Txn body included, must not call Txn, CheckStore or ChangeStamp, which lock
  // it again.
  std::mutex m;
  std::string path;
  sqlite3* db = nullptr;
  // The latest failure to open or use the store; a successful open clears it.
  std::optional<StoreProblem> problem;
  std::set<std::string> reported;
  // Change stamps: SQLite's data_version counts the commits of other
  // connections, `writes` this process's own; a stamp worked out under the
  // same three numbers still holds.
  std::uint64_t connection = 0;
  // Raised before a write transaction runs, so even one that is rolled back makes old stamps be
  // checked again. That costs a query and gives no wrong answer.
  std::uint64_t writes = 0;
  struct Stamp {
    std::uint64_t connection = 0, data_version = 0, writes = 0, value = 0;
  };
  std::map<std::string, Stamp> stamps;
};

Store& St() {
  static auto* s = new Store;  // never destroyed: threads may still call at exit
  return *s;
}

struct Session {
  sqlite3* db;
  bool journal = true;
};

std::int64_t NowFileTime() { return static_cast<std::int64_t>(clock::FileTimeNow()); }

// Adds the journal row inside the caller's transaction, so a write that is rolled back leaves no
// entry behind. The path is passed as text because the key's row may already be gone, as in
// DeleteTree.
void Record(Session& s, const char* op, const std::u16string& path, std::u16string_view name = {},
             DWORD type = 0, std::string_view data = {}) {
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

// Climbs from the key to its hive root, putting each name in front: X, then SOFTWARE\X, then
// HKEY_LOCAL_MACHINE\SOFTWARE\X. Parent 0 ends the climb. The limit of 1024 steps stops a loop of
// parents in damaged data, and an unknown id gives an empty path.
std::u16string KeyPath(Session& s, std::int64_t id) {
  std::u16string path;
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

std::int64_t CreateChild(Session& s, std::int64_t parent, std::u16string_view name) {
  Stmt(s.db, "INSERT INTO keys(parent, name, fold, written) VALUES(?,?,?,?)")
      .Bind(1, parent)
      .Bind(2, Utf16ToUtf8(name))
      .Bind(3, Fold(name))
      .Bind(4, NowFileTime())
      .Run();
  // Taken before Record, whose INSERT into the journal would replace the connection's last row id.
  std::int64_t id = sqlite3_last_insert_rowid(s.db);
  Touch(s, parent);
  Record(s, "create_key", KeyPath(s, id));
  return id;
}

// Inserts the value, or overwrites type and data of the one with the same folded name. The
// conflict clause leaves `name` alone, so writing "VERSION" over "Version" keeps the stored
// spelling, while the journal entry shows the spelling of this call.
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

// ---------------------------------------------------------------------------
// Creating and checking the database.

void Seed(Session& s) {
  // Walks down the names from `from`, making what is missing, and returns the last key's id.
  // Existing keys are reused, so the calls below can share prefixes such as Microsoft.
  auto ensure = [&](std::int64_t from, std::initializer_list<std::u16string_view> names) {
    std::int64_t cur = from;
    for (auto n : names) {
      auto c = Child(s, cur, n);
      cur = c ? *c : CreateChild(s, cur, n);
    }
    return cur;
  };
  // Stores text as a REG_SZ with its terminator: UTF-16LE bytes followed by two zero bytes. A text
  // of 12 characters takes 24 + 2 = 26 bytes.
  auto set_sz = [&](std::int64_t key, std::u16string_view name, const std::u16string& text) {
    std::string bytes = ToUtf16LeBytes(text);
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
  // This key belongs to the 64-bit view when there are two, so a 64-bit OS gets the 64-bit folder
  // here and the 32-bit folder under WOW6432Node below.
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
  // Gives the configured user an HKCU tree with Software\Classes, the place Resolve tries first
  // for HKCR.
  ensure(kUsersId, {Utf8ToUtf16(UserSid()), u"Software", u"Classes"});
}

// Builds the tables, format marks, hive roots and seeds; the caller holds a write transaction, so
// a failure halfway leaves no partial schema. AUTOINCREMENT on keys.id matters to open handles:
// ids of deleted keys are not given out again, so a handle to a deleted key fails KeyExists and
// does not land on an unrelated new key. The constraints on `fold` make names unique without case,
// and SetValueRow's conflict clause depends on the one in vals.
void CreateSchema(sqlite3* db) {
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
  Stmt(db, "INSERT INTO keys(id, parent, name, fold, written) VALUES(1, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine', ?)")
      .Bind(1, now)
      .Run();
  Stmt(db, "INSERT INTO keys(id, parent, name, fold, written) VALUES(2, 0, 'HKEY_USERS', 'hkey_users', ?)")
      .Bind(1, now)
      .Run();
  // With journalling off, the seeds do not show up as writes in the journal.
  Session s{db, false};
  Seed(s);
}

// count(*) yields a row even for an empty schema, so the result of Step needs no check.
std::int64_t TableCount(sqlite3* db) {
  Stmt q(db, "SELECT count(*) FROM sqlite_master");
  q.Step();
  return q.Int(0);
}

// One attempt at opening the database; `busy` tells a lock held by another
// process (the journal-mode switch and the first schema are not covered by the
// busy time-out) from a database that cannot be used.
std::optional<StoreProblem> OpenOnce(Store& s, bool& busy) {
  busy = false;
  std::string path = sys::RootHost() + "/registry.db";
  // An open connection to the current root is kept. When RootHost() names another directory, the
  // old connection is closed and the new file opened, so a changed root takes effect at the next
  // call.
  if (s.db && s.path == path) return std::nullopt;
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
  s.path = path;

  auto problem = [&](DWORD code, const std::string& why) {
    StoreProblem p{code, "the registry database " + path + " cannot be used: " + why +
                             " (the file is left as it is)"};
    if (s.reported.insert(path).second) std::fprintf(stderr, "registry: %s\n", p.message.c_str());
    return p;
  };

  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return problem(ERROR_REGISTRY_IO_FAILED, std::strerror(errno));
    // O_EXCL makes one process the creator; EEXIST means another was quicker, and its file is
    // used. SQLite takes the empty file for an empty database, which the table count below then
    // finds to need a schema.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return problem(ERROR_REGISTRY_IO_FAILED, std::strerror(errno));
    if (fd >= 0) {
      // The umask may have taken bits from the mode given to open; this sets 0600 exactly.
      fchmod(fd, 0600);
      close(fd);
    }
  } else if (!S_ISREG(st.st_mode)) {
    return problem(ERROR_REGISTRY_IO_FAILED, "it is not a file");
  }

  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE, a file removed since the check is an error and not quietly made
  // anew with other permissions. NOMUTEX leaves out SQLite's own lock on the connection, so use
  // from several threads depends on Store::m.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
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
    // Looks for the table first: selecting from a missing `meta` would end as a SQLite error and
    // not as the plain answer that this is no registry database.
    if (Stmt t(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='meta'"); t.Step()) {
      Stmt q(db, "SELECT name, value FROM meta WHERE name IN ('format', 'version')");
      while (q.Step()) (q.Text(0) == "format" ? format : version) = q.Text(1);
    }
    if (format != "plv-registry") {
      sqlite3_close_v2(db);
      return problem(ERROR_BADDB, "it is not a registry database");
    }
    // A missing version row leaves the text empty; atoi then gives 0, which differs from
    // kSchemaVersion, so such a file is refused too.
    if (std::atoi(version.c_str()) != kSchemaVersion) {
      sqlite3_close_v2(db);
      return problem(ERROR_BADDB, "its format version " + version + " is not known");
    }
    // Only a file known to be ours is switched to WAL, so a foreign one stays as it was.
    Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  } catch (const DbFailure& f) {
    sqlite3_close_v2(db);
    // A lock is told through `busy` and not printed, so that OpenLocked can try again. s.db is
    // still null here, hence the next attempt starts from the beginning.
    if (f.busy) {
      busy = true;
      return StoreProblem{CodeOf(f.code), f.message};
    }
    return problem(CodeOf(f.code), f.message);
  }
  s.db = db;
  s.problem.reset();
  // A new number for each opened connection. data_version values can be compared only within one
  // connection, so older stamps are dropped, and a ChangeStamp in progress can tell that the
  // connection changed under it.
  ++s.connection;
  s.stamps.clear();
  return std::nullopt;
}

// Opens the database of the current system root; nothing when it is usable.
std::optional<StoreProblem> OpenLocked(Store& s) {
  bool busy = false;
  // Up to 500 tries with 10 ms between them, about 5 seconds of sleeping plus the time SQLite
  // itself waits. Success, or an error other than a lock, leaves the loop at once. The caller
  // holds Store::m throughout, so other threads' store calls wait too.
  for (int attempt = 0; attempt < 500; ++attempt) {
    auto p = OpenOnce(s, busy);
    if (!busy) return p;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool still_busy = false;
  // One last try. If the lock is still there, its problem becomes the caller's answer, and it is
  // printed here because OpenOnce says nothing about locks.
  auto p = OpenOnce(s, still_busy);
  if (still_busy && s.reported.insert(s.path).second)
    std::fprintf(stderr, "registry: the registry database %s stays locked by another process\n", s.path.c_str());
  return p;
}

enum class Mode { Read, Write };

// Runs one call in one transaction: committed when the body returns 0, else rolled back.
template <class F>
LSTATUS Txn(Mode mode, F&& body) {
  Store& s = St();
  // Held from the open check to the end of the transaction, so the transactions of this process
  // run one after another and `body` has the connection to itself. A store that cannot be opened
  // ends the call before `body` runs.
  std::lock_guard lock(s.m);
  if (auto p = OpenLocked(s)) {
    s.problem = p;
    return static_cast<LSTATUS>(p->error);
  }
  Session ses{s.db};
  if (mode == Mode::Write) ++s.writes;
  // The transaction is rolled back when the body fails or throws.
  try {
    sqlite::Transaction txn(s.db, mode == Mode::Write ? sqlite::Transaction::Kind::Write : sqlite::Transaction::Kind::Read);
    LSTATUS r = body(ses);
    // A nonzero status undoes what the body wrote, so a body can return an error midway without
    // cleaning up.
    if (r == ERROR_SUCCESS) txn.Commit();
    else txn.Rollback();
    return r;
  } catch (const DbFailure& f) {
    const DWORD code = CodeOf(f.code);
    // The connection stays open after a failed statement, so the next call tries again on it.
    s.problem = StoreProblem{code, "the registry database " + s.path + ": " + f.message};
    if (s.reported.insert(s.path).second) std::fprintf(stderr, "registry: %s\n", s.problem->message.c_str());
    return static_cast<LSTATUS>(code);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

// ---------------------------------------------------------------------------
// Handles and paths.

struct OpenKey {
  // Row id of the opened key. The handle keeps no name, path or view: WOW6432Node is already
  // resolved into the id, which is why a handle stays in the view it was opened in.
  std::int64_t id;
};

HandleTable<OpenKey>& Keys() {
  static auto* t = new HandleTable<OpenKey>(0x00A00000);
  return *t;
}

bool IsPredefined(HKEY h) { return h >= HKEY_CLASSES_ROOT && h <= HKEY_USERS; }

// Cuts a subkey path into components. Null or empty gives none, meaning the key of the handle
// itself. One trailing backslash is dropped, so "A\B\" gives A and B; "\" becomes empty and "A\\B"
// has an empty middle, and both are ERROR_BAD_PATHNAME. On failure `out` may hold the components
// read so far, so callers test the result before using it.
DWORD SplitPath(LPCWSTR sub, std::vector<std::u16string>& out) {
  if (!sub || !*sub) return ERROR_SUCCESS;
  std::u16string_view p(sub);
  if (p.back() == u'\\') p.remove_suffix(1);
  if (p.empty()) return ERROR_BAD_PATHNAME;
  std::size_t start = 0;
  for (;;) {
    std::size_t bs = p.find(u'\\', start);
    std::u16string_view comp = p.substr(start, bs == std::u16string_view::npos ? std::u16string_view::npos : bs - start);
    if (comp.empty()) return ERROR_BAD_PATHNAME;
    if (comp.size() > kMaxKeyComponent) return ERROR_INVALID_PARAMETER;
    out.emplace_back(comp);
    if (bs == std::u16string_view::npos) break;
    start = bs + 1;
  }
  return ERROR_SUCCESS;
}

// KEY_WOW64_32KEY is not looked at, since the 32-bit view is the default. On a 64-bit OS sam 0 and
// 0x200 both redirect; 0x100 does not, nor does 0x300, where the 64-bit flag decides.
bool Redirect32(REGSAM sam) { return !(sam & KEY_WOW64_64KEY) && sys::Is64BitOs(); }

// Walks (and with `create`, makes) the components below `start`.
DWORD Walk(Session& s, std::int64_t start, const std::vector<std::u16string>& comps, bool redirect32, bool create,
           std::int64_t& id, bool* created) {
  std::int64_t cur = start;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    // Worked out before the step, while `cur` is still the parent: only the step from HKLM into
    // Software is redirected, not a Software key elsewhere.
    bool into_software = redirect32 && cur == kMachineId && Fold(comps[i]) == "software";
    auto next = Child(s, cur, comps[i]);
    if (!next) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      next = CreateChild(s, cur, comps[i]);
      if (created) *created = true;
    }
    cur = *next;
    // Slips WOW6432Node in after Software, so SOFTWARE\X is walked as SOFTWARE, WOW6432Node, X. A
    // path that names WOW6432Node itself is left alone, or it would end up in
    // WOW6432Node\WOW6432Node.
    if (into_software && !(i + 1 < comps.size() && Fold(comps[i + 1]) == "wow6432node")) {
      auto wow = Child(s, cur, u"WOW6432Node");
      if (!wow) {
        if (!create) return ERROR_FILE_NOT_FOUND;
        wow = CreateChild(s, cur, u"WOW6432Node");
      }
      cur = *wow;
    }
  }
  id = cur;
  return ERROR_SUCCESS;
}

DWORD UserKey(Session& s, bool create, std::int64_t& id) {
  return Walk(s, kUsersId, {Utf8ToUtf16(UserSid())}, false, create, id, nullptr);
}

// The key of a handle (a predefined one in the caller's view).
DWORD HandleKey(Session& s, HKEY h, REGSAM sam, bool create, std::int64_t& id);

// The key `sub` names below the handle.
DWORD Resolve(Session& s, HKEY h, const std::vector<std::u16string>& comps, REGSAM sam, bool create,
              std::int64_t& id, bool* created = nullptr) {
  if (h == HKEY_CLASSES_ROOT) {
    std::vector<std::u16string> user_path = {u"Software", u"Classes"};
    user_path.insert(user_path.end(), comps.begin(), comps.end());
    std::int64_t user;
    // For HKCR the user's branch wins when the complete path exists there; it is tried without
    // creating, even in a create call. Otherwise the path is opened or made under the machine's
    // Software\Classes, so a new HKCR\.abc goes to HKLM, in the 32-bit view through WOW6432Node.
    if (UserKey(s, false, user) == ERROR_SUCCESS && Walk(s, user, user_path, false, false, id, nullptr) == ERROR_SUCCESS)
      return ERROR_SUCCESS;
    std::vector<std::u16string> machine_path = {u"SOFTWARE", u"Classes"};
    machine_path.insert(machine_path.end(), comps.begin(), comps.end());
    return Walk(s, kMachineId, machine_path, Redirect32(sam), create, id, created);
  }
  std::int64_t start;
  if (DWORD e = HandleKey(s, h, sam, create, start)) return e;
  return Walk(s, start, comps, Redirect32(sam), create, id, created);
}

DWORD HandleKey(Session& s, HKEY h, REGSAM sam, bool create, std::int64_t& id) {
  switch (h) {
    case HKEY_LOCAL_MACHINE:
      id = kMachineId;
      return ERROR_SUCCESS;
    case HKEY_USERS:
      id = kUsersId;
      return ERROR_SUCCESS;
    case HKEY_CURRENT_USER:
      return UserKey(s, create, id);
    case HKEY_CLASSES_ROOT:
      // This mutual recursion ends after one step: Resolve deals with HKCR itself and does not
      // call back here for it.
      return Resolve(s, h, {}, sam, create, id);
    default:
      break;
  }
  auto key = Keys().Get(h);
  if (!key) return ERROR_INVALID_HANDLE;
  // The key may have been deleted through another handle or by another process since it was
  // opened, so its row is looked up at each use.
  if (!KeyExists(s, key->id)) return ERROR_KEY_DELETED;
  id = key->id;
  return ERROR_SUCCESS;
}

// Hive roots and the 32-bit view's "Software" cannot be deleted.
bool IsProtected(Session& s, std::int64_t id) {
  if (id == kMachineId || id == kUsersId) return true;
  Stmt q(s.db, "SELECT parent, fold FROM keys WHERE id=?");
  q.Bind(1, id);
  if (!q.Step()) return false;
  std::int64_t parent = q.Int(0);
  if (parent == kMachineId || parent == kUsersId) return true;
  // The remaining case is HKLM\SOFTWARE\WOW6432Node, which is also where a 32-bit caller's delete
  // of HKLM\Software ends up. A WOW6432Node key in another place is an ordinary key.
  if (q.Text(1) != "wow6432node") return false;
  Stmt p(s.db, "SELECT parent, fold FROM keys WHERE id=?");
  p.Bind(1, parent);
  return p.Step() && p.Int(0) == kMachineId && p.Text(1) == "software";
}

bool HasSubkeys(Session& s, std::int64_t id) {
  Stmt q(s.db, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
  q.Bind(1, id);
  return q.Step();
}

std::int64_t ParentOf(Session& s, std::int64_t id) {
  Stmt q(s.db, "SELECT parent FROM keys WHERE id=?");
  q.Bind(1, id);
  return q.Step() ? q.Int(0) : 0;
}

// Deletes the key with its subtree, journalling every key (deepest first).
void DeleteTree(Session& s, std::int64_t id) {
  std::int64_t parent = ParentOf(s, id);
  std::vector<std::pair<std::int64_t, std::u16string>> order;  // pre-order
  order.emplace_back(id, KeyPath(s, id));
  // The list grows while it is walked, so an index is used where an iterator would break on
  // reallocation. Parents go in before their children, and full paths are fixed before a row is
  // deleted: A, A\B, A\C, A\B\D is deleted as A\B\D, A\C, A\B, A.
  for (std::size_t i = 0; i < order.size(); ++i) {
    Stmt q(s.db, "SELECT id, name FROM keys WHERE parent=? ORDER BY fold");
    q.Bind(1, order[i].first);
    while (q.Step()) order.emplace_back(q.Int(0), order[i].second + u"\\" + Utf8ToUtf16(q.Text(1)));
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Stmt(s.db, "DELETE FROM vals WHERE key=?").Bind(1, it->first).Run();
    Stmt(s.db, "DELETE FROM keys WHERE id=?").Bind(1, it->first).Run();
    Record(s, "delete_key", it->second);
  }
  // 0 stands for a hive root or a missing row, which have no parent to mark.
  if (parent) Touch(s, parent);
}

std::optional<DWORD> Failed(const char* call) { return fail::Check(call); }

bool ValidValueName(LPCWSTR name) { return !name || WcsLen(name) <= kMaxValueName; }

// Common path of the three delete calls: resolve without creating, refuse protected keys, refuse a
// key with subkeys unless `recursive`, then delete. With no components the key of the handle
// itself is the target. Checks and deletion share one write transaction, so another process cannot
// add a subkey in between.
LSTATUS DeleteKeyCall(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, bool recursive) {
  std::vector<std::u16string> comps;
  if (DWORD e = SplitPath(lpSubKey, comps)) return static_cast<LSTATUS>(e);
  return Txn(Mode::Write, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = Resolve(s, hKey, comps, sam, false, id)) return static_cast<LSTATUS>(e);
    if (IsProtected(s, id)) return ERROR_ACCESS_DENIED;
    if (!recursive && HasSubkeys(s, id)) return ERROR_ACCESS_DENIED;
    DeleteTree(s, id);
    return ERROR_SUCCESS;
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// The layer's own interface.

std::string DatabasePath() { return sys::RootHost() + "/registry.db"; }

std::optional<StoreProblem> CheckStore() {
  Store& s = St();
  std::lock_guard lock(s.m);
  if (auto p = OpenLocked(s)) {
    s.problem = p;
    return p;
  }
  return std::nullopt;
}

std::optional<HKEY> RootFromName(std::u16string_view name) {
  struct Entry {
    const char16_t* short_name;
    const char16_t* long_name;
    HKEY key;
  };
  static const Entry kRoots[] = {{u"HKLM", u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
                                 {u"HKCU", u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
                                 {u"HKCR", u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
                                 {u"HKU", u"HKEY_USERS", HKEY_USERS}};
  for (const Entry& e : kRoots)
    if (EqualsNoCase(name, e.short_name) || EqualsNoCase(name, e.long_name)) return e.key;
  return std::nullopt;
}

std::u16string RootName(HKEY root) {
  switch (root) {
    case HKEY_LOCAL_MACHINE: return u"HKEY_LOCAL_MACHINE";
    case HKEY_CURRENT_USER: return u"HKEY_CURRENT_USER";
    case HKEY_CLASSES_ROOT: return u"HKEY_CLASSES_ROOT";
    case HKEY_USERS: return u"HKEY_USERS";
    default: return {};
  }
}

std::optional<std::u16string> StoredPath(HKEY root, std::u16string_view subkey, REGSAM sam) {
  std::u16string sub(subkey);
  std::vector<std::u16string> comps;
  if (SplitPath(sub.c_str(), comps)) return std::nullopt;
  std::optional<std::u16string> path;
  Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = Resolve(s, root, comps, sam, false, id)) return static_cast<LSTATUS>(e);
    path = KeyPath(s, id);
    return ERROR_SUCCESS;
  });
  return path;
}

std::optional<std::u16string> KeySecurity(HKEY root, std::u16string_view subkey, REGSAM sam) {
  std::u16string sub(subkey);
  std::vector<std::u16string> comps;
  if (SplitPath(sub.c_str(), comps)) return std::nullopt;
  std::optional<std::u16string> sddl;
  Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = Resolve(s, root, comps, sam, false, id)) return static_cast<LSTATUS>(e);
    Stmt q(s.db, "SELECT security FROM keys WHERE id=?");
    q.Bind(1, id);
    if (q.Step() && !q.IsNull(0)) sddl = Utf8ToUtf16(q.Text(0));
    return ERROR_SUCCESS;
  });
  return sddl;
}

std::optional<std::uint64_t> ChangeStamp(HKEY root, std::u16string_view subkey, REGSAM sam) {
  std::u16string sub(subkey);
  std::vector<std::u16string> comps;
  if (SplitPath(sub.c_str(), comps)) return std::nullopt;
  const bool per_user = root == HKEY_CURRENT_USER || root == HKEY_CLASSES_ROOT;
  // The cache entry is named by root, view, user where the root depends on one, and folded path,
  // so "Software\X" and "SOFTWARE\x" share an entry while the two views do not.
  const std::string name = std::to_string(root) + (Redirect32(sam) ? "/32/" : "/64/") + (per_user ? UserSid() : "") +
                           "\\" + Fold(sub);
  Store& s = St();
  Store::Stamp seen;
  {
    std::lock_guard lock(s.m);
    if (OpenLocked(s)) return std::nullopt;
    try {
      Stmt q(s.db, "PRAGMA data_version");
      if (!q.Step()) return std::nullopt;
      // The numbers are taken before the content is read. A write that comes in between makes the
      // remembered stamp look old next time, which costs a second look and does not hide the
      // change.
      seen = {s.connection, static_cast<std::uint64_t>(q.Int(0)), s.writes, 0};
    } catch (const DbFailure&) {
      return std::nullopt;
    }
    auto it = s.stamps.find(name);
    if (it != s.stamps.end() && it->second.connection == seen.connection &&
        it->second.data_version == seen.data_version && it->second.writes == seen.writes)
      return it->second.value;
  }
  // Something changed somewhere: the key's own content decides.
  std::uint64_t value = 0;
  LSTATUS rc = Txn(Mode::Read, [&](Session& ses) -> LSTATUS {
    std::int64_t id;
    DWORD e = Resolve(ses, root, comps, sam, false, id);
    // A missing key is an answer and not a failure: the value stays 0 and is remembered like
    // others.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_KEY_DELETED) return ERROR_SUCCESS;
    if (e) return static_cast<LSTATUS>(e);
    // A 64-bit FNV-1a hash over the id and the values in folded-name order, so the order in which
    // values were written does not matter.
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::string_view bytes) {
      for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
      h = (h ^ 0xFF) * 1099511628211ull;  // ends the field, so fields never run into each other
    };
    // Ids are not reused, so a key deleted and made again with the same values is hashed from
    // another id.
    mix(std::to_string(id));
    Stmt q(ses.db, "SELECT fold, type, data FROM vals WHERE key=? ORDER BY fold");
    q.Bind(1, id);
    while (q.Step()) {
      mix(q.Text(0));
      mix(std::to_string(q.Int(1)));
      mix(q.Blob(2));
    }
    value = h | 1;  // 0 stays the stamp of a missing key
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return std::nullopt;
  std::lock_guard lock(s.m);
  // If the store was reopened meanwhile, the numbers belong to a closed connection, so the value
  // is returned but not remembered.
  if (s.connection == seen.connection) {
    seen.value = value;
    s.stamps[name] = seen;
  }
  return value;
}

std::vector<JournalEntry> Journal(std::int64_t after_seq) {
  std::vector<JournalEntry> out;
  Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    Stmt q(s.db, "SELECT seq, at, pid, op, path, name, type, data FROM journal WHERE seq>? ORDER BY seq");
    q.Bind(1, after_seq);
    while (q.Step()) {
      JournalEntry e;
      e.seq = q.Int(0);
      e.unix_ms = q.Int(1);
      e.pid = q.Int(2);
      e.op = q.Text(3);
      e.path = Utf8ToUtf16(q.Text(4));
      e.name = Utf8ToUtf16(q.Text(5));
      e.type = static_cast<DWORD>(q.Int(6));
      e.data = q.Blob(7);
      out.push_back(std::move(e));
    }
    return ERROR_SUCCESS;
  });
  return out;
}

void RegisterBuiltins() {
  static std::once_flag once;
  std::call_once(once, [] {
    module::RegisterBuiltin(u"advapi32.dll", "RegDeleteKeyExW", reinterpret_cast<void*>(&RegDeleteKeyExW));
  });
}

}  // namespace plat::registry

// ---------------------------------------------------------------------------
// Win32-shaped calls.

using namespace plat::registry;
using plat::Utf8ToUtf16;

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  if (auto e = Failed("RegCreateKeyEx")) return static_cast<LSTATUS>(*e);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> comps;
  if (DWORD e = SplitPath(lpSubKey, comps)) return static_cast<LSTATUS>(e);
  std::int64_t id = 0;
  bool created = false;
  // The whole path is made in one transaction, so a failure leaves no half of it behind. The
  // handle is added after the commit, so a key that was rolled back gets none.
  LSTATUS r = Txn(Mode::Write, [&](Session& s) -> LSTATUS {
    return static_cast<LSTATUS>(Resolve(s, hKey, comps, samDesired, true, id, &created));
  });
  if (r != ERROR_SUCCESS) return r;
  *phkResult = plat::registry::Keys().Add(std::make_shared<OpenKey>(OpenKey{id}));
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (auto e = Failed("RegOpenKeyEx")) return static_cast<LSTATUS>(*e);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> comps;
  if (DWORD e = SplitPath(lpSubKey, comps)) return static_cast<LSTATUS>(e);
  // A predefined key is given back as itself without touching the store, so this succeeds even
  // when the database cannot be opened.
  if (comps.empty() && IsPredefined(hKey)) {
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  std::int64_t id = 0;
  LSTATUS r = Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    return static_cast<LSTATUS>(Resolve(s, hKey, comps, samDesired, false, id));
  });
  if (r != ERROR_SUCCESS) return r;
  *phkResult = plat::registry::Keys().Add(std::make_shared<OpenKey>(OpenKey{id}));
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  return plat::registry::Keys().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, BYTE* lpData,
                         LPDWORD lpcbData) {
  if (auto e = Failed("RegQueryValueEx")) return static_cast<LSTATUS>(*e);
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  if (!ValidValueName(lpValueName)) return ERROR_INVALID_PARAMETER;
  std::u16string name = lpValueName ? lpValueName : u"";
  DWORD type = 0;
  std::string data;
  LSTATUS r = Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    // The 0 for sam matters for HKCR alone; another handle's view was fixed when it was opened.
    if (DWORD e = HandleKey(s, hKey, 0, false, id)) return static_cast<LSTATUS>(e);
    Stmt q(s.db, "SELECT type, data FROM vals WHERE key=? AND fold=?");
    q.Bind(1, id).Bind(2, Fold(name));
    if (!q.Step()) return ERROR_FILE_NOT_FOUND;
    type = static_cast<DWORD>(q.Int(0));
    data = q.Blob(1);
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (lpType) *lpType = type;
  const DWORD size = static_cast<DWORD>(data.size());
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // lpType is already filled at this point. A value of 26 bytes with a buffer of 10 sets *lpcbData
  // to 26, returns ERROR_MORE_DATA and copies nothing.
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(lpData, data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  if (auto e = Failed("RegSetValueEx")) return static_cast<LSTATUS>(*e);
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  if (!ValidValueName(lpValueName)) return ERROR_INVALID_PARAMETER;
  std::u16string name = lpValueName ? lpValueName : u"";
  std::string_view data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
  return Txn(Mode::Write, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    // Creating is allowed so that the first write to HKCU can make the user's key.
    if (DWORD e = HandleKey(s, hKey, 0, true, id)) return static_cast<LSTATUS>(e);
    SetValueRow(s, id, name, dwType, data);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  if (auto e = Failed("RegDeleteValue")) return static_cast<LSTATUS>(*e);
  if (!ValidValueName(lpValueName)) return ERROR_INVALID_PARAMETER;
  std::u16string name = lpValueName ? lpValueName : u"";
  return Txn(Mode::Write, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = HandleKey(s, hKey, 0, false, id)) return static_cast<LSTATUS>(e);
    Stmt(s.db, "DELETE FROM vals WHERE key=? AND fold=?").Bind(1, id).Bind(2, Fold(name)).Run();
    // Read straight after the DELETE, since the UPDATE in Touch would replace the count.
    if (sqlite3_changes(s.db) == 0) return ERROR_FILE_NOT_FOUND;
    Touch(s, id);
    Record(s, "delete_value", KeyPath(s, id), name);
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime) {
  if (auto e = Failed("RegQueryInfoKey")) return static_cast<LSTATUS>(*e);
  DWORD subkeys = 0, max_subkey = 0, values = 0, max_name = 0, max_data = 0, sd_size = 0;
  std::uint64_t written = 0;
  LSTATUS r = Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = HandleKey(s, hKey, 0, false, id)) return static_cast<LSTATUS>(e);
    {
      Stmt q(s.db, "SELECT name FROM keys WHERE parent=?");
      q.Bind(1, id);
      while (q.Step()) {
        ++subkeys;
        // Names are converted back because lengths are given in UTF-16 units while the column
        // holds UTF-8: "é" is one unit but two bytes.
        max_subkey = std::max<DWORD>(max_subkey, static_cast<DWORD>(Utf8ToUtf16(q.Text(0)).size()));
      }
    }
    {
      Stmt q(s.db, "SELECT name, length(data) FROM vals WHERE key=?");
      q.Bind(1, id);
      while (q.Step()) {
        ++values;
        max_name = std::max<DWORD>(max_name, static_cast<DWORD>(Utf8ToUtf16(q.Text(0)).size()));
        max_data = std::max<DWORD>(max_data, static_cast<DWORD>(q.Int(1)));
      }
    }
    Stmt q(s.db, "SELECT written, security FROM keys WHERE id=?");
    q.Bind(1, id);
    if (q.Step()) {
      written = static_cast<std::uint64_t>(q.Int(0));
      // The size in bytes of the SDDL text as stored; a key without a record reports 0.
      if (!q.IsNull(1)) sd_size = static_cast<DWORD>(q.Text(1).size());
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (lpcchClass) {
    if (lpClass && *lpcchClass) lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpcSubKeys) *lpcSubKeys = subkeys;
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = max_subkey;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = max_name;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = max_data;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = sd_size;
  if (lpftLastWriteTime) {
    // FILETIME holds the 64-bit time in two halves: 0x0000000500000007 gives low 7 and high 5.
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(written & 0xFFFFFFFFu);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(written >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  if (auto e = Failed("RegEnumKeyEx")) return static_cast<LSTATUS>(*e);
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  std::uint64_t written = 0;
  LSTATUS r = Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = HandleKey(s, hKey, 0, false, id)) return static_cast<LSTATUS>(e);
    Stmt q(s.db, "SELECT name, written FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
    // Each call is a query of its own, so dwIndex counts in the keys as they are now. Deleting
    // entry 0 moves entry 1 to 0, so a loop that deletes as it goes asks for 0 again or works from
    // the end.
    q.Bind(1, id).Bind(2, static_cast<std::int64_t>(dwIndex));
    if (!q.Step()) return ERROR_NO_MORE_ITEMS;
    name = Utf8ToUtf16(q.Text(0));
    written = static_cast<std::uint64_t>(q.Int(1));
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  // The count includes the terminator on entry and leaves it out on return: "Classes" needs 8 and
  // reports 7. When the name does not fit, nothing is written, the count included.
  if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
  std::memcpy(lpName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  *lpcchName = static_cast<DWORD>(name.size());
  if (lpcchClass) {
    if (lpClass && *lpcchClass) lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(written & 0xFFFFFFFFu);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(written >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, BYTE* lpData, LPDWORD lpcbData) {
  if (auto e = Failed("RegEnumValue")) return static_cast<LSTATUS>(*e);
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  DWORD type = 0;
  std::string data;
  LSTATUS r = Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = HandleKey(s, hKey, 0, false, id)) return static_cast<LSTATUS>(e);
    Stmt q(s.db, "SELECT name, type, data FROM vals WHERE key=? ORDER BY fold LIMIT 1 OFFSET ?");
    q.Bind(1, id).Bind(2, static_cast<std::int64_t>(dwIndex));
    if (!q.Step()) return ERROR_NO_MORE_ITEMS;
    name = Utf8ToUtf16(q.Text(0));
    type = static_cast<DWORD>(q.Int(1));
    data = q.Blob(2);
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  // The name is checked before an output is written, so a short name buffer leaves them all as
  // they were. A short data buffer is noticed only after the name and type have gone out.
  if (name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
  std::memcpy(lpValueName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  *lpcchValueName = static_cast<DWORD>(name.size());
  if (lpType) *lpType = type;
  const DWORD size = static_cast<DWORD>(data.size());
  if (lpcbData) {
    if (lpData && *lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (lpData && size) std::memcpy(lpData, data.data(), size);
    *lpcbData = size;
  }
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (auto e = Failed("RegDeleteKey")) return static_cast<LSTATUS>(*e);
  // Null is refused, while an empty string goes on and names the key of hKey itself.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKeyCall(hKey, lpSubKey, 0, false);
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (auto e = Failed("RegDeleteKeyEx")) return static_cast<LSTATUS>(*e);
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKeyCall(hKey, lpSubKey, samDesired, false);
}

LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey) {
  if (auto e = Failed("SHDeleteKey")) return static_cast<LSTATUS>(*e);
  // Unlike in the two calls above, null is accepted and means the key of hKey with all below it,
  // which IsProtected can still refuse.
  return DeleteKeyCall(hKey, pszSubKey, 0, true);
}

LSTATUS RegSetKeySecurity(HKEY hKey, SECURITY_INFORMATION SecurityInformation,
                          PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  if (auto e = Failed("RegSetKeySecurity")) return static_cast<LSTATUS>(*e);
  if (!pSecurityDescriptor) return ERROR_INVALID_PARAMETER;
  std::optional<std::u16string> sddl;
  if (SecurityInformation & DACL_SECURITY_INFORMATION) {
    sddl = DaclToSddl(static_cast<const SECURITY_DESCRIPTOR*>(pSecurityDescriptor));
    if (!sddl) return kErrorInvalidSecurityDescr;
  }
  return Txn(Mode::Write, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = HandleKey(s, hKey, 0, false, id)) return static_cast<LSTATUS>(e);
    // Without DACL_SECURITY_INFORMATION nothing is stored, but the handle has been checked by now,
    // so a bad one still gives its error.
    if (!sddl) return ERROR_SUCCESS;
    std::string text = plat::Utf16ToUtf8(*sddl);
    Stmt(s.db, "UPDATE keys SET security=? WHERE id=?").Bind(1, text).Bind(2, id).Run();
    Record(s, "set_security", KeyPath(s, id), {}, 0, text);
    return ERROR_SUCCESS;
  });
}
