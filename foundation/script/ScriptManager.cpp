/*
 * Loads the five XML script documents, writes their file names under the product key, replaces
 * tokens in texts, and decides whether a script node applies to the current language, OS, MFG and
 * options. Load() has to run before InitRegistry(), which builds the key path from the Setup
 * document; Load(HKEY) then finds the same documents through the names stored in the key. Token
 * text goes from ChangeStringByToken to ResolveToken and, for "$", on to GetValueString, which
 * expands the value it found again. That recursion is bounded by a depth counter kept per thread.
 */
#include "foundation/script/ScriptManager.h"

#include <map>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"

CScriptManager g_ScriptManager;

namespace {

// In characters, terminator included, so a text being expanded holds at most 4095. GetValueString
// writes with the literal 4096 into the buffer ResolveToken sizes with this constant; the two must
// stay equal.
constexpr DWORD kWorkSize = 4096;
constexpr std::size_t kMaxTokenName = 259;

// Nesting depth of token expansion on this thread.
thread_local int t_expansion_depth = 0;

// Restores the depth on every way out of ChangeStringByToken, a throw included; otherwise one
// failed expansion would lower the limit for all later ones on the thread.
struct DepthGuard {
  DepthGuard() { ++t_expansion_depth; }
  ~DepthGuard() { --t_expansion_depth; }
};

// The size counts the terminator, as the buffer sizes here do: Cut(text, 1024) keeps at most 1023
// characters, and a size of 0 gives an empty text.
std::u16string Cut(std::u16string text, std::size_t size) {
  if (size == 0) return {};
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

}  // namespace

CScriptManager::CScriptManager() = default;

// Only a key this object opened itself is closed; one handed in through Load(HKEY) belongs to the
// caller.
CScriptManager::~CScriptManager() {
  if (m_ProductKey.m_bOpened) m_ProductKey.Close();
}

// An index outside the named ones gives the Setup document, so the result is never null.
CXMLScript* CScriptManager::GetScript(int nIndex) {
  switch (nIndex) {
    case SCRIPT_DATA: return &m_Data;
    case SCRIPT_FLOW: return &m_Flow;
    case SCRIPT_UI: return &m_UI;
    case SCRIPT_STRING: return &m_String;
    default: return &m_Setup;
  }
}

// Gives 3 when the module path can't be read, else the error of the first required document that
// fails; the documents after that one are then not tried.
DWORD CScriptManager::Load() {
  try {
    WCHAR szModule[1024] = {};
    if (GetModuleFileNameW(0, szModule, 1024) == 0) return 3;
    std::u16string folder(plat::BufferView(szModule, 1024));
    std::size_t cut = folder.rfind(u'\\');
    // Drops the file name and its backslash: "C:\App\Setup.exe" becomes "C:\App", and the first
    // step then loads "C:\App\Data\Setup.xml".
    if (cut != std::u16string::npos) folder.resize(cut);
    struct Step {
      CXMLScript* doc;
      const char16_t* file;
      const char16_t* fail;
      bool required;
    };
    // UI and String may fail with only a log entry and Load still returns 0, so code using them
    // has to test IsLoaded first, as ResolveToken does for String.
    const Step steps[] = {
        {&m_Setup, u"%s\\Data\\Setup.xml", u"Setup.xml[%s] : Load fail!!!", true},
        {&m_Data, u"%s\\Data\\Data.xml", u"Data.xml[%s] : Load fail!!!", true},
        {&m_Flow, u"%s\\Data\\Flow.xml", u"Flow.xml[%s] : Load fail!!!", true},
        {&m_UI, u"%s\\Data\\UI.xml", u"UI.xml[%s] : Load fail!!!", false},
        {&m_String, u"%s\\Data\\String.xml", u"String.xml[%s] : Load fail!!!", false},
    };
    for (const Step& step : steps) {
      std::u16string path = Cut(plat::Format(step.file, folder), 1024);
      DWORD r = step.doc->LoadFile(path.c_str(), true);
      if (r != 0) {
        g_LogWriter.Write(step.fail, path);
        if (step.required) return r;
      }
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CScriptManager::Load");
    return 1;
  }
}

// Needs a loaded Setup document, else 13. MFG and PROGRAM_NAME both go into the key path, so a
// failure to read either ends the call before any key is created.
DWORD CScriptManager::InitRegistry() {
  try {
    if (!m_Setup.IsLoaded()) return 13;
    WCHAR szMfg[256] = {};
    WCHAR szName[256] = {};
    DWORD r = m_Setup.GetSingleNodeValue(u"PROGRAM_INFO/MFG", szMfg, 256);
    if (r != 0) {
      g_LogWriter.Write(u"Get MFG fail!!!");
      return r;
    }
    r = m_Setup.GetSingleNodeValue(u"PROGRAM_INFO/PROGRAM_NAME", szName, 256);
    if (r != 0) {
      g_LogWriter.Write(u"Get Program Name fail!!!");
      return r;
    }
    std::u16string path = Cut(plat::Format(PRODUCT_KEY_FORMAT, szMfg, szName), 1024);
    if (m_ProductKey.Open(path.c_str()) != 0) {
      g_LogWriter.Write(u"[%s] : Init Registry key fail!!", path);
      return 13;
    }
    g_LogWriter.Write(u"[%s] : Load key success!!", path);
    const std::pair<CXMLScript*, const char16_t*> docs[] = {
        {&m_Setup, u"Setup"}, {&m_UI, u"UI"}, {&m_Data, u"Data"}, {&m_Flow, u"Flow"}, {&m_String, u"String"}};
    // The value names written here are the ones Load(HKEY) looks up under the same subkey; a
    // change on one side must be made on the other. Documents that were not loaded leave no value.
    for (const auto& [doc, name] : docs) {
      if (doc->IsLoaded() && *doc->GetFileName())
        m_ProductKey.SetStringValue(REG_KXINST_SCRIPT, name, doc->GetFileName());
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CScriptManager::InitRegistry");
    return 1;
  }
}

// Apart from 87 for a null key, the result is 0 even when documents fail to load; the caller
// learns which ones are usable from IsLoaded.
DWORD CScriptManager::Load(HKEY hKey) {
  if (hKey == 0) return 87;
  try {
    // A borrowed key: the opened flag stays clear, so this manager never closes it.
    m_ProductKey.m_hKey = hKey;
    struct Step {
      CXMLScript* doc;
      const char16_t* name;
      const char16_t* invalid;
      const char16_t* fail;
    };
    const Step steps[] = {
        {&m_Setup, u"Setup", u"Setup.xml is invalid!!", u"Setup.xml[%s] : Load fail!!!"},
        {&m_UI, u"UI", u"UI.xml is invalid!!", u"UI.xml[%s] : Load fail!!!"},
        {&m_String, u"String", u"String.xml is invalid!!", u"String.xml[%s] : Load fail!!!"},
        {&m_Data, u"Data", u"Data.xml is invalid!!", u"Data.xml[%s] : Load fail!!!"},
        {&m_Flow, u"Flow", u"Flow.xml is invalid!!", u"Flow.xml[%s] : Load fail!!!"},
    };
    for (const Step& step : steps) {
      WCHAR szPath[1024] = {};
      // A missing name is normal for a document that InitRegistry skipped, so the loop goes on to
      // the next one.
      if (m_ProductKey.GetStringValue(REG_KXINST_SCRIPT, step.name, szPath, 1024) != 0 || !szPath[0]) {
        g_LogWriter.Write(step.invalid);
        continue;
      }
      if (step.doc->LoadFile(szPath, true) != 0) g_LogWriter.Write(step.fail, szPath);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CScriptManager::Load");
  }
  return 0;
}

// An empty result covers a closed key, a missing value, an empty value and one longer than 1023
// characters alike; callers can't tell these apart.
std::u16string CScriptManager::SetupData(const WCHAR* pszName) {
  WCHAR szValue[1024] = {};
  if (!IsProductKeyOpen() || m_ProductKey.GetStringValue(REG_KXINST_SETUP, pszName, szValue, 1024) != 0) return {};
  return std::u16string(plat::BufferView(szValue, 1024));
}

// The token comes with its delimiters, and the delimiter selects the source. False makes the
// caller leave the token in the text as it stands, while true with an empty value removes it.
bool CScriptManager::ResolveToken(const std::u16string& token, const std::u16string& delimiter,
                                  std::u16string& value) {
  // For "$IP$" and "$" this is substr(1, 4 - 2), which gives "IP".
  std::u16string name = token.substr(delimiter.size(), token.size() - 2 * delimiter.size());
  WCHAR szValue[kWorkSize] = {};
  if (delimiter == u"__") {
    // The element is named with the underscores, so "__TITLE__" is looked up as
    // "STRINGS/__TITLE__". Setup is asked first and Data only when Setup has no such string.
    std::u16string path = u"STRINGS/" + token;
    if (path.size() > kMaxTokenName) return false;
    bool found = m_Setup.IsLoaded() && m_Setup.GetSingleNodeValue(path.c_str(), szValue, kWorkSize) == 0;
    if (!found && m_Data.IsLoaded()) {
      szValue[0] = 0;
      found = m_Data.GetSingleNodeValue(path.c_str(), szValue, kWorkSize) == 0;
    }
    if (!found) return false;
  } else if (delimiter == u"@") {
    if (name.empty() || name.size() > kMaxTokenName || !m_String.IsLoaded()) return false;
    if (m_String.GetString(name.c_str(), szValue) != 0) return false;
  } else {
    if (name.empty() || name.size() > kMaxTokenName) return false;
    if (GetValueString(name.c_str(), szValue) != 0) return false;
  }
  // Only this assignment touches the caller's value, so it is unchanged whenever the lookup fails.
  value = plat::BufferView(szValue, kWorkSize);
  return true;
}

// Works in three passes: find the tokens, resolve them while tracking the final length, then build
// the output. Replaced values are not scanned again here; nested "$" tokens are expanded inside
// GetValueString.
DWORD CScriptManager::ChangeStringByToken(const WCHAR* pszText, WCHAR* pszOut, DWORD nSize,
                                          const WCHAR* pszDelimiter) {
  if (!pszText || !*pszText || !pszOut || nSize == 0 || !pszDelimiter || !*pszDelimiter) return 87;
  try {
    const std::u16string input = Cut(std::u16string(pszText), kWorkSize);
    // Values that refer to each other, such as A holding "$B$" and B holding "$A$", would recurse
    // without end. At the limit the text is returned with its tokens unexpanded, and this counts
    // as success.
    if (t_expansion_depth >= SCRIPT_MAX_EXPANSION_DEPTH) {
      plat::CopyTruncate(pszOut, nSize, input);
      return 0;
    }
    DepthGuard depth;
    const std::u16string delimiter(pszDelimiter);
    struct Found {
      std::size_t pos;
      std::size_t len;
    };
    std::vector<Found> tokens;
    // Delimiters are paired from left to right without overlap. In "a$X$b$c" the token is at
    // position 1 with length 3, the search resumes at 4, and the last "$" has no partner and stays
    // plain text.
    for (std::size_t start = 0;;) {
      std::size_t open = input.find(delimiter, start);
      if (open == std::u16string::npos) break;
      std::size_t close = input.find(delimiter, open + delimiter.size());
      if (close == std::u16string::npos) break;
      tokens.push_back({open, close + delimiter.size() - open});
      start = close + delimiter.size();
    }
    // Each distinct token is resolved once; all its places take the value
    // only when the whole text still fits the working buffer.
    std::map<std::u16string, std::optional<std::u16string>> values;
    std::size_t length = input.size();
    for (const Found& f : tokens) {
      std::u16string token = input.substr(f.pos, f.len);
      if (values.count(token)) continue;
      std::u16string value;
      if (!ResolveToken(token, delimiter, value)) {
        values[token] = std::nullopt;
        continue;
      }
      std::size_t count = 0;
      for (const Found& g : tokens)
        if (g.len == f.len && input.compare(g.pos, g.len, token) == 0) ++count;
      std::size_t next = length - count * token.size() + count * value.size();
      // Beyond 4095 characters this token stays as text in all its places; a later, shorter one
      // may still be replaced.
      if (next > kWorkSize - 1) {
        values[token] = std::nullopt;
        continue;
      }
      length = next;
      values[token] = std::move(value);
    }
    std::u16string out;
    out.reserve(length);
    std::size_t at = 0;
    // Copies the plain text before each token, then its value or, for one without a value, the
    // token itself.
    for (const Found& f : tokens) {
      out.append(input, at, f.pos - at);
      const auto& v = values[input.substr(f.pos, f.len)];
      if (v) out += *v;
      else out.append(input, f.pos, f.len);
      at = f.pos + f.len;
    }
    out.append(input, at, std::u16string::npos);
    plat::CopyTruncate(pszOut, nSize, out);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CScriptManager::ChangeString!!!!");
    return 1;
  }
}

// The result of the expansion is not passed on: 0 means only that the text and buffer were given,
// not that every token was resolved.
DWORD CScriptManager::ChangeString(const WCHAR* pszText, WCHAR* pszOut, DWORD nSize) {
  if (!pszText || !*pszText || !pszOut) return 87;
  ChangeStringByToken(pszText, pszOut, nSize, u"$");
  return 0;
}

// nSize counts the terminator, so the result has at most nSize - 1 characters. An empty text is
// returned early because ChangeString refuses it, and a size of 0 returns the text unexpanded.
std::u16string CScriptManager::ExpandText(std::u16string_view text, DWORD nSize) {
  const std::u16string source(text);
  if (source.empty() || nSize == 0) return source;
  std::vector<WCHAR> out(nSize, 0);
  ChangeString(source.c_str(), out.data(), nSize);
  return std::u16string(plat::BufferView(out.data(), nSize));
}

// The order of the passes matters: an "@" token inside the value of a "__" token is still
// resolved, but a "__" token inside an "@" value is not.
DWORD CScriptManager::ChangeStringRef(const WCHAR* pszText, WCHAR* pszOut, DWORD nSize) {
  if (!pszText || !*pszText || !pszOut || nSize == 0) return 87;
  std::u16string work(nSize, u'\0');
  if (ChangeStringByToken(pszText, work.data(), nSize, u"__") != 0) plat::CopyTruncate(work.data(), nSize, pszText);
  // When the first pass leaves an empty text, the second refuses it with 87, and this copy still
  // gives the caller the empty result.
  if (ChangeStringByToken(work.c_str(), pszOut, nSize, u"@") != 0) plat::CopyTruncate(pszOut, nSize, work.c_str());
  return 0;
}

// Asks the sources in order: global data, the IP and Port setup values, a component value, then
// INSTALL_VARIABLES. pszValue must hold 4096 characters. A name found nowhere gives 0 with an
// empty text, so its token vanishes from the output; an error code would leave the token visible.
DWORD CScriptManager::GetValueString(const WCHAR* pszName, WCHAR* pszValue) {
  if (!pszName || !*pszName || !pszValue) return 87;
  if (!IsProductKeyOpen() || !m_Data.IsLoaded()) {
    g_LogWriter.Write(u"Registry or Data XML was invaid!!!");
    return 6;
  }
  const std::u16string asked(pszName);
  std::u16string name = asked;
  bool hex = false;
  // A "0x" prefix asks for hexadecimal and is not part of the name: "0xCOUNT" looks up "COUNT". A
  // REG_DWORD of 255 then reads "ff" instead of "255"; registry texts are unaffected.
  if (name.size() >= 2 && name[0] == u'0' && (name[1] == u'x' || name[1] == u'X')) {
    hex = true;
    name = Cut(name.substr(2), 256);
  }
  std::optional<std::u16string> found;
  WCHAR szBuf[1024] = {};
  if (m_GlobalData.GetValue(name.c_str(), hex, szBuf, 1024, 0)) {
    found = plat::BufferView(szBuf, 1024);
  } else if (plat::EqualsNoCase(name, u"IP")) {
    found = SetupData(u"IP");
  } else if (std::u16string port; plat::EqualsNoCase(name, u"PORT") && !(port = SetupData(u"Port")).empty()) {
    found = port;
  }
  if (!found) {
    // Split at the first dot: "A.B.C" reads the value "B.C" under
    // "KXInst_Installing\Components\A". A failed read falls through to INSTALL_VARIABLES with the
    // whole name.
    std::size_t dot = name.find(u'.');
    if (dot != std::u16string::npos) {
      std::u16string key = Cut(plat::Format(u"%s\\%s\\%s", REG_KXINST_INSTALLING, u"Components", name.substr(0, dot)), 1024);
      std::u16string value = name.substr(dot + 1);
      szBuf[0] = 0;
      if (m_ProductKey.GetStringValue(key.c_str(), value.c_str(), szBuf, 1024) == 0)
        found = plat::BufferView(szBuf, 1024);
    }
  }
  if (!found) {
    std::u16string node = plat::Format(u"%s/%s", u"INSTALL_VARIABLES", name);
    WCHAR szPath[1024] = {};
    WCHAR szValueName[256] = {};
    // Both attributes are required, and the path is relative to the product key. reg_type is
    // optional: anything but REG_DWORD is read as text.
    if (m_Data.GetAttributeValue(node.c_str(), u"path", szPath, 1024) != 0 ||
        m_Data.GetAttributeValue(node.c_str(), u"value", szValueName, 256) != 0) {
      g_LogWriter.Write(u"[%s] string was not found in <INSTALL_VARIABLES> element !!", asked);
    } else {
      WCHAR szType[256] = {};
      m_Data.GetAttributeValue(node.c_str(), u"reg_type", szType, 256);
      DWORD r;
      if (plat::EqualsNoCase(plat::BufferView(szType, 256), u"REG_DWORD")) {
        DWORD dw = 0;
        r = m_ProductKey.GetDwordValue(szPath, szValueName, &dw);
        if (r == 0) found = plat::Format(hex ? u"%x" : u"%d", dw);
      } else {
        szBuf[0] = 0;
        r = m_ProductKey.GetStringValue(szPath, szValueName, szBuf, 1024);
        if (r == 0) found = plat::BufferView(szBuf, 1024);
      }
      if (!found) g_LogWriter.Write(u"[%s] string was not found in Registry[%s,%s] !!", asked, szPath, szValueName);
    }
  }
  if (!found) {
    g_LogWriter.Write(u"Convert %s fail!!", name);
    pszValue[0] = 0;
    return 0;
  }
  WCHAR szExpanded[1024] = {};
  // The value may itself hold "$" tokens, so it goes back through ChangeString, which re-enters
  // this method for each of them. An empty value would be refused there and is copied directly.
  // The expanded text is limited to 1023 characters.
  if (found->empty() || ChangeString(found->c_str(), szExpanded, 1024) != 0)
    plat::CopyTruncate(szExpanded, 1024, *found);
  plat::CopyTruncate(pszValue, 4096, plat::BufferView(szExpanded, 1024));
  return 0;
}

// A node is valid when it can be located and no check rejects it; a check whose current value is
// unknown is passed over. An exception counts as not valid.
bool CScriptManager::IsValidNode(const XMLNODE& node, CKWXML* pDoc, const WCHAR* pszPath) {
  const bool hasPath = pszPath && *pszPath;
  WCHAR szNodePath[1024] = {};
  try {
    // Declared out here because doc may point to it until the method returns.
    CKWXML local;
    CKWXML* doc = pDoc;
    if (!doc) {
      if (!node) {
        if (hasPath) g_LogWriter.WriteError(87, u"[%s] is not valid", pszPath);
        return false;
      }
      local.Init(node);
      doc = &local;
    }
    XMLNODE target;
    DWORD r = 0;
    if (hasPath) {
      // The path is tried relative to the node first, then from the document. A null node yields
      // 3, which forces the second lookup.
      r = node ? doc->GetPathedNode(node, pszPath, &target) : 3;
      if (r != 0) r = doc->GetPathedNode(pszPath, &target);
    } else {
      target = node;
      if (!target) r = 87;
    }
    if (r != 0 || !target) {
      if (hasPath) g_LogWriter.WriteError(r ? r : 3, u"[%s] is not valid", pszPath);
      return false;
    }
    doc->GetNodePath(target, szNodePath);

    auto attribute = [&](const char16_t* name) -> std::optional<std::u16string> {
      WCHAR szValue[1024] = {};
      if (doc->GetAttributeValue(target, name, szValue, 1024) != 0) return std::nullopt;
      return std::u16string(plat::BufferView(szValue, 1024));
    };
    // The supported list alone decides when the node has one.
    auto filter = [&](const std::u16string& current, const char16_t* supported, const char16_t* unsupported) {
      // With a supported list of "en,de", "fr" is rejected and "en" accepted without reading the
      // unsupported list. A node with neither list accepts everything.
      if (auto list = attribute(supported)) return CUtl::IsStringIncluded(current.c_str(), list->c_str(), u",") != 0;
      if (auto list = attribute(unsupported)) return CUtl::IsStringIncluded(current.c_str(), list->c_str(), u",") == 0;
      return true;
    };

    std::u16string lang = m_GlobalData.GetData(u"LANG_ABBR");
    if (lang.empty()) {
      g_LogWriter.Write(u" Checking Language for [%s] Control is not valid!!", szNodePath);
    } else if (!filter(lang, u"supported_lang", u"unsupported_lang")) {
      g_LogWriter.Write(u" [%s] Node does not support this Language, so it is invalid!!", szNodePath);
      return false;
    }
    std::u16string os = m_GlobalData.GetData(u"OS_DEFINE");
    if (!os.empty() && !filter(os, u"supported_os", u"unsupported_os")) {
      g_LogWriter.Write(u" [%s] Node does not support this OS, so it is invalid!!", szNodePath);
      return false;
    }
    std::u16string mfg = m_GlobalData.GetData(u"MFG");
    if (!mfg.empty()) {
      if (auto list = attribute(u"mfg"); list && !CUtl::IsStringIncluded(mfg.c_str(), list->c_str(), u",")) {
        g_LogWriter.Write(u" [%s] Node does not support this MFG, so it is invalid!!", szNodePath);
        return false;
      }
    }
    const XML_ATTR_MAP& options = m_GlobalData.GetOptionMap();
    if (!options.empty()) {
      XML_ATTR_MAP attrs;
      XMLNODE option;
      // The attributes of an OPTION child replace the node's own for this test; the two sets are
      // not merged.
      if (doc->GetPathedNode(target, u"OPTION", &option) == 0) doc->GetAllAttribute(option, &attrs, true);
      else doc->GetAllAttribute(target, &attrs, true);
      for (const auto& [name, info] : attrs) {
        auto it = options.find(name);
        // Attributes that name no option, or one without a value, set no condition. All the others
        // must match regardless of case: with an option COLOR of "yes", COLOR="no" rejects the
        // node and COLOR="YES" passes.
        if (it == options.end() || it->second.strValue.empty()) continue;
        if (!plat::EqualsNoCase(info.strValue, it->second.strValue)) return false;
      }
    }
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CKW3UIManager::IsValidControl!!!");
    return false;
  }
}

// An empty list includes nothing, but an unknown current OS counts as included in any non-empty
// list. The data comes from the global manager.
bool CScriptManager::IsOSIncluded(const WCHAR* pszList) {
  if (!pszList || !*pszList) return false;
  std::u16string os = g_ScriptManager.m_GlobalData.GetData(u"OS_DEFINE");
  if (os.empty()) return true;
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // The size field tells Windows which structure it was given and must be set before each call. If
  // the extended form is refused, the shorter one is used; it has no service pack numbers, so
  // these stay 0 from the reset.
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) {
    info = OSVERSIONINFOEXW{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
  }
  // From the most to the least specific, for example "X.SP1.0", "X.SP1" and "X". One match is
  // enough, so a list entry "X" covers every service pack, while "X.SP2" does not match a system
  // with service pack 1.
  const std::u16string forms[] = {
      plat::Format(u"%s.SP%d.%d", os, info.wServicePackMajor, info.wServicePackMinor),
      plat::Format(u"%s.SP%d", os, info.wServicePackMajor), os};
  for (const auto& form : forms) {
    if (CUtl::IsStringIncluded(form.c_str(), pszList, u",")) {
      g_LogWriter.Write(u"[%s] OS String is included in OS List[%s]", form, pszList);
      return true;
    }
  }
  return false;
}
