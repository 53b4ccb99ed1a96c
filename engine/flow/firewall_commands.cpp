// "add_firewall_exception": lets the setup program through the firewall
// through the application's firewall helper; the application removes the
// exception at exit.
#include <string>

#include "engine/flow/CmdProcessor.h"
#include "engine/flow/MainInstApp.h"
#include "engine/install/firewall/FirewallMgr.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace {

// The framework takes the program's file name without its extension as the
// application's message-box caption when the application is given no name.
std::u16string AppCaption(std::u16string_view path) {
  std::u16string name(path.substr(path.rfind(u'\\') == std::u16string_view::npos ? 0 : path.rfind(u'\\') + 1));
  if (std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.erase(dot);
  return name;
}

}  // namespace

BOOL CCmdProcessor::FNT_ADD_FIREWALL_EXCEPTION(__COMMAND_INFO*, LONG*) {
  CFirewallMgr* pFirewall = glGetFirewallMgr();
  // Without an application nobody would take the exception away at exit.
  if (!pFirewall) return TRUE;
  pFirewall->Init();
  WCHAR szPath[1024] = {};
  if (GetModuleFileNameW(0, szPath, 1024) == 0 || !szPath[0]) return TRUE;
  const std::u16string caption = AppCaption(szPath);
  WCHAR szRuleName[256] = {};
  plat::CopyTruncate(szRuleName, 256, caption.empty() ? std::u16string(szPath) : caption + u" Installer");
  pFirewall->AddApplication(szRuleName, szPath);
  return TRUE;
}
