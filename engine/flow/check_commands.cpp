// "check_file", "check_os" and "show_message": a file test, the operating
// system test against a list, and a message box owned by the wizard.
#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/ui/messages.h"
#include "platform/ui/wnd.h"

BOOL CCmdProcessor::FNT_CHECK_FILE(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    *pResult = 0;
    // An empty path counts as a file that does not exist.
    if (!pCmd->param0[0]) return TRUE;
    WCHAR szPath[1024] = {};
    // If the tokens cannot be expanded, the path is tested as written.
    if (g_ScriptManager.ChangeString(pCmd->param0, szPath, 1024) != 0) plat::CopyTruncate(szPath, 1024, pCmd->param0);
    if (CUtl::CheckFile(szPath)) {
      g_LogWriter.Write(u"Exist File : (%s) ", szPath);
      *pResult = 1;
    } else {
      g_LogWriter.Write(u"Not Exist File : (%s) ", szPath);
    }
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_CHECK_FILE !!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_CHECK_OS(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    // Without a list the out value keeps what the caller put there.
    if (!pCmd->param0[0]) return TRUE;
    const bool bIncluded = CScriptManager::IsOSIncluded(pCmd->param0);
    // dwParam tells how to read the list: 0 makes it a list of refused systems, any other value a
    // list of accepted ones. A listed system therefore gives 0 with dwParam 0, and 1 with dwParam
    // 1.
    const bool bPass = pCmd->dwParam == 0 ? !bIncluded : bIncluded;
    *pResult = bPass ? 1 : 0;
    // The message appears only when the test fails and a text was given.
    if (!bPass && pCmd->param1[0]) g_ScriptManager.GetGlobalData().ShowMessage(pCmd->param1, MB_ICONWARNING, 0);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_CHECK_OS !!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_SHOW_MESSAGE(__COMMAND_INFO* pCmd, LONG*) {
  try {
    if (!pCmd->param0[0]) return TRUE;
    WCHAR szText[1024] = {};
    // In this form param0 is a pattern, and the model name is supplied for two slots.
    if (plat::EqualsNoCase(pCmd->param1, u"Selected_Printer")) {
      WCHAR szModel[256] = {};
      plat::CopyTruncate(szModel, 256, glGetIO().GetSelectPrinter().szModelName);
      // The data's text is filled by the type-safe formatter: a slot without an argument prints nothing.
      plat::FormatTo(szText, 1024, pCmd->param0, szModel, szModel);
    } else {
      plat::CopyTruncate(szText, 1024, pCmd->param0);
    }
    const HWND hOwner = m_pOwner ? m_pOwner->GetSafeHwnd() : 0;
    // The low 32 bits of dwParam are the message box style.
    g_ScriptManager.GetGlobalData().ShowMessage(szText, static_cast<UINT>(pCmd->dwParam & 0xFFFFFFFFu), hOwner);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_SHOW_MESSAGE !!!");
    return FALSE;
  }
}
