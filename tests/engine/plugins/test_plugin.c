/* A UI plug-in library written in C against the plug-in header. Built several
 * times under other names; PLUGIN_NAME names it and the PLUGIN_HAS_* switches
 * choose the entry points it exports.
 *
 * KW3_ProcessCommand handles a command whose name starts with "test_" when
 * its param0 names this library, and then answers PLUGIN_OUT. KW3_CreateDlg
 * creates no page. Every call is reported to the test program. */
#include <stdio.h>
#include <string.h>

#include "engine/host/plugins/plugin_abi.h"
#include "tests/engine/plugins/plugin_record.h"

#pragma weak plvtest_plugin_call

static void Record(const char* entry, const char* detail) {
  if (plvtest_plugin_call) plvtest_plugin_call(PLUGIN_NAME, entry, detail);
}

/* The ASCII of a UTF-16 text; other characters become '?'. */
__attribute__((unused)) static const char* Narrow(const WCHAR* text, char* out, size_t size) {
  size_t i = 0;
  for (; text && text[i] && i + 1 < size; ++i) out[i] = text[i] < 0x80 ? (char)text[i] : '?';
  out[i] = 0;
  return out;
}

#ifdef PLUGIN_HAS_INIT
bool KW3_Init(HKEY hProductKey) {
  char detail[64];
  snprintf(detail, sizeof detail, "key=%u", (unsigned)hProductKey);
  Record("KW3_Init", detail);
  return true;
}
#endif

#ifdef PLUGIN_HAS_PROCESS
bool KW3_ProcessCommand(HKEY hProductKey, __COMMAND_INFO* pCmd, LONG* pResult, const WCHAR* pszParam0,
                        const WCHAR* pszParam1, const WCHAR* pszParam2, const WCHAR* pszParam3,
                        const WCHAR* pszParam4, const WCHAR* pszOption, DWORD dwParam, HWND hWizard,
                        HWND hParamWnd) {
  char cmd[256], p0[128], p1[128], p2[128], p3[128], p4[128], option[128], recordOption[128];
  char detail[1400];
  Narrow(pCmd->cmd, cmd, sizeof cmd);
  Narrow(pszParam0, p0, sizeof p0);
  snprintf(detail, sizeof detail,
           "%s p0=%s p1=%s p2=%s p3=%s p4=%s option=%s record.option=%s record.dwParam=%llu dwParam=%u "
           "wizard=%u window=%u key=%u",
           cmd, p0, Narrow(pszParam1, p1, sizeof p1), Narrow(pszParam2, p2, sizeof p2),
           Narrow(pszParam3, p3, sizeof p3), Narrow(pszParam4, p4, sizeof p4), Narrow(pszOption, option, sizeof option),
           Narrow(pCmd->option, recordOption, sizeof recordOption), (unsigned long long)pCmd->dwParam,
           (unsigned)dwParam, (unsigned)hWizard, (unsigned)hParamWnd, (unsigned)hProductKey);
  Record("KW3_ProcessCommand", detail);
  if (strncmp(cmd, "test_", 5) != 0 || !strstr(p0, PLUGIN_NAME)) return false;
  *pResult = PLUGIN_OUT;
  return true;
}
#endif

#ifdef PLUGIN_HAS_DLG
bool KW3_CreateDlg(HKEY hProductKey, KW3_WINDOW_OBJECT* pPagePanel, KW3_WINDOW_OBJECT* pWizard, const WCHAR* pszName,
                   HINSTANCE hInstance, CKW3Dlg** ppDlg, int* pResult) {
  char name[256], detail[400];
  snprintf(detail, sizeof detail, "%s result=%d panel=%s wizard=%s instance=%u key=%u",
           Narrow(pszName, name, sizeof name), *pResult, pPagePanel ? "set" : "null", pWizard ? "set" : "null",
           (unsigned)hInstance, (unsigned)hProductKey);
  Record("KW3_CreateDlg", detail);
  (void)ppDlg;
  return false;
}
#endif

#ifdef PLUGIN_HAS_CLOSE
void KW3_Close(void) { Record("KW3_Close", ""); }
#endif
