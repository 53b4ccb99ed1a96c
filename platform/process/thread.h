// Threads: started at once, never killed; a thread's handle stays waitable
// (signalled once the thread has ended) until it is closed. The process may
// exit while threads still run.
#pragma once

#include <functional>

#include "platform/base/types.h"

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

namespace plat::process {

// Starts `body` on a new thread; its result is the thread's exit code.
// Returns the thread's handle (0 when no thread could be made, error 8) and
// its id through `thread_id`.
HANDLE StartThread(std::function<DWORD()> body, DWORD* thread_id = nullptr);

}  // namespace plat::process

// Security attributes and the stack size are accepted and not used.
// CREATE_SUSPENDED is not offered: 0 with error 87.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD thread_id);
// STILL_ACTIVE (259) while the thread runs; FALSE with 6 for a handle that is no thread.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
