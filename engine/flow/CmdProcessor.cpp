/*
 * Carries out setup commands by name: ExecuteCmd copies the caller's record into m_CurrentCmd,
 * ChangeString expands its "#name#" tokens from m_CmdVariables, and the command table's handler
 * runs on that copy. A name without a handler goes on to the plug-in path, which works from the
 * same copy. Steps that belong to the wizard are sent to the owner window with the address of that
 * record. Init has to come first for the product key, the owner and the model options to be there.
 */
#include "engine/flow/CmdProcessor.h"

#include <vector>

#include "engine/discovery/DscPnt.h"
#include "engine/host/plugins/Interface.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace {

// The working copy of the "#name#" replacement, with its terminator.
constexpr std::size_t kWorkSize = 4096;
// Names and values of command variables taken by the replacement.
constexpr std::size_t kVariableSize = 256;

// The slot is shared by the processors of the whole process. Being a local static, it is set up on
// first use, so a handler can be registered even while other static objects are still being built.
std::atomic<PFN_PROCESS_PLUGIN_COMMAND>& PluginHandler() {
  static std::atomic<PFN_PROCESS_PLUGIN_COMMAND> handler{nullptr};
  return handler;
}

// The capacity counts a terminator and must be at least 1. With 256, a text of 255 characters
// stays whole and one of 300 is cut to 255.
std::u16string Cut(std::u16string_view text, std::size_t capacity) {
  return std::u16string(text.substr(0, text.size() < capacity ? text.size() : capacity - 1));
}

}  // namespace

