// The Win32-shaped registry calls, each one transaction of the store.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/registry/security.h"
#include "platform/registry/store.h"

using namespace plat::registry;
using namespace plat::registry::store;
using plat::Utf8ToUtf16;

// Turns each Win32-shaped call into argument checks, one store transaction and the filling of the
// caller's outputs. Most calls first ask Failed whether to answer with an error at once, then
// check arguments before taking the store's lock. Inside Txn the handle is resolved to a key row
// and results go into locals; a non-zero return rolls back the work. Output buffers are filled
// after Txn has succeeded, so a failed transaction leaves them untouched. Handles come from the
// shared Keys() table and hold just a row id, while predefined handles need no entry there.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  if (auto e = Failed("RegCreateKeyEx")) return static_cast<LSTATUS>(*e);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> comps;
  // Split before the transaction, so a bad path is refused without taking the write lock.
  if (DWORD e = SplitPath(lpSubKey, comps)) return static_cast<LSTATUS>(e);
  std::int64_t id = 0;
  bool created = false;
  // Needs write mode even if the key turns out to exist, since that is known only after the walk.
  // Missing components are made in this one transaction, so a failure halfway leaves none of them
  // behind.
  LSTATUS r = Txn(Mode::Write, [&](Session& s) -> LSTATUS {
    return static_cast<LSTATUS>(Resolve(s, hKey, comps, samDesired, true, id, &created));
  });
  if (r != ERROR_SUCCESS) return r;
  *phkResult = plat::registry::store::Keys().Add(std::make_shared<OpenKey>(OpenKey{id}));
  // Stays false, and so reports an opened key, unless Resolve says it made one.
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  if (auto e = Failed("RegOpenKeyEx")) return static_cast<LSTATUS>(*e);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> comps;
  if (DWORD e = SplitPath(lpSubKey, comps)) return static_cast<LSTATUS>(e);
  // An empty path on a predefined key gives back the same handle without touching the database. On
  // an ordinary handle it yields a second, separate handle to the same key, to be closed on its
  // own.
  if (comps.empty() && IsPredefined(hKey)) {
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  std::int64_t id = 0;
  LSTATUS r = Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    return static_cast<LSTATUS>(Resolve(s, hKey, comps, samDesired, false, id));
  });
  if (r != ERROR_SUCCESS) return r;
  *phkResult = plat::registry::store::Keys().Add(std::make_shared<OpenKey>(OpenKey{id}));
  return ERROR_SUCCESS;
}

