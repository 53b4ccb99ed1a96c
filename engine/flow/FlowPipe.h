// Writing the flow pipe: one record per write, recorded in the pipe journal.
#pragma once

#include "foundation/shared/FlowPipe.h"

// Writes {dwType, lValue, dwCount} to the write end with one 12-byte write.
// 0, or the Win32 error of the write (6 for no pipe).
DWORD WriteFlowPipeData(HANDLE hPipe, DWORD dwType, LONG lValue, DWORD dwCount);
