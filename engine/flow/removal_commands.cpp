// "check_plvv1": finds the product's first generation by its driver's OEM ID
// and, once the user agrees, uninstalls it with its own uninstaller or, when
// it has none, removes its printers and driver.
#include "engine/flow/CmdProcessor.h"
#include "engine/install/removal/PrintInst.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/ui/messages.h"
#include "platform/ui/wnd.h"

// Looks for an installed driver with a given OEM ID, asks the user, and removes the old product by
// its registered uninstall command or, without one, by deleting printers and driver. The answer is
// in the result, as the method returns TRUE on every path. The result is 0 when the user declines
// or an exception occurs, and 1 when nothing was found, no question text exists or the removal was
// started.
BOOL CCmdProcessor::FNT_CHECK_PLVV1(__COMMAND_INFO*, LONG* pResult) {
  try {
    *pResult = 1;
    WCHAR szOEMID[256] = {};
    if (CUtl::GetOEMID(szOEMID) != 0 || !plat::EqualsNoCase(szOEMID, u"plvd1")) return TRUE;
    g_LogWriter.Write(u"Detect Pellavo version 1. ");

    WCHAR szQuestion[4096] = {};
    if (g_ScriptManager.m_Data.GetSingleNodeValue(u"WARNING_MESSAGES/WARNING_MESSAGE_VERSION", szQuestion, 4096) != 0)
      return TRUE;
    const HWND hOwner = m_pOwner ? m_pOwner->GetSafeHwnd() : 0;
    if (g_ScriptManager.GetGlobalData().ShowMessage(szQuestion, MB_YESNO | MB_ICONINFORMATION, hOwner) != IDYES) {
      *pResult = 0;
      return TRUE;
    }

    constexpr const WCHAR* kUninstallReg = u"PLV_AGENT_DATA/PLVV1_UNINSTALL_REG";
    WCHAR szRoot[256] = {}, szRawKey[1024] = {}, szKey[1024] = {}, szName[256] = {};
    WCHAR szCommand[4096] = {};
    bool bHaveCommand = false;
    if (g_ScriptManager.m_Data.GetAttributeValue(kUninstallReg, u"key", szRawKey, 1024) == 0 &&
        g_ScriptManager.m_Data.GetAttributeValue(kUninstallReg, u"value", szName, 256) == 0) {
      // Not checked: a missing root leaves the text empty, which leads to the local machine
      // branch.
      g_ScriptManager.m_Data.GetAttributeValue(kUninstallReg, u"rootkey", szRoot, 256);
      // If the replacement fails, the key is used as written in the script.
      if (g_ScriptManager.ChangeString(szRawKey, szKey, 1024) != 0) plat::CopyTruncate(szKey, 1024, szRawKey);
      if (plat::EqualsNoCase(szRoot, u"HKCU")) {
        // The user can write that key, and the setup runs elevated: its command is not run.
        g_LogWriter.Write(u"Uninstall command under HKCU\\%s is not run", szKey);
      } else {
        // The value must be readable and not empty; otherwise the driver-only path runs.
        bHaveCommand = CKWRegistry::GetValue(HKEY_LOCAL_MACHINE, szKey, szName, szCommand, sizeof szCommand, REG_SZ) == 0 &&
                       szCommand[0] != 0;
      }
    }
    if (bHaveCommand) {
      g_LogWriter.Write(u"Uninstall with [%s]", szCommand);
      CUtl::RunExecute(szCommand, nullptr, nullptr, 0);
    } else {
      g_LogWriter.Write(u"Uninstall Driver only");
      CPrintInst printInst;
      // Printers go first, because Windows refuses to delete a driver that a printer still uses.
      printInst.DeleteAllPrinters(nullptr);
      printInst.DeleteDriver();
    }
    *pResult = 1;
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_CHECK_PLVV1 !!!");
    *pResult = 0;
    return TRUE;
  }
}
