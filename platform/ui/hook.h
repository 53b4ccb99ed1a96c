// The message hook (WH_GETMESSAGE) of a thread.
//
// Every message a retrieval of the thread removes from its queue (GetMessage,
// PeekMessage with PM_REMOVE, the modal loops and message boxes) is shown to
// the thread's hooks, the last installed first, with HC_ACTION, PM_REMOVE and
// the MSG*, before it is returned; a hook may rewrite it (to WM_NULL with
// wParam and lParam 0, say) and passes it on with CallNextHookEx. Sent
// messages do not pass the hook.
#pragma once

#include "platform/ui/messages.h"

// Only WH_GETMESSAGE; `thread` 0 is the calling thread. NULL with
// ERROR_INVALID_PARAMETER for another type or no procedure.
HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE module, DWORD thread);
inline HHOOK SetWindowsHookEx(int type, HOOKPROC proc, HINSTANCE module, DWORD thread) {
  return SetWindowsHookExW(type, proc, module, thread);
}
BOOL UnhookWindowsHookEx(HHOOK hook);
// Calls the hook after `hook` in its chain; 0 at the end of the chain.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp);
