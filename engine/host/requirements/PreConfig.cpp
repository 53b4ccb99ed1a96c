/*
 * Tests a machine against what the setup needs and records the outcome in one __REQUIREMENT_INFO,
 * from which ShowRequirementWarning builds its message box. The record must go through
 * InitRequirementInfo first, because the tests raise their flags but do not clear them.
 * CheckSystem loads the warning texts, stops at a refused operating system or a missing
 * administrator, and otherwise runs the disk and browser tests. The limits come from the setup
 * script; a missing one falls back to a default or lets the test pass.
 */
#include "engine/host/requirements/PreConfig.h"

#include <cstring>
#include <mutex>
#include <string>

#include "engine/host/plugins/Interface.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"

namespace {

constexpr const WCHAR* kIEKey = u"Software\\Microsoft\\Internet Explorer";
constexpr DWORD kDefaultFreeSpace = 300;
constexpr WORD kIsUserAnAdminOrdinal = 680;
using PFN_ISUSERANADMIN = BOOL (*)();

// The shell's entry is looked up by ordinal, so the layer's test must be
// reachable under it before the first look-up.
void EnsureShellEntry() {
  static std::once_flag once;
  std::call_once(once, [] {
    plat::module::RegisterBuiltinOrdinal(u"shell32.dll", kIsUserAnAdminOrdinal, reinterpret_cast<void*>(&IsUserAnAdmin));
  });
}

// The shell's administrator test; an unavailable test counts as no administrator.
bool IsAdministrator() {
  EnsureShellEntry();
  const HMODULE hShell = LoadLibraryW(u"shell32.dll");
  if (!hShell) return false;
  auto pfn = reinterpret_cast<PFN_ISUSERANADMIN>(GetProcAddressOrdinal(hShell, kIsUserAnAdminOrdinal));
  const bool bAdmin = pfn && pfn() != FALSE;
  // Released only after the call, since pfn points into the module.
  FreeLibrary(hShell);
  return bAdmin;
}

// A warning text of Data.xml with its written "\r" and "\n" made line breaks.
void ReadWarningText(const WCHAR* pszName, WCHAR* pszOut) {
  // pszOut needs room for 4096 characters; it is emptied first, so an unreadable node leaves an
  // empty text.
  pszOut[0] = 0;
  WCHAR szText[4096] = {};
  std::u16string path = std::u16string(u"WARNING_MESSAGES/") + pszName;
  if (g_ScriptManager.m_Data.GetSingleNodeValue(path.c_str(), szText, 4096) != 0) return;
  std::u16string text(szText);
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The written text A\r\nB has six characters and comes out as four: A, carriage return, line
    // feed, B. Other backslashes, including one at the very end, are kept as they are.
    if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u'r' || text[i + 1] == u'n')) {
      out += text[i + 1] == u'r' ? u'\r' : u'\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  plat::CopyTruncate(pszOut, 4096, out);
}

// The next dotted part read as a decimal number; false when none is left.
bool NextPart(const std::u16string& text, std::size_t& pos, unsigned long& value) {
  if (pos > text.size()) return false;
  std::size_t end = text.find(u'.', pos);
  if (end == std::u16string::npos) end = text.size();
  // Reading stops at the first character that is not a digit, so a part such as "5b" counts as 5
  // and an empty part as 0.
  value = 0;
  for (std::size_t i = pos; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
  // For the last part this lands one past the text's length, which is what makes the next call
  // return false.
  pos = end + 1;
  return true;
}

// True when the installed version is at least the required one, part by part.
bool IsVersionEnough(const std::u16string& installed, const std::u16string& required) {
  std::size_t iPos = 0, rPos = 0;
  for (;;) {
    unsigned long r = 0, i = 0;
    // The required version sets how many parts are compared: 6.0.2900 satisfies 6.0, but 6.0 does
    // not satisfy 6.0.2900 because its third part is missing. Parts compare as numbers, so 9.10
    // beats 9.9.
    if (!NextPart(required, rPos, r)) return true;
    if (!NextPart(installed, iPos, i)) return false;
    if (i > r) return true;
    if (i < r) return false;
  }
}

}  // namespace

