// CCmdProcessor: runs the setup's script commands, one command record at a
// time, chosen by its name (without case) among the built-in commands of the
// command table; a name the table does not know is offered to the UI plug-in
// libraries through the plug-in host.
//
// A command copies its record into the processor's current record, replaces
// the "#name#" tokens of its texts by command variables, logs itself and runs
// its handler. Handlers get the current record and the out value and report
// success or failure; the out value is the command's answer to the flow.
//
// The application's processor is shared by the flow thread and the UI thread
// without a lock: the flow protocol lets one command run at a time. Commands
// that hand a step to the wizard send their request to the owner window and
// block until it is handled; nothing of the processor is held meanwhile, so
// the wizard may run other commands on it inside that send. Local processors
// (no owner window) serve the command thread and the wait-for-process thread.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "engine/flow/search_commands.h"
#include "foundation/shared/CommandInfo.h"
#include "foundation/xml/KWXML.h"
#include "platform/ui/wnd.h"

class CCmdProcessor;

// The wait block of "execute_file_wait": the started program, the registry
// item to add once it has ended, and the product key the item is added under
// (a copy, since the wait may outlive the processor that started it).
struct __WAIT_PROCESS_INFO {
  HANDLE hProcess;
  WCHAR szItemName[1024];
  HKEY hProductKey;
};

// The plug-in host's handler of command names the table does not know: the
// product key, the current record, the out value, param0 ... param4, the
// option, the low 32 bits of dwParam, the owner window's handle (0 when it is
// no window) and the low 32 bits of dwParam once more when they are a window's
// handle (else 0). True when a plug-in library handled the command.
using PFN_PROCESS_PLUGIN_COMMAND = bool (*)(HKEY hProductKey, __COMMAND_INFO* pCmd, LONG* pResult,
                                            const WCHAR* pszParam0, const WCHAR* pszParam1, const WCHAR* pszParam2,
                                            const WCHAR* pszParam3, const WCHAR* pszParam4, const WCHAR* pszOption,
                                            DWORD dwParam, HWND hOwner, HWND hParamWnd);

// Runs the message page (a layout of UI.xml) modally on the calling thread,
// initialised with the wizard window as its owner and the page's name, with
// `pszText` as its text; false when the page could not be initialised.
using PFN_SHOW_MESSAGE_PAGE = bool (*)(HWND hWizard, const WCHAR* pszPageName, const WCHAR* pszText);

// The slide show's makers: "show_advertising" runs a new slide show modally
// on the calling thread, owned by hOwner's window; "prepare_advertising"
// creates the application's own on the UI thread and starts it. False when
// no window could be made.
using PFN_SHOW_ADVERTISING = bool (*)(HWND hOwner);
using PFN_PREPARE_ADVERTISING = bool (*)();

class CCmdProcessor {
 public:
  // A built-in command's handler: success or failure.
  using CMD_HANDLER = BOOL (CCmdProcessor::*)(__COMMAND_INFO* pCmd, LONG* pResult);

  CCmdProcessor();
  ~CCmdProcessor();
  CCmdProcessor(const CCmdProcessor&) = delete;
  CCmdProcessor& operator=(const CCmdProcessor&) = delete;

  // Keeps the product key and the owner window (neither owned) and loads the
  // model options from Setup.xml PROGRAM_INFO/OPTION.
  void Init(HKEY hProductKey, plat::ui::Window* pOwner);
  // Runs one command: 0 when its handler succeeds, 13 when it fails, faults,
  // or no one knows the name, 87 for no record or an empty name (the out
  // value then untouched). The caller's record is not changed.
  DWORD ExecuteCmd(const __COMMAND_INFO* pCmd, LONG* pResult);

  // The "#name#" replacement on one text of `nCapacity` characters; an empty
  // text is left alone.
  DWORD ChangeCommandString(WCHAR* pszText, DWORD nCapacity);
  DWORD ChangeString(WCHAR* pszText, DWORD nCapacity);

  // The value of the last flow-pipe record, which "get_previous_result" gives.
  void SetPreviousResult(LONG lValue) { m_lPreviousResult = lValue; }
  LONG GetPreviousResult() const { return m_lPreviousResult; }

  // Starts the wait-for-process thread on a wait block of its own, so two
  // waits never share one. The thread takes over the process handle and
  // closes it; when no thread starts (the error is the result) the handle
  // stays the caller's.
  DWORD StartWaitProcessThread(HANDLE hProcess, const WCHAR* pszItemName);
  // The wait-for-process thread: waits for the program without a limit, then
  // runs "add_reg" for the item on a local processor. Frees its block.
  static DWORD ProcWaitProcess(LPVOID pParam);
  // The command thread of "start_cmd_thread": runs a flow to its end on a
  // local processor and flow walker. Frees its parameter block.
  static DWORD ProcessForCmdThread(LPVOID pParam);

  // A handler that takes the unknown names in place of the application's
  // plug-in host (nullptr: the host, glGetInterface).
  static void SetPluginCommandHandler(PFN_PROCESS_PLUGIN_COMMAND pfnHandler);

