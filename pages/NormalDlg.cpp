/*
 * Takes the "set_result" command itself and hands every other one to CKW3Dlg. The value goes by
 * message to the parent window when that is a CKW3Dlg, and otherwise into this page's own
 * OnUserSetResult.
 */
#include "pages/NormalDlg.h"

#include "foundation/log/LogWriter.h"
#include "foundation/shared/UserMessages.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"

LRESULT CNormalDlg::OnUserCommand(WPARAM wParam, LPARAM lParam) {
  try {
    auto* record = reinterpret_cast<__COMMAND_INFO*>(lParam);
    if (!record) {
      g_LogWriter.Write(u" [%s] COMMAND : Invalid Data", m_UIManager.m_DlgInfo.szDlgName);
      return 0;
    }
    if (plat::EqualsNoCase(record->cmd, u"set_result")) {
      const DWORD value = CUtl::StringToDword(record->param0);
      // A flow page's parent is the page panel, not a page: it sets its own result.
      const HWND parent = ::GetParent(GetSafeHwnd());
      // The cast is null both for a null pointer and for a window object of another class, and
      // either case takes the branch for this page's own result.
      auto* holder = dynamic_cast<CKW3Dlg*>(plat::ui::Window::FromHandle(parent));
      if (holder) ::SendMessage(parent, WM_USER_SET_RESULT, value, 0);
      else OnUserSetResult(value, 0);
      return 0;
    }
    return CKW3Dlg::OnUserCommand(wParam, lParam);
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CNormalDlg::OnUserCommand !!!");
  }
  return 0;
}
