// The threads the command processor starts itself: the command thread of
// "start_cmd_thread" and the wait-for-process thread of "execute_file_wait".
#include <memory>
#include <new>

#include "engine/flow/CmdProcessor.h"
#include "engine/flow/FlowManager.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/error.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"

namespace {

// The command thread's parameter block. It carries the product key itself,
// since the thread may outlive the processor that started it.
struct __CMD_THREAD_PARAM {
  HKEY hProductKey;
  WCHAR szFlowName[256];
};

}  // namespace

BOOL CCmdProcessor::FNT_START_CMD_THREAD(__COMMAND_INFO* pCmd, LONG*) {
  try {
    auto* pParam = new (std::nothrow) __CMD_THREAD_PARAM{};
    if (!pParam) return TRUE;
    pParam->hProductKey = m_hProductKey;
    plat::CopyTruncate(pParam->szFlowName, 256, pCmd->param0);
    HANDLE hThread = plat::process::StartThread([pParam] { return ProcessForCmdThread(pParam); });
    if (!hThread) {
      delete pParam;
      return TRUE;
    }
    CloseHandle(hThread);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_START_CMD_THREAD!!!");
  }
  return TRUE;
}

DWORD CCmdProcessor::ProcessForCmdThread(LPVOID pParam) {
  std::unique_ptr<__CMD_THREAD_PARAM> param(static_cast<__CMD_THREAD_PARAM*>(pParam));
  try {
    if (!param) return 0;
    auto cmd = std::make_unique<__COMMAND_INFO>();
    InitCommandInfo(cmd.get());
    CCmdProcessor processor;
    processor.Init(param->hProductKey, nullptr);
    CScriptManager scripts;
    scripts.Load(param->hProductKey);

    // The application's Flow document, through a wrapper of this thread's
    // own, so the flow thread's walk and this one share only the document.
    CXMLScript flow;
    XMLNODE root;
    if (g_ScriptManager.GetScript(SCRIPT_FLOW)->GetRootNode(&root) == 0) flow.Init(root);

    const WCHAR* pszFlowName = param->szFlowName[0] ? param->szFlowName : u"FLOW_INIT";
    CFlowManager walker;
    if (walker.Init(pszFlowName, &flow) != 0) {
      g_LogWriter.Write(u"[Flow Thread]Init Flow Manager fail!!!");
      return 0;
    }
    g_LogWriter.Write(u"[Command Thread] Init Flow Manager Succes ==> [%s]", pszFlowName);
    // The out value goes on from command to command; a wait does not stop the walk.
    LONG lResult = 0;
    while (walker.FindNextCommand(cmd.get(), lResult) == 0) {
      processor.ExecuteCmd(cmd.get(), &lResult);
      InitCommandInfo(cmd.get());
    }
  } catch (...) {
    g_LogWriter.Write(u"[Flow Thread]GPF in CMainInstApp::ProcessForFlow~~");
  }
  return 0;
}

DWORD CCmdProcessor::StartWaitProcessThread(HANDLE hProcess, const WCHAR* pszItemName) {
  try {
    m_WaitInfo.hProcess = hProcess;
    plat::CopyTruncate(m_WaitInfo.szItemName, 1024,
                       pszItemName ? std::u16string_view(pszItemName) : std::u16string_view());
    m_WaitInfo.hProductKey = m_hProductKey;
    auto* pBlock = new __WAIT_PROCESS_INFO(m_WaitInfo);
    HANDLE hThread = plat::process::StartThread([pBlock] { return ProcWaitProcess(pBlock); });
    if (!hThread) {
      DWORD dwError = GetLastError();
      delete pBlock;
      return dwError ? dwError : ERROR_NOT_ENOUGH_MEMORY;
    }
    CloseHandle(hThread);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::StartWaitProcessThread!!!");
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

DWORD CCmdProcessor::ProcWaitProcess(LPVOID pParam) {
  std::unique_ptr<__WAIT_PROCESS_INFO> block(static_cast<__WAIT_PROCESS_INFO*>(pParam));
  try {
    if (!block) return 0;
    CCmdProcessor processor;
    processor.Init(block->hProductKey, nullptr);
    auto cmd = std::make_unique<__COMMAND_INFO>();
    InitCommandInfo(cmd.get());
    plat::CopyTruncate(cmd->cmd, 256, u"add_reg");
    plat::CopyTruncate(cmd->param0, 1024, block->szItemName);
    WaitForSingleObject(block->hProcess, INFINITE);
    LONG lResult = 0;
    processor.ExecuteCmd(cmd.get(), &lResult);
    CloseHandle(block->hProcess);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::ProcWaitProcess!!!");
  }
  return 0;
}
