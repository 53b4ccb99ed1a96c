/*
 * Binds two radio buttons to their dialog data and, when the page is entered going forward, resets
 * the pair to Yes and reports that button's value as the result.
 */
#include "pages/SelectYesNo.h"

#include "foundation/log/LogWriter.h"
#include "pages/PageSupport.h"

DWORD CSelectYesNo::Start(DWORD dwNumber, const WCHAR* pszText) {
  CKW3Dlg::Start(dwNumber, pszText);
  // Coming back skips the reset, so the choice made earlier is not overwritten.
  if (m_bBackward) return 0;
  pages::SetChecked(m_btnYes.GetSafeHwnd(), true);
  pages::SetChecked(m_btnNo.GetSafeHwnd(), false);
  m_nChoice = 0;
  OnUserSetResult(static_cast<WPARAM>(m_btnYes.m_nReturnValue), 0);
  return 0;
}

DWORD CSelectYesNo::SetStaticControls() {
  try {
    if (pages::BindButton(*this, m_btnYes, 1071, u"RADIO_YES") != 0) m_btnYes.ShowWindow(SW_HIDE);
    if (pages::BindButton(*this, m_btnNo, 1072, u"RADIO_NO") != 0) m_btnNo.ShowWindow(SW_HIDE);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CVerifyIdentityDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}