// Works on the handle table alone, so it succeeds even when the database cannot be used. Closing a
// predefined handle does nothing, which suits RegOpenKeyExW handing such handles out.
LSTATUS RegCloseKey(HKEY hKey) {
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  return plat::registry::store::Keys().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, BYTE* lpData,
                         LPDWORD lpcbData) {
  if (auto e = Failed("RegQueryValueEx")) return static_cast<LSTATUS>(*e);
  // A buffer without its size cannot be filled within bounds; a size without a buffer is a
  // question for the length.
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  if (!ValidValueName(lpValueName)) return ERROR_INVALID_PARAMETER;
  // A null name and an empty one mean the same value, the key's default one.
  std::u16string name = lpValueName ? lpValueName : u"";
  DWORD type = 0;
  std::string data;
  LSTATUS r = Txn(Mode::Read, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = HandleKey(s, hKey, 0, false, id)) return static_cast<LSTATUS>(e);
    Stmt q(s.db, "SELECT type, data FROM vals WHERE key=? AND fold=?");
    q.Bind(1, id).Bind(2, Fold(name));
    if (!q.Step()) return ERROR_FILE_NOT_FOUND;
    type = static_cast<DWORD>(q.Int(0));
    data = q.Blob(1);
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  // Set before the size checks, so the caller learns the type even when the answer is
  // ERROR_MORE_DATA.
  if (lpType) *lpType = type;
  const DWORD size = static_cast<DWORD>(data.size());
  if (!lpData) {
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
  }
  // For a 10-byte value and a 4-byte buffer, nothing is copied, the size becomes 10 and the caller
  // can try again with enough room.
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
  // The bytes are stored as given, with no terminator added for string types. A null pointer,
  // allowed with a zero count only, becomes an empty value.
  std::string_view data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
  return Txn(Mode::Write, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    // Passes true for create, where the reading calls pass false.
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
    // Counts the rows of the DELETE just run, so it must come before Touch, whose UPDATE would
    // replace the count.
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
      // Counts and maxima come from one read transaction, so they agree with each other even while
      // other processes write.
      Stmt q(s.db, "SELECT name FROM keys WHERE parent=?");
      q.Bind(1, id);
      while (q.Step()) {
        ++subkeys;
        // Measured in UTF-16 units without the terminator, hence the conversion: "é" is 2 bytes in
        // the table but 1 unit here.
        max_subkey = std::max<DWORD>(max_subkey, static_cast<DWORD>(Utf8ToUtf16(q.Text(0)).size()));
      }
    }
    {
      // length(data) gives the byte count of the blob without fetching it.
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
      // NULL until RegSetKeySecurity has stored something, and then the size stays 0.
      if (!q.IsNull(1)) sd_size = static_cast<DWORD>(q.Text(1).size());
    }
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  if (lpcchClass) {
    // Key rows hold no class, so the answer is an empty string; its terminator is written only
    // when the buffer has room.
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
    // Splits the 64-bit time: 0x01DA000012345678 gives low 0x12345678 and high 0x01DA0000.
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
    // Sorting by fold gives the index a fixed meaning while the key is unchanged. Each call is its
    // own transaction, so deleting entry 0 of A, B, C moves B to 0, and asking for 1 next skips
    // it.
    Stmt q(s.db, "SELECT name, written FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
    q.Bind(1, id).Bind(2, static_cast<std::int64_t>(dwIndex));
    if (!q.Step()) return ERROR_NO_MORE_ITEMS;
    name = Utf8ToUtf16(q.Text(0));
    written = static_cast<std::uint64_t>(q.Int(1));
    return ERROR_SUCCESS;
  });
  if (r != ERROR_SUCCESS) return r;
  // The size passed in counts the terminator, the one handed back does not: "Classes" needs 8 and
  // reports 7. When too small, the caller's count is left as it was.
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
  // The name is checked first; if it does not fit, type and data size are not reported either.
  if (name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
  std::memcpy(lpValueName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  *lpcchValueName = static_cast<DWORD>(name.size());
  if (lpType) *lpType = type;
  const DWORD size = static_cast<DWORD>(data.size());
  if (lpcbData) {
    // By now name and type are filled in, so a data buffer that is too small loses only the data.
    // Without a buffer the size alone is reported.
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
  // Null is refused here, while SHDeleteKeyW passes it on.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return DeleteKeyCall(hKey, lpSubKey, 0, false);
}

LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (auto e = Failed("RegDeleteKeyEx")) return static_cast<LSTATUS>(*e);
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  // Differs from RegDeleteKeyW in passing samDesired on, where that call passes 0.
  return DeleteKeyCall(hKey, lpSubKey, samDesired, false);
}

LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey) {
  if (auto e = Failed("SHDeleteKey")) return static_cast<LSTATUS>(*e);
  // The last argument asks for a recursive delete, which the two calls above do not.
  return DeleteKeyCall(hKey, pszSubKey, 0, true);
}

LSTATUS RegSetKeySecurity(HKEY hKey, SECURITY_INFORMATION SecurityInformation,
                          PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  if (auto e = Failed("RegSetKeySecurity")) return static_cast<LSTATUS>(*e);
  if (!pSecurityDescriptor) return ERROR_INVALID_PARAMETER;
  std::optional<std::u16string> sddl;
  // Converted before the transaction, so a malformed descriptor, or one without a DACL, is refused
  // with nothing written.
  if (SecurityInformation & DACL_SECURITY_INFORMATION) {
    sddl = DaclToSddl(static_cast<const SECURITY_DESCRIPTOR*>(pSecurityDescriptor));
    if (!sddl) return kErrorInvalidSecurityDescr;
  }
  return Txn(Mode::Write, [&](Session& s) -> LSTATUS {
    std::int64_t id;
    if (DWORD e = HandleKey(s, hKey, 0, false, id)) return static_cast<LSTATUS>(e);
    // Reached when the DACL was not asked for: the handle has still been checked, but nothing is
    // stored or journalled.
    if (!sddl) return ERROR_SUCCESS;
    std::string text = plat::Utf16ToUtf8(*sddl);
    Stmt(s.db, "UPDATE keys SET security=? WHERE id=?").Bind(1, text).Bind(2, id).Run();
    // The journal gets the same SDDL text as the row, as data under an empty value name.
    Record(s, "set_security", KeyPath(s, id), {}, 0, text);
    return ERROR_SUCCESS;
  });
}
