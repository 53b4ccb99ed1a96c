// The simulated Windows Firewall: inbound rules of the newer policy
// (INetFwPolicy2) and the authorised applications of the older manager's
// profiles (INetFwMgr), two faces over one state in "<root>/firewall.db"
// (SQLite, see state_db.h), shared by every process and thread.
//
// The COM objects are plain C++ objects held by std::shared_ptr; "Release" is
// dropping the pointer. Their methods keep the COM names and answer HRESULTs.
// What is kept from Windows:
// - The newer policy exists only where machine.ini [firewall] policy2 says
//   so (default: Windows Vista and later); otherwise its creation fails with
//   REGDB_E_CLASSNOTREG.
// - Rules: adding a rule whose name exists makes a second rule; removing by
//   name removes the oldest rule of that name (names without case), and a
//   name without a rule answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
// - Profiles of the older manager: 0 domain, 1 standard; the current one is
//   machine.ini [firewall] current_profile (default 1), and is the same
//   profile as the one of its type. Applications are keyed by their image
//   path without case; Item of a missing path answers
//   HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Add of a present one replaces it.
// - A new application object is enabled. An object from Item writes
//   through to the state (put_Enabled, put_Name).
//
// Every method can be made to fail with the plat::fail switch of its name
// ("INetFwRule::put_Name", "INetFwRules::Add", "CoCreateInstance(NetFwMgr)",
// ...): the switch's number is the HRESULT answered.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
inline constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
  return e == 0 ? 0 : static_cast<HRESULT>((e & 0xFFFF) | 0x80070000u);
}

using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr LONG NET_FW_RULE_DIR_IN = 1;
inline constexpr LONG NET_FW_ACTION_ALLOW = 1;
inline constexpr LONG NET_FW_PROFILE2_ALL = 0x7FFFFFFF;
inline constexpr LONG NET_FW_PROFILE_DOMAIN = 0;
inline constexpr LONG NET_FW_PROFILE_STANDARD = 1;

// The classes and interfaces as the program names them.
inline constexpr GUID CLSID_NetFwPolicy2 = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
inline constexpr GUID IID_INetFwPolicy2 = {0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};
inline constexpr GUID CLSID_NetFwMgr = {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
inline constexpr GUID IID_INetFwMgr = {0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
inline constexpr GUID CLSID_NetFwAuthorizedApplication = {
    0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
inline constexpr GUID IID_INetFwAuthorizedApplication = {
    0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};
inline constexpr GUID CLSID_NetFwRule = {0x2C5BC43E, 0x3369, 0x4C33, {0xAB, 0x0C, 0xBE, 0x94, 0x69, 0x67, 0x7A, 0xF4}};
inline constexpr GUID IID_INetFwRule = {0xAF230D27, 0xBABA, 0x4E42, {0xAC, 0xED, 0xF5, 0x24, 0xF2, 0x2C, 0xFC, 0xE2}};

namespace plat::firewall {

// A rule as the newer policy keeps it.
struct RuleRecord {
  std::u16string name, grouping, description, application;
  LONG direction = 0, action = 0, profiles = 0;
  bool enabled = false;
};
// An authorised application of one profile.
struct AppRecord {
  LONG profile = 0;
  std::u16string path, name;
  bool enabled = false;
};

// A rule not yet in the collection (CLSID_NetFwRule).
class INetFwRule {
 public:
  HRESULT put_Name(const WCHAR* name);
  HRESULT put_Grouping(const WCHAR* grouping);
  HRESULT put_Description(const WCHAR* description);
  HRESULT put_Direction(LONG direction);
  HRESULT put_Action(LONG action);
  HRESULT put_ApplicationName(const WCHAR* path);
  HRESULT put_Profiles(LONG profiles);
  HRESULT put_Enabled(VARIANT_BOOL enabled);
  const RuleRecord& Record() const { return rule_; }

 private:
  RuleRecord rule_;
};

class INetFwRules {
 public:
  HRESULT Add(INetFwRule* rule);
  HRESULT Remove(const WCHAR* name);
};

class INetFwPolicy2 {
 public:
  HRESULT get_Rules(std::shared_ptr<INetFwRules>* rules);
};

// An application: free-standing (CLSID_NetFwAuthorizedApplication) or, from
// Item, bound to its record.
class INetFwAuthorizedApplication {
 public:
  HRESULT put_ProcessImageFileName(const WCHAR* path);
  HRESULT put_Name(const WCHAR* name);
  HRESULT put_Enabled(VARIANT_BOOL enabled);
  HRESULT get_Enabled(VARIANT_BOOL* enabled);
  const AppRecord& Record() const { return app_; }

 private:
  friend class INetFwAuthorizedApplications;
  AppRecord app_;
  bool bound_ = false;
};

class INetFwAuthorizedApplications {
 public:
  explicit INetFwAuthorizedApplications(LONG profile) : profile_(profile) {}
  HRESULT Item(const WCHAR* path, std::shared_ptr<INetFwAuthorizedApplication>* app);
  HRESULT Add(INetFwAuthorizedApplication* app);
  HRESULT Remove(const WCHAR* path);

 private:
  LONG profile_;
};

class INetFwProfile {
 public:
  explicit INetFwProfile(LONG type) : type_(type) {}
  HRESULT get_AuthorizedApplications(std::shared_ptr<INetFwAuthorizedApplications>* apps);
  LONG Type() const { return type_; }

 private:
  LONG type_;
};

class INetFwPolicy {
 public:
  HRESULT get_CurrentProfile(std::shared_ptr<INetFwProfile>* profile);
  HRESULT GetProfileByType(LONG type, std::shared_ptr<INetFwProfile>* profile);
};

class INetFwMgr {
 public:
  HRESULT get_LocalPolicy(std::shared_ptr<INetFwPolicy>* policy);
};

// The in-process creation of each class.
HRESULT CreateNetFwPolicy2(std::shared_ptr<INetFwPolicy2>* out);
HRESULT CreateNetFwMgr(std::shared_ptr<INetFwMgr>* out);
HRESULT CreateNetFwRule(std::shared_ptr<INetFwRule>* out);
HRESULT CreateNetFwAuthorizedApplication(std::shared_ptr<INetFwAuthorizedApplication>* out);

// The state, for tests and tools.
std::vector<RuleRecord> Rules();
std::vector<AppRecord> AuthorizedApplications(LONG profile);
// Puts an application into a profile as another program would.
void AddAuthorizedApplication(const AppRecord& app);

}  // namespace plat::firewall

using plat::firewall::INetFwAuthorizedApplication;
using plat::firewall::INetFwAuthorizedApplications;
using plat::firewall::INetFwMgr;
using plat::firewall::INetFwPolicy;
using plat::firewall::INetFwPolicy2;
using plat::firewall::INetFwProfile;
using plat::firewall::INetFwRule;
using plat::firewall::INetFwRules;
