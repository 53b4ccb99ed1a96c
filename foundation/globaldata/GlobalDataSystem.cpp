// The variable store's language, folder and operating-system steps.
#include "foundation/globaldata/GlobalData.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/sys/lang.h"
#include "platform/devices/spooler.h"
#include "platform/sys/sys.h"

namespace {

// Root element of the languages in the data script; LanguagePath puts it in front of each lookup
// by id.
constexpr const char16_t* kLanguagesInfo = u"LANGUAGES_INFO";

// Takes off one trailing backslash so a caller can append "\\Inf" without doubling the separator.
// "C:\Windows\" becomes "C:\Windows"; an empty string comes back empty.
std::u16string StripBackslash(std::u16string dir) {
  if (!dir.empty() && dir.back() == u'\\') dir.pop_back();
  return dir;
}

// The size is the capacity of the array in characters, not the length of the text in it.
std::u16string Buffer(const WCHAR* buf, std::size_t size) { return std::u16string(plat::BufferView(buf, size)); }

std::u16string LanguagePath(WORD id) { return plat::Format(u"%s/*[@id=\"0X%04X\"]", kLanguagesInfo, id); }

}  // namespace

// The caller's buffer must hold 1024 characters, because both copies below use that limit.
// SystemRoot from the registry is preferred, with the parent of the system directory as the second
// source.
bool CGlobalData::GetWindowsDirectoryFromRegistry(WCHAR* pszDir) {
  if (!pszDir) return false;
  try {
    WCHAR szDir[512] = {};
    if (CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion", u"SystemRoot",
                              szDir, sizeof szDir, REG_SZ) == 0 &&
        szDir[0]) {
      plat::CopyTruncate(pszDir, 1024, Buffer(szDir, 512));
      return true;
    }
    WCHAR szSys[1024] = {};
    if (GetSystemDirectoryW(szSys, 1024) == 0) return false;
    // Dropping the last path component turns C:\Windows\System32 into C:\Windows. A path with no
    // backslash gives no parent, so the call fails.
    std::u16string sys = Buffer(szSys, 1024);
    std::size_t cut = sys.rfind(u'\\');
    if (cut == std::u16string::npos) return false;
    plat::CopyTruncate(pszDir, 1024, sys.substr(0, cut));
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CGlobalData::GetWindowsDirectoryFromRegistry !!!!!!!");
    return false;
  }
}

