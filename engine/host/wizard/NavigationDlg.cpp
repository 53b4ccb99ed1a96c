/*
 * Drives a bar of five buttons through one table, Slots, shared by set-up, start and message
 * handling. SetStaticControls must run first: it decides which buttons the layout defines, and the
 * later steps leave the others hidden. Clicks travel to the wizard as posted messages holding a
 * pointer to m_pCmdInfo, while navigation codes and command records come back to change the
 * buttons. That one record is reused for each click, so its content lasts only until the next one,
 * and the dialog must live until the message is handled.
 */
#include "engine/host/wizard/NavigationDlg.h"

#include "engine/host/wizard/UIPannelDlg.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "platform/base/text.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/ui.h"

CNavigationDlg::CNavigationDlg(HWND hParent)
    : CKW3Dlg(IDD_NAVIGATION, hParent),
      m_bBack(0),
      m_bNext(0),
      m_bFinish(0),
      m_bHelp(0),
      m_bSetIP(0),
      m_pCmdInfo(std::make_unique<__COMMAND_INFO>()) {
  InitCommandInfo(m_pCmdInfo.get());
}

CNavigationDlg::~CNavigationDlg() = default;

// The order is fixed by the navigation codes, which hold four consecutive values per button: 0-3
// Next, 4-7 Back, 8-11 Finish, 12-15 Help, 16-19 Set-IP.
CNavigationDlg::Slot CNavigationDlg::Slots(int i) {
  switch (i) {
    case 0: return {&m_btnNext, &m_bNext, u"NEXT_BTN", IDC_NAVI_NEXT};
    case 1: return {&m_btnBack, &m_bBack, u"BACK_BTN", IDC_NAVI_BACK};
    case 2: return {&m_btnFinish, &m_bFinish, u"FINISH_BTN", IDC_NAVI_FINISH};
    case 3: return {&m_btnHelp, &m_bHelp, u"HELP_BTN", IDC_NAVI_HELP};
    default: return {&m_btnSetIP, &m_bSetIP, u"SETIP_BTN", IDC_NAVI_SETIP};
  }
}

