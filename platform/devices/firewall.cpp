/*
 * Turns the calls of the COM-style objects into reads and writes of two SQLite tables, one for
 * rules and one for applications. Setters on a free-standing object change memory only, until a
 * collection's Add copies its record into a row; an application got through Item is bound, and its
 * setters for name and enabled also write to its row. Collections, profiles and policies hold no
 * rows themselves, so separate instances see the same stored state. Database work goes through
 * Run, which wraps it in a transaction and turns exceptions into E_FAIL.
 */
#include "platform/devices/firewall.h"

#include <sqlite3.h>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/devices/state_db.h"
#include "platform/sys/sys.h"

namespace plat::firewall {
namespace {

using devices::state::Fold;
using devices::state::Stmt;

// In rules, fold is not unique, so equal names can coexist, and the growing seq records which came
// first. In apps, the key of profile and folded path allows one row per image in a profile.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS rules(seq INTEGER PRIMARY KEY AUTOINCREMENT, fold TEXT, name TEXT, grouping TEXT,
  description TEXT, direction INTEGER, action INTEGER, application TEXT, profiles INTEGER, enabled INTEGER);
CREATE TABLE IF NOT EXISTS apps(profile INTEGER NOT NULL, fold TEXT NOT NULL, path TEXT, name TEXT,
  enabled INTEGER, PRIMARY KEY(profile, fold));
)";

// ERROR_FILE_NOT_FOUND is 2, so this is 0x80070002, which is negative and therefore FAILED.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

devices::state::Database& Db() {
  static auto* db = new devices::state::Database("firewall.db", kSchema);  // threads may call at exit
  return *db;
}

// Runs `body` (answering an HRESULT) in one transaction.
template <class F>
HRESULT Run(F&& body) {
  HRESULT hr = S_OK;
  try {
    // An HRESULT answered by the body is an ordinary return, so Transact does not learn of a
    // failure from it. The bodies here answer kNotFound only when they have changed no row.
    Db().Transact([&](sqlite3* db) { hr = body(db); });
  } catch (...) {
    return E_FAIL;
  }
  return hr;
}

std::optional<HRESULT> Injected(std::string_view call) {
  if (auto e = fail::Check(call)) return static_cast<HRESULT>(*e);
  return std::nullopt;
}

// Null counts as empty text, for the setters whose field may be left blank.
std::u16string Text(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// Needs q to stand on a row, with the columns selected in the order profile, path, name, enabled.
// Columns count from 0, while Bind counts from 1.
AppRecord ReadApp(Stmt& q) {
  AppRecord a;
  a.profile = static_cast<LONG>(q.Int(0));
  a.path = Utf8ToUtf16(q.Text(1));
  a.name = Utf8ToUtf16(q.Text(2));
  a.enabled = q.Int(3) != 0;
  return a;
}

// A row with the same profile and folded path is replaced whole, so the spelling of the path, the
// name and the enabled flag all come from the new record.
void WriteApp(sqlite3* db, const AppRecord& a) {
  Stmt(db, "INSERT OR REPLACE INTO apps(profile, fold, path, name, enabled) VALUES(?,?,?,?,?)")
      .Bind(1, a.profile)
      .Bind(2, Fold(a.path))
      .Bind(3, Utf16ToUtf8(a.path))
      .Bind(4, Utf16ToUtf8(a.name))
      .Bind(5, a.enabled ? 1 : 0)
      .Run();
}

// Without the setting, major version 5 gives false and 6 gives true; the setting overrides either.
bool HasPolicy2() { return sys::MachineBool("firewall", "policy2", sys::Os().major >= 6); }

}  // namespace

// Returns from the enclosing method, which must answer an HRESULT. It stands first in the methods,
// so an active switch wins over the argument checks and nothing has been changed yet.
#define PLV_FW_INJECT(name) \
  if (auto hr = Injected(name)) return *hr