// WIN_DIR has to be worked out first, since INF_DIR, SYS_DRV and the fallbacks for SYS_DIR,
// TEMP_DIR and PNTDRV_DIR are all built from it. A missing Windows folder does not stop the
// method; the variables that don't depend on it are still set.
void CGlobalData::InitSystemDirs() {
  WCHAR szBuf[1024] = {};
  std::u16string win;
  // On a terminal server GetWindowsDirectoryW can return a private folder of the user, so the
  // registry is asked first there. The API is still the fallback when that yields nothing.
  if (CUtl::IsWindowTerminalServer() && GetWindowsDirectoryFromRegistry(szBuf)) win = Buffer(szBuf, 1024);
  if (win.empty() && GetWindowsDirectoryW(szBuf, 1024) != 0) win = Buffer(szBuf, 1024);
  SetData(u"WIN_DIR", win);
  if (!win.empty()) SetData(u"INF_DIR", StripBackslash(win) + u"\\Inf");
  szBuf[0] = 0;
  if (GetSystemDirectoryW(szBuf, 1024) != 0) SetData(u"SYS_DIR", Buffer(szBuf, 1024));
  else if (!win.empty()) SetData(u"SYS_DIR", win + u"\\System32");
  // Keeps the drive part: "C:\Windows" gives "C:". Position 0 is valid even for an empty string,
  // so an unknown Windows folder stores an empty drive rather than throwing.
  SetData(u"SYS_DRV", win.substr(0, 2));
  szBuf[0] = 0;
  // GetTempPathW ends its result with a backslash, which is removed so that TEMP_DIR can be joined
  // like the other folders.
  if (GetTempPathW(1024, szBuf) != 0) SetData(u"TEMP_DIR", StripBackslash(Buffer(szBuf, 1024)));
  else SetData(u"TEMP_DIR", win + u"\\Temp");

  std::u16string programFiles = plat::sys::ProgramFilesDir();
  // This second source needs an owner whose product key is open. Without one, an empty first
  // result is stored as it is.
  if (programFiles.empty() && m_pOwner && m_pOwner->IsProductKeyOpen()) {
    WCHAR szPf[512] = {};
    if (CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion",
                              u"ProgramFilesDir", szPf, sizeof szPf, REG_SZ) == 0)
      programFiles = Buffer(szPf, 512);
  }
  SetData(u"PROGRAM_FILES_DIR", programFiles);
  SetData(u"PROGRAMS_DIR", plat::sys::StartMenuProgramsDir());
  SetData(u"DATA_PROGRAM_DATADIR", plat::sys::CommonAppDataDir());
  std::u16string desktop = plat::sys::CommonDesktopDir();
  if (desktop.empty()) desktop = plat::sys::CommonDesktopDir();
  SetData(u"DESKTOP_DIR", desktop);
  SetData(u"APPDATA_DIR", plat::sys::AppDataDir());
  // The local spooler's driver folder, else the usual one under WIN_DIR.
  BYTE driverDir[1024 * sizeof(WCHAR)] = {};
  DWORD needed = 0;
  // Level 1 returns the path as plain text in the byte buffer, hence the cast and a size given in
  // bytes. The first character is tested as well, so a successful call with an empty path also
  // goes to the fallback.
  if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, driverDir, sizeof driverDir, &needed) &&
      reinterpret_cast<const WCHAR*>(driverDir)[0]) {
    SetData(u"PNTDRV_DIR", reinterpret_cast<const WCHAR*>(driverDir));
  } else if (!win.empty()) {
    // Under WOW64 the operating system is 64-bit although this process is not, so the fallback
    // names the x64 driver folder.
    SetData(u"PNTDRV_DIR", StripBackslash(win) + (g_Wow64.IsWow64 ? u"\\System32\\spool\\drivers\\x64"
                                                                  : u"\\System32\\spool\\drivers\\w32x86"));
  }
}

// A language counts as supported when the data script has a node with its id. Whether the script
// is loaded is not checked here; SelectLanguage and InitLangData do that before they call.
bool CGlobalData::IsSupportedLanguage(WORD wLangID) {
  if (!m_pOwner) return false;
  return m_pOwner->m_Data.IsNodeExist(LanguagePath(wLangID).c_str());
}

// Returns true only with all four functions found, and SelectLanguage uses the preferred-language
// queries only then. The module handle stays in m_hKernel32, so a repeated call skips the load and
// just looks the addresses up again.
bool CGlobalData::LoadKernel32Functions() {
  if (!m_hKernel32) {
    m_hKernel32 = LoadLibraryW(u"kernel32.dll");
    if (!m_hKernel32) {
      g_LogWriter.WriteError(GetLastError(), u"Load Kernel32.dll fail!!");
      return false;
    }
  }
  // The preferred-language functions came with Windows Vista. Looking them up at run time lets the
  // program start where they don't exist; a static import would stop it from loading.
  m_pfnGetThreadPreferredUILanguages =
      reinterpret_cast<PFN_GETPREFERREDUILANGUAGES>(GetProcAddress(m_hKernel32, "GetThreadPreferredUILanguages"));
  if (!m_pfnGetThreadPreferredUILanguages) g_LogWriter.Write(u"Get Address GETTHREADPREFERREDUILANGUAGE fail!");
  m_pfnGetUserPreferredUILanguages =
      reinterpret_cast<PFN_GETPREFERREDUILANGUAGES>(GetProcAddress(m_hKernel32, "GetUserPreferredUILanguages"));
  if (!m_pfnGetUserPreferredUILanguages) g_LogWriter.Write(u"Get Address FN_GETUSERPREFERREDUILANGUAGES fail!");
  m_pfnGetSystemPreferredUILanguages =
      reinterpret_cast<PFN_GETPREFERREDUILANGUAGES>(GetProcAddress(m_hKernel32, "GetSystemPreferredUILanguages"));
  if (!m_pfnGetSystemPreferredUILanguages) g_LogWriter.Write(u"Get Address FN_GETSYSTEMPREFERREDUILANGUAGES fail!");
  m_pfnLocaleNameToLCID = reinterpret_cast<PFN_LOCALENAMETOLCID>(GetProcAddress(m_hKernel32, "LocaleNameToLCID"));
  return m_pfnGetThreadPreferredUILanguages && m_pfnGetUserPreferredUILanguages &&
         m_pfnGetSystemPreferredUILanguages && m_pfnLocaleNameToLCID;
}

