// The command processor's own commands: command variables, model options,
// the requests to the wizard window, the quick-search stop flag, and the
// cloud request object's choice to reuse the user data.
#include "cloud/PLVRequest.h"
#include "engine/flow/CmdProcessor.h"
#include "foundation/shared/UserMessages.h"
#include "platform/base/text.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

// Keeps small pieces of flow state and passes requests on to the wizard window. Variables set here
// are compared later by FNT_CHECK_VARIABLE, and FNT_CHECK_OPTION does the same against the model
// options. Every handler returns TRUE, so answers travel only through the out value, and some
// handlers leave that untouched. CMD_RESULT_WAIT is the out value of the dialog requests that were
// delivered and of the terminate command.
BOOL CCmdProcessor::FNT_SET_VARIABLE(__COMMAND_INFO* pCmd, LONG*) {
  if (pCmd->param0[0]) m_CmdVariables[pCmd->param0] = pCmd->param1;
  return TRUE;
}

BOOL CCmdProcessor::FNT_CHECK_VARIABLE(__COMMAND_INFO* pCmd, LONG* pResult) {
  *pResult = 0;
  if (!pCmd->param0[0]) return TRUE;
  std::u16string value;
  // An unknown variable compares as empty text, so checking it against an empty second parameter
  // gives 1.
  if (auto it = m_CmdVariables.find(pCmd->param0); it != m_CmdVariables.end()) value = it->second;
  *pResult = plat::EqualsNoCase(value, pCmd->param1) ? 1 : 0;
  return TRUE;
}

BOOL CCmdProcessor::FNT_CHECK_OPTION(__COMMAND_INFO* pCmd, LONG* pResult) {
  *pResult = 0;
  // Unlike the variable check, an empty expected value is refused here, so an unknown option
  // cannot match.
  if (!pCmd->param0[0] || !pCmd->param1[0]) return TRUE;
  std::u16string value;
  if (auto it = m_ModelOptions.find(pCmd->param0); it != m_ModelOptions.end()) value = it->second.strValue;
  *pResult = plat::EqualsNoCase(value, pCmd->param1) ? 1 : 0;
  return TRUE;
}

BOOL CCmdProcessor::FNT_OPEN_DLG(__COMMAND_INFO*, LONG* pResult) {
  // Without an owner nothing is shown and the flow goes on.
  *pResult = SendWizardRequest(WIZARD_OPEN_DLG) ? CMD_RESULT_WAIT : 0;
  return TRUE;
}

// Follows the same rule as FNT_OPEN_DLG: the out value asks for a wait only if the request was
// sent.
BOOL CCmdProcessor::FNT_DO_MODAL(__COMMAND_INFO*, LONG* pResult) {
  *pResult = SendWizardRequest(WIZARD_DO_MODAL) ? CMD_RESULT_WAIT : 0;
  return TRUE;
}

BOOL CCmdProcessor::FNT_CANCEL(__COMMAND_INFO*, LONG*) {
  SendWizardRequest(WIZARD_CANCEL);
  return TRUE;
}

BOOL CCmdProcessor::FNT_NOTHING(__COMMAND_INFO*, LONG*) { return TRUE; }

BOOL CCmdProcessor::FNT_SET_HISTORY(__COMMAND_INFO*, LONG* pResult) {
  // The outcome of the request is ignored. The out value is 0 whether or not a window received it,
  // as in the other history commands and the PnP stop.
  SendWizardRequest(WIZARD_SET_HISTORY);
  *pResult = 0;
  return TRUE;
}

BOOL CCmdProcessor::FNT_SET_HISTORY_SECTION(__COMMAND_INFO*, LONG* pResult) {
  SendWizardRequest(WIZARD_SET_HISTORY_SECTION);
  *pResult = 0;
  return TRUE;
}

BOOL CCmdProcessor::FNT_UPDATE_HISTORY(__COMMAND_INFO*, LONG* pResult) {
  SendWizardRequest(WIZARD_UPDATE_HISTORY);
  *pResult = 0;
  return TRUE;
}

BOOL CCmdProcessor::FNT_STOP_PNP_THREAD(__COMMAND_INFO*, LONG* pResult) {
  SendWizardRequest(WIZARD_STOP_PNP_THREAD);
  *pResult = 0;
  return TRUE;
}

BOOL CCmdProcessor::FNT_TERMINATE(__COMMAND_INFO*, LONG* pResult) {
  // The window is hidden first, so it disappears at once while the posted quit message waits in
  // the queue. The out value is CMD_RESULT_WAIT even without an owner.
  if (m_pOwner) {
    HWND hOwner = m_pOwner->GetSafeHwnd();
    ShowWindow(hOwner, SW_HIDE);
    PostMessage(hOwner, WM_QUIT, 0, 0);
  }
  *pResult = CMD_RESULT_WAIT;
  return TRUE;
}

BOOL CCmdProcessor::FNT_GET_PREVIOUS_RESULT(__COMMAND_INFO*, LONG* pResult) {
  *pResult = m_lPreviousResult;
  return TRUE;
}

BOOL CCmdProcessor::FNT_RESULT_ZERO(__COMMAND_INFO*, LONG* pResult) {
  *pResult = 0;
  return TRUE;
}

BOOL CCmdProcessor::FNT_RESULT_ONE(__COMMAND_INFO*, LONG* pResult) {
  *pResult = 1;
  return TRUE;
}

BOOL CCmdProcessor::FNT_STOP_QUICK_SEARCH(__COMMAND_INFO*, LONG*) {
  // Only raises the flag and returns without waiting for a search to end.
  QuickSearchStopFlag().store(1);
  return TRUE;
}

BOOL CCmdProcessor::FNT_CHECK_USE_EXIST_DATA(__COMMAND_INFO*, LONG* pResult) {
  // No request object counts as not reusing the data, giving 0.
  CPLVRequest* pRequest = glGetPLVRequest();
  *pResult = pRequest && pRequest->m_bUseExistData ? 1 : 0;
  return TRUE;
}
