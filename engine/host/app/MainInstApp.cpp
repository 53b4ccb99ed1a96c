// The application object's start-up, single-instance check and exit clean-up.
#include "engine/flow/MainInstApp.h"

#include "cloud/PLVRequest.h"
#include "engine/discovery/DscPnt.h"
#include "engine/flow/FlowPipe.h"
#include "engine/host/app/Advertising.h"
#include "engine/host/plugins/Interface.h"
#include "engine/host/requirements/PreConfig.h"
#include "engine/host/wizard/Wizard.h"
#include "engine/install/SoftwareList.h"
#include "engine/install/firewall/FirewallMgr.h"
#include "foundation/fileop/FileOperation.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/FlowPipe.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "pages/GenericPages.h"
#include "platform/base/error.h"
#include "platform/base/handles.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/process/thread.h"
#include "platform/ui/machine_windows.h"
#include "platform/ui/ui.h"

namespace {

constexpr const WCHAR* kDefaultCaption = u"Korvane Printer";
constexpr const WCHAR* kProgramKey = u"KXInst_Installing\\Setup\\Program";

// A parameter counts as present only when its value is not empty.
bool HasParam(const WCHAR* pszName) { return !g_ScriptManager.m_GlobalData.GetParam(pszName).empty(); }

// The caption buffer must hold 1024 characters. A missing script or node overwrites it with the
// default caption, even if it held an earlier one.
void ReadCaption(const WCHAR* pszPath, WCHAR* pszCaption) {
  CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
  if (!ui || !ui->IsLoaded() || ui->GetSingleNodeValue(pszPath, pszCaption, 1024) != 0)
    plat::CopyTruncate(pszCaption, 1024, kDefaultCaption);
}

// The folder of a temporary path: the path cut at its last backslash.
std::u16string CutAtLastBackslash(const std::u16string& path) {
  // "C:\Temp\KX1\Disk" gives "C:\Temp\KX1"; a path without a backslash comes back whole.
  const auto at = path.rfind(u'\\');
  return at == std::u16string::npos ? path : path.substr(0, at);
}

}  // namespace

// Claims a named mutex for the run. The name is built from the program name in the setup script,
// so two products with different names can run side by side, while those without a readable name
// share the fallback and exclude each other.
BOOL CMainInstApp::CheckPreviousInstance() {
  try {
    WCHAR szName[256] = {};
    CXMLScript* setup = g_ScriptManager.GetScript(SCRIPT_SETUP);
    if (!setup || !setup->IsLoaded() || setup->GetSingleNodeValue(u"PROGRAM_INFO/PROGRAM_NAME", szName, 256) != 0 ||
        !szName[0]) {
      if (setup && setup->IsLoaded()) g_LogWriter.Write(u"Get Program Name fail!!!");
      plat::CopyTruncate(szName, 256, u"Printer/MFP Software Installer");
    }
    const std::u16string mutexName = plat::Format(u"%s KW3 Installer Program", szName);
    HANDLE hMutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    // Read straight after the creation, before another call can replace the error: a mutex that
    // already exists still yields a valid handle, and only this code tells the two cases apart.
    const DWORD dwError = GetLastError();
    if (hMutex && dwError == 0) {
      m_hMutex = hMutex;
      return TRUE;
    }
    if (dwError == ERROR_ALREADY_EXISTS) {
      if (hMutex) CloseHandle(hMutex);
      // The search is by exact window title. When no window carries the program name nothing is
      // raised, but this start is refused all the same.
      if (HWND hRunning = FindWindowW(nullptr, szName)) {
        BringWindowToTop(hRunning);
        SetForegroundWindow(hRunning);
        g_LogWriter.Write(u"This program is already running.!!");
      }
      return FALSE;
    }
    // Errors other than an existing mutex do not block the start; the run then goes on with no
    // mutex of its own.
    if (hMutex) CloseHandle(hMutex);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"Fail!!! CMainInstApp : GPF in CheckPreviousInstance !!!!!!!");
    return FALSE;
  }
}

