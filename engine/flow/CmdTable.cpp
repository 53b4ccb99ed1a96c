// The command table: every built-in command name and its handler.
#include <map>
#include <string_view>

#include "engine/flow/CmdProcessor.h"
#include "platform/base/text.h"

namespace {

// One row of the table: a command name and the member function that runs it. Rows are constant
// data and hold no state of a processor; the processor is supplied when ExecuteCmd makes the call.
struct CMD_TABLE_ENTRY {
  // The lookup map keeps views on this text instead of copies, so it must live as long as the map.
  // String literals do.
  const char16_t* pszName;
  CCmdProcessor::CMD_HANDLER pfnHandler;
};

// The order of the rows has no effect on the lookup, but names must differ by more than case.
// Names that have nothing to do still need a row, such as "update_result" with FNT_NOTHING:
// without one they would go to the plug-in path and give 13 when no library takes them. The
// enabling commands share one function; as a handler has no room for a third argument, the mode is
// fixed by the template, so "enable_eed" arrives in FNT_ENABLE_STATUS_MONITOR with nMode 1.
const CMD_TABLE_ENTRY kCommands[] = {
    {u"start_cmd_thread", &CCmdProcessor::FNT_START_CMD_THREAD},
    {u"set_variable", &CCmdProcessor::FNT_SET_VARIABLE},
    {u"check_option", &CCmdProcessor::FNT_CHECK_OPTION},
    {u"open_dlg", &CCmdProcessor::FNT_OPEN_DLG},
    {u"do_modal", &CCmdProcessor::FNT_DO_MODAL},
    {u"cancel", &CCmdProcessor::FNT_CANCEL},
    {u"start_suppress_hw", &CCmdProcessor::FNT_NOTHING},
    {u"end_suppress_hw", &CCmdProcessor::FNT_NOTHING},
    {u"set_history", &CCmdProcessor::FNT_SET_HISTORY},
    {u"set_history_section", &CCmdProcessor::FNT_SET_HISTORY_SECTION},
    {u"update_history", &CCmdProcessor::FNT_UPDATE_HISTORY},
    {u"stop_pnp_thread", &CCmdProcessor::FNT_STOP_PNP_THREAD},
    {u"terminate", &CCmdProcessor::FNT_TERMINATE},
    {u"check_variable", &CCmdProcessor::FNT_CHECK_VARIABLE},
    {u"get_previous_result", &CCmdProcessor::FNT_GET_PREVIOUS_RESULT},
    {u"execute_file_wait", &CCmdProcessor::FNT_EXECUTE_FILE_WAIT},
    {u"wait_install_vc", &CCmdProcessor::FNT_WAIT_INSTALL_VC},
    {u"is_vc_installed", &CCmdProcessor::FNT_IS_VC_INSTALLED},
    {u"set_setup_type", &CCmdProcessor::FNT_SET_SETUP_TYPE},
    {u"set_install_mode", &CCmdProcessor::FNT_SET_INSTALL_MODE},
    {u"copy_file", &CCmdProcessor::FNT_COPY_FILE},
    {u"delete_file", &CCmdProcessor::FNT_DELETE_FILE},
    {u"execute_file", &CCmdProcessor::FNT_EXECUTE_FILE},
    {u"open_file", &CCmdProcessor::FNT_OPEN_FILE},
    {u"open_url", &CCmdProcessor::FNT_OPEN_URL},
    {u"browse_dir", &CCmdProcessor::FNT_BROWSE_DIR},
    {u"add_reg", &CCmdProcessor::FNT_ADD_REG},
    {u"delete_reg", &CCmdProcessor::FNT_DELETE_REG},
    {u"refresh_system", &CCmdProcessor::FNT_REFRESH_SYSTEM},
    {u"delete_shortcut", &CCmdProcessor::FNT_DELETE_SHORTCUT},
    {u"delete_ztr_shortcut", &CCmdProcessor::FNT_DELETE_ZTR_SHORTCUT},
    {u"removehwwizarddialog", &CCmdProcessor::FNT_REMOVE_HW_WIZARD_DIALOG},
    {u"delete_all_reg", &CCmdProcessor::FNT_DELETE_ALL_REG},
    {u"search_printers", &CCmdProcessor::FNT_SEARCH_PRINTER},
    {u"is_printer_installed", &CCmdProcessor::FNT_IS_PRINTER_INSTALLED},
    {u"is_printer_selected", &CCmdProcessor::FNT_IS_PRINTER_SELECTED},
    {u"is_connected", &CCmdProcessor::FNT_IS_CONNECTED},
    {u"find_local_printer", &CCmdProcessor::FNT_FIND_LOCAL_PRINTER},
    {u"check_spooler", &CCmdProcessor::CheckWindowsServiceStatus},
    {u"is_install_sw_only", &CCmdProcessor::FNT_IS_INSTALL_SW_ONLY},
    {u"is_voda", &CCmdProcessor::FNT_IS_VODA},
    {u"is_web_agreement", &CCmdProcessor::FNT_IS_WEB_AGREEMENT},
    {u"turn_off_search_update", &CCmdProcessor::FNT_TURN_OFF_SEARCH_UPDATE},
    {u"restore_search_update", &CCmdProcessor::FNT_RESTORE_SEARCH_UPDATE},
    {u"set_max_connection", &CCmdProcessor::FNT_SET_MAX_CONNECTION},
    {u"restore_max_connection", &CCmdProcessor::FNT_RESTORE_MAX_CONNECTION},
    {u"load_dlls", &CCmdProcessor::FNT_LOAD_DLLS},
    {u"add_firewall_exception", &CCmdProcessor::FNT_ADD_FIREWALL_EXCEPTION},
    {u"check_file", &CCmdProcessor::FNT_CHECK_FILE},
    {u"show_advertising", &CCmdProcessor::FNT_SHOW_ADVERTISING},
    {u"prepare_advertising", &CCmdProcessor::FNT_PREPARE_ADVERTISING},
    {u"enable_status_monitor", &CCmdProcessor::FNT_ENABLE_MODE<0>},
    {u"enable_eed", &CCmdProcessor::FNT_ENABLE_MODE<1>},
    {u"enable_sm_eed", &CCmdProcessor::FNT_ENABLE_MODE<2>},
    {u"set_duplex_option", &CCmdProcessor::FNT_SET_DUPLEX_OPTION},
    {u"set_net_search_mode", &CCmdProcessor::FNT_SET_NET_SEARCH_MODE},
    {u"is_selected_printer_available", &CCmdProcessor::FNT_IS_SELECTED_PRINTER_AVAILABLE},
    {u"is_start_from_showmodel", &CCmdProcessor::FNT_RESULT_ZERO},
    {u"is_start_from_connecttype", &CCmdProcessor::FNT_RESULT_ZERO},
    {u"update_result", &CCmdProcessor::FNT_NOTHING},
    {u"is_common_model", &CCmdProcessor::FNT_IS_COMMON_MODEL},
    {u"is_agent_already_installed", &CCmdProcessor::FNT_RESULT_ONE},
    {u"is_fw_support_api", &CCmdProcessor::FNT_NOTHING},
    {u"check_fw_support_plv_api", &CCmdProcessor::FNT_CHECK_FW_SUPPORT_PLV_API},
    {u"show_message", &CCmdProcessor::FNT_SHOW_MESSAGE},
    {u"start_quick_search", &CCmdProcessor::FNT_START_QUICK_SEARCH},
    {u"check_os", &CCmdProcessor::FNT_CHECK_OS},
    {u"check_env", &CCmdProcessor::FNT_CHECK_ENV},
    {u"check_plvv1", &CCmdProcessor::FNT_CHECK_PLVV1},
    {u"check_param_include_network_port", &CCmdProcessor::FNT_CHECK_PARAM_INCLUDE_NETWORK_PORT},
    {u"check_use_exist_data", &CCmdProcessor::FNT_CHECK_USE_EXIST_DATA},
    {u"stop_quick_search", &CCmdProcessor::FNT_STOP_QUICK_SEARCH},
    {u"wait_quick_search", &CCmdProcessor::FNT_WAIT_QUICK_SEARCH},
    {u"write_registry", &CCmdProcessor::FNT_WRITE_REGISTRY},
    {u"deregister", &CCmdProcessor::FNT_DEREGISTER},
    {u"is_plv_support_mdl", &CCmdProcessor::FNT_IS_PLV_SUPPORT_MDL},
};

// Adding or removing a row stops the build until this number is changed too, so a row cannot get
// lost unnoticed. It counts rows and does not compare their names.
static_assert(std::size(kCommands) == 76, "the table holds every built-in command");

using HandlerMap = std::map<std::u16string_view, CCmdProcessor::CMD_HANDLER, plat::LessNoCase>;

// Builds the map on the first lookup. The language runs the initialiser of a local static once,
// even when several threads arrive together, and the map is only read afterwards. The command
// thread and the application's processor can therefore search it at the same time without a lock.
const HandlerMap& Handlers() {
  static const HandlerMap* map = [] {
    // Never deleted, so no destructor takes the map away at exit while a thread may still be
    // looking up a command.
    auto* m = new HandlerMap;
    // emplace keeps the first entry for a key. If two rows had the same name apart from case, the
    // later one would have no effect.
    for (const auto& entry : kCommands) m->emplace(entry.pszName, entry.pfnHandler);
    return m;
  }();
  return *map;
}

}  // namespace

// Gets the name after the "#name#" replacement. A null result is no error by itself: ExecuteCmd
// answers it by offering the command to the plug-in path.
CCmdProcessor::CMD_HANDLER CCmdProcessor::FindHandler(const WCHAR* pszName) {
  // Must come before the view is made, since building a view from a null pointer is undefined.
  if (!pszName) return nullptr;
  const HandlerMap& map = Handlers();
  // The view reads up to the terminator, and the map's comparison ignores case, so "Add_Reg" finds
  // the row "add_reg" and yields FNT_ADD_REG. The whole name has to match; "add_re" finds nothing.
  auto it = map.find(std::u16string_view(pszName));
  return it == map.end() ? nullptr : it->second;
}