HRESULT INetFwRule::put_Name(const WCHAR* name) {
  PLV_FW_INJECT("INetFwRule::put_Name");
  if (!name) return E_POINTER;
  rule_.name = name;
  return S_OK;
}
HRESULT INetFwRule::put_Grouping(const WCHAR* grouping) {
  PLV_FW_INJECT("INetFwRule::put_Grouping");
  rule_.grouping = Text(grouping);
  return S_OK;
}
HRESULT INetFwRule::put_Description(const WCHAR* description) {
  PLV_FW_INJECT("INetFwRule::put_Description");
  rule_.description = Text(description);
  return S_OK;
}
HRESULT INetFwRule::put_Direction(LONG direction) {
  PLV_FW_INJECT("INetFwRule::put_Direction");
  // A refused value leaves the earlier direction in place.
  if (direction != 1 && direction != 2) return E_INVALIDARG;
  rule_.direction = direction;
  return S_OK;
}
HRESULT INetFwRule::put_Action(LONG action) {
  PLV_FW_INJECT("INetFwRule::put_Action");
  if (action != 0 && action != 1) return E_INVALIDARG;
  rule_.action = action;
  return S_OK;
}
HRESULT INetFwRule::put_ApplicationName(const WCHAR* path) {
  PLV_FW_INJECT("INetFwRule::put_ApplicationName");
  rule_.application = Text(path);
  return S_OK;
}
HRESULT INetFwRule::put_Profiles(LONG profiles) {
  PLV_FW_INJECT("INetFwRule::put_Profiles");
  rule_.profiles = profiles;
  return S_OK;
}
HRESULT INetFwRule::put_Enabled(VARIANT_BOOL enabled) {
  PLV_FW_INJECT("INetFwRule::put_Enabled");
  // Any nonzero value enables, so 1 works as well as VARIANT_TRUE, which is -1.
  rule_.enabled = enabled != VARIANT_FALSE;
  return S_OK;
}

HRESULT INetFwRules::Add(INetFwRule* rule) {
  PLV_FW_INJECT("INetFwRules::Add");
  if (!rule) return E_POINTER;
  if (rule->Record().name.empty()) return E_INVALIDARG;
  // A reference is enough, since Run finishes before Add returns. The row is a copy: later setters
  // on the rule object do not reach it.
  const RuleRecord& r = rule->Record();
  return Run([&](sqlite3* db) -> HRESULT {
    Stmt(db,
         "INSERT INTO rules(fold, name, grouping, description, direction, action, application, profiles, enabled) "
         "VALUES(?,?,?,?,?,?,?,?,?)")
        .Bind(1, Fold(r.name))
        .Bind(2, Utf16ToUtf8(r.name))
        .Bind(3, Utf16ToUtf8(r.grouping))
        .Bind(4, Utf16ToUtf8(r.description))
        .Bind(5, r.direction)
        .Bind(6, r.action)
        .Bind(7, Utf16ToUtf8(r.application))
        .Bind(8, r.profiles)
        .Bind(9, r.enabled ? 1 : 0)
        .Run();
    return S_OK;
  });
}

HRESULT INetFwRules::Remove(const WCHAR* name) {
  PLV_FW_INJECT("INetFwRules::Remove");
  if (!name) return E_POINTER;
  return Run([&](sqlite3* db) -> HRESULT {
    // With "Scan" at seq 4 and "SCAN" at seq 7, the first removal deletes 4, the second deletes 7
    // and a third answers kNotFound.
    Stmt q(db, "SELECT seq FROM rules WHERE fold=? ORDER BY seq LIMIT 1");
    q.Bind(1, Fold(name));
    if (!q.Step()) return kNotFound;
    Stmt(db, "DELETE FROM rules WHERE seq=?").Bind(1, q.Int(0)).Run();
    return S_OK;
  });
}

HRESULT INetFwPolicy2::get_Rules(std::shared_ptr<INetFwRules>* rules) {
  PLV_FW_INJECT("INetFwPolicy2::get_Rules");
  if (!rules) return E_POINTER;
  *rules = std::make_shared<INetFwRules>();
  return S_OK;
}

HRESULT INetFwAuthorizedApplication::put_ProcessImageFileName(const WCHAR* path) {
  PLV_FW_INJECT("INetFwAuthorizedApplication::put_ProcessImageFileName");
  if (!path || !*path) return E_INVALIDARG;
  // The path is part of the row's key, so a bound object may not change it; its later writes would
  // aim at another row.
  if (bound_) return E_INVALIDARG;
  app_.path = path;
  return S_OK;
}

HRESULT INetFwAuthorizedApplication::put_Name(const WCHAR* name) {
  PLV_FW_INJECT("INetFwAuthorizedApplication::put_Name");
  if (!name) return E_POINTER;
  app_.name = name;
  if (!bound_) return S_OK;
  return Run([&](sqlite3* db) -> HRESULT {
    // Writes the whole row from the object's copy, not the name alone.
    WriteApp(db, app_);
    return S_OK;
  });
}

