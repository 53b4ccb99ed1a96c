// The command record that the flow engine, the command processor, the wizard,
// the pages, the controls and the UI plug-in libraries pass to each other.
// Plug-in libraries receive it, so its layout is fixed: 12808 bytes, wide
// text in UTF-16, every text zero-terminated and filled by truncating copies.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/base/types.h"

struct __COMMAND_INFO {
  WCHAR cmd[256];
  WCHAR param0[1024];
  WCHAR param1[1024];
  WCHAR param2[1024];
  WCHAR param3[1024];
  WCHAR param4[1024];
  WCHAR option[1024];  // "back" after a backward move
  DWORD64 dwParam;     // readers use the low 32 bits
};

static_assert(sizeof(__COMMAND_INFO) == 12808, "the command record's layout is fixed");
static_assert(offsetof(__COMMAND_INFO, param0) == 512);
static_assert(offsetof(__COMMAND_INFO, param1) == 2560);
static_assert(offsetof(__COMMAND_INFO, param2) == 4608);
static_assert(offsetof(__COMMAND_INFO, param3) == 6656);
static_assert(offsetof(__COMMAND_INFO, param4) == 8704);
static_assert(offsetof(__COMMAND_INFO, option) == 10752);
static_assert(offsetof(__COMMAND_INFO, dwParam) == 12800);

// Clears every field.
inline void InitCommandInfo(__COMMAND_INFO* pCmd) {
  if (pCmd) std::memset(pCmd, 0, sizeof(*pCmd));
}

// The out value of a command that handed its step to the wizard window: the
// flow thread then waits for the next flow-pipe record instead of moving on.
inline constexpr LONG CMD_RESULT_WAIT = -2;
