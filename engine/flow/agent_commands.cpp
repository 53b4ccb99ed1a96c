// "write_registry" and "deregister": the PC agent's shared registry values and
// the release of the previous user, through the process's cloud request object.
#include "cloud/PLVRequest.h"
#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"

BOOL CCmdProcessor::FNT_WRITE_REGISTRY(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    if (CPLVRequest* request = glGetPLVRequest()) request->WriteRegistryKey();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_WRITE_REGISTRY !!!");
  }
  return TRUE;
}

BOOL CCmdProcessor::FNT_DEREGISTER(__COMMAND_INFO* pCmd, LONG* pResult) {
  try {
    if (CPLVRequest* request = glGetPLVRequest()) request->DeRegister();
  } catch (...) {
    g_LogWriter.Write(u"GPF in CCmdProcessor::FNT_DEREGISTER !!!");
  }
  return TRUE;
}