// The quick-search event is manual-reset and starts signalled, so a wait before the first search
// returns at once and one signal releases every waiter.
CCmdProcessor::CCmdProcessor()
    : m_CurrentCmd{},
      m_pOwner(nullptr),
      m_hProductKey(0),
      m_lPreviousResult(0),
      m_WaitInfo{},
      m_QuickSearch{SEARCH_MODE_ALL, QUICK_SEARCH_SOURCE_IP, {}, nullptr, 0},
      m_hQuickSearchEvent(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_lQuickSearchStop(0) {}

CCmdProcessor::~CCmdProcessor() {
  // The quick-search thread works on this processor's state.
  EndQuickSearchThread(true);
  // The event may be closed only after the thread has ended, because the thread signals it as its
  // last step.
  if (m_hQuickSearchEvent) CloseHandle(m_hQuickSearchEvent);
}

void CCmdProcessor::SetPluginCommandHandler(PFN_PROCESS_PLUGIN_COMMAND pfnHandler) { PluginHandler() = pfnHandler; }

void CCmdProcessor::Init(HKEY hProductKey, plat::ui::Window* pOwner) {
  try {
    m_hProductKey = hProductKey;
    m_pOwner = pOwner;
    // Key and owner are already stored here, so they hold even when the script is missing. In that
    // case the earlier model options stay too, as the map is cleared only after this test.
    CXMLScript* pSetup = g_ScriptManager.GetScript(SCRIPT_SETUP);
    if (!pSetup || !pSetup->IsLoaded()) {
      g_LogWriter.Write(u"Setup XML Script is invalid!! Init Model Data fail!!");
      return;
    }
    m_ModelOptions.clear();
    pSetup->GetAllAttribute(u"PROGRAM_INFO/OPTION", &m_ModelOptions);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::Init!!!");
  }
}

DWORD CCmdProcessor::ExecuteCmd(const __COMMAND_INFO* pCmd, LONG* pResult) {
  if (!pCmd || !pCmd->cmd[0]) return 87;
  LONG lUnused = 0;
  // Handlers can write their answer without testing the pointer.
  if (!pResult) pResult = &lUnused;
  try {
    // The caller may pass the current record itself, which needs no copy. Another command run on
    // this processor from inside a handler overwrites this record, so a handler that needs its
    // texts afterwards must copy them first.
    if (pCmd != &m_CurrentCmd) m_CurrentCmd = *pCmd;
    // The name is expanded as well, before the lookup, so a variable can choose the command. The
    // log line below therefore shows what the handler will see.
    ChangeCommandString(m_CurrentCmd.cmd, 256);
    ChangeCommandString(m_CurrentCmd.param0, 1024);
    ChangeCommandString(m_CurrentCmd.param1, 1024);
    ChangeCommandString(m_CurrentCmd.param2, 1024);
    ChangeCommandString(m_CurrentCmd.param3, 1024);
    ChangeCommandString(m_CurrentCmd.param4, 1024);
    ChangeCommandString(m_CurrentCmd.option, 1024);
    g_LogWriter.Write(
        u"COMMAND : cmd = [%s] param0 = [%s] param1 = [%s] param2 = [%s] param3 = [%s] param4 = [%s] option = [%s] "
        u"dwParam = [%d]",
        m_CurrentCmd.cmd, m_CurrentCmd.param0, m_CurrentCmd.param1, m_CurrentCmd.param2, m_CurrentCmd.param3,
        m_CurrentCmd.param4, m_CurrentCmd.option, m_CurrentCmd.dwParam);
    CMD_HANDLER pfnHandler = FindHandler(m_CurrentCmd.cmd);
    if (!pfnHandler) return ProcessPluginCommand(pResult);
    return (this->*pfnHandler)(&m_CurrentCmd, pResult) ? 0 : 13;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CCmdProcessor::ExecuteCmd !!!");
    return 13;
  }
}

DWORD CCmdProcessor::ProcessPluginCommand(LONG* pResult) {
  // Loaded once into a local, so the test and the call below use the same pointer even if another
  // thread registers a new handler in between. A registered handler goes before the host.
  PFN_PROCESS_PLUGIN_COMMAND pfnHandler = PluginHandler();
  CAppInterface* pHost = glGetInterface();
  if (!pfnHandler && !pHost) return 13;
  HWND hOwner = m_pOwner ? m_pOwner->GetSafeHwnd() : 0;
  if (!IsWindow(hOwner)) hOwner = 0;
  const DWORD dwParam = static_cast<DWORD>(m_CurrentCmd.dwParam & 0xFFFFFFFFu);
  // The number may be plain data or a window handle. It is passed on as a number either way, and
  // as a window only when one with that handle exists; otherwise the window argument is 0.
  const HWND hParamWnd = IsWindow(dwParam) ? dwParam : 0;
  bool handled = pfnHandler ? pfnHandler(m_hProductKey, &m_CurrentCmd, pResult, m_CurrentCmd.param0,
                                          m_CurrentCmd.param1, m_CurrentCmd.param2, m_CurrentCmd.param3,
                                          m_CurrentCmd.param4, m_CurrentCmd.option, dwParam, hOwner, hParamWnd)
                            : pHost->ProcessCommand(m_hProductKey, &m_CurrentCmd, pResult, m_CurrentCmd.param0,
                                                    m_CurrentCmd.param1, m_CurrentCmd.param2, m_CurrentCmd.param3,
                                                    m_CurrentCmd.param4, m_CurrentCmd.option, dwParam, hOwner,
                                                    hParamWnd);
  return handled ? 0 : 13;
}

BOOL CCmdProcessor::FNT_LOAD_DLLS(__COMMAND_INFO*, LONG*) {
  CAppInterface* pHost = glGetInterface();
  if (!pHost) return FALSE;
  // After a load (by this command or on first need) nothing happens.
  return pHost->LoadLibraries();
}

// True means that the request was sent, not that the wizard succeeded, since the answer of the
// send is dropped. The blocking send keeps the record in place until the wizard reads it; a posted
// message could find the next command's texts there.
bool CCmdProcessor::SendWizardRequest(WPARAM request) {
  if (!m_pOwner) return false;
  // Nothing of the processor is held across the send: the wizard may run
  // further commands on this processor before it returns.
  SendMessage(m_pOwner->GetSafeHwnd(), WM_USER_WIZARD, request, reinterpret_cast<LPARAM>(&m_CurrentCmd));
  return true;
}

DWORD CCmdProcessor::ChangeCommandString(WCHAR* pszText, DWORD nCapacity) {
  if (!pszText || !pszText[0]) return 0;
  return ChangeString(pszText, nCapacity);
}

// Works on a copy, token by token from the left. With A = "x", "#A#-#A#" becomes "x-x" in one
// pass, and the search goes on at index 1. An unknown variable counts as empty, so its token
// disappears; a single "#" without a partner stays.
DWORD CCmdProcessor::ChangeString(WCHAR* pszText, DWORD nCapacity) {
  if (!pszText || nCapacity == 0) return 87;
  try {
    std::u16string work = Cut(plat::BufferView(pszText, nCapacity), kWorkSize);
    // Characters that a replacement inserted: never scanned again.
    std::vector<bool> inserted(work.size(), false);
    auto nextHash = [&](std::size_t from) {
      for (std::size_t i = from; i < work.size(); ++i)
        if (work[i] == u'#' && !inserted[i]) return i;
      return std::u16string::npos;
    };

    std::size_t open = nextHash(0);
    while (open != std::u16string::npos) {
      std::size_t close = nextHash(open + 1);
      if (close == std::u16string::npos) break;
      const std::u16string name = Cut(std::u16string_view(work).substr(open + 1, close - open - 1), kVariableSize);
      const std::u16string token = u"#" + name + u"#";
      std::u16string value;
      if (auto it = m_CmdVariables.find(name); it != m_CmdVariables.end()) value = Cut(it->second, kVariableSize);

      // Every occurrence in the working copy, outside inserted values.
      std::u16string out;
      std::vector<bool> outInserted;
      std::size_t newOpen = std::u16string::npos;
      for (std::size_t p = 0; p < work.size();) {
        bool match = work.compare(p, token.size(), token) == 0;
        // A token must consist wholly of original characters. With a = "#", "#a#b#a#" becomes
        // "#b#", which is not taken for a token even when b is a variable.
        for (std::size_t k = 0; match && k < token.size(); ++k) match = !inserted[p + k];
        if (match) {
          if (p == open) newOpen = out.size();
          out += value;
          outInserted.insert(outInserted.end(), value.size(), true);
          p += token.size();
        } else {
          out += work[p];
          outInserted.push_back(inserted[p]);
          ++p;
        }
      }
      // The new position stays unset when the token at the opening mark did not match, as with a
      // name over 255 characters or one that spans inserted text. The pass is then dropped whole,
      // and the search resumes behind the closing mark.
      if (out.size() >= kWorkSize || newOpen == std::u16string::npos) {
        // A result that does not fit leaves the text as it was.
        open = nextHash(close + 1);
        continue;
      }
      work = std::move(out);
      inserted = std::move(outInserted);
      // Continuing behind the value, not at its start, leaves fewer marks to scan after every
      // pass, so the loop ends.
      open = nextHash(newOpen + value.size());
    }
    // The caller's text is written only here, so an exception during the replacement leaves it
    // unchanged.
    plat::CopyTruncate(pszText, nCapacity, work);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CScriptManager::ChangeString!!!!");
    return 1;
  }
}

// A null name becomes an empty one, which ExecuteCmd refuses with 87; a null param0 is passed as
// an empty text.
DWORD ExecuteCmdWithParam(CCmdProcessor* pProcessor, LONG* pResult, const WCHAR* pszCmd, const WCHAR* pszParam0,
                          DWORD dwParam) {
  if (!pProcessor) return 87;
  __COMMAND_INFO cmd;
  InitCommandInfo(&cmd);
  plat::CopyTruncate(cmd.cmd, 256, pszCmd ? std::u16string_view(pszCmd) : std::u16string_view());
  plat::CopyTruncate(cmd.param0, 1024, pszParam0 ? std::u16string_view(pszParam0) : std::u16string_view());
  cmd.dwParam = dwParam;
  return pProcessor->ExecuteCmd(&cmd, pResult);
}
