// The flow thread of the application object and its pipe.
#include <atomic>
#include <memory>

#include "engine/flow/FlowManager.h"
#include "engine/flow/FlowPipe.h"
#include "engine/flow/MainInstApp.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/error.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/process/pipe.h"
#include "platform/process/thread.h"
#include "platform/ui/journal.h"
#include "platform/ui/ui.h"

namespace {

std::atomic<CMainInstApp*> g_pApp{nullptr};

void SetBackOption(__COMMAND_INFO* pCmd) { plat::CopyTruncate(pCmd->option, 1024, u"back"); }

bool IsUpdateHistory(const __COMMAND_INFO* pCmd) { return plat::EqualsNoCase(pCmd->cmd, u"update_history"); }

// A Back of `count` page steps: the record of the step it lands on into pCmd.
// Each step is taken on a cleared record; a popped "update_history" passed
// over is run at once. When the table runs out, the Back lands on the last
// step it could take; *pRan tells whether that step already ran on the way.
// False when not one step could be taken.
bool GoBack(CFlowManager& walker, CCmdProcessor& processor, __COMMAND_INFO* pCmd, DWORD count, bool* pRan) {
  auto step = std::make_unique<__COMMAND_INFO>();
  bool moved = false;
  *pRan = false;
  for (DWORD i = 0; i < count; ++i) {
    InitCommandInfo(step.get());
    if (walker.GetBack(step.get()) != 0) break;
    SetBackOption(step.get());
    *pRan = false;
    // A step passed over, not landed on: its history runs before the next
    // step back is taken.
    if (i + 1 < count && IsUpdateHistory(step.get())) {
      LONG lUnused = 0;
      processor.ExecuteCmd(step.get(), &lUnused);
      *pRan = true;
    }
    *pCmd = *step;
    moved = true;
  }
  return moved;
}

}  // namespace

CMainInstApp* glGetApp() { return g_pApp; }

CCmdProcessor* glGetCmdProcessor() {
  CMainInstApp* pApp = g_pApp;
  return pApp ? &pApp->m_CmdProcessor : nullptr;
}

CFirewallMgr* glGetFirewallMgr() {
  CMainInstApp* pApp = g_pApp;
  return pApp ? &pApp->m_FirewallMgr : nullptr;
}

CMainInstApp::CMainInstApp()
    : m_szFlowName{},
      m_szCaption{},
      m_bStartFailed(0),
      m_hMutex(0),
      m_hInstance(0),
      m_hFlowThread(0),
      m_FlowThreadParam{},
      m_hFlowPipe(0) {
  g_pApp = this;
}

CMainInstApp::~CMainInstApp() {
  CMainInstApp* self = this;
  g_pApp.compare_exchange_strong(self, nullptr);
  // A flow thread still waiting sees its read fail and ends.
  if (m_hFlowPipe) CloseHandle(m_hFlowPipe);
  if (m_hFlowThread) CloseHandle(m_hFlowThread);
}

