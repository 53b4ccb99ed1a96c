// CMainInstApp, the application object: the members the flow needs, the flow
// thread and its pipe. The application owns the shared command processor
// and keeps the write end of the flow pipe, which it gives to the wizard.
#pragma once

#include "engine/flow/CmdProcessor.h"
#include "foundation/xml/XMLScript.h"

// The flow thread's parameter block, a member of the application object.
struct __FLOW_THREAD_PARAM {
  CCmdProcessor* pCmdProcessor;
  CXMLScript* pFlow;
  WCHAR szFlowName[256];
  HANDLE hReadPipe;
};

class CMainInstApp {
 public:
  // The process's application object from now on (glGetApp).
  CMainInstApp();
  virtual ~CMainInstApp();
  CMainInstApp(const CMainInstApp&) = delete;
  CMainInstApp& operator=(const CMainInstApp&) = delete;

  // Creates the flow pipe and starts the flow thread on the flow (empty:
  // "INSTALL") of the SCRIPT_FLOW document with the shared processor. 0, the
  // Win32 error of the pipe creation, or 1 when the thread does not start.
  DWORD StartFlowThread(const WCHAR* pszFlowName);
  // The flow thread: reads flow-pipe records and walks the flow, running each
  // command on the shared processor, until a terminate record or a failed
  // read. Owns the read end and closes it when it ends. Returns 0.
  static DWORD ProcessForFlow(LPVOID pParam);

  CCmdProcessor m_CmdProcessor;
  HANDLE m_hFlowThread;
  __FLOW_THREAD_PARAM m_FlowThreadParam;
  // The write end of the flow pipe; 0 until the thread starts.
  HANDLE m_hFlowPipe;
};

CMainInstApp* glGetApp();
// The application's shared command processor; nullptr without an application.
CCmdProcessor* glGetCmdProcessor();
