/*
 * Reads, writes, lists and deletes registry keys and values, either below the one key an object
 * holds open or below a root passed with the call. The object's getters and setters hand their key
 * to the overloads that take a root; these meet in GetValue and SetValue, which open the target
 * through KeyHolder for that call alone. Open must succeed before the object's own methods have a
 * key to work on. With bView set the 64-bit view is requested, and deleting a key there uses a
 * function looked up at run time and guarded by a lock.
 */
#include "foundation/registry/KWRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "platform/base/error.h"
#include "platform/base/memory.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/registry/security.h"

// Construction loads nothing; the first Get does, and the destructor releases the library.
CRegDeleteKeyExLoader g_RegDeleteKeyEx;

namespace {

// Without the flag the process's default registry view applies, which for a 32-bit process on
// 64-bit Windows is the 32-bit one.
REGSAM ViewFlag(bool bView) { return bView ? KEY_WOW64_64KEY : 0; }

bool IsEmpty(const WCHAR* s) { return !s || !*s; }

// A key this module opened, closed on every path; the root itself is never closed.
class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() {
    if (m_opened) RegCloseKey(m_key);
  }
  // A copy would close the same handle a second time.
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;

  // Opens root\subkey, or takes the root itself when the subkey is empty.
  LSTATUS Open(HKEY root, const WCHAR* subkey, REGSAM sam) {
    if (IsEmpty(subkey)) {
      // m_opened stays false here, so the destructor leaves the caller's key open. The caller's
      // handle also keeps its own access rights, as sam is not applied to it.
      m_key = root;
      return ERROR_SUCCESS;
    }
    LSTATUS r = RegOpenKeyExW(root, subkey, 0, sam, &m_key);
    m_opened = r == ERROR_SUCCESS;
    return r;
  }
  LSTATUS Create(HKEY root, const WCHAR* subkey, REGSAM sam) {
    if (IsEmpty(subkey)) {
      m_key = root;
      return ERROR_SUCCESS;
    }
    // Creates missing keys along the path, or opens the key if it exists. Use a holder for one
    // Open or Create only, since a second would overwrite the first handle without closing it.
    LSTATUS r = RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &m_key, nullptr);
    m_opened = r == ERROR_SUCCESS;
    return r;
  }
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = 0;
  bool m_opened = false;
};

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The bytes a text read into `data` (zero beyond `size`) takes with its
// terminator (two for a list); a text written without one gets it added.
DWORD TerminatedSize(const BYTE* data, DWORD size, DWORD type) {
  const DWORD wanted = type == REG_MULTI_SZ ? 2 : 1;
  // Rounds an odd size up to whole units, so 5 bytes count as 6 and the last one read is a spare
  // zero. A REG_SZ "ab" stored in 4 bytes without a terminator gives 4 + 2 = 6; stored in 6 bytes
  // with one it stays 6. A list holding "a" and one terminator, 4 bytes, also gives 6.
  const DWORD end = (size + 1) & ~1u;
  DWORD present = 0;
  // The size test keeps the unsigned subtraction below from wrapping on short data: with size 0
  // the loop does not run and a REG_SZ needs 2 bytes, the terminator alone.
  while (present < wanted && end >= 2 * (present + 1)) {
    DWORD at = end - 2 * (present + 1);
    if (data[at] != 0 || data[at + 1] != 0) break;
    ++present;
  }
  return end + 2 * (wanted - present);
}

}  // namespace

// ---------------------------------------------------------------------------

CRegDeleteKeyExLoader::CRegDeleteKeyExLoader() : m_bLoaded(false), m_hAdvapi(0), m_pfn(nullptr) {}

CRegDeleteKeyExLoader::~CRegDeleteKeyExLoader() { Free(); }

void CRegDeleteKeyExLoader::Load() {
  std::lock_guard lock(m_lock);
  LoadLocked();
}

void CRegDeleteKeyExLoader::Free() {
  std::lock_guard lock(m_lock);
  FreeLocked();
}