void InitRequirementInfo(__REQUIREMENT_INFO* pInfo) { std::memset(pInfo, 0, sizeof *pInfo); }

CPreConfig::CPreConfig() : m_pChecker(nullptr) {}

bool CPreConfig::CheckSystem(__REQUIREMENT_INFO* pInfo, CKWRegistry& checker) {
  // DetectOS reads and DetectHDDAt writes through this pointer, so it is set before either runs.
  m_pChecker = &checker;
  ReadWarningText(u"WARNING_MESSAGE_OS_VERSION", pInfo->szOSMessage);
  ReadWarningText(u"WARNING_MESSAGE_ADMIN", pInfo->szAdminMessage);
  ReadWarningText(u"WARNING_MESSAGE_IE_VERSION", pInfo->szIEMessage);
  ReadWarningText(u"WARNING_MESSAGE_FREE_SPACE", pInfo->szFreeSpaceMessage);
  if (!DetectOS(pInfo)) return false;
  if (!IsAdministrator()) {
    pInfo->bNotAdmin = 1;
    return false;
  }
  // Both tests run whatever the first one returns, so one warning box can report both failures.
  const bool bSpace = DetectHDD(pInfo);
  const bool bBrowser = DetectIEVersion(pInfo);
  return bSpace && bBrowser;
}

bool CPreConfig::DetectOS(__REQUIREMENT_INFO* pInfo) {
  try {
    WCHAR szOS[256] = {};
    if (!m_pChecker || m_pChecker->GetStringValue(REG_KXINST_OS, u"OS_String", szOS, 256) != 0) szOS[0] = 0;
    WCHAR szList[4096] = {};
    if (g_ScriptManager.m_Setup.GetSingleNodeValue(u"PROGRAM_INFO/UNSUPPORTED_OS", szList, 4096) != 0) return true;
    if (CUtl::IsStringIncluded(szOS, szList, u",")) {
      pInfo->bOSRefused = 1;
      g_LogWriter.Write(u"This OS[%s] is one of the not supported OSs[%s]", szOS, szList);
      return false;
    }
    return true;
  } catch (...) {
    g_LogWriter.Write(u"CPreConfig : GPF in DetectOS !!!!!!!");
    return false;
  }
}

bool CPreConfig::DetectHDD(__REQUIREMENT_INFO* pInfo) {
  const CAppInterface* pInterface = glGetInterface();
  const std::u16string target = pInterface ? pInterface->m_SystemVariable.GetTargetPath() : std::u16string();
  return DetectHDDAt(pInfo, target.c_str());
}

bool CPreConfig::DetectHDDAt(__REQUIREMENT_INFO* pInfo, const WCHAR* pszTargetPath) {
  try {
    DWORD dwRequired = kDefaultFreeSpace;
    if (g_ScriptManager.m_Setup.GetSingleNodeNumber(u"PROGRAM_INFO/FREE_SPACE", &dwRequired) != 0)
      dwRequired = kDefaultFreeSpace;
    // The limit is stored in the product key even when there is no path to measure; a failed write
    // is logged and does not fail the test.
    if (!m_pChecker || m_pChecker->SetDwordValue(REG_KXINST_PROGRAM, u"Free_Space", dwRequired) != 0)
      g_LogWriter.Write(u"Fail!!! CPreConfig : SetValue(%s,%s)", REG_KXINST_PROGRAM, u"Free_Space");

    const std::u16string target = pszTargetPath ? pszTargetPath : u"";
    if (!target.empty()) {
      const std::size_t slash = target.find(u'\\');
      // Keeps the root with its backslash: C:\Programs\X gives C:\, and a path with no backslash
      // is used whole.
      const std::u16string drive = slash == std::u16string::npos ? target : target.substr(0, slash + 1);
      const DWORD dwFree = CSystemInfo::MyGetDiskFreeSpace(drive.c_str());
      // MyGetDiskFreeSpace reports a failure as 0, so an unreadable drive fails here for any
      // requirement above 0.
      if (dwFree < dwRequired) {
        g_LogWriter.Write(u"Current space[%d MB] is less than required space [%d MB]", dwFree, dwRequired);
        pInfo->bNotEnoughSpace = 1;
        plat::FormatTo(pInfo->szRequiredFreeSpace, 256, u"%dMB", dwRequired);
        return false;
      }
    }
    return true;
  } catch (...) {
    g_LogWriter.Write(u"CPreConfig : GPF in DetectHDD !!!!!!!");
    return false;
  }
}

