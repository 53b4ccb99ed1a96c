/*
 * Opens and closes two panels in place by shifting the controls around them. SetStaticControls
 * creates both panels hidden; a click on either button goes through OnCommand to Toggle, which
 * flips that panel's flag, changes the page height and moves the controls by the panel's height.
 * Every move is relative to the current position, so the flags must agree with what is on screen.
 */
#include "pages/MainStartDlg.h"

#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "pages/PageSupport.h"
#include "platform/base/text.h"

namespace {

constexpr int kAdvance = 1046;
constexpr int kAdmin = 1047;

// A window's rectangle in its parent's client coordinates.
RECT Placement(HWND h) {
  RECT r{};
  ::GetWindowRect(h, &r);
  POINT tl{r.left, r.top};
  ::ScreenToClient(::GetParent(h), &tl);
  return RECT{tl.x, tl.y, tl.x + (r.right - r.left), tl.y + (r.bottom - r.top)};
}

// SetWindowPos places a child in its parent's client coordinates, hence the conversion in
// Placement. A negative distance moves the window up.
void MoveDown(HWND h, int distance) {
  if (!h) return;
  const RECT r = Placement(h);
  ::SetWindowPos(h, 0, r.left, r.top + distance, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace

CMainStartDlg::CMainStartDlg(HWND hParent)
    : CKW3Dlg(157, hParent),
      m_dlgAdvance(0),
      m_dlgAdmin(0),
      m_bAdvanceExpanded(0),
      m_bAdminExpanded(0),
      m_szDownIcon{},
      m_szUpIcon{} {}

// Tries the page's own layout node first and the base dialog's node second. A failed path, Init or
// CreateUI in the first pass leads to the second; false means both failed.
bool CMainStartDlg::CreatePanel(CNormalDlg& panel, const WCHAR* pszName) {
  WCHAR szPath[1024];
  for (int pass = 0; pass < 2; ++pass) {
    const DWORD got = pass == 0 ? m_UIManager.GetDialogNodePath(szPath, 1024)
                                : m_UIManager.GetBaseDialogNodePath(szPath, 1024);
    if (got != 0) continue;
    const std::u16string root = plat::Format(u"%s/STATIC_CONTROLS", szPath);
    if (panel.Init(GetSafeHwnd(), m_UIManager.m_pWizard, pszName, m_UIManager.m_hResModule, root.c_str()) == 0 &&
        panel.CreateUI() == 0)
      return true;
  }
  return false;
}

DWORD CMainStartDlg::SetStaticControls() {
  try {
    pages::BindButton(*this, m_btnAdvance, kAdvance, u"ADVANCE");
    pages::BindButton(*this, m_btnAdmin, kAdmin, u"ADMIN");
    // A panel that already has a window is kept when the setup runs again.
    if (!m_dlgAdvance.GetSafeHwnd()) CreatePanel(m_dlgAdvance, u"ADVANCE_DLG");
    if (!m_dlgAdmin.GetSafeHwnd()) CreatePanel(m_dlgAdmin, u"ADMIN_DLG");
    if (m_UIManager.GetDlgData(u"INFORMATION/DOWN_ICON", m_szDownIcon, 256) != 0 || !m_szDownIcon[0])
      plat::CopyTruncate(m_szDownIcon, 256, u"ICON_DOWN_ARRAW");
    if (m_UIManager.GetDlgData(u"INFORMATION/UP_ICON", m_szUpIcon, 256) != 0 || !m_szUpIcon[0])
      plat::CopyTruncate(m_szUpIcon, 256, u"ICON_UP_ARRAW");
    m_dlgAdvance.ShowWindow(SW_HIDE);
    m_dlgAdmin.ShowWindow(SW_HIDE);
    m_bAdvanceExpanded = m_bAdminExpanded = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CMainStartDlg::SetStaticControls !!");
    return 1;
  }
  return 0;
}

// Example: with a panel height of 120, expanding takes a page of 400 to 520 and moves the controls
// by +120; collapsing applies -120 and restores both.
void CMainStartDlg::Toggle(BYTE& expanded, CNormalDlg& panel, CKW3Button& button, std::initializer_list<HWND> follow) {
  expanded = expanded ? 0 : 1;
  const int height = panel.m_UIManager.m_DlgInfo.nHeight;
  const int distance = expanded ? height : -height;
  panel.ShowWindow(expanded ? SW_SHOW : SW_HIDE);
  // The new height must be stored before WM_USER_RESIZE is sent, since SendMessage returns only
  // after the parent has handled it.
  m_UIManager.m_DlgInfo.nHeight += distance;
  button.SetIcon(expanded ? m_szUpIcon : m_szDownIcon);
  ::SendMessage(::GetParent(GetSafeHwnd()), WM_USER_RESIZE, 0, 0);
  // The button's bottom edge is the line from which MoveControlPositionV shifts the page's
  // controls.
  const RECT below = Placement(button.GetSafeHwnd());
  m_UIManager.MoveControlPositionV(distance, below.bottom);
  for (HWND h : follow) MoveDown(h, distance);
  Invalidate();
}

void CMainStartDlg::OnBnClickedAdvanceBtn() {
  try {
    // The administrator button and its panel follow even while that panel is hidden, so it still
    // opens directly under its button.
    Toggle(m_bAdvanceExpanded, m_dlgAdvance, m_btnAdvance, {m_btnAdmin.GetSafeHwnd(), m_dlgAdmin.GetSafeHwnd()});
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CMainStartDlg::OnBnClickedAdvanceBtn !!");
  }
}

void CMainStartDlg::OnBnClickedAdminBtn() {
  try {
    Toggle(m_bAdminExpanded, m_dlgAdmin, m_btnAdmin, {});
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CMainStartDlg::OnBnClickedAdminBtn !!");
  }
}

BOOL CMainStartDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kAdvance) {
    OnBnClickedAdvanceBtn();
    return TRUE;
  }
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kAdmin) {
    OnBnClickedAdminBtn();
    return TRUE;
  }
  return CKW3Dlg::OnCommand(wp, lp);
}