// The lock covers the look-up, not the later call through the pointer, so Free or Load must not
// run while a caller still uses what it got.
CRegDeleteKeyExLoader::PFN_REGDELETEKEYEXW CRegDeleteKeyExLoader::Get() {
  std::lock_guard lock(m_lock);
  if (!m_bLoaded) LoadLocked();
  return m_pfn;
}

void CRegDeleteKeyExLoader::LoadLocked() {
  // Gives back a library reference from an earlier load, so repeated Load calls do not pile them
  // up.
  FreeLocked();
  m_hAdvapi = LoadLibraryW(u"Advapi32.dll");
  if (m_hAdvapi) m_pfn = reinterpret_cast<PFN_REGDELETEKEYEXW>(GetProcAddress(m_hAdvapi, "RegDeleteKeyExW"));
  // Set even when the library or the function was not found: Get then returns null without
  // searching again until Free or Load is called.
  m_bLoaded = true;
}

void CRegDeleteKeyExLoader::FreeLocked() {
  m_pfn = nullptr;
  if (m_hAdvapi) FreeLibrary(m_hAdvapi);
  m_hAdvapi = 0;
  m_bLoaded = false;
}

// ---------------------------------------------------------------------------
// The key record.

CKWRegistry::CKWRegistry() : m_hKey(0), m_bOpened(0), m_hRoot(0), m_szPath{} {}

