// The inside of the registry store, shared by its files: the process's one
// connection, the call transaction, and the walk from handles and paths to
// key rows. Every function taking a Session runs inside Txn's transaction and
// throws sqlite::Failure when the database fails. Internal to platform/registry.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/handles.h"
#include "platform/registry/registry.h"
#include "platform/sqlite/sqlite.h"

struct sqlite3;

namespace plat::registry::store {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;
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

// 1009 for a database SQLite finds corrupt or foreign, else 1016.
DWORD CodeOf(int rc);
// The case-insensitive key of a name: simple case folding, UTF-8.
std::string Fold(std::u16string_view name);
std::string UserSid();

struct Store {
  std::mutex m;
  std::string path;
  sqlite3* db = nullptr;
  std::optional<StoreProblem> problem;
  std::set<std::string> reported;
  // Change stamps: SQLite's data_version counts the commits of other
  // connections, `writes` this process's own; a stamp worked out under the
  // same three numbers still holds.
  std::uint64_t connection = 0;
  std::uint64_t writes = 0;
  // The first copy of SQLite's WAL-index header (the -shm file), which every
  // commit of any process rewrites: while it reads the same and this process
  // wrote nothing, no stamp can have moved, and no query is needed.
  using WalHeader = std::array<unsigned char, 48>;
  struct Stamp {
    std::uint64_t connection = 0, data_version = 0, writes = 0, value = 0;
    std::optional<WalHeader> wal;
  };
  std::map<std::string, Stamp> stamps;
  std::unique_ptr<Stmt> data_version;  // prepared once per connection
  int shm_fd = -1;                     // the -shm file, read-only; -1 when not open
};

// The WAL-index header as it stands; nothing when it cannot be read.
std::optional<Store::WalHeader> ReadWalHeader(Store& s);

Store& St();

struct Session {
  sqlite3* db;
  bool journal = true;
};

std::int64_t NowFileTime();
void Record(Session& s, const char* op, const std::u16string& path, std::u16string_view name = {}, DWORD type = 0,
            std::string_view data = {});
std::optional<std::int64_t> Child(Session& s, std::int64_t parent, std::u16string_view name);
bool KeyExists(Session& s, std::int64_t id);
std::u16string KeyPath(Session& s, std::int64_t id);
void Touch(Session& s, std::int64_t id);
std::int64_t CreateChild(Session& s, std::int64_t parent, std::u16string_view name);
void SetValueRow(Session& s, std::int64_t key, std::u16string_view name, DWORD type, std::string_view data);

// Opens the database of the current system root; nothing when it is usable.
std::optional<StoreProblem> OpenLocked(Store& s);

enum class Mode { Read, Write };

// Runs one call in one transaction: committed when the body returns 0, else rolled back.
template <class F>
LSTATUS Txn(Mode mode, F&& body) {
  Store& s = St();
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
    if (r == ERROR_SUCCESS) txn.Commit();
    else txn.Rollback();
    return r;
  } catch (const DbFailure& f) {
    const DWORD code = CodeOf(f.code);
    s.problem = StoreProblem{code, "the registry database " + s.path + ": " + f.message};
    if (s.reported.insert(s.path).second) std::fprintf(stderr, "registry: %s\n", s.problem->message.c_str());
    return static_cast<LSTATUS>(code);
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

struct OpenKey {
  std::int64_t id;
};

HandleTable<OpenKey>& Keys();
bool IsPredefined(HKEY h);
DWORD SplitPath(LPCWSTR sub, std::vector<std::u16string>& out);
bool Redirect32(REGSAM sam);
// Walks (and with `create`, makes) the components below `start`.
DWORD Walk(Session& s, std::int64_t start, const std::vector<std::u16string>& comps, bool redirect32, bool create,
           std::int64_t& id, bool* created);
DWORD UserKey(Session& s, bool create, std::int64_t& id);
// The key of a handle (a predefined one in the caller's view).
DWORD HandleKey(Session& s, HKEY h, REGSAM sam, bool create, std::int64_t& id);
// The key `sub` names below the handle.
DWORD Resolve(Session& s, HKEY h, const std::vector<std::u16string>& comps, REGSAM sam, bool create,
              std::int64_t& id, bool* created = nullptr);
// Hive roots and the 32-bit view's "Software" cannot be deleted.
bool IsProtected(Session& s, std::int64_t id);
bool HasSubkeys(Session& s, std::int64_t id);
std::int64_t ParentOf(Session& s, std::int64_t id);
// Deletes the key with its subtree, journalling every key (deepest first).
void DeleteTree(Session& s, std::int64_t id);
std::optional<DWORD> Failed(const char* call);
bool ValidValueName(LPCWSTR name);
LSTATUS DeleteKeyCall(HKEY hKey, LPCWSTR lpSubKey, REGSAM sam, bool recursive);

}  // namespace plat::registry::store
