// "refresh_system": the device-tree refresh, run once with its library
// loaded for that run only; "removehwwizarddialog": the system's
// new-hardware wizard closed.
#include "engine/flow/CmdProcessor.h"
#include "engine/flow/RemoveWizardDlg.h"
#include "engine/flow/SystemRefresh.h"
#include "foundation/log/LogWriter.h"

BOOL CCmdProcessor::FNT_REFRESH_SYSTEM(__COMMAND_INFO*, LONG*) {
  try {
    CSystemRefresh refresh;
    return refresh.Refresh() ? TRUE : FALSE;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_REFRESH_SYSTEM!!!");
    return FALSE;
  }
}

BOOL CCmdProcessor::FNT_REMOVE_HW_WIZARD_DIALOG(__COMMAND_INFO*, LONG*) {
  CRemoveWizardDlg closer;
  closer.RemoveWizardDlg();
  return TRUE;
}