bool CPreConfig::DetectIEVersion(__REQUIREMENT_INFO* pInfo) {
  try {
    WCHAR szRequired[256] = {};
    if (g_ScriptManager.m_Setup.GetSingleNodeValue(u"PROGRAM_INFO/IEXPLORER_VERSION", szRequired, 256) != 0)
      return true;
    WCHAR szInstalled[256] = {};
    if (CSystemInfo::GetIEVersion(szInstalled) != 0) return true;
    // A version that is unknown on either side does not block the setup; an exception below has
    // the same effect.
    if (!szRequired[0] || !szInstalled[0]) return true;
    if (IsVersionEnough(szInstalled, szRequired)) return true;
    g_LogWriter.Write(u"current IE version[%s] is lower than required version[%s]", szInstalled, szRequired);
    pInfo->bIETooOld = 1;
    plat::CopyTruncate(pInfo->szRequiredIEVersion, 256, szRequired);
    return false;
  } catch (...) {
    g_LogWriter.Write(u"CPreConfig : GPF in DetectIEVersion !!!!!!!");
    return true;
  }
}

DWORD CSystemInfo::MyGetDiskFreeSpace(const WCHAR* pszPath) {
  std::u16string path = pszPath ? pszPath : u"";
  if (path.empty()) path = GetDiskName();
  // On its own, C: would mean the current directory of that drive, so the root is named with a
  // backslash.
  if (path.size() == 2 && path[1] == u':') path += u'\\';
  ULONGLONG ullFree = 0;
  if (!GetDiskFreeSpaceExW(path.c_str(), &ullFree, nullptr, nullptr)) return 0;
  // Rounds down: one byte short of 300 MB counts as 299. The cap keeps a huge volume from wrapping
  // to a small DWORD.
  const ULONGLONG ullMB = ullFree / (1024ull * 1024ull);
  return ullMB > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(ullMB);
}

std::u16string CSystemInfo::GetDiskName() {
  WCHAR szSystem[260] = {};
  const UINT n = GetSystemDirectoryW(szSystem, 260);
  // GetSystemDirectoryW returns 0 on failure and the needed length when the buffer is too short;
  // both give an empty name.
  if (n < 2 || n >= 260) return {};
  return std::u16string(szSystem, 2);
}

DWORD CSystemInfo::GetIEVersion(WCHAR* pszVersion) {
  pszVersion[0] = 0;
  return CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, kIEKey, u"Version", pszVersion, 256, REG_SZ);
}

void ShowRequirementWarning(const __REQUIREMENT_INFO* pInfo) {
  std::u16string text;
  if (pInfo->bOSRefused) {
    text = pInfo->szOSMessage;
  } else if (pInfo->bNotAdmin) {
    text = pInfo->szAdminMessage;
  } else {
    // The data file's texts are filled by the type-safe formatter.
    if (pInfo->bNotEnoughSpace) text = plat::Format(pInfo->szFreeSpaceMessage, pInfo->szRequiredFreeSpace);
    // With both failures the browser text follows the disk text after a blank line.
    if (pInfo->bIETooOld) {
      const std::u16string browser = plat::Format(pInfo->szIEMessage, pInfo->szRequiredIEVersion);
      if (!text.empty()) text += u"\r\n\r\n";
      text += browser;
    }
  }
  if (!text.empty()) MessageBoxW(0, text.c_str(), u"", MB_ICONWARNING);
}
