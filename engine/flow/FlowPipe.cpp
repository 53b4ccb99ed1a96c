/*
 * Sends one flow record through a pipe and enters it in the journal once the write is complete.
 */
#include "engine/flow/FlowPipe.h"

#include "platform/base/error.h"
#include "platform/fs/fs.h"
#include "platform/ui/journal.h"

DWORD WriteFlowPipeData(HANDLE hPipe, DWORD dwType, LONG lValue, DWORD dwCount) {
  if (hPipe == 0 || hPipe == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  const __FLOW_PIPE_DATA data{dwType, lValue, dwCount};
  DWORD dwWritten = 0;
  if (!WriteFile(hPipe, &data, sizeof data, &dwWritten, nullptr)) return GetLastError();
  // A partial record counts as a failure, since the reader expects whole ones.
  if (dwWritten != sizeof data) return ERROR_BROKEN_PIPE;
  plat::ui::journal::RecordPipe(plat::ui::journal::PipeDirection::Written, &data, sizeof data);
  return 0;
}
