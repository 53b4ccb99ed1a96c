/*
 * Accepts its message before or after the window exists: SetMessage keeps the text in m_szMessage,
 * SetStaticControls shows it once the static control is bound, and a later call writes straight to
 * that control.
 */
#include "pages/MessageBoxDlg.h"

#include "platform/base/text.h"
#include "pages/PageSupport.h"

namespace {
constexpr int kStaticMsg = 1189;
constexpr int kBtnLink = 1141;
constexpr int kBtnOK = 1190;
}  // namespace

DWORD CMessageBoxDlg::SetStaticControls() {
  pages::BindButton(*this, m_btnOK, kBtnOK, u"BTN_OK");
  m_UIManager.SetStaticControl(&m_stcMessage, kStaticMsg, u"STATIC_MSG");
  pages::BindButton(*this, m_btnLink, kBtnLink, u"BTN_LINK");
  // A failed read leaves an empty link, not partial text.
  if (m_UIManager.GetDialogString(u"STR_DOTNET_LINK", m_szLinkURL, 1024) != 0) m_szLinkURL[0] = 0;
  if (m_szMessage[0]) m_stcMessage.SetText(m_szMessage);
  return 0;
}

void CMessageBoxDlg::SetMessage(const WCHAR* pszText, CKW3Dlg*) {
  // Null or empty text keeps the message already stored.
  if (!pszText || !*pszText) return;
  plat::CopyTruncate(m_szMessage, 4096, pszText);
  if (m_stcMessage.GetSafeHwnd()) m_stcMessage.SetText(m_szMessage);
}

void CMessageBoxDlg::OnBnClickedBtnLink() { pages::RunShared(u"open_url", m_szLinkURL, 0); }

BOOL CMessageBoxDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kBtnOK) {
    EndDialog(1);
    return TRUE;
  }
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kBtnLink) {
    OnBnClickedBtnLink();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
