// CKWRegistry: registry values and keys under a root key and a subkey path,
// each operation optionally in the 64-bit registry view (bView), and the
// record of an opened key (the product key of the script manager).
//
// Results: 0 success, else a Win32 error number; 87 for a missing or empty
// required argument; 1 for an unexpected fault. The tests return a bool.
// Without the view the program works in the view of a 32-bit process.
//
// The product key: HKLM "Software\<MFG>\<PROGRAM_NAME>" (PRODUCT_KEY_FORMAT),
// always in the 32-bit view, with the per-run state below it (REG_KXINST_*).
// At exit it is deleted as a whole with its empty parents (CloseAndDelete).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/xml/KWXML.h"
#include "platform/base/types.h"
#include "platform/registry/registry.h"

inline constexpr const WCHAR* PRODUCT_KEY_FORMAT = u"Software\\%s\\%s";
inline constexpr const WCHAR* REG_KXINST_INSTALLING = u"KXInst_Installing";
inline constexpr const WCHAR* REG_KXINST_SETUP = u"KXInst_Installing\\Setup";
inline constexpr const WCHAR* REG_KXINST_SCRIPT = u"KXInst_Installing\\Setup\\Script";
inline constexpr const WCHAR* REG_KXINST_LANGUAGE = u"KXInst_Installing\\Setup\\Language";
inline constexpr const WCHAR* REG_KXINST_PROGRAM = u"KXInst_Installing\\Setup\\Program";
inline constexpr const WCHAR* REG_KXINST_PARAMETERS = u"KXInst_Installing\\Setup\\Parameters";
inline constexpr const WCHAR* REG_KXINST_OS = u"KXInst_Installing\\Setup\\OS";
inline constexpr const WCHAR* REG_KXINST_FOUNDPRINTER_SETIP = u"KXInst_Installing\\Setup\\FoundPrinter_SetIP";
inline constexpr const WCHAR* REG_KXINST_SEARCHPRINTER = u"KXInst_Installing\\SearchPrinter";
inline constexpr const WCHAR* REG_KXINST_COMPONENTS = u"KXInst_Installing\\Components";
inline constexpr const WCHAR* REG_KXINST_REGISTRY = u"KXInst_Installing\\Registry";
inline constexpr const WCHAR* REG_KXINST_INSTALL = u"KXInst_Install";
inline constexpr const WCHAR* REG_KXINST_INSTALL_SETUP = u"KXInst_Install\\Setup";
inline constexpr const WCHAR* REG_KXINST_INSTALL_REGISTRY = u"KXInst_Install\\Registry";
inline constexpr const WCHAR* REG_KXINST_INSTALL_SHORTCUTS = u"KXInst_Install\\Shortcuts";

class CKWRegistry {
 public:
  CKWRegistry();

  // The key record.
  HKEY m_hKey;        // the opened key, 0 when none
  BYTE m_bOpened;     // 1 after a successful Open
  HKEY m_hRoot;       // the root it was opened under
  WCHAR m_szPath[1024];  // the subkey path under the root

  // Creates (when missing) and opens HKLM\<pszSubKey>, 32-bit view.
  DWORD Open(const WCHAR* pszSubKey);
  void Close();
  // Closes the key, then deletes it with its subkeys and empty parents.
  DWORD CloseAndDelete();
  // Values under the record's key (no view).
  DWORD GetDwordValue(const WCHAR* pszSubKey, const WCHAR* pszName, DWORD* pdwValue);
  // nSize in characters. The text always ends with its terminator; a value
  // that does not fit with it gives 234 and leaves the buffer as it was.
  DWORD GetStringValue(const WCHAR* pszSubKey, const WCHAR* pszName, WCHAR* pszValue, DWORD nSize);
  DWORD SetStringValue(const WCHAR* pszSubKey, const WCHAR* pszName, const WCHAR* pszValue);
  DWORD SetDwordValue(const WCHAR* pszSubKey, const WCHAR* pszName, DWORD dwValue);

  // Reads a value of the expected type into the buffer (nSize bytes). 87 for a
  // missing name or buffer, a size of 0, a missing value or another type; 234
  // when the value (a text with its terminator) does not fit, the buffer then
  // left as it was; texts are always terminated.
  static DWORD GetValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, void* pBuffer, DWORD nSize,
                        DWORD dwType, bool bView = false);
  // A REG_SZ value read into nChars characters (its terminator included), or
  // nothing when GetValue refuses it (missing, another type, too long).
  static std::optional<std::u16string> GetStringValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName,
                                                      DWORD nChars, bool bView = false);
  // A REG_DWORD value, or nothing when GetValue refuses it.
  static std::optional<DWORD> GetDwordValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName,
                                            bool bView = false);
  // Creates the subkey when missing and writes the value; the root as given.
  static DWORD SetValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, DWORD dwType, const void* pData,
                        DWORD nSize, bool bView = false);
  // REG_SZ with its terminator: (length + 1) x 2 bytes.
  static DWORD SetStringValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, const WCHAR* pszValue,
                              bool bView = false);
  static DWORD SetDwordValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, DWORD dwValue,
                             bool bView = false);
  // hRoot 0 means HKLM.
  static DWORD DeleteValue(HKEY hRoot, const WCHAR* pszSubKey, const WCHAR* pszName, bool bView = false);
  // The key with all its subkeys, then each parent left empty; hRoot 0 means HKLM.
  static DWORD DeleteAllKey(const WCHAR* pszPath, HKEY hRoot = 0, bool bView = false);
  static bool IsKeyExist(const WCHAR* pszSubKey, HKEY hRoot, bool bView = false);
  // An empty subkey tests the root itself.
  static bool IsKeyEmpty(const WCHAR* pszSubKey, HKEY hRoot, bool bView = false);
  // Appends the names of the direct subkeys in the registry's order.
  static DWORD EnumSubKeys(HKEY hRoot, const WCHAR* pszSubKey, std::vector<std::u16string>& names,
                           bool bView = false);
  // The values of "KXInst_Installing\Setup\Parameters" under hRoot into the map:
  // REG_SZ as {text, -1}, REG_DWORD as {"", number}; other types logged and skipped.
  static DWORD EnumEntries(HKEY hRoot, XML_ATTR_MAP& params);
  // Gives Everyone read and write access and Administrators full control,
  // inherited by subkeys.
  static bool SetRegistryKeyToAllUserAccess(const WCHAR* pszSubKey, HKEY hRoot, bool bView = false);
};

// The optional "RegDeleteKeyExW" of "Advapi32.dll": one library handle and
// function for the process, released at exit. The program looks it up at
// start (Load); a first use before that looks it up then.
class CRegDeleteKeyExLoader {
 public:
  using PFN_REGDELETEKEYEXW = LSTATUS (*)(HKEY, LPCWSTR, REGSAM, DWORD);

  CRegDeleteKeyExLoader();
  ~CRegDeleteKeyExLoader();
  CRegDeleteKeyExLoader(const CRegDeleteKeyExLoader&) = delete;
  CRegDeleteKeyExLoader& operator=(const CRegDeleteKeyExLoader&) = delete;

  // Loads the library and looks the function up (again).
  void Load();
  void Free();
  // The function, or null when the system has none.
  PFN_REGDELETEKEYEXW Get();

 private:
  void LoadLocked();
  void FreeLocked();

  std::mutex m_lock;
  bool m_bLoaded;
  HMODULE m_hAdvapi;
  PFN_REGDELETEKEYEXW m_pfn;
};

extern CRegDeleteKeyExLoader g_RegDeleteKeyEx;
