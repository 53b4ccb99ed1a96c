// The registry's own interface beside the Win32 calls: the store's state,
// stored paths, key security, change stamps and the journal.
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/registry/store.h"
#include "platform/sys/sys.h"

namespace plat::registry {

using namespace store;

std::string DatabasePath() { return sys::RootHost() + "/registry.db"; }

std::optional<StoreProblem> CheckStore() {
  Store& s = St();
  // The lock is held while opening, because OpenLocked may replace the connection that other
  // threads use. The problem is kept in the store as well as returned.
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
  // The entire name has to match: "hklm" does, "HKLM\Software" does not, so a caller splits off
  // the root first.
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
  // Finds the key first and then reads its path back from the rows, so the answer shows the
  // mappings, the view and the stored case of the names. The status is dropped because `path` is
  // filled only once the key has been found.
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
    // A null column means that no record was stored; the result then stays empty, as it does for a
    // missing key.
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
  // Names the cache entry. The subkey is folded so that different spellings share one entry, and
  // roots that depend on the user carry the SID. HKLM with "Software\X" in the 32-bit view gives
  // 2147483650/32/\software\x.
  const std::string name = std::to_string(root) + (Redirect32(sam) ? "/32/" : "/64/") + (per_user ? UserSid() : "") +
                           "\\" + Fold(sub);
  Store& s = St();
  Store::Stamp seen;
  {
    std::lock_guard lock(s.m);
    if (OpenLocked(s)) return std::nullopt;
    // Read before anything else, so a commit after it shows at the next call.
    auto wal = ReadWalHeader(s);
    auto it = s.stamps.find(name);
    // A shortcut without a query: when the header just read equals the remembered one, and neither
    // the connection nor this process's write count has moved, the old value stands. An empty
    // `wal` skips it.
    if (wal && it != s.stamps.end() && it->second.wal == wal && it->second.connection == s.connection &&
        it->second.writes == s.writes)
      return it->second.value;
    try {
      // The statement is kept in the store and reset around each use, so it is not prepared again
      // for every call.
      if (!s.data_version) s.data_version = std::make_unique<Stmt>(s.db, "PRAGMA data_version");
      Stmt& q = *s.data_version;
      q.Reset();
      if (!q.Step()) return std::nullopt;
      seen = {s.connection, static_cast<std::uint64_t>(q.Int(0)), s.writes, 0, wal};
      q.Reset();  // holds no read lock between calls
    } catch (const DbFailure&) {
      return std::nullopt;
    }
    if (it != s.stamps.end() && it->second.connection == seen.connection &&
        it->second.data_version == seen.data_version && it->second.writes == seen.writes) {
      // No commit is counted since the value was worked out, so it still holds. Storing the header
      // just read lets the next call take the shortcut above.
      it->second.wal = wal;
      return it->second.value;
    }
  }
  // Something changed somewhere: the key's own content decides.
  std::uint64_t value = 0;
  // Txn takes the store's lock itself, which is why the scope above has to end first.
  LSTATUS rc = Txn(Mode::Read, [&](Session& ses) -> LSTATUS {
    std::int64_t id;
    DWORD e = Resolve(ses, root, comps, sam, false, id);
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_KEY_DELETED) return ERROR_SUCCESS;
    if (e) return static_cast<LSTATUS>(e);
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::string_view bytes) {
      for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
      h = (h ^ 0xFF) * 1099511628211ull;  // ends the field, so fields never run into each other
    };
    // The id is part of the hash, so a key that was deleted and made again under a new id is not
    // taken for the old one.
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
  // If the store was reopened meanwhile, `seen` describes a connection that is gone, so the value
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
    // Passing the last seq already seen gives what followed it; 0 reads the whole journal into
    // memory.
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
  // The header's registrar calls this from several translation units at start-up; the first call
  // does the work.
  std::call_once(once, [] {
    module::RegisterBuiltin(u"advapi32.dll", "RegDeleteKeyExW", reinterpret_cast<void*>(&RegDeleteKeyExW));
  });
}

}  // namespace plat::registry
