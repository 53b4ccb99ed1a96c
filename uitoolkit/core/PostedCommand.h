// Click commands posted by a control that may be gone before they are
// handled (a page's Refresh destroys and recreates its controls). The posted
// record is a copy the toolkit owns, not the control's own: it travels to a
// relay window (a page registers itself as one), which sends it on to the
// target as WM_USER_COMMAND with wParam 6 and frees it once the target has
// handled it. The target still reads a __COMMAND_INFO through lParam.
#pragma once

#include "foundation/shared/CommandInfo.h"
#include <cstddef>

#include "platform/ui/messages.h"

namespace tk {

// The relay's own message: wParam the target window, lParam the record.
inline constexpr UINT WM_TK_RELAY_COMMAND = WM_APP + 0x3A5;

// A window that hands posted commands on: it calls DeliverCommand for
// WM_TK_RELAY_COMMAND and UnregisterRelay when it goes.
void RegisterRelay(HWND relay);
// Frees the records still on their way through the relay (their messages go
// with its window).
void UnregisterRelay(HWND relay);

// Posts a copy of `cmd` for `target` through `relay` when that is a relay of
// the target's thread, else through `target` when it is a relay. Any other
// target gets the copy posted to itself, kept until that window is gone.
// False when nothing was posted.
bool PostCommand(HWND relay, HWND target, const __COMMAND_INFO& cmd);
// The relay's handling of WM_TK_RELAY_COMMAND: sends the record to its target
// (when that still exists) and frees it. A record the toolkit did not post
// through this relay is ignored.
LRESULT DeliverCommand(HWND relay, WPARAM wp, LPARAM lp);
// The records posted and not yet handled (or dropped).
std::size_t PendingCommands();

}  // namespace tk
