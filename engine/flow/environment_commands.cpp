// "check_env": the registry versions and the .NET keys Setup.xml requires,
// with the warning box or the message page when they are not met.
#include <atomic>
#include <string>
#include <vector>

#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ui/messages.h"

namespace {

// Answers whether the machine meets the requirements listed in Setup.xml, and tells the user when
// it does not. FNT_CHECK_ENV runs CheckRegistryVersions first and goes on to CheckDotNet only if
// that passes, so at most one failure is shown. Both read their nodes through SetupText and skip
// nodes that Supported rejects. A failed registry check ends in a warning box, a failed .NET check
// in the message page that SetMessagePage registered. The verdict travels in the out value, while
// the command's return value stays TRUE.
constexpr const WCHAR* kEnvironments = u"PROGRAM_INFO/ENVIRONMENTS";
constexpr const WCHAR* kDotNet = u"PROGRAM_INFO/ENVIRONMENTS/DOTNET";
constexpr const WCHAR* kMessagePage = u"MESSAGEBOX_DLG";
constexpr DWORD kMessageBuffer = 4096;

// Function-local static, so the pointer is initialised on first use, in whatever order global
// objects are constructed. It is atomic, so registering a page and reading it may happen on
// different threads.
std::atomic<PFN_SHOW_MESSAGE_PAGE>& MessagePage() {
  static std::atomic<PFN_SHOW_MESSAGE_PAGE> page{nullptr};
  return page;
}

CXMLScript* Setup() { return g_ScriptManager.GetScript(SCRIPT_SETUP); }

// A text of the Setup.xml node or attribute; nothing when it is missing.
bool SetupText(const std::u16string& path, const WCHAR* pszAttribute, std::u16string& text, DWORD nSize) {
  // nSize counts characters including the terminator. `text` is assigned only on success, so a
  // caller can preload a default and ignore the return value, as CheckRegistryVersions does with
  // `cmp`.
  std::vector<WCHAR> buffer(nSize, 0);
  const DWORD dwResult = pszAttribute ? Setup()->GetAttributeValue(path.c_str(), pszAttribute, buffer.data(), nSize)
                                      : Setup()->GetSingleNodeValue(path.c_str(), buffer.data(), nSize);
  if (dwResult != 0) return false;
  text = plat::BufferView(buffer.data(), nSize);
  return true;
}

// False when the node exists and its filters reject it, or (bMissingRejects) when it does not exist.
bool Supported(const std::u16string& path, bool bMissingRejects) {
  // A missing node gives the opposite of bMissingRejects. The registry loop passes false and lets
  // its own reads skip the gap; CheckDotNet passes true, so a Setup.xml without a DOTNET node
  // requires nothing.
  XMLNODE node;
  if (Setup()->GetPathedNode(path.c_str(), &node) != 0 || !node) return !bMissingRejects;
  return g_ScriptManager.IsValidNode(node, Setup(), nullptr);
}

// Only the text HKCU, in any case, selects the current user's hive. A missing attribute or any
// other text means HKEY_LOCAL_MACHINE.
HKEY RootKey(const std::u16string& path) {
  std::u16string rootkey;
  return SetupText(path, u"rootkey", rootkey, 256) && plat::EqualsNoCase(rootkey, u"HKCU") ? HKEY_CURRENT_USER
                                                                                           : HKEY_LOCAL_MACHINE;
}

// How the installed version relates to the base by the comparison's name; any other name passes.
bool Compare(const std::u16string& comparison, DWORD dwRelation) {
  // CompareVersions(installed, base): 0 equal, 1 installed newer, 2 installed older, 3 not comparable.
  if (plat::EqualsNoCase(comparison, u"greaterORequal")) return dwRelation == 0 || dwRelation == 1;
  // Relation 3 satisfies none of the named comparisons, so versions that cannot be compared fail
  // here as well as under the other four names.
  if (plat::EqualsNoCase(comparison, u"equal")) return dwRelation == 0;
  if (plat::EqualsNoCase(comparison, u"greater")) return dwRelation == 1;
  if (plat::EqualsNoCase(comparison, u"less")) return dwRelation == 2;
  if (plat::EqualsNoCase(comparison, u"lessORequal")) return dwRelation == 0 || dwRelation == 2;
  return true;
}

// The registry checks; failure texts go to `message`.
bool CheckRegistryVersions(std::u16string& message) {
  // Stops at the first requirement that fails, so `message` holds one text at most. It stays empty
  // when the value cannot be read or the node has no `msg`, and the caller then shows its own
  // text.
  XML_NAME_LIST children;
  if (Setup()->GetChileElementsName(kEnvironments, &children) != 0) {
    g_LogWriter.Write(u"Environment path is not found!!");
    return true;
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    // The index is zero-based and bounded by the number of child elements. An index without a
    // matching REG node is passed over when its text cannot be read below.
    const std::u16string path = plat::Format(u"%s/REG[%d]", kEnvironments, static_cast<int>(i));
    if (!Supported(path, false)) continue;
    std::u16string base, key, value;
    // An entry needs a base version, a key and a value name. An incomplete one is skipped and does
    // not count as a failure.
    if (!SetupText(path, nullptr, base, 256) || base.empty() || !SetupText(path, u"key", key, 1024) ||
        !SetupText(path, u"value", value, 256))
      continue;
    // The default survives when `cmp` is missing. With base 2.0 and 2.1 installed the relation is
    // 1, which passes.
    std::u16string comparison = u"greaterORequal";
    SetupText(path, u"cmp", comparison, 256);
    std::u16string wow;
    const bool bView64 = SetupText(path, u"wow_rd", wow, 16) && plat::EqualsNoCase(wow, u"TRUE");
    WCHAR szInstalled[256] = {};
    // The size here is in bytes, unlike the character counts given to SetupText. A value that
    // cannot be read fails the whole check at once, before any comparison.
    if (CKWRegistry::GetValue(RootKey(path), key.c_str(), value.c_str(), szInstalled, sizeof szInstalled, REG_SZ,
                              bView64) != 0) {
      g_LogWriter.Write(u"Check Env --> Target Key[%s] is invalid!!!", key);
      return false;
    }
    const DWORD dwRelation = CUtl::CompareVersions(szInstalled, base.c_str());
    if (Compare(comparison, dwRelation)) {
      g_LogWriter.Write(u"Check Env --> Base: [%s], Compare:[%s], Target (%s)[%s] ==> OK", base, comparison, key,
                        szInstalled);
      continue;
    }
    std::u16string msg;
    if (SetupText(path, u"msg", msg, 1024)) {
      std::u16string param;
      std::u16string text = msg;
      // The data's text is filled by the type-safe formatter: only its slots take the base.
      if (SetupText(path, u"msg_param", param, 16) && plat::EqualsNoCase(param, u"TRUE"))
        text = plat::Format(msg.c_str(), base);
      // A formatter result that is empty falls back to the unformatted text, so the user still
      // sees something.
      if (text.empty()) text = msg;
      message += text + u"\n";
      // Keeps the text below the limit with room for a terminator: 4096 characters or more are cut
      // to 4095.
      if (message.size() >= kMessageBuffer) message.resize(kMessageBuffer - 1);
    }
    g_LogWriter.Write(u"Check Env --> Base: [%s], Compare:[%s], Target (%s)[%s] ==> Fail", base, comparison, key,
                      szInstalled);
    return false;
  }
  return true;
}

// One installed key is enough, so the listed keys are alternatives. When the node is supported but
// none of its keys exists, or it lists none, the check fails.
bool CheckDotNet() {
  if (!Supported(kDotNet, true)) return true;
  const HKEY hRoot = RootKey(kDotNet);
  std::u16string wow;
  // The default is the reverse of the registry checks: the 64-bit view is used unless `wow_rd`
  // says FALSE, where those need an explicit TRUE.
  const bool bView64 = !(SetupText(kDotNet, u"wow_rd", wow, 16) && plat::EqualsNoCase(wow, u"FALSE"));
  XML_NAME_LIST children;
  if (Setup()->GetChileElementsName(kDotNet, &children) != 0) {
    g_LogWriter.Write(u".Net Registry Key path is not found!!");
    return true;
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    std::u16string key;
    if (!SetupText(plat::Format(u"%s/KEY[%d]", kDotNet, static_cast<int>(i)), nullptr, key, 1024) || key.empty())
      continue;
    if (CKWRegistry::IsKeyExist(key.c_str(), hRoot, bView64)) {
      g_LogWriter.Write(u"Check .Net Installation --> Key[%s] is installed", key);
      return true;
    }
    g_LogWriter.Write(u"Check .Net Installation --> Key[%s] is not installed", key);
  }
  return false;
}

}  // namespace

