/*
 * Shows a progress bar from 0 to 100 that other code moves by messages. OnUserProgress sets the
 * step size, advances the bar or resets it, depending on which of its two arguments are zero;
 * m_nStep carries the step between calls. Two further messages close the page with a result or
 * refresh it.
 */
#include "pages/InitDlg.h"

#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

CInitDlg::CInitDlg(HWND hParent) : CKW3Dlg(130, hParent), m_nStep(1) {}

BOOL CInitDlg::OnInitDialog() {
  CKW3Dlg::OnInitDialog();
  const HWND bar = GetDlgItem(IDC_INIT_PROGRESS);
  ::SendMessage(bar, PBM_SETRANGE, 0, MAKELONG(0, 100));
  ::SendMessage(bar, PBM_SETPOS, 0, 0);
  return TRUE;
}

DWORD CInitDlg::SetStaticControls() {
  try {
    m_UIManager.SetStaticControl(GetDlgItem(IDC_INIT_PROGRESS), u"INIT_PROGRESS");
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInitDlg::SetStaticControls !!");
  }
  return 0;
}

LRESULT CInitDlg::OnUserProgress(WPARAM a, LPARAM b) {
  ::SetForegroundWindow(GetSafeHwnd());
  const HWND bar = GetDlgItem(IDC_INIT_PROGRESS);
  // Two non-zero values set the step as a whole-number quotient: 100 and 8 give 12. Two zeros
  // advance by one step, and a single zero resets the bar.
  if (a && b) {
    m_nStep = static_cast<int>(a / static_cast<WPARAM>(b));
    ::SendMessage(bar, PBM_SETSTEP, static_cast<WPARAM>(m_nStep), 0);
  } else if (!a && !b) {
    const int pos = static_cast<int>(::SendMessage(bar, PBM_GETPOS, 0, 0));
    // PBM_STEPIT starts over from the beginning once it passes the maximum, so the last step is
    // set to 100 directly: at 96 with step 12 the bar goes to 100.
    if (pos + m_nStep >= 100) ::SendMessage(bar, PBM_SETPOS, 100, 0);
    else ::SendMessage(bar, PBM_STEPIT, 0, 0);
  } else {
    ::SendMessage(bar, PBM_SETRANGE, 0, MAKELONG(0, 100));
    ::SendMessage(bar, PBM_SETPOS, 0, 0);
  }
  Invalidate();
  return 0;
}

LRESULT CInitDlg::OnUserEndPage(WPARAM result, LPARAM) {
  EndDialog(static_cast<INT_PTR>(result));
  return 0;
}

LRESULT CInitDlg::OnUserRefreshPage(WPARAM, LPARAM) {
  Refresh();
  return 0;
}

LRESULT CInitDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_USER_PROGRESS: return OnUserProgress(wp, lp);
    case WM_USER_END_PAGE: return OnUserEndPage(wp, lp);
    case WM_USER_REFRESH_PAGE: return OnUserRefreshPage(wp, lp);
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off before
      // comparing. Swallowing SC_CLOSE stops the user from closing the page through the system
      // menu or Alt+F4.
      if ((wp & 0xFFF0) == SC_CLOSE) return 0;
      return CKW3Dlg::WindowProc(msg, wp, lp);
    default: return CKW3Dlg::WindowProc(msg, wp, lp);
  }
}
