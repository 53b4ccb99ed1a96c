// The simulated registry: HKEY_LOCAL_MACHINE and HKEY_USERS in one SQLite
// database in the system root (<root>/registry.db, mode 0600), with
// HKEY_CURRENT_USER and HKEY_CLASSES_ROOT mapped into them as Windows does.
//
// What is kept from Windows:
// - Key and value names compare without case and keep the case they were
//   created with. Keys and values enumerate in a fixed order, by name without
//   case; the enumeration ends with 259 (ERROR_NO_MORE_ITEMS).
// - Data is stored byte for byte as the caller gives it, with its type: a
//   REG_SZ written with its terminator keeps it, one written without does not.
//   Reads return the bytes as stored; nothing is expanded.
// - Views: the program is a 32-bit process. On a 64-bit OS its
//   "HKLM\Software\X" is "HKLM\Software\Wow6432Node\X" unless the access mask
//   carries KEY_WOW64_64KEY (KEY_WOW64_32KEY asks for the 32-bit view
//   explicitly). Redirection happens where a path steps from HKLM into
//   "Software"; a key handle stays in the view it was opened in. On a 32-bit
//   OS there is one tree and the flags are ignored. HKCU is not redirected.
// - HKCU is HKEY_USERS\<user SID> (machine.ini [user] sid). HKCR is
//   HKLM\Software\Classes, except that a key present under
//   HKCU\Software\Classes takes its place (enumeration shows the key opened).
// - Keys directly under HKLM and HKU (and Wow6432Node) are hive roots: deleting
//   one fails with 5. RegDeleteKey fails with 5 while the key has subkeys.
//   Operations on a handle whose key was deleted fail with 1018.
// - Access masks are accepted and not enforced.
//
// What differs: there are no classes, volatile keys, links or notifications.
// Key names are limited to 255 characters per component; a path with an empty
// component (a leading or doubled backslash) fails with 161; one trailing
// backslash is ignored.
//
// Every call is one SQLite transaction, so threads and processes may use the
// registry at once. A missing database is created with its seeds; one that
// cannot be read, or is not a registry database, makes every call fail with
// 1009 (1016 when the file cannot be opened) and is never replaced; the reason
// is in plat::registry::CheckStore() and printed once on standard error.
// Every write is also recorded in a journal (plat::registry::Journal).
// The calls can be made to fail with plat::fail switches named after them
// without the W ("RegSetValueEx", "RegCreateKeyEx", "SHDeleteKey", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/types.h"

using REGSAM = DWORD;
using LSTATUS = LONG;
using PHKEY = HKEY*;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD WRITE_DAC = 0x00040000;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

namespace plat::registry {

// Host path of the database file.
std::string DatabasePath();

struct StoreProblem {
  DWORD error = 0;      // 1009 not a readable registry database, 1016 the file cannot be opened or used
  std::string message;  // names the file and the reason
};
// Opens (creating it when missing) the database of the current system root;
// the problem when it cannot be used.
[[nodiscard]] std::optional<StoreProblem> CheckStore();

// The "Root\..." name of a predefined key written as a tool would ("HKLM",
// "HKEY_LOCAL_MACHINE", "HKCU", "HKCR", "HKU", without case), or nothing.
std::optional<HKEY> RootFromName(std::u16string_view name);
// "HKEY_LOCAL_MACHINE" and so on; empty for another value.
std::u16string RootName(HKEY root);

// The stored path of an existing key after the mappings and the view
// ("HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\X"), or nothing when it is missing.
std::optional<std::u16string> StoredPath(HKEY root, std::u16string_view subkey, REGSAM sam = 0);

// The key's DACL as RegSetKeySecurity stored it, in SDDL form
// ("D:(A;OICI;0x2001F;;;S-1-1-0)"); nothing for a missing key or one that
// never got a security record. Rights are recorded, not enforced.
std::optional<std::u16string> KeySecurity(HKEY root, std::u16string_view subkey, REGSAM sam = 0);

// A number that changes when the key's values change or the key appears or
// goes, whoever wrote them (this process or another), and stays the same while
// they do not; 0 for a missing key. `root` is a predefined key or an open
// handle. While nothing in the store changed, it costs one query. Nothing when
// the store cannot be read.
std::optional<std::uint64_t> ChangeStamp(HKEY root, std::u16string_view subkey, REGSAM sam = 0);

// One write as the store carried it out. Operations: "create_key",
// "set_value" (with type and data), "delete_value", "delete_key" (one entry
// per key of a deleted tree), "set_security" (data: the SDDL text, UTF-8).
struct JournalEntry {
  std::int64_t seq = 0;
  std::int64_t unix_ms = 0;
  std::int64_t pid = 0;
  std::string op;
  std::u16string path;  // stored path of the key
  std::u16string name;  // value name
  DWORD type = 0;
  std::string data;
};
// The entries after `after_seq`, oldest first; empty when the store cannot be read.
std::vector<JournalEntry> Journal(std::int64_t after_seq = 0);

// Registers RegDeleteKeyExW as an entry of the built-in "advapi32.dll". Runs
// before any code that includes this header starts; calling it again does nothing.
void RegisterBuiltins();

namespace detail {
struct BuiltinRegistrar {
  BuiltinRegistrar() { RegisterBuiltins(); }
};
// One per translation unit, constructed before that unit's own globals, so a
// global that looks the entry up at start-up finds it.
[[maybe_unused]] static const BuiltinRegistrar kBuiltinRegistrar;
}  // namespace detail

}  // namespace plat::registry

// Creates the key and any missing parents, or opens it (disposition 1 or 2).
// An empty or null subkey opens the key of hKey itself.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
// 2 when the key is missing. An empty or null subkey of a predefined key
// gives that predefined key itself; of another key, a new handle to it.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Predefined keys close successfully; an unknown handle gives 6.
LSTATUS RegCloseKey(HKEY hKey);
// Null or empty name: the default value. Without a buffer, the size alone.
// 2 when the value is missing; 234 with *lpcbData set to the size needed when
// the buffer is too small (the buffer is left alone).
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, BYTE* lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Counts and the longest names (characters, without terminator) and data (bytes).
LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         FILETIME* lpftLastWriteTime);
// *lpcchName: buffer size in characters on entry, the name's length on return;
// 234 when the name does not fit.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
// 234 when the name or the data does not fit; for the data, *lpcbData then
// holds the size needed, and the name and type are filled.
LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, BYTE* lpData, LPDWORD lpcbData);
// The key and its values; 5 while it has subkeys.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// The same in the view samDesired names. Also the built-in "advapi32.dll" entry "RegDeleteKeyExW".
LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
// The key with all its subkeys and values, in the caller's (32-bit) view.
LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey);