// Shared body of the three queries below: ask for the size, fetch the list, convert its first
// name. The list holds names separated by zeros, so c_str() ends at the first one: "ko-KR",
// "en-US" is read as "ko-KR", which gives 0x0412. Failures return 0, which SelectLanguage skips.
WORD CGlobalData::PreferredUILanguage(PFN_GETPREFERREDUILANGUAGES pfn, DWORD dwFlags, const char16_t* pszSizeFail,
                                      const char16_t* pszFail, const char16_t* pszResult) {
  if (!pfn || !m_pfnLocaleNameToLCID) return 0;
  ULONG num = 0, size = 0;
  if (!pfn(dwFlags, &num, nullptr, &size)) {
    g_LogWriter.WriteError(GetLastError(), pszSizeFail);
    return 0;
  }
  // Room for twice the reported size lets the list grow between the two calls, and the zero fill
  // past the capacity keeps the text terminated. A size of 14 allocates 30 characters and offers
  // 28 of them to the call.
  std::u16string buffer(static_cast<std::size_t>(size) * 2 + 2, u'\0');
  ULONG capacity = size * 2;
  if (!pfn(dwFlags, &num, buffer.data(), &capacity)) {
    g_LogWriter.WriteError(GetLastError(), pszFail);
    return 0;
  }
  LCID lcid = m_pfnLocaleNameToLCID(buffer.c_str(), 0);
  g_LogWriter.Write(pszResult, buffer.c_str(), lcid);
  // The low 16 bits of a locale id are the language id; the bits above hold the sort order. A name
  // that cannot be converted gives 0 and so stays "no language".
  return static_cast<WORD>(lcid & 0xFFFF);
}

// MUI_THREAD_LANGUAGES limits the list to languages set for the thread itself. MUI_LANGUAGE_NAME
// asks for names instead of hex ids, which the conversion in PreferredUILanguage depends on.
WORD CGlobalData::GetThreadPreferredUILanguage() {
  return PreferredUILanguage(m_pfnGetThreadPreferredUILanguages, MUI_LANGUAGE_NAME | MUI_THREAD_LANGUAGES,
                             u"GetThreadPreferredUILanguage - get size fail!!", u"GetThreadPreferredUILanguage fail!!",
                             u"ThreadPreferredUILanguage = %s, LangID = 0x%08x");
}

WORD CGlobalData::GetUserPreferredUILanguage() {
  return PreferredUILanguage(m_pfnGetUserPreferredUILanguages, MUI_LANGUAGE_NAME,
                             u"GetUserPreferredUILanguages - get size fail!!", u"GetUserPreferredUILanguages fail!!",
                             u"GetUserPreferredUILanguages = %s, LangID = 0x%08x");
}

WORD CGlobalData::GetSystemPreferredUILanguage() {
  return PreferredUILanguage(m_pfnGetSystemPreferredUILanguages, MUI_LANGUAGE_NAME,
                             u"GetSystemPreferredUILanguage - get size fail!!",
                             u"GetSystemPreferredUILanguages fail!!", u"SystemPreferredUILanguages = %s, LangID = 0x%08x");
}