// Runs the start-up in a fixed order: scripts, instance check, parameters, search engine,
// requirements, choice of flow, wizard, flow thread. FALSE means that no message loop follows.
// Where m_bStartFailed is set as well, ExitInstance skips its clean-up; the other FALSE returns
// still get it.
BOOL CMainInstApp::InitInstance() {
  g_RegDeleteKeyEx.Load();
  g_LogWriter.SetTitle(u"PLVSetup.exe");
  g_LogWriter.Open();

  if (g_ScriptManager.Load() != 0) {
    g_LogWriter.Write(u"Load Script Files Fail!!!");
    m_bStartFailed = 1;
    return FALSE;
  }
  // The check comes before anything is written to the registry, so a second
  // instance never changes the running one's state.
  if (!CheckPreviousInstance()) {
    m_bStartFailed = 1;
    if (m_hMutex) {
      ReleaseMutex(m_hMutex);
      CloseHandle(m_hMutex);
      m_hMutex = 0;
    }
    g_LogWriter.Write(u"There is a previous running instance of this application, so it is terminated.");
    return FALSE;
  }
  g_ScriptManager.InitRegistry();
  const std::u16string commandLine = plat::program::CommandLineTail();
  // The parameters have to be in place before the language is asked for and before the HasParam
  // tests below choose the flow.
  g_ScriptManager.m_GlobalData.Init(commandLine.c_str(), &g_ScriptManager);
  const WORD wLang = g_ScriptManager.m_GlobalData.GetLanguageID();
  g_ScriptManager.m_String.SetLanguageID(wLang);
  g_LogWriter.Write(u"Set String Language: [0X%04X]", static_cast<int>(wLang));

  m_pAppInterface = std::make_shared<CAppInterface>();
  m_pPLVRequest = std::make_shared<CPLVRequest>();
  m_pItem = std::make_shared<CItem>();

  // The device engine named by Data.xml, with the maker as the list's filter.
  WCHAR szRaw[1024] = {};
  WCHAR szPath[1024] = {};
  CXMLScript* data = g_ScriptManager.GetScript(SCRIPT_DATA);
  XMLNODE search;
  if (data && data->GetPathedNode(u"SEARCH_DLL", &search) == 0 && search &&
      data->GetAttributeValue(search, u"path", szRaw, 1024) == 0) {
    // If the tokens cannot be expanded, the raw path is used as it stands. Without a SEARCH_DLL
    // path the engine is given an empty one.
    if (g_ScriptManager.ChangeString(szRaw, szPath, 1024) != 0) plat::CopyTruncate(szPath, 1024, szRaw);
  }
  const std::u16string mfg = g_ScriptManager.m_GlobalData.GetData(u"MFG");
  glGetIO().m_Engine.InitVELK(mfg.c_str(), szPath);
  if (!mfg.empty()) glGetIO().SetMFGFilter(mfg.c_str());

  __REQUIREMENT_INFO requirement;
  InitRequirementInfo(&requirement);
  CPreConfig checker;
  if (!checker.CheckSystem(&requirement, g_ScriptManager.GetProductKey())) {
    ShowRequirementWarning(&requirement);
    m_bStartFailed = 1;
    return FALSE;
  }

  ReadCaption(u"WIZARD/CAPTION", m_szCaption);
  HWND hOwner = 0;
  const WCHAR* pszFlow = u"INSTALL";
  const WCHAR* pszCaptionPath = nullptr;
  // Tested first, so it wins over the other switches. FALSE skips the wizard and the message loop,
  // but m_bStartFailed is not set here, so ExitInstance still cleans up.
  if (HasParam(u"UNINSTALL")) {
    if (m_pPLVRequest->UninstallPCApp() != 0) g_LogWriter.Write(u"Fail to upload uninstall info to server");
    return FALSE;
  }
  // The first match decides: PHONE with COUNTRY, then REGISTERONLY, CHANGEMODEL and UPDATE. With
  // PHONE and UPDATE but no COUNTRY, this test fails and the flow becomes UPDATE.
  if (HasParam(u"PHONE") && HasParam(u"COUNTRY")) {
    const std::u16string phone = g_ScriptManager.m_GlobalData.GetParam(u"PHONE");
    const std::u16string country = g_ScriptManager.m_GlobalData.GetParam(u"COUNTRY");
    const std::u16string token = g_ScriptManager.m_GlobalData.GetParam(u"ACCESSTOKEN");
    m_pPLVRequest->Init(phone.c_str(), country.c_str(), u"", token.c_str());
    pszFlow = u"FLOW_FROM_PLV";
    pszCaptionPath = u"WIZARD/CAPTION_FROM_AGENT";
  } else if (HasParam(u"REGISTERONLY")) {
    pszFlow = u"REGISTERONLY_FROM_PLV";
    pszCaptionPath = u"WIZARD/CAPTION_REGISTERONLY";
  } else if (HasParam(u"CHANGEMODEL")) {
    pszFlow = u"CHANGEMODEL_FROM_PLV";
    pszCaptionPath = u"WIZARD/CAPTION_CHANGEMODEL";
  } else if (HasParam(u"UPDATE")) {
    pszFlow = u"UPDATE";
  }
  // The caption path doubles as the mark of a run started by the agent. UPDATE leaves it null, so
  // that flow keeps the normal caption and has no owner window, as a plain installation does.
  if (pszCaptionPath) {
    m_pPLVRequest->m_bStartedByAgent = 1;
    m_pPLVRequest->m_bAgentInstalled = 1;
    const std::u16string parent = g_ScriptManager.m_GlobalData.GetParam(u"PARENT");
    hOwner = parent.empty() ? 0 : static_cast<HWND>(CUtl::StringToDword(parent.c_str()));
    ReadCaption(pszCaptionPath, m_szCaption);
  }
  plat::CopyTruncate(m_szFlowName, 256, pszFlow);
  if (!plat::EqualsNoCase(pszFlow, u"INSTALL")) g_LogWriter.Write(u"Setup Flow is [%s]", pszFlow);

  m_pItem->Init();

  RegisterFrameTemplates();
  RegisterPages();
  m_pWizard = std::make_shared<CWizard>();
  if (!m_pWizard->Init(hOwner, &m_CmdProcessor, m_hInstance, m_szCaption)) {
    g_LogWriter.Write(u"Init Wizard fail!!!");
    return FALSE;
  }
  // The processor is handed a plain pointer to the wizard, so commands have to be finished before
  // ExitInstance resets m_pWizard.
  m_CmdProcessor.Init(g_ScriptManager.GetProductKey().m_hKey, m_pWizard.get());
  CCmdProcessor::SetMessagePage(&CWizard::ShowMessagePage);
  m_pUIThreadCall = std::make_shared<CUIThreadCall>();
  // Created here because the window belongs to the thread that creates it, and this one goes on to
  // run the message loop. On failure the pointer is emptied, which PrepareAdvertising checks for.
  if (!m_pUIThreadCall->Create()) m_pUIThreadCall.reset();
  CCmdProcessor::SetAdvertising(&ShowAdvertising, &PrepareAdvertising);
  // This and the callbacks above are set before the flow thread starts, so its first command
  // already finds them.
  g_ScriptManager.m_GlobalData.SetMainWindow(m_pWizard->GetSafeHwnd());
  // A flow that cannot start would leave a hidden window nobody shows: the run ends.
  if (StartFlowThread(m_szFlowName) != 0) return FALSE;
  // The wizard gets the pipe before its start message. That message is posted, not sent, so it
  // stays in the queue until main enters the message loop.
  m_pWizard->SetFlowPipe(m_hFlowPipe);
  m_pWizard->PostMessage(WM_USER_WIZARD, WIZARD_START, 0);
  return TRUE;
}