DWORD CKWRegistry::Open(const WCHAR* pszSubKey) {
  try {
    if (IsEmpty(pszSubKey)) return ERROR_INVALID_PARAMETER;
    // The old key is closed before the new one is tried, so a failed Open leaves the object
    // without a key.
    if (m_bOpened) Close();
    HKEY key = 0;
    // A missing key is created. The handle itself carries read rights only; the setters get write
    // rights from the subkey they create or open below it.
    LSTATUS r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, pszSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                                &key, nullptr);
    if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
    m_hKey = key;
    m_bOpened = 1;
    m_hRoot = HKEY_LOCAL_MACHINE;
    plat::CopyTruncate(m_szPath, 1024, pszSubKey);
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

// m_hRoot and m_szPath keep their values, but the cleared m_hKey makes a later CloseAndDelete
// refuse, so it has to be called instead of Close and not after it.
void CKWRegistry::Close() {
  try {
    if (m_bOpened) RegCloseKey(m_hKey);
    m_bOpened = 0;
    m_hKey = 0;
  } catch (...) {
  }
}

DWORD CKWRegistry::CloseAndDelete() {
  try {
    if (!m_hKey || !m_hRoot || !m_szPath[0]) return ERROR_INVALID_PARAMETER;
    // Windows removes a deleted key only when its last handle is closed, so this one goes first.
    // The deletion then works from the stored path and also clears parents left empty.
    RegCloseKey(m_hKey);
    m_hKey = 0;
    m_bOpened = 0;
    return DeleteAllKey(m_szPath, m_hRoot, false);
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKWRegistry::GetDwordValue(const WCHAR* pszSubKey, const WCHAR* pszName, DWORD* pdwValue) {
  return GetValue(m_hKey, pszSubKey, pszName, pdwValue, sizeof(DWORD), REG_DWORD, false);
}

DWORD CKWRegistry::GetStringValue(const WCHAR* pszSubKey, const WCHAR* pszName, WCHAR* pszValue, DWORD nSize) {
  // nSize counts characters and GetValue counts bytes, so a buffer of 260 characters is passed on
  // as 520.
  return GetValue(m_hKey, pszSubKey, pszName, pszValue, nSize * sizeof(WCHAR), REG_SZ, false);
}

DWORD CKWRegistry::SetStringValue(const WCHAR* pszSubKey, const WCHAR* pszName, const WCHAR* pszValue) {
  return SetStringValue(m_hKey, pszSubKey, pszName, pszValue, false);
}

DWORD CKWRegistry::SetDwordValue(const WCHAR* pszSubKey, const WCHAR* pszName, DWORD dwValue) {
  return SetDwordValue(m_hKey, pszSubKey, pszName, dwValue, false);
}

// ---------------------------------------------------------------------------
// Values.

std::optional<std::u16string> CKWRegistry::GetStringValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName,
                                                          DWORD nChars, bool bView) {
  // nChars includes the terminator: a stored text of 10 characters needs 11, and with fewer the
  // result is empty rather than a cut text.
  if (nChars == 0) return std::nullopt;
  std::vector<WCHAR> buffer(nChars, 0);
  if (GetValue(hRoot, pszSubKey, pszName, buffer.data(), nChars * sizeof(WCHAR), REG_SZ, bView) != 0)
    return std::nullopt;
  return std::u16string(plat::BufferView(buffer.data(), nChars));
}

std::optional<DWORD> CKWRegistry::GetDwordValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, bool bView) {
  DWORD value = 0;
  if (GetValue(hRoot, pszSubKey, pszName, &value, sizeof value, REG_DWORD, bView) != 0) return std::nullopt;
  return value;
}

// Reads into a private buffer and copies to pBuffer only on success, so a failed call leaves the
// caller's data untouched. A missing value and a value of another type both give
// ERROR_INVALID_PARAMETER, while a missing key gives the error of the open.
DWORD CKWRegistry::GetValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, void* pBuffer, DWORD nSize,
                            DWORD dwType, bool bView) {
  try {
    if (IsEmpty(pszName) || !pBuffer || nSize == 0) return ERROR_INVALID_PARAMETER;
    KeyHolder key;
    if (LSTATUS r = key.Open(hRoot, pszSubKey, KEY_READ | ViewFlag(bView))) return static_cast<DWORD>(r);

    // Two spare bytes, so a text of odd size can be looked at as whole units.
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[nSize + 2]);
    if (!data) return ERROR_OUTOFMEMORY;
    std::memset(data.get(), 0, nSize + 2);
    DWORD type = 0, size = nSize;
    LSTATUS r = RegQueryValueExW(key.get(), pszName, nullptr, &type, data.get(), &size);
    if (r == ERROR_FILE_NOT_FOUND) return ERROR_INVALID_PARAMETER;
    if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) return static_cast<DWORD>(r);
    // The type is checked before the size, so a value of the wrong type that is also too long is
    // reported as a wrong type and a caller does not retry with a larger buffer.
    if (type != dwType) return ERROR_INVALID_PARAMETER;
    if (r == ERROR_MORE_DATA) return ERROR_MORE_DATA;

    DWORD total = IsTextType(type) ? TerminatedSize(data.get(), size, type) : size;
    // The added terminator must fit too: "ab" stored without one takes 4 bytes, but needs a buffer
    // of 6.
    if (total > nSize) return ERROR_MORE_DATA;
    std::memcpy(pBuffer, data.get(), total);
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKWRegistry::SetValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, DWORD dwType, const void* pData,
                            DWORD nSize, bool bView) {
  try {
    if (IsEmpty(pszName) || !pData) return ERROR_INVALID_PARAMETER;
    KeyHolder key;
    // Writing creates the key when it is missing, whereas GetValue and DeleteValue only open an
    // existing one.
    if (LSTATUS r = key.Create(hRoot, pszSubKey, KEY_READ | KEY_WRITE | ViewFlag(bView))) return static_cast<DWORD>(r);
    return static_cast<DWORD>(RegSetValueExW(key.get(), pszName, 0, dwType, static_cast<const BYTE*>(pData), nSize));
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKWRegistry::SetStringValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, const WCHAR* pszValue,
                                  bool bView) {
  try {
    if (!pszValue) return ERROR_INVALID_PARAMETER;
    // The terminator is stored as well: "ab" takes (2 + 1) * 2 = 6 bytes, and an empty text is a
    // valid value of 2 bytes.
    DWORD size = static_cast<DWORD>((plat::WcsLen(pszValue) + 1) * sizeof(WCHAR));
    return SetValue(hRoot, pszSubKey, pszName, REG_SZ, pszValue, size, bView);
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

DWORD CKWRegistry::SetDwordValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, DWORD dwValue, bool bView) {
  return SetValue(hRoot, pszSubKey, pszName, REG_DWORD, &dwValue, sizeof dwValue, bView);
}

DWORD CKWRegistry::DeleteValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, bool bView) {
  try {
    if (IsEmpty(pszName)) return ERROR_INVALID_PARAMETER;
    // A null root means HKEY_LOCAL_MACHINE here and in DeleteAllKey; GetValue and SetValue pass
    // the root on as given.
    if (!hRoot) hRoot = HKEY_LOCAL_MACHINE;
    KeyHolder key;
    if (LSTATUS r = key.Open(hRoot, pszSubKey, KEY_ALL_ACCESS | ViewFlag(bView))) return static_cast<DWORD>(r);
    return static_cast<DWORD>(RegDeleteValueW(key.get(), pszName));
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

// ---------------------------------------------------------------------------
// Keys.

DWORD CKWRegistry::DeleteAllKey(const WCHAR* pszPath, HKEY hRoot, bool bView) {
  try {
    if (IsEmpty(pszPath)) return ERROR_INVALID_PARAMETER;
    g_LogWriter.Write(u"Delete all key [%s]", pszPath);
    if (!hRoot) hRoot = HKEY_LOCAL_MACHINE;

    DWORD result = ERROR_SUCCESS;
    // SHDeleteKeyW removes the whole tree in one call but takes no view flag, so the 64-bit view
    // goes straight to the walk below. The walk is also the second try when this call fails.
    bool deleted = !bView && SHDeleteKeyW(hRoot, pszPath) == ERROR_SUCCESS;
    if (!deleted) {
      KeyHolder key;
      if (LSTATUS r = key.Open(hRoot, pszPath, KEY_ALL_ACCESS | ViewFlag(bView))) return static_cast<DWORD>(r);
      DWORD subkeys = 0;
      if (LSTATUS r = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr))
        return static_cast<DWORD>(r);
      // Runs from the last index down because each deletion moves the later keys up. With three
      // subkeys, going upwards would delete index 0, then find the old third key at index 1 and
      // miss the second.
      for (DWORD i = subkeys; i-- > 0;) {
        WCHAR name[1024] = {};
        DWORD cch = 1024;
        if (RegEnumKeyExW(key.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        // The open key serves as root for its child. A child's name has no backslash, so the inner
        // call does not climb to any parent. The first child that fails ends the walk, with those
        // already deleted gone.
        if (DWORD r = DeleteAllKey(name, key.get(), false)) return r;
      }
      if (bView) {
        // Only RegDeleteKeyExW takes a view flag, so without it the key cannot be deleted in this
        // view. Both delete functions refuse a key that still has subkeys, which is why the
        // children went first.
        auto pfn = g_RegDeleteKeyEx.Get();
        result = pfn ? static_cast<DWORD>(pfn(hRoot, pszPath, KEY_WOW64_64KEY, 0)) : ERROR_INVALID_FUNCTION;
      } else {
        result = static_cast<DWORD>(RegDeleteKeyW(hRoot, pszPath));
      }
    }

    // Each parent left empty goes too; this does not change the result.
    std::u16string parent = pszPath;
    // For A\B\C with nothing else below A, deleting C leaves A\B empty; the nested call deletes
    // A\B and climbs on to A by itself. Back here A can no longer be opened, IsKeyEmpty returns
    // false and the loop ends.
    for (;;) {
      std::size_t cut = parent.rfind(u'\\');
      if (cut == std::u16string::npos) break;
      parent.resize(cut);
      if (parent.empty() || !IsKeyEmpty(parent.c_str(), hRoot, bView)) break;
      if (DeleteAllKey(parent.c_str(), hRoot, bView) != ERROR_SUCCESS) break;
    }
    return result;
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

// A key that exists but may not be read counts as missing.
bool CKWRegistry::IsKeyExist(const WCHAR* pszSubKey, HKEY hRoot, bool bView) {
  try {
    if (!hRoot || IsEmpty(pszSubKey)) return false;
    KeyHolder key;
    return key.Open(hRoot, pszSubKey, KEY_READ | ViewFlag(bView)) == ERROR_SUCCESS;
  } catch (...) {
    return false;
  }
}

// False also for a key that is missing or cannot be opened with full access, which is what stops
// the climb in DeleteAllKey. Values count as well as subkeys, so a key holding just one value is
// kept.
bool CKWRegistry::IsKeyEmpty(const WCHAR* pszSubKey, HKEY hRoot, bool bView) {
  try {
    if (!hRoot) return false;
    KeyHolder key;
    if (key.Open(hRoot, pszSubKey, KEY_ALL_ACCESS | ViewFlag(bView)) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
      return false;
    return subkeys == 0 && values == 0;
  } catch (...) {
    return false;
  }
}

// Appends to names without clearing it. A subkey that cannot be read is left out and the call
// still succeeds, so the list may be shorter than the key's count.
DWORD CKWRegistry::EnumSubKeys(HKEY hRoot, const WCHAR* pszSubKey, std::vector<std::u16string>& names, bool bView) {
  try {
    KeyHolder key;
    if (LSTATUS r = key.Open(hRoot, pszSubKey, KEY_READ | ViewFlag(bView))) return static_cast<DWORD>(r);
    DWORD subkeys = 0;
    if (LSTATUS r = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr))
      return static_cast<DWORD>(r);
    for (DWORD i = 0; i < subkeys; ++i) {
      WCHAR name[1024] = {};
      // Set anew for each key, because the call replaces the buffer size with the length of the
      // name it found.
      DWORD cch = 1024;
      if (RegEnumKeyExW(key.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        names.emplace_back(name, cch);
    }
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

// Adds the values to params and overwrites entries of the same name. Texts are stored with -1 as
// their number, and numbers with an empty text.
DWORD CKWRegistry::EnumEntries(HKEY hRoot, XML_ATTR_MAP& params) {
  try {
    KeyHolder key;
    if (LSTATUS r = key.Open(hRoot, REG_KXINST_PARAMETERS, KEY_READ)) return static_cast<DWORD>(r);
    DWORD values = 0, max_data = 0;
    if (LSTATUS r = RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                     &max_data, nullptr, nullptr))
      return static_cast<DWORD>(r);
    // The data buffer fits the longest stored value, so no parameter is cut.
    const DWORD capacity = std::max<DWORD>(max_data, 1024) + sizeof(WCHAR);
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[capacity]);
    if (!data) return ERROR_OUTOFMEMORY;
    for (DWORD i = 0; i < values; ++i) {
      WCHAR name[256] = {};
      // The size offered is two bytes below the real capacity, so the zeros set next remain behind
      // even the longest data.
      DWORD cch = 256, type = 0, size = capacity - sizeof(WCHAR);
      std::memset(data.get(), 0, capacity);
      if (RegEnumValueW(key.get(), i, name, &cch, nullptr, &type, data.get(), &size) != ERROR_SUCCESS) continue;
      std::u16string value_name(name, cch);
      if (type == REG_SZ) {
        std::u16string text = plat::FromUtf16LeBytes(std::string_view(reinterpret_cast<const char*>(data.get()), size));
        // The stored size usually includes the terminator: "ab" in 6 bytes decodes to three units
        // and is cut back to two here.
        if (std::size_t z = text.find(u'\0'); z != std::u16string::npos) text.resize(z);
        params[value_name] = __XML_ATTR_INFO(text, -1);
      } else if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data.get(), sizeof number);
        // Numbers from 0x80000000 up turn negative, so 0xFFFFFFFF is stored as -1.
        params[value_name] = __XML_ATTR_INFO(std::u16string(), static_cast<LONG>(number));
      } else {
        g_LogWriter.Write(u" [Enum Entries] unsupported type [%s,%d]", value_name, type);
      }
    }
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_INVALID_FUNCTION;
  }
}

// Replaces the key's access list with two entries: read and write for everyone, full control for
// administrators. The steps build on each other: SIDs, entries, access list, descriptor, key.
// Until the last one succeeds the key is unchanged.
bool CKWRegistry::SetRegistryKeyToAllUserAccess(const WCHAR* pszSubKey, HKEY hRoot, bool bView) {
  // Released on every path, the fault included.
  struct Resources {
    KeyHolder key;
    PSID everyone = nullptr;
    PSID admins = nullptr;
    PACL acl = nullptr;
    void* sd = nullptr;
    // Each resource goes back through the function that matches its allocation; the key is closed
    // afterwards by its own destructor.
    ~Resources() {
      if (everyone) FreeSid(everyone);
      if (admins) FreeSid(admins);
      if (acl) LocalFree(acl);
      std::free(sd);
    }
  };
  try {
    if (!hRoot || IsEmpty(pszSubKey)) return false;
    Resources res;
    if (LSTATUS r = res.key.Open(hRoot, pszSubKey, WRITE_DAC | ViewFlag(bView))) {
      g_LogWriter.WriteError(static_cast<DWORD>(r), u"Open Registry Fail (%s)", pszSubKey);
      g_LogWriter.WriteError(static_cast<DWORD>(r), u"Set all user accessabel key : %s ", pszSubKey);
      return false;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    // The count tells how many of the eight numbers that follow are used: one for everyone, two
    // for the administrators group below.
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &res.everyone)) {
      // Read before logging, since the log's own system calls can replace the last error.
      DWORD e = GetLastError();
      g_LogWriter.Write(u"AllocateAndInitializeSid(EvryoneSID) Fail");
      g_LogWriter.WriteError(e, u"Set all user accessabel key : %s ", pszSubKey);
      return false;
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &res.admins)) {
      DWORD e = GetLastError();
      g_LogWriter.Write(u"AllocateAndInitializeSid(AdminSID) Fail");
      g_LogWriter.WriteError(e, u"Set all user accessabel key : %s ", pszSubKey);
      return false;
    }

    EXPLICIT_ACCESS_W ea[2] = {};
    ea[0].grfAccessPermissions = KEY_READ | KEY_WRITE;
    ea[0].grfAccessMode = SET_ACCESS;
    // Subkeys created under this key later inherit the entry.
    ea[0].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea[0].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    ea[0].Trustee.ptstrName = static_cast<LPWSTR>(res.everyone);
    ea[1].grfAccessPermissions = KEY_ALL_ACCESS;
    ea[1].grfAccessMode = SET_ACCESS;
    ea[1].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea[1].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    ea[1].Trustee.ptstrName = static_cast<LPWSTR>(res.admins);
    // With no old list to merge, the new one holds just these two entries, and whatever the key
    // granted or denied before is dropped.
    if (SetEntriesInAclW(2, ea, nullptr, &res.acl) != ERROR_SUCCESS) {
      g_LogWriter.Write(u"SetEntriesInAcl Fail");
      return false;
    }

    res.sd = std::malloc(SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (!res.sd) {
      g_LogWriter.WriteError(ERROR_NOT_ENOUGH_MEMORY, u"malloc Fail");
      return false;
    }
    if (!InitializeSecurityDescriptor(res.sd, SECURITY_DESCRIPTOR_REVISION)) {
      g_LogWriter.WriteError(GetLastError(), u"InitializeSecurityDescriptor");
      return false;
    }
    // The descriptor points to the access list and does not copy it, so res.acl has to live until
    // RegSetKeySecurity has run.
    if (!SetSecurityDescriptorDacl(res.sd, TRUE, res.acl, FALSE)) {
      g_LogWriter.WriteError(GetLastError(), u"SetSecurityDescriptorDacl");
      return false;
    }
    // Only the access list is applied; the key's owner and group stay as they are.
    if (LSTATUS r = RegSetKeySecurity(res.key.get(), DACL_SECURITY_INFORMATION, res.sd)) {
      g_LogWriter.WriteError(static_cast<DWORD>(r), u"RegSetKeySecurity");
      return false;
    }
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred at CKWRegistry::SetRegistryKeyToAllUserAccess");
    return false;
  }
}
