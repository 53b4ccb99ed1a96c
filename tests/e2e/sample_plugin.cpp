// A UI plug-in for the end-to-end runs: it makes the page of the layout
// "PLUGIN_PAGE" from the program's own page base, found among the program's
// exported symbols, and leaves every other layout to the wizard. It answers
// the two commands the sample's pages send to the plug-ins, "print_test_page"
// and "show_help", with a line in the program's log.
#include "engine/host/plugins/plugin_abi.h"
#include "foundation/log/LogWriter.h"
#include "platform/base/text.h"
#include "uitoolkit/dialog/KW3Dlg.h"

extern "C" bool KW3_CreateDlg(HKEY, KW3_WINDOW_OBJECT* pPagePanel, KW3_WINDOW_OBJECT* pWizard, const WCHAR* pszName,
                              HINSTANCE hInstance, CKW3Dlg** ppDlg, int* pResult) {
  if (!pszName || !plat::EqualsNoCase(pszName, u"PLUGIN_PAGE") || !pPagePanel || !ppDlg) return false;
  const HWND panel = pPagePanel->GetSafeHwnd();
  // The plain page's template (158) is the program's.
  auto* page = new CKW3Dlg(158, panel);
  if (page->Init(panel, pWizard, pszName, hInstance, nullptr) != 0 || page->CreateUI() != 0) {
    delete page;
    return false;
  }
  *ppDlg = page;
  if (pResult) *pResult = 0;
  return true;
}

extern "C" bool KW3_ProcessCommand(HKEY, __COMMAND_INFO* pCmd, LONG* pResult, const WCHAR*, const WCHAR*,
                                   const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*, DWORD, HWND, HWND) {
  if (!pCmd) return false;
  if (!plat::EqualsNoCase(pCmd->cmd, u"print_test_page") && !plat::EqualsNoCase(pCmd->cmd, u"show_help")) return false;
  g_LogWriter.Write(u"[KW3Sample] %s handled", pCmd->cmd);
  if (pResult) *pResult = 1;
  return true;
}