// Returns the first language of the user or system that the data script supports. Without a loaded
// script the result is 0, which InitLangData would treat as 9.
WORD CGlobalData::SelectLanguage() {
  if (!m_pOwner) {
    g_LogWriter.Write(u"Script Manager is invalid.. Init Lang Data fail!!");
    return 0;
  }
  if (!m_pOwner->m_Data.IsLoaded()) {
    g_LogWriter.Write(u"Data XML Script is invalid!! Init Lang Data fail!!");
    return 0;
  }
  struct Candidate {
    WORD id;
    const char16_t* source;
  };
  // The order of insertion is the order of preference. When the newer functions are not available,
  // the list starts with the user's default UI language and has four entries.
  std::vector<Candidate> candidates;
  if (LoadKernel32Functions()) {
    candidates.push_back({GetThreadPreferredUILanguage(), u"Thread UI Language"});
    candidates.push_back({GetUserPreferredUILanguage(), u"User UI Language"});
    candidates.push_back({GetSystemPreferredUILanguage(), u"System UI Language"});
  }
  candidates.push_back({GetUserDefaultUILanguage(), u"User Default UI Language"});
  candidates.push_back({GetSystemDefaultUILanguage(), u"System Default UI Language"});
  candidates.push_back({GetUserDefaultLangID(), u"User Default Language"});
  candidates.push_back({GetSystemDefaultLangID(), u"System Default Language"});
  for (const Candidate& c : candidates) {
    if (c.id == 0) continue;
    if (IsSupportedLanguage(c.id)) {
      // Formatting happens twice: the first pass inserts the source and turns "%%04x" into "%04x",
      // which Write then fills with the id.
      g_LogWriter.Write(plat::Format(u"Language ID was set with %s [0x%%04x]", c.source).c_str(), c.id);
      return c.id;
    }
    // The low ten bits are the primary language, so 0x0412 becomes 0x0012. It is tried before the
    // next candidate, which means that a primary match of the thread's language wins over an exact
    // match of the user's.
    WORD primary = static_cast<WORD>(c.id & 0x3FF);
    if (IsSupportedLanguage(primary)) {
      g_LogWriter.Write(plat::Format(u"Language ID was set with Primary %s [0x%%04x]", c.source).c_str(), primary);
      return primary;
    }
  }
  // The English fallback is returned without looking for its node; InitLangData makes that check
  // itself.
  g_LogWriter.Write(u"Language ID was set with default language (English) [0x%04x]", 9);
  return 9;
}

// An attribute that cannot be read gives no value, while a present but empty one gives an empty
// string. Callers fall back only in the first case. The owner must already be known to exist,
// since it is used here unchecked.
std::optional<std::u16string> CGlobalData::LanguageAttribute(const std::u16string& path, const char16_t* pszName) {
  WCHAR szValue[1024] = {};
  if (m_pOwner->m_Data.GetAttributeValue(path.c_str(), pszName, szValue, 1024) != 0) return std::nullopt;
  return Buffer(szValue, 1024);
}

