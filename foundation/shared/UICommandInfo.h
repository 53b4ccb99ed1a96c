// One UI command of a control or a page event: whether the entry is used,
// where it goes and the command record it sends.
#pragma once

#include "foundation/shared/CommandInfo.h"

// Targets of a UI command.
inline constexpr DWORD UI_COMMAND_TARGET_WIZARD = 0;
inline constexpr DWORD UI_COMMAND_TARGET_DIALOG = 1;  // the page itself

struct __UI_COMMAND_INFO {
  DWORD dwUsed;
  DWORD dwTarget;
  __COMMAND_INFO CmdInfo;
};

static_assert(sizeof(__UI_COMMAND_INFO) == 8 + sizeof(__COMMAND_INFO));
