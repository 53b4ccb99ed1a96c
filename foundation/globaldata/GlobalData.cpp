/*
 * Collects the setup's variables, options and parameters into three maps and answers lookups on
 * them by name. Init runs the filling steps in a fixed order, since later ones read what earlier
 * ones stored, and ends by dumping the maps to the log. Parameters come either from the command
 * line, which is also written to the product key, or from what that key holds. GetValue serves a
 * stored value first and computes a few names on demand. Slow work such as registry writes and
 * logging runs on copies, outside the lock.
 */
#include "foundation/globaldata/GlobalData.h"

#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "platform/sys/protect.h"
#include "platform/ui/input.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/window.h"

namespace {

// Parameters whose values are secrets: sealed in the registry, masked in the log.
bool IsSecretParam(std::u16string_view name) {
  // The compare is exact, so it relies on ParseParam having upper-cased the name: /AccessToken
  // arrives here as ACCESSTOKEN.
  return name == u"ACCESSTOKEN";
}

constexpr std::u16string_view kMasked = u"********";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The size counts a terminating null, as for a buffer: Cut(text, 256) keeps at most 255
// characters, and size 0 gives an empty string.
std::u16string Cut(std::u16string text, std::size_t size) {
  if (size == 0) return {};
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

}  // namespace

// Starts out as English: 9 is the Windows primary language id that goes with the EN and ENGLISH
// entries, so language lookups have an answer before Init runs.
CGlobalData::CGlobalData()
    : m_pOwner(nullptr),
      m_wLangID(9),
      m_wOrgLangID(9),
      m_bRTLLayout(false),
      m_hKernel32(0),
      m_pfnGetThreadPreferredUILanguages(nullptr),
      m_pfnGetUserPreferredUILanguages(nullptr),
      m_pfnGetSystemPreferredUILanguages(nullptr),
      m_pfnLocaleNameToLCID(nullptr) {
  m_DataMap[u"LANG_ABBR"] = u"EN";
  m_DataMap[u"LANG_DIR"] = u"ENGLISH";
  m_DataMap[u"ORG_LANG_ABBR"] = u"EN";
  m_DataMap[u"ORG_LANG_DIR"] = u"ENGLISH";
}

CGlobalData::~CGlobalData() {
  if (m_hKernel32) FreeLibrary(m_hKernel32);
}

void CGlobalData::SetData(const std::u16string& name, const std::u16string& value) {
  std::lock_guard lock(m_Lock);
  m_DataMap[name] = value;
}

std::u16string CGlobalData::GetData(const WCHAR* pszName) {
  if (!pszName) return {};
  std::lock_guard lock(m_Lock);
  return m_DataMap[pszName];
}

std::u16string CGlobalData::GetParam(const WCHAR* pszName) {
  if (!pszName) return {};
  std::lock_guard lock(m_Lock);
  return m_ParamMap[pszName].strValue;
}

std::u16string CGlobalData::GetSetupDestDir() { return m_pOwner ? m_pOwner->SetupData(u"Dest_Dir") : std::u16string(); }

// Returns false without touching the buffer, so a caller that ignores the result must initialise
// it, as ShowMessage does. The lock is released before the computed names are worked out.
bool CGlobalData::GetValue(const WCHAR* pszName, bool bHex, WCHAR* pszValue, DWORD nSize, int nMap) {
  if (!pszName || !*pszName || !pszValue || nSize == 0) return false;
  const std::u16string name(pszName);
  std::u16string value;
  {
    std::lock_guard lock(m_Lock);
    if (nMap == 1) {
      // Option reads add nothing: the map is handed out by reference.
      auto it = m_OptionMap.find(name);
      if (it != m_OptionMap.end()) value = it->second.strValue;
    } else if (nMap == 2) {
      value = m_ParamMap[name].strValue;
    } else {
      value = m_DataMap[name];
    }
  }
  // A stored value wins over a computed one: an LCID entry in the Data map would hide m_wLangID.
  if (!value.empty()) {
    plat::CopyTruncate(pszValue, nSize, value);
    return true;
  }
  if (nMap != 0) return false;
  if (name == u"LCID" || name == u"ORG_LCID") {
    WORD id = name == u"LCID" ? m_wLangID : m_wOrgLangID;
    // For id 1033 this gives "409" with bHex and "1033" without.
    plat::CopyTruncate(pszValue, nSize, plat::Format(bHex ? u"%x" : u"%d", id));
    return true;
  }
  if (name == u"DEST_DIR" || name == u"DEST_INST_DIR") {
    std::u16string dir = GetSetupDestDir();
    if (dir.empty()) {
      g_LogWriter.Write(u"Get Destination directory fail!!");
      return false;
    }
    if (name == u"DEST_INST_DIR") {
      // Drops one trailing backslash so the join does not double it: both "C:\App" and "C:\App\"
      // become "C:\App\QDR". DEST_DIR itself is returned as stored.
      if (dir.back() == u'\\') dir.pop_back();
      dir = plat::Format(u"%s\\%s", dir, u"QDR");
    }
    plat::CopyTruncate(pszValue, nSize, dir);
    return true;
  }
  return false;
}

bool CGlobalData::Init(const WCHAR* pszCommandLine, CScriptManager* pOwner) {
  if (!pOwner) return false;
  // Must come first, because the steps below reach the setup script and the product key through
  // the owner.
  m_pOwner = pOwner;
  InitSystemDirs();
  InitModelData();
  InitOption();
  WORD id = SelectLanguage();
  InitLangData(id);
  WriteLanguageToRegistry();
  // Has to precede InitConfigFile, which looks for the CONFIG parameter. A command line, even one
  // of blanks only, means the stored parameters are not loaded.
  if (pszCommandLine && *pszCommandLine) ParseParam(pszCommandLine);
  else LoadParameters();
  InitDirs();
  InitOSData();
  InitConfigFile();
  WriteToLog();
  return true;
}

void CGlobalData::InitModelData() {
  if (!m_pOwner) {
    g_LogWriter.Write(u"Script Manager is invalid.. Init Model Data fail!!");
    return;
  }
  CXMLScript& setup = m_pOwner->m_Setup;
  if (!setup.IsLoaded()) {
    g_LogWriter.Write(u"Setup XML Script is invalid!! Init Model Data fail!!");
    return;
  }
  const std::pair<const char16_t*, const char16_t*> items[] = {
      {u"PROGRAM_INFO/MFG", u"MFG"},
      {u"MODEL_INFO/MDL", u"MDL"},
      {u"MODEL_INFO/VID_PID", u"VIDPID"},
      {u"PROGRAM_INFO/PROGRAM_NAME", u"PROGRAM_NAME"},
      {u"PROGRAM_INFO/MUTEX_NAME", u"MUTEX_NAME"},
  };
  bool mutex = false;
  for (const auto& [path, name] : items) {
    // Declared inside the loop so each item starts with a zeroed buffer and cannot pick up the
    // previous item's text.
    WCHAR szValue[1024] = {};
    if (setup.GetSingleNodeValue(path, szValue, 1024) == 0) {
      SetData(name, std::u16string(plat::BufferView(szValue, 1024)));
      if (std::u16string_view(name) == u"MUTEX_NAME") mutex = true;
    }
  }
  // Without a mutex name in the script, the program name serves instead, so this has to follow the
  // loop that stores PROGRAM_NAME.
  if (!mutex) SetData(u"MUTEX_NAME", GetData(u"PROGRAM_NAME"));
}

void CGlobalData::InitOption() {
  if (!m_pOwner) {
    g_LogWriter.Write(u"Script Manager is invalid.. Init Model Data fail!!");
    return;
  }
  if (!m_pOwner->m_Setup.IsLoaded()) {
    g_LogWriter.Write(u"Setup XML Script is invalid!! Init Model Data fail!!");
    return;
  }
  // Held during the whole read because the script fills the member map directly.
  std::lock_guard lock(m_Lock);
  m_pOwner->m_Setup.GetAllAttribute(u"PROGRAM_INFO/OPTION", &m_OptionMap);
}

// Scans from slash to slash. For /lang "en us" /silent /dir C:\x y /q it stores LANG = en us,
// SILENT = TRUE, DIR = C:\x y and Q = TRUE. Text before the first slash is ignored.
void CGlobalData::ParseParam(const WCHAR* pszCommandLine) {
  if (!pszCommandLine || !*pszCommandLine) return;
  try {
    const std::u16string line = Cut(std::u16string(pszCommandLine), 4096);
    std::size_t i = line.find(u'/');
    while (i != std::u16string::npos && i < line.size()) {
      // At a slash: the name.
      ++i;
      while (i < line.size() && IsBlank(line[i])) ++i;
      std::size_t start = i;
      while (i < line.size() && line[i] != 0 && !IsBlank(line[i]) && line[i] != u'"' && line[i] != u'/') ++i;
      std::u16string name = plat::ToUpperAscii(Cut(line.substr(start, i - start), 256));
      while (i < line.size() && IsBlank(line[i])) ++i;
      std::u16string value;
      std::size_t next = std::u16string::npos;
      if (i >= line.size() || line[i] == 0) {
        value = u"TRUE";
      } else if (line[i] == u'/') {
        value = u"TRUE";
        // Points at the slash itself; the loop steps over it at the start of the next pass.
        next = i;
      } else if (line[i] == u'"') {
        // Quotes let a value contain slashes. Without a closing quote the rest of the line is the
        // value; anything between the closing quote and the next slash is dropped.
        std::size_t close = line.find(u'"', i + 1);
        if (close == std::u16string::npos) {
          value = line.substr(i + 1);
        } else {
          value = line.substr(i + 1, close - i - 1);
          next = line.find(u'/', close + 1);
        }
      } else {
        // An unquoted value ends at the next slash, wherever it stands: /X a/b gives X = a and a
        // second parameter B = TRUE.
        std::size_t slash = line.find(u'/', i);
        if (slash == std::u16string::npos) {
          value = line.substr(i);
        } else {
          std::size_t end = slash;
          while (end > i && IsBlank(line[end - 1])) --end;
          value = line.substr(i, end - i);
          next = slash;
        }
      }
      value = Cut(value, 1024);
      {
        std::lock_guard lock(m_Lock);
        // emplace keeps an existing entry, so the first of two equal names wins: /A 1 /A 2 leaves
        // A = 1.
        m_ParamMap.emplace(name, __XML_ATTR_INFO(value));
      }
      i = next;
    }
    if (!m_pOwner) {
      g_LogWriter.Write(u"Script Manager is invalid.. Write Parameters fail!!");
      return;
    }
    if (!m_pOwner->IsProductKeyOpen()) return;
    // A copy, so that sealing and registry writes do not hold up readers. It covers the whole map,
    // not just the names on this line.
    XML_ATTR_MAP params;
    {
      std::lock_guard lock(m_Lock);
      params = m_ParamMap;
    }
    for (const auto& [name, info] : params) {
      std::u16string stored = info.strValue;
      if (IsSecretParam(name) && !stored.empty()) {
        std::optional<std::u16string> sealed = plat::sys::ProtectText(stored);
        if (!sealed) {
          g_LogWriter.Write(u"Protect parameter [%s] fail!!", name);
          // Skips the entry rather than storing it in plain text; the remaining parameters are
          // still written.
          continue;
        }
        stored = *sealed;
      }
      m_pOwner->m_ProductKey.SetStringValue(REG_KXINST_PARAMETERS, name.c_str(), stored.c_str());
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CGlobalData::ParseParam !!");
  }
}

void CGlobalData::LoadParameters() {
  if (!m_pOwner) {
    g_LogWriter.Write(u"Script Manager is invalid.. Load Parameters fail!!");
    return;
  }
  if (!m_pOwner->IsProductKeyOpen()) return;
  XML_ATTR_MAP stored;
  if (CKWRegistry::EnumEntries(m_pOwner->m_ProductKey.m_hKey, stored) != 0) return;
  for (auto& [name, info] : stored) {
    if (IsSecretParam(name) && plat::sys::IsProtectedText(info.strValue)) {
      std::optional<std::u16string> plain = plat::sys::UnprotectText(info.strValue);
      if (!plain) {
        g_LogWriter.Write(u"Unprotect parameter [%s] fail!!", name);
        // An emptied value counts as absent, so the sealed text is never taken for the parameter's
        // value.
        info.strValue.clear();
      } else {
        info.strValue = *plain;
      }
    }
  }
  {
    std::lock_guard lock(m_Lock);
    // insert leaves names already in the map unchanged, so a stored value does not replace one set
    // earlier.
    for (auto& entry : stored) m_ParamMap.insert(entry);
  }
  g_LogWriter.Write(u"Load Parameters success!");
}

// A CONFIG parameter naming an existing file wins over config.xml in SRC_DIR. If neither exists,
// CONFIG_FILE is not set.
void CGlobalData::InitConfigFile() {
  auto exists = [](const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  };
  std::u16string config = GetParam(u"CONFIG");
  if (!config.empty() && exists(config)) {
    SetData(u"CONFIG_FILE", config);
    return;
  }
  std::u16string src = GetData(u"SRC_DIR");
  std::u16string path = plat::Format(u"%s\\%s", src, u"config.xml");
  // With an empty SRC_DIR the path would be "\config.xml", the root of the current drive, hence
  // the check.
  if (!src.empty() && exists(path)) SetData(u"CONFIG_FILE", path);
}

void CGlobalData::WriteToLog() {
  try {
    std::map<std::u16string, std::u16string> data;
    XML_ATTR_MAP params, options;
    {
      std::lock_guard lock(m_Lock);
      data = m_DataMap;
      params = m_ParamMap;
      options = m_OptionMap;
    }
    for (const auto& [name, value] : data) g_LogWriter.Write(u"Data:  [%s] ==> [%s]", name, value);
    for (const auto& [name, info] : params) {
      // An empty secret is shown empty, so the log still tells a missing value from a hidden one.
      std::u16string_view shown = IsSecretParam(name) && !info.strValue.empty() ? kMasked : info.strValue;
      g_LogWriter.Write(u"param:  [%s] ==> [%s]", name, shown);
    }
    for (const auto& [name, info] : options) g_LogWriter.Write(u"Option:  [%s] ==> [%s]", name, info.strValue);
  } catch (...) {
    g_LogWriter.Write(u"GPF while writing global data!!!");
  }
}

int CGlobalData::ShowMessage(const WCHAR* pszText, UINT uType, HWND hOwner) {
  // 1 equals IDOK, so a caller sees the same result as if the user had confirmed.
  if (!pszText || !*pszText) return 1;
  try {
    WCHAR szCaption[256] = {};
    GetValue(u"PROGRAM_NAME", false, szCaption, 256, 0);
    int result = MessageBoxW(hOwner, pszText, szCaption, uType | (m_bRTLLayout ? MB_RTLREADING : 0));
    // Brings the owner back to the front once the box has closed.
    if (hOwner) {
      SetForegroundWindow(hOwner);
      SetActiveWindow(hOwner);
    }
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CGlobalData::ShowMessage !!!");
    return 0;
  }
}