// Sets two groups of variables: ORG_LANG_* for the language asked for, and LANG_* for the one to
// install, which the script may redirect through inst_id. The early returns leave earlier values
// as they were.
void CGlobalData::InitLangData(WORD wLangID) {
  if (!m_pOwner) {
    g_LogWriter.Write(u"Script Manager is invalid.. Init Lang Data fail!!");
    return;
  }
  CXMLScript& data = m_pOwner->m_Data;
  if (!data.IsLoaded()) {
    g_LogWriter.Write(u"Data XML Script is invalid!! Init Lang Data fail!!");
    return;
  }
  // An id of 0 means that no language was chosen and becomes 9. An id the script does not know is
  // also replaced by 9 below, and nothing is stored if that node is missing too.
  WORD id = wLangID == 0 ? 9 : wLangID;
  std::u16string path = LanguagePath(id);
  if (!data.IsNodeExist(path.c_str())) {
    g_LogWriter.Write(u"Language Path (%s) is not valid!!", path);
    id = 9;
    path = LanguagePath(id);
    if (!data.IsNodeExist(path.c_str())) {
      g_LogWriter.Write(u"Language Path (%s) is not valid!!", path);
      return;
    }
  }
  // A language folder: "dir", else the element's name, else the abbreviation.
  auto folderOf = [&](const std::u16string& nodePath, const std::u16string& abbr) {
    // The fallbacks apply only when the attribute cannot be read; a dir that is present but empty
    // is returned as the folder.
    if (auto dir = LanguageAttribute(nodePath, u"dir")) return *dir;
    WCHAR szName[1024] = {};
    if (data.GetNodeName(nodePath.c_str(), szName) == 0) return Buffer(szName, 1024);
    return abbr;
  };
  auto isRtl = [&](const std::u16string& nodePath) {
    auto rtl = LanguageAttribute(nodePath, u"rtl_layout");
    // A missing attribute means left to right, and "true" in upper or lower case switches to right
    // to left.
    return rtl && plat::EqualsNoCase(*rtl, u"TRUE");
  };
  m_wLangID = id;
  // The value already stored serves as the default, so a node without abbr keeps the earlier
  // abbreviation. It must be settled before folderOf, which may use it as the folder name.
  std::u16string orgAbbr = GetData(u"ORG_LANG_ABBR");
  if (auto abbr = LanguageAttribute(path, u"abbr")) orgAbbr = *abbr;
  std::u16string orgDir = folderOf(path, orgAbbr);
  SetData(u"ORG_LANG_ABBR", orgAbbr);
  SetData(u"ORG_LANG_DIR", orgDir);
  m_bRTLLayout = isRtl(path);
  // The language to install starts out equal to the original one. The inst_id step below relies on
  // this, because it takes LANG_ABBR as its default.
  SetData(u"LANG_ABBR", orgAbbr);
  SetData(u"LANG_DIR", orgDir);

  // An inst_id that the script supports replaces the language, folder, abbreviation and layout
  // direction, while the ORG_ variables keep the first choice. An unsupported id is ignored, and
  // an inst_id on the target node is not followed further.
  if (auto inst = LanguageAttribute(path, u"inst_id")) {
    WORD instId = static_cast<WORD>(CUtl::StringToDword(inst->c_str()));
    if (IsSupportedLanguage(instId)) {
      g_LogWriter.Write(u"ReDefine Language ID : 0X%04X ==> 0X%04X", m_wLangID, instId);
      m_wLangID = instId;
      std::u16string instPath = LanguagePath(instId);
      std::u16string abbr = GetData(u"LANG_ABBR");
      if (auto a = LanguageAttribute(instPath, u"abbr")) abbr = *a;
      SetData(u"LANG_ABBR", abbr);
      SetData(u"LANG_DIR", folderOf(instPath, abbr));
      m_bRTLLayout = isRtl(instPath);
    }
  }
}

// Saves the members and variables as they stand, so InitLangData has to run first for them to
// describe the chosen language.
void CGlobalData::WriteLanguageToRegistry() {
  if (!m_pOwner) {
    g_LogWriter.Write(u"Script Manager is invalid.. Write Langauage to Registry fail!!");
    return;
  }
  if (!m_pOwner->IsProductKeyOpen()) {
    g_LogWriter.Write(u"Registry Data is invalid!! Write Langauage to Registry fail!!");
    return;
  }
  CKWRegistry& key = m_pOwner->m_ProductKey;
  key.SetDwordValue(REG_KXINST_LANGUAGE, u"Lang_Code", m_wLangID);
  key.SetStringValue(REG_KXINST_LANGUAGE, u"Lang_Abbr", GetData(u"LANG_ABBR").c_str());
  key.SetStringValue(REG_KXINST_LANGUAGE, u"Lang_Dir", GetData(u"LANG_DIR").c_str());
  key.SetDwordValue(REG_KXINST_LANGUAGE, u"Org_Lang_Code", m_wOrgLangID);
  key.SetStringValue(REG_KXINST_LANGUAGE, u"Org_Lang_Abbr", GetData(u"ORG_LANG_ABBR").c_str());
  key.SetStringValue(REG_KXINST_LANGUAGE, u"Org_Lang_Dir", GetData(u"ORG_LANG_DIR").c_str());
  key.SetDwordValue(REG_KXINST_LANGUAGE, u"RTL_Layout", m_bRTLLayout ? 1 : 0);
}