DWORD CNavigationDlg::SetStaticControls() {
  try {
    for (int i = 0; i < 5; ++i) {
      Slot s = Slots(i);
      *s.present = 0;
      const HWND item = GetDlgItem(s.id);
      if (!item) continue;
      plat::ui::SetWindowName(item, s.name);
      // A button counts as present only when its control was set up, the dialog has a layout node
      // and that node names the button under STATIC_CONTROLS. Otherwise the flag stays 0 and the
      // button is hidden below.
      if (m_UIManager.SetStaticControl(s.button, static_cast<UINT>(s.id), s.name) == 0 && m_UIManager.m_DlgNode) {
        WCHAR szPath[1024];
        bool defined = false;
        if (m_UIManager.GetDialogNodePath(szPath, 1024) == 0) {
          CXMLScript* ui = g_ScriptManager.GetScript(SCRIPT_UI);
          XMLNODE node;
          defined = ui && ui->GetPathedNode(plat::Format(u"%s/STATIC_CONTROLS/%s", szPath, s.name).c_str(), &node) == 0 &&
                    node;
        }
        *s.present = defined ? 1 : 0;
      }
      if (!*s.present) s.button->ShowWindow(SW_HIDE);
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNavigationDlg::SetStaticControls !!");
  }
  return 0;
}

DWORD CNavigationDlg::Start(DWORD, const WCHAR*) {
  for (int i = 0; i < 5; ++i) {
    Slot s = Slots(i);
    if (*s.present) {
      s.button->uiShow(s.button->m_bShow, FALSE);
      s.button->uiEnable(s.button->m_bEnable);
    } else if (s.button->GetSafeHwnd()) {
      s.button->ShowWindow(SW_HIDE);
    }
  }
  m_UIManager.SetInitControls();
  return 0;
}

LRESULT CNavigationDlg::OnUserNavigation(WPARAM wParam, LPARAM) {
  try {
    const int code = static_cast<int>(wParam);
    if (code >= 0 && code < 20) {
      // Code 6 gives 6 / 4 = 1, the Back button, and 6 % 4 = 2, show.
      Slot s = Slots(code / 4);
      if (*s.present) {
        switch (code % 4) {
          case 0: s.button->EnableWindow(TRUE); break;
          case 1: s.button->EnableWindow(FALSE); break;
          case 2: s.button->ShowWindow(SW_SHOW); break;
          default: s.button->ShowWindow(SW_HIDE); break;
        }
      }
    } else if (code == 20 || code == 21) {
      InitCommandInfo(m_pCmdInfo.get());
      plat::CopyTruncate(m_pCmdInfo->cmd, 256, code == 20 ? u"enable" : u"disable");
      // CANCEL_BTN is not one of the five slots, so OnUserCommand passes this record on to the
      // base class.
      plat::CopyTruncate(m_pCmdInfo->param0, 1024, u"CANCEL_BTN");
      PostMessage(WM_USER_COMMAND, 13, reinterpret_cast<LPARAM>(m_pCmdInfo.get()));
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNavigationDlg::OnUserNavigation !!!");
  }
  return 1;
}

LRESULT CNavigationDlg::OnUserCommand(WPARAM wParam, LPARAM lParam) {
  try {
    auto* record = reinterpret_cast<__COMMAND_INFO*>(lParam);
    if (!record) {
      g_LogWriter.Write(u" [%s] COMMAND : Invalid Data", m_UIManager.m_DlgInfo.szDlgName);
      return 0;
    }
    for (int i = 0; i < 5; ++i) {
      Slot s = Slots(i);
      if (!plat::EqualsNoCase(record->param0, s.name)) continue;
      // A known name ends here even if the button is absent or the command word is unknown; the
      // base class sees other names only.
      if (!*s.present) return 0;
      if (plat::EqualsNoCase(record->cmd, u"show")) s.button->ShowWindow(SW_SHOW);
      else if (plat::EqualsNoCase(record->cmd, u"hide")) s.button->ShowWindow(SW_HIDE);
      else if (plat::EqualsNoCase(record->cmd, u"enable")) s.button->EnableWindow(TRUE);
      else if (plat::EqualsNoCase(record->cmd, u"disable")) s.button->EnableWindow(FALSE);
      return 0;
    }
    return CKW3Dlg::OnUserCommand(wParam, lParam);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CKW3Dlg::IsBlockCancel !!!");
  }
  return 0;
}

void CNavigationDlg::PostToWizard(const WCHAR* pszCmd) {
  // Fills in the command word only, so callers reset the record and set its other fields before
  // calling.
  plat::CopyTruncate(m_pCmdInfo->cmd, 256, pszCmd);
  const HWND wizard = m_UIManager.m_pWizard ? m_UIManager.m_pWizard->GetSafeHwnd() : 0;
  if (wizard && ::IsWindow(wizard))
    ::PostMessage(wizard, WM_USER_COMMAND, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(m_pCmdInfo.get()));
}

void CNavigationDlg::OnBnClickedBack() {
  InitCommandInfo(m_pCmdInfo.get());
  PostToWizard(u"go_back");
}

void CNavigationDlg::OnBnClickedNext() {
  InitCommandInfo(m_pCmdInfo.get());
  PostToWizard(u"go_next");
}

void CNavigationDlg::OnBnClickedFinish() {
  InitCommandInfo(m_pCmdInfo.get());
  PostToWizard(u"finish");
}

void CNavigationDlg::OnBnClickedHelp() {
  InitCommandInfo(m_pCmdInfo.get());
  PostToWizard(u"show_help");
}

void CNavigationDlg::OnBnClickedSetIP() {
  InitCommandInfo(m_pCmdInfo.get());
  plat::CopyTruncate(m_pCmdInfo->param0, 1024, u"USE_RET_VALUE");
  // The wizard sends this number to the flow in place of the page's result. Going through DWORD
  // keeps a negative value to 32 bits: -1 travels as 0xFFFFFFFF and is read back there as -1.
  m_pCmdInfo->dwParam = static_cast<DWORD64>(static_cast<DWORD>(m_btnSetIP.m_nReturnValue));
  PostToWizard(u"go_next");
}

BOOL CNavigationDlg::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED) {
    switch (LOWORD(wp)) {
      case IDC_NAVI_BACK: OnBnClickedBack(); return TRUE;
      case IDC_NAVI_NEXT: OnBnClickedNext(); return TRUE;
      case IDC_NAVI_FINISH: OnBnClickedFinish(); return TRUE;
      case IDC_NAVI_HELP: OnBnClickedHelp(); return TRUE;
      case IDC_NAVI_SETIP: OnBnClickedSetIP(); return TRUE;
      default: break;
    }
  }
  return CKW3Dlg::OnCommand(wp, lp);
}

LRESULT CNavigationDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER_NAVIGATION) return OnUserNavigation(wp, lp);
  return CKW3Dlg::WindowProc(msg, wp, lp);
}
