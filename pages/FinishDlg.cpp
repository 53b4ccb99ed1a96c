/*
 * Runs the last page's check box and link, which both open the address that SetStaticControls
 * reads from the UI script into m_szHomeURL.
 */
#include "pages/FinishDlg.h"

#include "foundation/log/LogWriter.h"
#include "pages/PageSupport.h"

namespace {
constexpr int kCheckRunAgent = 1138;
constexpr int kLinkLearnMore = 1141;
}  // namespace

DWORD CFinishDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  CKW3Dlg::Start(dwNumber, pszText);
  // Set only when the page is reached forward, so returning to it keeps the user's choice.
  if (!m_bBackward) pages::SetChecked(GetDlgItem(kCheckRunAgent), true);
  return 0;
}

DWORD CFinishDlg::SetStaticControls() {
  m_UIManager.SetStaticControl(GetDlgItem(kCheckRunAgent), u"CHECK_RUN_AGENT");
  pages::BindButton(*this, m_btnLearnMore, kLinkLearnMore, u"LINK_LEAN_MORE");
  // An empty address keeps End from opening anything.
  if (m_UIManager.GetDialogString(u"HOME_URL", m_szHomeURL, 1024) != 0) m_szHomeURL[0] = 0;
  return 0;
}

void CFinishDlg::OnBnClickedLinkPlv() {
  g_LogWriter.Write(u"CFinishDlg::OnBnClickedLinkPlv()!!");
  pages::RunOwn(u"open_url", m_szHomeURL, 0);
  // Cleared so that End does not open the same address a second time.
  pages::SetChecked(GetDlgItem(kCheckRunAgent), false);
}

DWORD CFinishDlg::End(BOOL bForward) {
  try {
    CKW3Dlg::End(bForward);
    // The box is read as the page ends, so the user's last choice counts.
    if (pages::IsChecked(GetDlgItem(kCheckRunAgent)) && m_szHomeURL[0]) pages::RunOwn(u"open_url", m_szHomeURL, 0);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CFinishDlg::End !!");
    return 1;
  }
  return 0;
}

BOOL CFinishDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kLinkLearnMore) {
    OnBnClickedLinkPlv();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
