// The flow pipe's record: one user action for the flow thread. Writers send
// each record with one 12-byte write, so records never interleave.
#pragma once

#include "platform/base/types.h"

inline constexpr DWORD FLOW_CMD_START = 0;
inline constexpr DWORD FLOW_CMD_NEXT = 1;
inline constexpr DWORD FLOW_CMD_BACK = 2;
inline constexpr DWORD FLOW_CMD_TERMINATE = 3;

// Little-endian, as the program only runs on little-endian machines.
struct __FLOW_PIPE_DATA {
  DWORD dwType;    // FLOW_CMD_*
  LONG lValue;     // the result of the finished step
  DWORD dwCount;   // page steps to go back; 0 or more than 64 counts as 1
};

static_assert(sizeof(__FLOW_PIPE_DATA) == 12, "the flow-pipe record is 12 bytes");

// The size of the flow pipe's buffer.
inline constexpr DWORD FLOW_PIPE_SIZE = 4096;