// Settles the installer's own folder, then the source and last the destination. The default
// destination reads PROGRAM_FILES_DIR, so InitSystemDirs must have stored it earlier.
void CGlobalData::InitDirs() {
  if (!m_pOwner) {
    g_LogWriter.Write(u"Script Manager is invalid.. Write Langauage to Registry fail!!");
    return;
  }
  if (!m_pOwner->IsProductKeyOpen()) {
    g_LogWriter.Write(u"Registry Data is invalid!! Write Langauage to Registry fail!!");
    return;
  }
  try {
    CKWRegistry& key = m_pOwner->m_ProductKey;
    WCHAR szModule[1024] = {};
    // Module 0 is the running executable. Its file name is cut off, so D:\Pkg\setup.exe gives
    // D:\Pkg.
    if (GetModuleFileNameW(0, szModule, 1024) != 0) {
      std::u16string folder = Buffer(szModule, 1024);
      std::size_t cut = folder.rfind(u'\\');
      if (cut != std::u16string::npos) folder.resize(cut);
      SetData(u"INST_SRCDIR", folder);
    } else {
      WCHAR szCurrent[1024] = {};
      const DWORD n = GetCurrentDirectoryW(1024, szCurrent);
      // A result of 1024 or more is the size that would have been needed, and the buffer then
      // holds no path.
      if (n > 0 && n < 1024) SetData(u"INST_SRCDIR", Buffer(szCurrent, 1024));
    }

    // The first source that isn't empty wins: the SRC parameter, Source_Dir in the registry, the B
    // parameter, then INST_SRCDIR. A parameter can therefore override what an earlier run saved.
    std::u16string src = GetParam(u"SRC");
    if (src.empty()) {
      WCHAR szSrc[1024] = {};
      if (key.GetStringValue(REG_KXINST_PROGRAM, u"Source_Dir", szSrc, 1024) == 0 && szSrc[0]) {
        src = Buffer(szSrc, 1024);
        g_LogWriter.Write(u"Source Directory from Registry!!");
      }
    }
    if (src.empty()) src = GetParam(u"B");
    if (src.empty()) src = GetData(u"INST_SRCDIR");
    SetData(u"SRC_DIR", src);

    // The installed product's folder comes first, then one saved under the setup key, then the
    // setup script's. The buffer is cleared between the two registry reads, so text left by the
    // first cannot pass for the second's.
    std::u16string dest;
    WCHAR szDest[1024] = {};
    if (key.GetStringValue(REG_KXINST_INSTALL_SETUP, u"Dest_Dir", szDest, 1024) == 0 && szDest[0]) {
      dest = Buffer(szDest, 1024);
      g_LogWriter.Write(u"Destination Directory from installed registry data : %s", dest);
    } else if (szDest[0] = 0; key.GetStringValue(REG_KXINST_SETUP, u"Dest_Dir", szDest, 1024) == 0 && szDest[0]) {
      dest = Buffer(szDest, 1024);
      g_LogWriter.Write(u"Destination Directory was already set in registry : %s", dest);
    } else {
      WCHAR szRaw[1024] = {};
      if (m_pOwner->m_Setup.GetSingleNodeValue(u"PROGRAM_INFO/DESTINATION_DIR", szRaw, 1024) == 0 && szRaw[0]) {
        WCHAR szExpanded[1024] = {};
        // When ChangeString reports a failure, the script's text is used unexpanded.
        if (m_pOwner->ChangeString(szRaw, szExpanded, 1024) == 0) dest = Buffer(szExpanded, 1024);
        else dest = Buffer(szRaw, 1024);
      }
      // Also reached when the expansion gave an empty string. The default has the form
      // <PROGRAM_FILES_DIR>\<MFG> printers\<PROGRAM_NAME>.
      if (dest.empty())
        dest = plat::Format(u"%s\\%s printers\\%s", GetData(u"PROGRAM_FILES_DIR"), GetData(u"MFG"),
                            GetData(u"PROGRAM_NAME"));
    }
    // Saved whichever source was used, so the next run finds it under the setup key and no longer
    // consults the script.
    key.SetStringValue(REG_KXINST_SETUP, u"Dest_Dir", dest.c_str());
  } catch (...) {
    g_LogWriter.Write(u"GPF in CGlobalData::InitDirs()!!!");
  }
}

