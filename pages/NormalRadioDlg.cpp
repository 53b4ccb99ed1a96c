/*
 * Keeps two plain radio buttons exclusive by hand and turns the choice into the page result.
 * SetStaticControls labels them and selects the second, OnCommand moves the check on a click, and
 * End reads the first button when going forward.
 */
#include "pages/NormalRadioDlg.h"

#include "foundation/log/LogWriter.h"
#include "pages/PageSupport.h"

DWORD CNormalRadioDlg::SetStaticControls() {
  try {
    m_UIManager.SetStaticControl(GetDlgItem(1071), u"RADIO1_BTN");
    m_UIManager.SetStaticControl(GetDlgItem(1072), u"RADIO2_BTN");
    // A failed read must not leave old text in the buffer, so the label becomes empty.
    if (m_UIManager.GetDlgData(u"STRINGS/STRING_RADIO1", m_szRadio1, 1024) != 0) m_szRadio1[0] = 0;
    if (m_UIManager.GetDlgData(u"STRINGS/STRING_RADIO2", m_szRadio2, 1024) != 0) m_szRadio2[0] = 0;
    ::SetWindowText(GetDlgItem(1071), m_szRadio1);
    ::SetWindowText(GetDlgItem(1072), m_szRadio2);
    pages::SetChecked(GetDlgItem(1071), false);
    pages::SetChecked(GetDlgItem(1072), true);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNormalRadioDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

BOOL CNormalRadioDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && (LOWORD(wp) == 1071 || LOWORD(wp) == 1072)) {
    const bool first = LOWORD(wp) == 1071;
    pages::SetChecked(GetDlgItem(1071), first);
    pages::SetChecked(GetDlgItem(1072), !first);
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}

DWORD CNormalRadioDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
    // Without a click the second button is still checked, which gives 0. Going back leaves the
    // result alone.
    if (bForward) m_nResult = pages::IsChecked(GetDlgItem(1071)) ? 1 : 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNormalRadioDlg::End !!");
    return 1;
  }
  return 0;
}