// Cleans up in two stages: first the outside traces of the run (firewall exception, mutex, flow
// thread, temporary folders, registry), then the objects. An exception in the first stage skips
// the rest of that stage, but the objects are still released.
int CMainInstApp::ExitInstance() {
  // A second instance leaves here, so it never deletes the temporary folders and registry keys
  // that the running one is using.
  if (m_bStartFailed) return 0;
  try {
    m_FirewallMgr.RemoveException();
    if (m_hMutex) {
      g_LogWriter.Write(u"Release Mutex in CMainInstApp::ExitInstance");
      ReleaseMutex(m_hMutex);
      CloseHandle(m_hMutex);
      m_hMutex = 0;
    }
    // A flow thread blocked in a send to the ended loop is let go.
    plat::ui::BeginExit();
    if (m_hFlowPipe) {
      // The thread is told to end and given up to 5000 ms to do so before the pipe is closed, so a
      // flow that is stuck cannot hold up the exit for good.
      if (WriteFlowPipeData(m_hFlowPipe, FLOW_CMD_TERMINATE, 0, 0) != 0)
        g_LogWriter.WriteError(GetLastError(), u"WriteFile of Flow Pipe Data");
      if (m_hFlowThread) WaitForSingleObject(m_hFlowThread, 5000);
      CloseHandle(m_hFlowPipe);
      m_hFlowPipe = 0;
    }

    g_LogWriter.Write(u"Delete Temp Directory ==============");
    CKWRegistry& key = g_ScriptManager.GetProductKey();
    WCHAR szSource[1024] = {}, szCD[1024] = {}, szImage[1024] = {};
    // An empty source path counts as missing, so no deletion is tried with an empty folder name.
    const bool haveSource = key.GetStringValue(kProgramKey, u"Inst_Source_Dir", szSource, 1024) == 0 && szSource[0];
    const bool haveCD = key.GetStringValue(kProgramKey, u"CD_Source_Dir", szCD, 1024) == 0;
    if (!haveSource) {
      g_LogWriter.Write(u"Get Source Directory Fail!!");
    } else if (!haveCD) {
      g_LogWriter.Write(u"Get CD Directory Fail!!");
    } else if (plat::EqualsNoCase(std::u16string_view(szSource).substr(0, std::u16string_view(szCD).size()), szCD)) {
      // Only as many leading characters of the source as the CD path has are compared, ignoring
      // case. Source "D:\Setup\bin" with CD path "d:\setup" matches, so the installation medium is
      // left alone. An empty CD path matches any source, and nothing is deleted then either.
      g_LogWriter.Write(u"CD Directory and Source Directory was same.. [%s],[%s]", szSource, szCD);
    } else {
      // The folder deleted is the one above the source folder, not the source folder itself.
      const std::u16string folder = CutAtLastBackslash(szSource);
      g_LogWriter.Write(u"Delete Temp Directory [%s]", folder.c_str());
      CFileOperation::Delete(folder.c_str(), 0);
    }
    if (key.GetStringValue(kProgramKey, u"Image_temp_Dir", szImage, 1024) == 0 && szImage[0]) {
      const std::u16string folder = CutAtLastBackslash(szImage);
      g_LogWriter.Write(u"Delete Temp Directory [%s]", folder.c_str());
      CFileOperation::Delete(folder.c_str(), 0);
    }

    // The rollback goes through the normal command path, so it has to run while the wizard and the
    // product key still exist.
    __COMMAND_INFO rollback;
    InitCommandInfo(&rollback);
    plat::CopyTruncate(rollback.cmd, 256, u"delete_all_reg");
    plat::CopyTruncate(rollback.option, 1024, u"INSTALLING");
    LONG lUnused = 0;
    m_CmdProcessor.ExecuteCmd(&rollback, &lUnused);

    // Comes after the folder paths were read, because kProgramKey lies inside this tree.
    if (key.m_hKey) CKWRegistry::DeleteAllKey(u"KXInst_Installing", key.m_hKey);
    key.CloseAndDelete();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CMainInstApp::ExitInstance!!!");
  }
  // The wizard, its pages and the plug-ins go before the log and the scripts.
  CCmdProcessor::SetMessagePage(nullptr);
  CCmdProcessor::SetAdvertising(nullptr, nullptr);
  // The slide show was built with a plain pointer to the wizard, so it goes first.
  m_pAdvertising.reset();
  m_pUIThreadCall.reset();
  g_ScriptManager.m_GlobalData.SetMainWindow(0);
  m_pWizard.reset();
  m_pItem.reset();
  // Unloads the plug-in libraries. The wizard has to be gone by now: it deletes the pages that
  // plug-ins created, and the code of those pages lives in the libraries.
  m_pAppInterface.reset();
  m_pPLVRequest.reset();
  return 0;
}