  HKEY GetProductKey() const { return m_hProductKey; }
  plat::ui::Window* GetOwner() const { return m_pOwner; }

  // The quick-search state: raised by "stop_quick_search", polled by the
  // quick-search thread; the event is signalled while no quick search runs.
  std::atomic_ref<LONG> QuickSearchStopFlag() { return std::atomic_ref<LONG>(m_lQuickSearchStop); }
  HANDLE QuickSearchEvent() const { return m_hQuickSearchEvent; }

  // The handlers of this processor's own commands, for the command table.
  BOOL FNT_START_CMD_THREAD(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_SET_VARIABLE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_CHECK_OPTION(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_OPEN_DLG(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_DO_MODAL(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_CANCEL(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_NOTHING(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_SET_HISTORY(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_SET_HISTORY_SECTION(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_UPDATE_HISTORY(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_STOP_PNP_THREAD(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_TERMINATE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_CHECK_VARIABLE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_GET_PREVIOUS_RESULT(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_RESULT_ZERO(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_RESULT_ONE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_STOP_QUICK_SEARCH(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_CHECK_USE_EXIST_DATA(__COMMAND_INFO* pCmd, LONG* pResult);
  // "load_dlls": the plug-in host's libraries, once per run.
  BOOL FNT_LOAD_DLLS(__COMMAND_INFO* pCmd, LONG* pResult);
  // "check_plvv1": the first generation's detection and removal.
  BOOL FNT_CHECK_PLVV1(__COMMAND_INFO* pCmd, LONG* pResult);
  // "add_firewall_exception": the setup program's firewall exception.
  BOOL FNT_ADD_FIREWALL_EXCEPTION(__COMMAND_INFO* pCmd, LONG* pResult);
  // The file and operating-system tests and the message box.
  BOOL FNT_CHECK_FILE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_CHECK_OS(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_SHOW_MESSAGE(__COMMAND_INFO* pCmd, LONG* pResult);
  // The agent's shared registry values and the release of the previous user.
  BOOL FNT_WRITE_REGISTRY(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_DEREGISTER(__COMMAND_INFO* pCmd, LONG* pResult);

  // The driver configuration tool, the duplex default and the cloud checks.
  BOOL FNT_ENABLE_STATUS_MONITOR(__COMMAND_INFO* pCmd, LONG* pResult, int nMode);
  // The table's entry for one mode of the enabling commands.
  template <int nMode>
  BOOL FNT_ENABLE_MODE(__COMMAND_INFO* pCmd, LONG* pResult) {
    return FNT_ENABLE_STATUS_MONITOR(pCmd, pResult, nMode);
  }
  // Runs the configuration tool for one driver: 0, 87, 2 or the runner's error.
  DWORD UpdateConfigure(DWORD dwValue, const WCHAR* pszOEMID, const WCHAR* pszDriver, int nMode);
  // The DWORD "EVPDEnable" of the driver under the OEM's key: 0, 87 or 13.
  DWORD SetEEDtoRegistry(const WCHAR* pszDriver, const WCHAR* pszOEMID, DWORD dwValue);
  BOOL FNT_SET_DUPLEX_OPTION(__COMMAND_INFO* pCmd, LONG* pResult);
  // True when at least one installed printer component was processed.
  bool FindAndSetDuplex(const WCHAR* pszDuplex);
  // The duplex value of one printer's device mode at level 2, 8 or 9.
  void SetDuplex(const WCHAR* pszPrinter, SHORT nDuplex, DWORD dwLevel);
  BOOL FNT_IS_PLV_SUPPORT_MDL(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_CHECK_FW_SUPPORT_PLV_API(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_IS_COMMON_MODEL(__COMMAND_INFO* pCmd, LONG* pResult);
  // The USB search of the printer list.
  BOOL FNT_FIND_LOCAL_PRINTER(__COMMAND_INFO* pCmd, LONG* pResult);

  // The search mode and the quick search.
  BOOL FNT_SET_NET_SEARCH_MODE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_START_QUICK_SEARCH(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_WAIT_QUICK_SEARCH(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_CHECK_PARAM_INCLUDE_NETWORK_PORT(__COMMAND_INFO* pCmd, LONG* pResult);
  // The quick-search thread: asks the printers of "IP" or "DEVICELIST",
  // searches by mode when none answers, then signals the event.
  static DWORD QuickSearch(LPVOID pParam);

  // The registry items of Data.xml and the installation-state values.
  BOOL FNT_ADD_REG(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_DELETE_REG(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_DELETE_ALL_REG(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_SET_SETUP_TYPE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_SET_INSTALL_MODE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_IS_CONNECTED(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_IS_INSTALL_SW_ONLY(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_IS_WEB_AGREEMENT(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_TURN_OFF_SEARCH_UPDATE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_RESTORE_SEARCH_UPDATE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_SET_MAX_CONNECTION(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_RESTORE_MAX_CONNECTION(__COMMAND_INFO* pCmd, LONG* pResult);
  // Writes the REGISTRY_INFO item and, unless it is permanent, its removal
  // record under "KXInst_Installing\Registry".
  BOOL AddRegistryKey(const WCHAR* pszItemName);
  // Removes what the removal record at this path (under the product key)
  // names: its values, then the key when that left it empty. The record stays.
  BOOL DeleteRegistryRecord(const WCHAR* pszRecordPath);

  // The file items of Data.xml and the recorded shortcuts.
  BOOL FNT_COPY_FILE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_DELETE_FILE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_DELETE_SHORTCUT(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_DELETE_ZTR_SHORTCUT(__COMMAND_INFO* pCmd, LONG* pResult);
  // Deletes the file one shortcut record names; the out value (when given)
  // becomes 1 once it is deleted.
  BOOL DeleteShortcut(const WCHAR* pszName, LONG* pResult);

  // Programs, the runtime package and the component records.
  BOOL FNT_EXECUTE_FILE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_EXECUTE_FILE_WAIT(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_IS_VC_INSTALLED(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_WAIT_INSTALL_VC(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_IS_PRINTER_INSTALLED(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_IS_PRINTER_SELECTED(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_IS_VODA(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_SEARCH_PRINTER(__COMMAND_INFO* pCmd, LONG* pResult);
  // The first printer component of "KXInst_Installing\Components" that is
  // installed (bInstalled) or chosen for installation: out value 1.
  BOOL FindPrinterComponent(bool bInstalled, LONG* pResult);

  // Files, web pages and folders opened with the shell.
  BOOL FNT_OPEN_FILE(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_OPEN_URL(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_BROWSE_DIR(__COMMAND_INFO* pCmd, LONG* pResult);
  // "check_spooler": starts the print spooler service when it is stopped.
  BOOL CheckWindowsServiceStatus(__COMMAND_INFO* pCmd, LONG* pResult);
  // Out 1 when the printer list has a selected printer, else 0.
  BOOL FNT_IS_SELECTED_PRINTER_AVAILABLE(__COMMAND_INFO* pCmd, LONG* pResult);
  // "refresh_system": the device-tree refresh, its result.
  BOOL FNT_REFRESH_SYSTEM(__COMMAND_INFO* pCmd, LONG* pResult);
  // "removehwwizarddialog": closes the new-hardware wizard's windows; always success.
  BOOL FNT_REMOVE_HW_WIZARD_DIALOG(__COMMAND_INFO* pCmd, LONG* pResult);
  // "check_env": the registry versions, then the .NET keys of Setup.xml.
  BOOL FNT_CHECK_ENV(__COMMAND_INFO* pCmd, LONG* pResult);
  // The wizard registers the message page "check_env" shows (nullptr: none).
  static void SetMessagePage(PFN_SHOW_MESSAGE_PAGE pfnPage);
  // "show_advertising" and "prepare_advertising": the slide show, through
  // the makers the application registers (nullptr: none, the command logs).
  BOOL FNT_SHOW_ADVERTISING(__COMMAND_INFO* pCmd, LONG* pResult);
  BOOL FNT_PREPARE_ADVERTISING(__COMMAND_INFO* pCmd, LONG* pResult);
  static void SetAdvertising(PFN_SHOW_ADVERTISING pfnShow, PFN_PREPARE_ADVERTISING pfnPrepare);

 private:
  // The handler of a built-in name (without case); nullptr for a name the
  // table does not have.
  static CMD_HANDLER FindHandler(const WCHAR* pszName);
  // Sends a WM_USER_WIZARD request with the current record to the owner
  // window; false when there is no owner.
  bool SendWizardRequest(WPARAM request);
  // The unknown-name path: the plug-in host (or the handler in its place),
  // else 13.
  DWORD ProcessPluginCommand(LONG* pResult);
  // Waits for the quick-search thread to end (raising the stop flag first
  // when bStop) and releases it.
  void EndQuickSearchThread(bool bStop);

  __COMMAND_INFO m_CurrentCmd;
  plat::ui::Window* m_pOwner;
  HKEY m_hProductKey;
  std::map<std::u16string, std::u16string> m_CmdVariables;
  XML_ATTR_MAP m_ModelOptions;
  std::atomic<LONG> m_lPreviousResult;
  __WAIT_PROCESS_INFO m_WaitInfo;
  __QUICK_SEARCH_INFO m_QuickSearch;
  HANDLE m_hQuickSearchEvent;
  // Read and written through std::atomic_ref: the searches take it as an int.
  LONG m_lQuickSearchStop;
};

// Runs one command made of a name, param0 and a number (dwParam, high half
// 0) on a cleared record; the result of ExecuteCmd, 87 without a processor.
DWORD ExecuteCmdWithParam(CCmdProcessor* pProcessor, LONG* pResult, const WCHAR* pszCmd, const WCHAR* pszParam0,
                          DWORD dwParam);
