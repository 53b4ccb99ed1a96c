// "is_selected_printer_available": whether the printer list has a selection.
#include <mutex>

#include "engine/discovery/DscPnt.h"
#include "engine/flow/CmdProcessor.h"

BOOL CCmdProcessor::FNT_IS_SELECTED_PRINTER_AVAILABLE(__COMMAND_INFO*, LONG* pResult) {
  CDscPnt& io = glGetIO();
  std::lock_guard lock(io.m_Lock);
  *pResult = io.m_nSelect >= 0 ? 1 : 0;
  return TRUE;
}
