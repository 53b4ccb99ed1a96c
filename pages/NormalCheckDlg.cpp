/*
 * Turns the state of one check box into m_nResult when the user moves forward, 1 for checked and 0
 * for not; in TEST_PAGE mode a checked box also requests a test page.
 */
#include "pages/NormalCheckDlg.h"

#include "foundation/log/LogWriter.h"
#include "pages/PageSupport.h"
#include "platform/base/text.h"

namespace {
constexpr int kCheck = 1070;
}  // namespace

DWORD CNormalCheckDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    // Coming back to the page keeps the user's check mark and the stored mode.
    if (m_bBackward) return 0;
    pages::SetChecked(GetDlgItem(kCheck), false);
    // Without a text the earlier mode stays in force.
    if (pszText && *pszText) plat::CopyTruncate(m_szMode, 256, pszText);
    if (plat::EqualsNoCase(m_szMode, u"TEST_PAGE")) ::ShowWindow(GetDlgItem(kCheck), SW_SHOW);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNormalCheckDlg::Start !!");
    return 1;
  }
  return 0;
}

DWORD CNormalCheckDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
    if (!bForward) return 0;
    if (pages::IsChecked(GetDlgItem(kCheck))) {
      m_nResult = 1;
      if (plat::EqualsNoCase(m_szMode, u"TEST_PAGE")) pages::RunShared(u"print_test_page", u"", 1);
    } else {
      m_nResult = 0;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNormalCheckDlg::End !!");
    return 1;
  }
  return 0;
}

DWORD CNormalCheckDlg::SetStaticControls() {
  try {
    // A failure to set up the check box ends the setup before m_bSetup is set.
    if (m_UIManager.SetStaticControl(GetDlgItem(kCheck), u"CHECK_BTN") != 0) return ERROR_INVALID_PARAMETER;
    m_bSetup = 1;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNormalCheckDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}
