// CMainInstApp, the application object: start-up, the single-instance check,
// the choice of the flow, the exit clean-up, and the members the run needs:
// the shared command processor, the firewall helper, the flow thread and its pipe (whose write
// end the wizard writes), the plug-in host, the wizard window, the software
// list, the slide show and the cloud request object. The host members are made by
// InitInstance and destroyed at the end of ExitInstance, before the
// process-wide log and script manager go.
#pragma once

#include <memory>

#include "engine/flow/CmdProcessor.h"
#include "engine/install/firewall/FirewallMgr.h"
#include "foundation/xml/XMLScript.h"

class CAdvertisingDlg;
class CAppInterface;
class CUIThreadCall;
class CWizard;
class CItem;
class CPLVRequest;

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

  // The start-up sequence: TRUE runs the wizard's message loop.
  BOOL InitInstance();
  // The exit clean-up; the process exit code.
  int ExitInstance();
  // TRUE when this is the only running instance.
  BOOL CheckPreviousInstance();

  WCHAR m_szFlowName[256];
  WCHAR m_szCaption[1024];
  BYTE m_bStartFailed;
  HANDLE m_hMutex;
  std::shared_ptr<CAppInterface> m_pAppInterface;
  std::shared_ptr<CWizard> m_pWizard;
  CCmdProcessor m_CmdProcessor;
  HMODULE m_hInstance;
  HANDLE m_hFlowThread;
  __FLOW_THREAD_PARAM m_FlowThreadParam;
  // The write end of the flow pipe; 0 until the thread starts.
  HANDLE m_hFlowPipe;
  std::shared_ptr<CItem> m_pItem;
  // The application's own slide show ("prepare_advertising"), made, used and
  // destroyed on the UI thread, and the window that runs calls there for the
  // flow thread.
  std::shared_ptr<CAdvertisingDlg> m_pAdvertising;
  std::shared_ptr<CUIThreadCall> m_pUIThreadCall;
  std::shared_ptr<CPLVRequest> m_pPLVRequest;
  // The exception "add_firewall_exception" adds; removed by ExitInstance.
  CFirewallMgr m_FirewallMgr;
};

CMainInstApp* glGetApp();
// The application's shared command processor; nullptr without an application.
CCmdProcessor* glGetCmdProcessor();
// The application's firewall helper; nullptr without an application.
CFirewallMgr* glGetFirewallMgr();