HRESULT INetFwAuthorizedApplication::put_Enabled(VARIANT_BOOL enabled) {
  PLV_FW_INJECT("INetFwAuthorizedApplication::put_Enabled");
  app_.enabled = enabled != VARIANT_FALSE;
  if (!bound_) return S_OK;
  return Run([&](sqlite3* db) -> HRESULT {
    Stmt(db, "UPDATE apps SET enabled=? WHERE profile=? AND fold=?")
        .Bind(1, app_.enabled ? 1 : 0)
        .Bind(2, app_.profile)
        .Bind(3, Fold(app_.path))
        .Run();
    // SQLite counts matched rows even when the value stays the same, so 0 means the row is gone
    // since Item read it. Unlike put_Name, this update never creates a row.
    return sqlite3_changes(db) ? S_OK : kNotFound;
  });
}

HRESULT INetFwAuthorizedApplication::get_Enabled(VARIANT_BOOL* enabled) {
  PLV_FW_INJECT("INetFwAuthorizedApplication::get_Enabled");
  // The answer comes from the object's copy; a change made to the row elsewhere shows only after a
  // new Item.
  if (!enabled) return E_POINTER;
  *enabled = app_.enabled ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT INetFwAuthorizedApplications::Item(const WCHAR* path, std::shared_ptr<INetFwAuthorizedApplication>* app) {
  PLV_FW_INJECT("INetFwAuthorizedApplications::Item");
  if (!path || !app) return E_POINTER;
  std::optional<AppRecord> found;
  HRESULT hr = Run([&](sqlite3* db) -> HRESULT {
    Stmt q(db, "SELECT profile, path, name, enabled FROM apps WHERE profile=? AND fold=?");
    q.Bind(1, profile_).Bind(2, Fold(path));
    if (!q.Step()) return kNotFound;
    found = ReadApp(q);
    return S_OK;
  });
  // Past this check found is set, because the body answers S_OK only after filling it. On failure
  // the caller's pointer stays untouched.
  if (FAILED(hr)) return hr;
  auto a = std::make_shared<INetFwAuthorizedApplication>();
  a->app_ = *found;
  a->bound_ = true;
  *app = std::move(a);
  return S_OK;
}

HRESULT INetFwAuthorizedApplications::Add(INetFwAuthorizedApplication* app) {
  PLV_FW_INJECT("INetFwAuthorizedApplications::Add");
  if (!app) return E_POINTER;
  if (app->app_.path.empty()) return E_INVALIDARG;
  // The copy takes the collection's profile and leaves the caller's object as it was. An object
  // bound to profile 1 and added to profile 0 gives a second row, while its setters go on writing
  // to the row of profile 1.
  AppRecord r = app->app_;
  r.profile = profile_;
  return Run([&](sqlite3* db) -> HRESULT {
    WriteApp(db, r);
    return S_OK;
  });
}

HRESULT INetFwAuthorizedApplications::Remove(const WCHAR* path) {
  PLV_FW_INJECT("INetFwAuthorizedApplications::Remove");
  if (!path) return E_POINTER;
  return Run([&](sqlite3* db) -> HRESULT {
    Stmt(db, "DELETE FROM apps WHERE profile=? AND fold=?").Bind(1, profile_).Bind(2, Fold(path)).Run();
    // The key allows at most one match, so the count is 1 or 0.
    return sqlite3_changes(db) ? S_OK : kNotFound;
  });
}

HRESULT INetFwProfile::get_AuthorizedApplications(std::shared_ptr<INetFwAuthorizedApplications>* apps) {
  PLV_FW_INJECT("INetFwProfile::get_AuthorizedApplications");
  if (!apps) return E_POINTER;
  *apps = std::make_shared<INetFwAuthorizedApplications>(type_);
  return S_OK;
}

HRESULT INetFwPolicy::get_CurrentProfile(std::shared_ptr<INetFwProfile>* profile) {
  PLV_FW_INJECT("INetFwPolicy::get_CurrentProfile");
  if (!profile) return E_POINTER;
  // Any configured number other than 0 ends as the standard profile: 2 gives 1 here, whereas
  // GetProfileByType refuses 2.
  const long type = sys::MachineInt("firewall", "current_profile", NET_FW_PROFILE_STANDARD);
  *profile = std::make_shared<INetFwProfile>(type == NET_FW_PROFILE_DOMAIN ? NET_FW_PROFILE_DOMAIN
                                                                           : NET_FW_PROFILE_STANDARD);
  return S_OK;
}

HRESULT INetFwPolicy::GetProfileByType(LONG type, std::shared_ptr<INetFwProfile>* profile) {
  PLV_FW_INJECT("INetFwPolicy::GetProfileByType");
  if (!profile) return E_POINTER;
  if (type != NET_FW_PROFILE_DOMAIN && type != NET_FW_PROFILE_STANDARD) return E_INVALIDARG;
  *profile = std::make_shared<INetFwProfile>(type);
  return S_OK;
}

HRESULT INetFwMgr::get_LocalPolicy(std::shared_ptr<INetFwPolicy>* policy) {
  PLV_FW_INJECT("INetFwMgr::get_LocalPolicy");
  if (!policy) return E_POINTER;
  *policy = std::make_shared<INetFwPolicy>();
  return S_OK;
}

HRESULT CreateNetFwPolicy2(std::shared_ptr<INetFwPolicy2>* out) {
  PLV_FW_INJECT("CoCreateInstance(NetFwPolicy2)");
  if (!out) return E_POINTER;
  if (!HasPolicy2()) return REGDB_E_CLASSNOTREG;
  *out = std::make_shared<INetFwPolicy2>();
  return S_OK;
}

// Not tied to HasPolicy2, so the older manager can be created on systems where the newer policy is
// not registered.
HRESULT CreateNetFwMgr(std::shared_ptr<INetFwMgr>* out) {
  PLV_FW_INJECT("CoCreateInstance(NetFwMgr)");
  if (!out) return E_POINTER;
  *out = std::make_shared<INetFwMgr>();
  return S_OK;
}

HRESULT CreateNetFwRule(std::shared_ptr<INetFwRule>* out) {
  PLV_FW_INJECT("CoCreateInstance(NetFwRule)");
  if (!out) return E_POINTER;
  if (!HasPolicy2()) return REGDB_E_CLASSNOTREG;
  *out = std::make_shared<INetFwRule>();
  return S_OK;
}

HRESULT CreateNetFwAuthorizedApplication(std::shared_ptr<INetFwAuthorizedApplication>* out) {
  PLV_FW_INJECT("CoCreateInstance(NetFwAuthorizedApplication)");
  if (!out) return E_POINTER;
  auto app = std::make_shared<INetFwAuthorizedApplication>();
  // AppRecord starts disabled, hence this call. The object is not yet bound, so only memory
  // changes.
  app->put_Enabled(VARIANT_TRUE);  // a new application is enabled, as on Windows
  *out = std::move(app);
  return S_OK;
}

// Lists rules from oldest to newest, the order in which Remove takes those of equal name. The
// result of Run is dropped, so after a database failure the list holds just what was read before
// it.
std::vector<RuleRecord> Rules() {
  std::vector<RuleRecord> out;
  (void)Run([&](sqlite3* db) -> HRESULT {
    Stmt q(db,
           "SELECT name, grouping, description, direction, action, application, profiles, enabled FROM rules "
           "ORDER BY seq");
    while (q.Step()) {
      RuleRecord r;
      r.name = Utf8ToUtf16(q.Text(0));
      r.grouping = Utf8ToUtf16(q.Text(1));
      r.description = Utf8ToUtf16(q.Text(2));
      r.direction = static_cast<LONG>(q.Int(3));
      r.action = static_cast<LONG>(q.Int(4));
      r.application = Utf8ToUtf16(q.Text(5));
      r.profiles = static_cast<LONG>(q.Int(6));
      r.enabled = q.Int(7) != 0;
      out.push_back(std::move(r));
    }
    return S_OK;
  });
  return out;
}

std::vector<AppRecord> AuthorizedApplications(LONG profile) {
  std::vector<AppRecord> out;
  (void)Run([&](sqlite3* db) -> HRESULT {
    Stmt q(db, "SELECT profile, path, name, enabled FROM apps WHERE profile=? ORDER BY fold");
    q.Bind(1, profile);
    while (q.Step()) out.push_back(ReadApp(q));
    return S_OK;
  });
  return out;
}

// Uses the profile in the record as given and passes by the failure switches and path check of the
// collection's Add.
void AddAuthorizedApplication(const AppRecord& app) {
  (void)Run([&](sqlite3* db) -> HRESULT {
    WriteApp(db, app);
    return S_OK;
  });
}

}  // namespace plat::firewall