DWORD CMainInstApp::StartFlowThread(const WCHAR* pszFlowName) {
  try {
    const WCHAR* pszName = pszFlowName && *pszFlowName ? pszFlowName : u"INSTALL";
    HANDLE hRead = 0;
    HANDLE hWrite = 0;
    if (!CreatePipe(&hRead, &hWrite, nullptr, FLOW_PIPE_SIZE)) {
      DWORD dwError = GetLastError();
      g_LogWriter.WriteError(dwError, u"Create Flow Pipe");
      return dwError;
    }
    // The application keeps the write end and closes it at exit; the wizard writes it.
    m_hFlowPipe = hWrite;

    m_FlowThreadParam.pCmdProcessor = &m_CmdProcessor;
    m_FlowThreadParam.pFlow = g_ScriptManager.GetScript(SCRIPT_FLOW);
    plat::CopyTruncate(m_FlowThreadParam.szFlowName, 256, pszName);
    m_FlowThreadParam.hReadPipe = hRead;

    __FLOW_THREAD_PARAM* pParam = &m_FlowThreadParam;
    m_hFlowThread = plat::process::StartThread([pParam] { return ProcessForFlow(pParam); });
    if (!m_hFlowThread) {
      g_LogWriter.Write(u"Init Flow Thread fail!!!");
      CloseHandle(hRead);
      m_FlowThreadParam.hReadPipe = 0;
      return 1;
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CMainInstApp::StartFlowThread!!!");
    return 1;
  }
}

DWORD CMainInstApp::ProcessForFlow(LPVOID pParam) {
  CFlowManager walker;
  auto cmd = std::make_unique<__COMMAND_INFO>();
  InitCommandInfo(cmd.get());
  auto* p = static_cast<__FLOW_THREAD_PARAM*>(pParam);
  HANDLE hRead = p ? p->hReadPipe : 0;
  try {
    if (!p || !p->pCmdProcessor || !hRead) {
      g_LogWriter.Write(u"[Flow Thread] Parameter is invalid!!!");
      if (hRead) CloseHandle(hRead);
      return 0;
    }
    CCmdProcessor& processor = *p->pCmdProcessor;
    if (walker.Init(p->szFlowName, p->pFlow) != 0) {
      g_LogWriter.Write(u"[Flow Thread]Init Flow Manager fail!!!");
      CloseHandle(hRead);
      // Only the flow shows the hidden main window: without a flow the run ends.
      if (plat::ui::Window* owner = processor.GetOwner()) ::PostMessage(owner->GetSafeHwnd(), WM_QUIT, 0, 0);
      return 0;
    }
    g_LogWriter.Write(u"[Flow Thread] Init Flow Manager Succes ==> [%s]", p->szFlowName);

    for (;;) {
      __FLOW_PIPE_DATA data{};
      DWORD dwRead = 0;
      if (!ReadFile(hRead, &data, sizeof data, &dwRead, nullptr) || dwRead != sizeof data) {
        DWORD dwError = dwRead == 0 ? GetLastError() : ERROR_BROKEN_PIPE;
        g_LogWriter.WriteError(dwError, u"[Flow Thread]Read Pipe Flow data fail");
        break;
      }
      plat::ui::journal::RecordPipe(plat::ui::journal::PipeDirection::Read, &data, sizeof data);
      const DWORD count = data.dwCount == 0 || data.dwCount > FLOW_BACK_TABLE_SIZE ? 1 : data.dwCount;
      InitCommandInfo(cmd.get());
      processor.SetPreviousResult(data.lValue);

      if (data.dwType == FLOW_CMD_TERMINATE) {
        g_LogWriter.WriteError(GetLastError(), u"[Flow Thread]Flow Thread Terminated!!!");
        break;
      }
      const bool backward = data.dwType == FLOW_CMD_BACK;
      bool ran = false;
      if (backward) {
        if (!GoBack(walker, processor, cmd.get(), count, &ran)) {
          g_LogWriter.Write(u"[Flow Thread] FLOW_CMD_BACK.. Get back command fail!!!");
          continue;
        }
      } else if (data.dwType == FLOW_CMD_START || data.dwType == FLOW_CMD_NEXT) {
        if (walker.FindNextCommand(cmd.get(), data.lValue) != 0) {
          g_LogWriter.Write(u"[Flow Thread]Get Next command fail!!!");
          continue;
        }
      } else {
        // No writer sends other types; they are ignored.
        continue;
      }

      for (;;) {
        LONG lResult = 0;
        // A history step the Back already ran is not run twice.
        if (!ran) processor.ExecuteCmd(cmd.get(), &lResult);
        ran = false;
        if (lResult == CMD_RESULT_WAIT) {
          g_LogWriter.Write(u"[Flow Thread]Wait Command result ... ");
          break;
        }
        InitCommandInfo(cmd.get());
        if (backward) {
          if (walker.GetBack(cmd.get()) != 0) {
            g_LogWriter.Write(u"[Flow Thread]Get Back command fail!!!");
            break;
          }
          SetBackOption(cmd.get());
        } else if (walker.FindNextCommand(cmd.get(), lResult) != 0) {
          g_LogWriter.Write(u"[Flow Thread]Get Next command fail!!!");
          break;
        }
      }
    }
  } catch (...) {
    g_LogWriter.Write(u"[Flow Thread]GPF in CMainInstApp::ProcessForFlow~~");
  }
  CloseHandle(hRead);
  return 0;
}
