/*
 * Lets the user pick one of three connections or tick a box that replaces them. SetStaticControls
 * binds the controls and loads the picture path, and Start may preselect the second radio button.
 * Clicks arrive two ways: "click_radio" through OnUserCommand for the radio buttons, and
 * BN_CLICKED through OnCommand for the box. Both paths end in UpdateNextButton, which reads the
 * controls again and tells the wizard whether there is an answer.
 */
#include "pages/NotFoundTypicalDlg.h"

#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "pages/PageSupport.h"
#include "platform/base/text.h"

namespace {

constexpr int kFirstRadio = 1111;
constexpr int kCheckNoConnect = 1086;
constexpr int kImage = 1162;
constexpr const WCHAR* kRadios[] = {u"RADIO_0", u"RADIO_1", u"RADIO_2"};

}  // namespace

int CNotFoundTypicalDlg::ReadChoice() {
  for (int i = 0; i < 3; ++i)
    if (pages::IsChecked(m_btnRadio[i].GetSafeHwnd())) return i;
  return -1;
}

void CNotFoundTypicalDlg::PutChoice(int choice) {
  // At most one button ends up checked. A choice outside 0 to 2, such as -1, clears all three.
  for (int i = 0; i < 3; ++i) pages::SetChecked(m_btnRadio[i].GetSafeHwnd(), i == choice);
}

void CNotFoundTypicalDlg::UpdateNextButton() {
  m_nChoice = ReadChoice();
  const bool answered = m_nChoice != -1 || pages::IsChecked(GetDlgItem(kCheckNoConnect));
  const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  // The last argument is 0 when there is an answer and 1 when there is none. Without a wizard
  // window nothing is sent.
  if (wizard) ::SendMessage(wizard, WM_USER_WIZARD, WIZARD_NAVIGATION, answered ? 0 : 1);
}

DWORD CNotFoundTypicalDlg::SetStaticControls() {
  try {
    // Ids 1111 to 1113 belong to radio indexes 0 to 2. A button whose binding fails is hidden, and
    // Start tests that visibility before it preselects button 1.
    for (int i = 0; i < 3; ++i)
      if (pages::BindButton(*this, m_btnRadio[i], kFirstRadio + i, kRadios[i]) != 0)
        m_btnRadio[i].ShowWindow(SW_HIDE);
    const HWND check = GetDlgItem(kCheckNoConnect);
    m_UIManager.SetStaticControl(check, u"CHECK_NO_CONNECT");
    ::ShowWindow(check, SW_SHOW);
    WCHAR szText[1024] = {};
    if (m_UIManager.GetDlgData(u"STRINGS/STRING_NO_CONNECT", szText, 1024) != 0 || !szText[0])
      plat::CopyTruncate(szText, 1024, u"STRING_NO_CONNECT");
    ::SetWindowText(check, szText);
    // The image window is made only once, so a repeated call binds the existing one again.
    if (!m_imgNoConnect.GetSafeHwnd())
      m_imgNoConnect.CreateEx(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, GetSafeHwnd(), kImage);
    plat::ui::SetWindowName(m_imgNoConnect.GetSafeHwnd(), u"NO_CONNECT_IMAGE");
    m_UIManager.SetStaticControl(&m_imgNoConnect, u"NO_CONNECT_IMAGE");
    if (m_UIManager.GetDlgData(u"STRINGS/NO_CONNECT_PATH", m_szPicturePath, 1024) != 0) m_szPicturePath[0] = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNotFoundTypicalDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

DWORD CNotFoundTypicalDlg::Start(DWORD dwNumber, const WCHAR* pszText) {
  try {
    CKW3Dlg::Start(dwNumber, pszText);
    // The preselection needs a forward visit, the text "network", a visible second button and no
    // saved choice. Once End or the check box has saved a choice of 0 to 2, a later visit no
    // longer overrides it.
    if (!m_bBackward && m_btnRadio[1].GetSafeHwnd() && m_btnRadio[1].IsWindowVisible() && pszText &&
        plat::EqualsNoCase(pszText, u"network") && m_nSavedChoice == -1) {
      m_nChoice = 1;
      PutChoice(1);
      pages::SetChecked(GetDlgItem(kCheckNoConnect), false);
      m_imgNoConnect.ShowWindow(SW_HIDE);
      for (auto& b : m_btnRadio) b.EnableWindow(TRUE);
    }
    // Next follows the answer from the first showing on.
    UpdateNextButton();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNotFoundTypicalDlg::Start !!");
    return 1;
  }
  return 0;
}

LRESULT CNotFoundTypicalDlg::OnUserCommand(WPARAM wParam, LPARAM lParam) {
  try {
    auto* record = reinterpret_cast<__COMMAND_INFO*>(lParam);
    if (!record) {
      g_LogWriter.Write(u" [%s] COMMAND : Invalid Data", m_UIManager.m_DlgInfo.szDlgName);
      return 0;
    }
    if (plat::EqualsNoCase(record->cmd, u"click_radio")) {
      m_nChoice = static_cast<int>(static_cast<DWORD>(record->dwParam));
      PutChoice(m_nChoice);
    } else {
      CKW3Dlg::OnUserCommand(wParam, lParam);
    }
    UpdateNextButton();
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNotFoundTypicalDlg::OnUserCommand !!!");
  }
  return 0;
}

void CNotFoundTypicalDlg::OnBnClickedCheckNoConnect() {
  if (pages::IsChecked(GetDlgItem(kCheckNoConnect))) {
    // The choice must be read before PutChoice(-1) clears the buttons, or there would be nothing
    // to restore when the box is unchecked.
    m_nSavedChoice = ReadChoice();
    PutChoice(-1);
    for (auto& b : m_btnRadio) b.EnableWindow(FALSE);
    if (m_szPicturePath[0]) m_imgNoConnect.SetImage(m_szPicturePath);
    ::SetWindowPos(m_imgNoConnect.GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_imgNoConnect.ShowWindow(SW_SHOW);
  } else {
    for (auto& b : m_btnRadio) b.EnableWindow(TRUE);
    // A saved -1 means no button was checked before, so the buttons are enabled again but stay
    // clear.
    if (m_nSavedChoice >= 0 && m_nSavedChoice <= 2) PutChoice(m_nSavedChoice);
    m_imgNoConnect.ShowWindow(SW_HIDE);
  }
  UpdateNextButton();
}

DWORD CNotFoundTypicalDlg::End(BOOL bForward) {
  CKW3Dlg::End(bForward);
  m_nChoice = ReadChoice();
  if (!bForward) return 0;
  if (pages::IsChecked(GetDlgItem(kCheckNoConnect))) {
    // 10 lies outside the radio indexes 0 to 2. The saved choice is not touched here, so
    // unchecking the box later can still restore it.
    m_nResult = 10;
  } else {
    m_nResult = m_nChoice;
    m_nSavedChoice = m_nChoice;
  }
  return 0;
}

BOOL CNotFoundTypicalDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kCheckNoConnect) {
    OnBnClickedCheckNoConnect();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