// Sets both variables together, so a detection that failed still leaves a matching pair.
void CGlobalData::SetOSDefaults(bool bWow64) {
  SetData(u"OS_DEFINE", bWow64 ? u"WINXP64" : u"WINXP");
  SetData(u"OS_DIR", bWow64 ? u"WINXP_VISTA_64" : u"WINXP_2000_VISTA_32");
  g_LogWriter.Write(u"Data XML was invalid!! So, OS Information was set as default!!!");
}

// Values saved in the registry end the method at once. Otherwise the Windows version is matched
// against the OS_INFO nodes of the data script and the outcome is saved for the next run.
void CGlobalData::InitOSData() {
  if (!m_pOwner) {
    g_LogWriter.Write(u"Script Manager is invalid.. Init OS Data fail!!");
    return;
  }
  CKWRegistry& key = m_pOwner->m_ProductKey;
  const bool keyOpen = m_pOwner->IsProductKeyOpen();
  if (keyOpen) {
    WCHAR szOs[1024] = {}, szDir[1024] = {};
    // Both values are needed; if either read fails, detection starts from the beginning.
    if (key.GetStringValue(REG_KXINST_OS, u"OS_String", szOs, 1024) == 0 &&
        key.GetStringValue(REG_KXINST_OS, u"OS_Dir", szDir, 1024) == 0) {
      SetData(u"OS_DEFINE", Buffer(szOs, 1024));
      SetData(u"OS_DIR", Buffer(szDir, 1024));
      g_LogWriter.Write(u"OS data from Registry!!");
      return;
    }
  }
  const bool wow64 = g_Wow64.IsWow64 != FALSE;
  try {
    CXMLScript& data = m_pOwner->m_Data;
    // Detection runs inside a lambda so that its early returns leave only this block. The registry
    // write at the end of the method still happens after them.
    [&] {
      if (!data.IsLoaded()) {
        g_LogWriter.Write(u"Data XML Script is invalid!! Init OS Data fail!!");
        SetOSDefaults(wow64);
        return;
      }
      OSVERSIONINFOEXW info{};
      info.dwOSVersionInfoSize = sizeof info;
      if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
        // The second attempt describes the shorter structure, which is the leading part of the
        // extended one. That form has no product type, so it is set to 1, the value for a
        // workstation.
        info = OSVERSIONINFOEXW{};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
          g_LogWriter.WriteError(GetLastError(), u"GetVersionEx");
          SetOSDefaults(wow64);
          return;
        }
        info.wProductType = 1;
      }
      if (!data.IsNodeExist(u"OS_INFO")) {
        g_LogWriter.Write(u"OS_INFO didn't exist in Data Script file!!!");
        SetOSDefaults(wow64);
        return;
      }
      const DWORD platform = info.dwPlatformId, major = info.dwMajorVersion, minor = info.dwMinorVersion;
      const DWORD product = info.wProductType;
      // The x64 condition is added only under WOW64; otherwise the path says nothing about that
      // attribute.
      const std::u16string x64 = wow64 ? u" and @x64=\"TRUE\"" : u"";
      auto full = [&](DWORD mj, DWORD mn) {
        return plat::Format(u"OS_INFO/*[@platform_id=\"%d\" and @major=\"%d\" and @minor=\"%d\" and @producttype=\"%d\"%s]",
                            platform, mj, mn, product, x64);
      };
      auto withMinor = [&](DWORD mj, DWORD mn) {
        return plat::Format(u"OS_INFO/*[@platform_id=\"%d\" and @major=\"%d\" and @minor=\"%d\"%s]", platform, mj, mn,
                            x64);
      };
      auto majorOnly = [&](DWORD mj) {
        return plat::Format(u"OS_INFO/*[@platform_id=\"%d\" and @major=\"%d\"%s]", platform, mj, x64);
      };
      // Paths go from exact to loose. Version 6.3 tries 6.3 with its product type, 6.3 without it,
      // then 6.2, 6.1 and 6.0, and last any node with major 6.
      std::vector<std::u16string> tries = {full(major, minor), withMinor(major, minor)};
      // The test comes before the decrement, so a minor of 0 adds no path and the unsigned counter
      // never enters the body wrapped.
      for (DWORD mn = minor; mn-- > 0;) tries.push_back(withMinor(major, mn));
      tries.push_back(majorOnly(major));
      XMLNODE match;
      for (const auto& path : tries)
        if (data.GetPathedNode(path.c_str(), &match) == 0) break;
      auto notSupported = [&] {
        g_LogWriter.Write(
            u"This OS(Platform ID = %d, major = %d, minor = %d, producttype = %d, x64 = %d) was not supported !!!",
            platform, major, minor, product, wow64 ? 1 : 0);
        SetOSDefaults(wow64);
      };
      if (!match) {
        // The zeroed buffer makes a missing attribute read as empty, which allows the search among
        // older versions. Only an explicit FALSE stops it.
        WCHAR szUnknown[256] = {};
        data.GetAttributeValue(u"OS_INFO", u"support_unknown", szUnknown, 256);
        if (plat::EqualsNoCase(Buffer(szUnknown, 256), u"FALSE")) {
          notSupported();
          return;
        }
        // Searches older major versions from the newest down to 5. Major 10 tries 9 to 5, each
        // with minors 5 to 0 and then with no minor; major 5 or lower has nothing left to try.
        for (DWORD mj = major; !match && mj-- > 5;) {
          for (DWORD mn = 6; !match && mn-- > 0;) data.GetPathedNode(withMinor(mj, mn).c_str(), &match);
          if (!match) data.GetPathedNode(majorOnly(mj).c_str(), &match);
        }
        if (!match) {
          notSupported();
          return;
        }
      }
      WCHAR szName[1024] = {};
      data.GetNodeName(match, szName);
      WCHAR szDir[1024] = {};
      std::u16string name = Buffer(szName, 1024);
      // The element name of the matched node is the OS name, and it also serves as the folder when
      // the node has no dir attribute.
      SetData(u"OS_DEFINE", name);
      SetData(u"OS_DIR", data.GetAttributeValue(match, u"dir", szDir, 1024) == 0 ? Buffer(szDir, 1024) : name);
    }();
  } catch (...) {
    g_LogWriter.Write(u"CPreConfig : GPF in DetectTargetOS !!!!!!!");
    SetOSDefaults(wow64);
  }
  // Defaults are saved as well, so a later run reads them back instead of detecting again.
  if (keyOpen) {
    key.SetStringValue(REG_KXINST_OS, u"OS_String", GetData(u"OS_DEFINE").c_str());
    key.SetStringValue(REG_KXINST_OS, u"OS_Dir", GetData(u"OS_DIR").c_str());
  }
}