// Replaces the page for every processor, because the pointer is shared. Until a page is set, a
// failed .NET check with a text is only logged.
void CCmdProcessor::SetMessagePage(PFN_SHOW_MESSAGE_PAGE pfnPage) { MessagePage() = pfnPage; }

BOOL CCmdProcessor::FNT_CHECK_ENV(__COMMAND_INFO* pCmd, LONG* pResult) {
  // The out value is set to 1 before any check runs, so an exception thrown during the checks
  // leaves the environment reported as met.
  try {
    *pResult = 1;
    // The nested page may run other commands on this processor: keep the text first.
    const std::u16string fallback(pCmd->param0);
    const HWND hOwner = m_pOwner ? m_pOwner->GetSafeHwnd() : 0;
    std::u16string message;
    if (!CheckRegistryVersions(message)) {
      *pResult = 0;
      // The text built from Setup.xml wins over the command's own parameter. With neither, the
      // failure is reported without a box.
      const std::u16string& text = message.empty() ? fallback : message;
      if (!text.empty()) g_ScriptManager.GetGlobalData().ShowMessage(text.c_str(), MB_ICONWARNING, hOwner);
      return TRUE;
    }
    if (!CheckDotNet()) {
      *pResult = 0;
      if (fallback.empty()) return TRUE;
      // Loaded once into a local, so the null test and the call use the same pointer even if
      // another page is registered in between.
      const PFN_SHOW_MESSAGE_PAGE pfnPage = MessagePage();
      if (!pfnPage || !pfnPage(hOwner, kMessagePage, fallback.c_str()))
        g_LogWriter.Write(u"Fail to show the message page [%s]", kMessagePage);
    }
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_CHECK_ENV!!!");
    return TRUE;
  }
}
