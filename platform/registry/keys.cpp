// From handles and paths to key rows: the views, the classes root, deletion of trees.
#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/registry/store.h"
#include "platform/sys/sys.h"

namespace plat::registry::store {

// The table stays allocated for the life of the process, so calls made during exit still find it.
HandleTable<OpenKey>& Keys() {
  static auto* t = new HandleTable<OpenKey>(0x00A00000);
  return *t;
}

// A range test that relies on the four predefined values running from 0x80000000 to 0x80000003
// without a gap.
bool IsPredefined(HKEY h) { return h >= HKEY_CLASSES_ROOT && h <= HKEY_USERS; }

// Null or empty gives no components, which means the key of the handle itself. "A\B\" yields A and
// B; "\", "\A" and "A\\B" contain an empty component and are refused. `out` can be partly filled
// on failure.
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

// The 32-bit view is the default: on a 64-bit OS sam 0 and 0x200 both redirect, while 0x100 does
// not.
bool Redirect32(REGSAM sam) { return !(sam & KEY_WOW64_64KEY) && sys::Is64BitOs(); }

// Walks (and with `create`, makes) the components below `start`.
DWORD Walk(Session& s, std::int64_t start, const std::vector<std::u16string>& comps, bool redirect32, bool create,
           std::int64_t& id, bool* created) {
  std::int64_t cur = start;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    // Tested while `cur` is still the parent, because redirection belongs to the step from HKLM
    // into Software and not to a Software key elsewhere.
    bool into_software = redirect32 && cur == kMachineId && Fold(comps[i]) == "software";
    auto next = Child(s, cur, comps[i]);
    if (!next) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      next = CreateChild(s, cur, comps[i]);
      if (created) *created = true;
    }
    cur = *next;
    // SOFTWARE\X is walked as SOFTWARE, WOW6432Node, X; a path that already names WOW6432Node next
    // is not given a second one.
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

// HKCU has no row of its own: it is the child of HKEY_USERS named by the configured SID, walked
// without redirection.
DWORD UserKey(Session& s, bool create, std::int64_t& id) {
  return Walk(s, kUsersId, {Utf8ToUtf16(UserSid())}, false, create, id, nullptr);
}

// The key `sub` names below the handle.
DWORD Resolve(Session& s, HKEY h, const std::vector<std::u16string>& comps, REGSAM sam, bool create,
              std::int64_t& id, bool* created) {
  if (h == HKEY_CLASSES_ROOT) {
    std::vector<std::u16string> user_path = {u"Software", u"Classes"};
    user_path.insert(user_path.end(), comps.begin(), comps.end());
    std::int64_t user;
    // The user's branch counts only when the complete path exists there, and it is tried without
    // creating. Walk leaves `id` alone on failure, so the machine's branch can then fill it.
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
      return Resolve(s, h, {}, sam, create, id);
    default:
      break;
  }
  auto key = Keys().Get(h);
  if (!key) return ERROR_INVALID_HANDLE;
  // A handle outlives its key, which another process may delete, so the row is looked up at each
  // use.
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
  // What remains is HKLM\SOFTWARE\WOW6432Node; a key of that name in another place is an ordinary
  // one.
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
  // Read first, because the row that names the parent is gone by the time the parent is touched.
  std::int64_t parent = ParentOf(s, id);
  std::vector<std::pair<std::int64_t, std::u16string>> order;  // pre-order
  order.emplace_back(id, KeyPath(s, id));
  // The list grows while it is walked, hence an index and not an iterator. Children come after
  // their parents, so going backwards deletes them first, and the paths are worked out while the
  // rows still exist.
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
  if (parent) Touch(s, parent);
}

// Gives the error to return when a failure switch is set for the call, and nothing otherwise.
std::optional<DWORD> Failed(const char* call) { return fail::Check(call); }

bool ValidValueName(LPCWSTR name) { return !name || WcsLen(name) <= kMaxValueName; }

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

}  // namespace plat::registry::store
