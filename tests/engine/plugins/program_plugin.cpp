// A UI plug-in library in C++ that uses the program's own objects, found
// among the program's exported symbols rather than linked into the library.
// PLUGIN_LOGS: KW3_ProcessCommand handles "test_log" by writing its param0 to
// the program's log. PLUGIN_INIT_THROWS: KW3_Init throws a std::exception
// (PLUGIN_INIT_THROWS == 1) or something else (2).
#include <stdexcept>

#include "engine/host/plugins/plugin_abi.h"
#include "foundation/log/LogWriter.h"
#include "platform/base/text.h"
#include "tests/engine/plugins/plugin_record.h"

#pragma weak plvtest_plugin_call

namespace {

void Record(const char* entry, const char* detail) {
  if (plvtest_plugin_call) plvtest_plugin_call(PLUGIN_NAME, entry, detail);
}

}  // namespace

extern "C" bool KW3_Init(HKEY) {
  Record("KW3_Init", "");
#if PLUGIN_INIT_THROWS == 1
  throw std::runtime_error("the library's start failed");
#elif PLUGIN_INIT_THROWS == 2
  throw 7;
#endif
  return true;
}

extern "C" bool KW3_ProcessCommand(HKEY, __COMMAND_INFO* pCmd, LONG* pResult, const WCHAR* pszParam0, const WCHAR*,
                                   const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*, DWORD, HWND, HWND) {
  Record("KW3_ProcessCommand", "");
  if (!plat::EqualsNoCase(pCmd->cmd, u"test_log")) return false;
  g_LogWriter.Write(u"Plug-in wrote through the program: [%s]", pszParam0);
  *pResult = 1;
  return true;
}

extern "C" void KW3_Close() { Record("KW3_Close", ""); }
