/*
 * Offers five radio buttons and turns the checked one into an index that becomes the page result.
 * SetStaticControls labels them and checks the first, Start resets them on a forward visit, and
 * End reads them back.
 */
#include "pages/NotFoundDlg.h"

#include "foundation/log/LogWriter.h"
#include "pages/PageSupport.h"
#include "platform/base/text.h"

namespace {

// The five ids run from 1098 to 1102, so id minus 1098 is the index into kRadios and kStrings and
// also the result. The order of all three must stay the same.
constexpr int kFirstRadio = 1098;
constexpr const WCHAR* kRadios[] = {u"RADIO_SEARCH_AGAIN", u"RADIO_IP", u"RADIO_SETIP", u"RADIO_WIRELESS",
                                    u"RADIO_NO_CONNECT"};
constexpr const WCHAR* kStrings[] = {u"STRING_SEARCH_AGAIN", u"STRING_IP", u"STRING_SETIP", u"STRING_WIRELESS",
                                     u"STRING_NO_CONNECT"};

}  // namespace

DWORD CNotFoundDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    // On the way back the checks stay as they are.
    if (m_bBackward) return 0;
    m_nChoice = 0;
    for (int i = 0; i < 5; ++i) pages::SetChecked(GetDlgItem(kFirstRadio + i), i == 0);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNotFoundDlg::Start !!");
    return 1;
  }
  return 0;
}

DWORD CNotFoundDlg::End(BOOL bForward) {
  CKW3Dlg::End(bForward);
  // With no button checked the choice stays 0, the same as the first button.
  m_nChoice = 0;
  for (int i = 0; i < 5; ++i)
    if (pages::IsChecked(GetDlgItem(kFirstRadio + i))) m_nChoice = i;
  if (bForward) m_nResult = m_nChoice;
  return 0;
}

DWORD CNotFoundDlg::SetStaticControls() {
  try {
    for (int i = 0; i < 5; ++i) {
      const HWND radio = GetDlgItem(kFirstRadio + i);
      m_UIManager.SetStaticControl(radio, kRadios[i]);
      WCHAR szText[1024] = {};
      if (m_UIManager.GetDialogString(kStrings[i], szText, 1024) != 0 || !szText[0])
        plat::CopyTruncate(szText, 1024, kStrings[i]);
      ::SetWindowText(radio, szText);
    }
    pages::SetChecked(GetDlgItem(kFirstRadio), true);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNotFoundDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}
