// Message queues: posting, sending, retrieving and dispatching, the quit
// message, timers and modal loops. The model is told in platform/ui/ui.h.
#pragma once

#include <functional>

#include "platform/ui/messages.h"

namespace plat::ui {

// The thread id the queues and windows use: the kernel's id of the thread.
DWORD CurrentThreadId();

// The program is exiting: from now on every pending and later send to another
// thread returns 0 at once instead of waiting. Sends within a thread are
// direct calls and go on. `ResetExit` is for tests that run several cases in
// one process.
void BeginExit();
bool IsExiting();
void ResetExit();

// Queues an input message (mouse, keys) for the window's thread. Input comes
// after posted messages and before timers. FALSE for an invalid window.
BOOL PostInput(HWND h, UINT msg, WPARAM wp, LPARAM lp);

enum class ModalEnd { Done, Quit };
// Runs a modal loop on the calling thread: retrieves and dispatches every
// message of the thread until `done` answers true, which is asked before each
// retrieval, so an end requested by a handler takes effect after that handler
// returns. `done` is called with the layer's wait lock held: it may read state
// (atomics, or state under that lock) but must not call the layer. A WM_QUIT
// ends the loop with Quit and is posted again for the loop outside.
ModalEnd RunModalLoop(const std::function<bool()>& done);
// The same with `pre` offered each message first (a message box's dialog
// keys); true means handled. Both forms offer the message to the pre-translate
// walk (PreTranslate) before translating and dispatching it.
ModalEnd RunModalLoop(const std::function<bool()>& done, const std::function<bool(MSG*)>& pre);

// The pre-translate walk of the framework's pump: PreTranslateMessage of the
// target's window object, then of each ancestor up to its top-level window,
// for windows of the calling thread. True when one of them handled it.
bool PreTranslate(MSG* msg);
// One turn of the framework's pump: GetMessage, the walk, TranslateMessage and
// DispatchMessage. FALSE once WM_QUIT comes.
BOOL PumpMessage();
// Pumps until WM_QUIT and returns its exit code.
int RunMessageLoop();

}  // namespace plat::ui

// Queues a message for the window's thread, behind what is queued already
// (FIFO); works before that thread runs a loop. A WM_QUIT posted to a window
// makes its thread's GetMessage return FALSE. h == 0 posts to the calling
// thread. FALSE with ERROR_INVALID_WINDOW_HANDLE for an invalid window.
BOOL PostMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// FALSE with ERROR_INVALID_THREAD_ID when the thread has no queue (it made
// none yet, or has ended).
BOOL PostThreadMessage(DWORD thread, UINT msg, WPARAM wp, LPARAM lp);
// Asks the calling thread's loop to end: GetMessage returns FALSE with
// wParam = code once no posted or input message is left.
void PostQuitMessage(int code);

// On the window's own thread a direct call of its procedure, re-entrant to any
// depth. From another thread the message waits in the target thread's queue
// of sent messages and the caller blocks until the procedure's result comes
// back; meanwhile the caller handles what other threads send to its own
// windows. Returns 0 for an invalid window, and without blocking (or by ending
// the wait) when the window is destroyed, its thread has ended, or the program
// is exiting.
LRESULT SendMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// Handles the messages sent to the calling thread, then returns a posted
// message, an input message, the quit request or a due timer, in that order,
// waiting until there is one. TRUE for a message, FALSE for WM_QUIT, -1 with
// ERROR_INVALID_WINDOW_HANDLE for a filter window that is not valid. The
// filter (a window, (HWND)-1 for thread messages, a message range) applies to
// everything but the quit request.
BOOL GetMessage(MSG* msg, HWND h, UINT min, UINT max);
// The same without waiting: FALSE when nothing is there. PM_REMOVE takes it.
BOOL PeekMessage(MSG* msg, HWND h, UINT min, UINT max, UINT flags);
// Handles sent messages and waits until something is queued for the calling
// thread. Unlike Win32 it returns at once when a message is already waiting,
// even one a PeekMessage has seen.
BOOL WaitMessage();
// Posts WM_CHAR for a WM_KEYDOWN that makes a character with the calling
// thread's key state (US layout: letters with Shift or Control, digits,
// punctuation, Backspace, Tab, Enter, Escape, Space), and for VK_PACKET the
// character in HIWORD(lParam).
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window, or the callback of a live
// timer of the calling thread for its WM_TIMER (thread timers included).
// 0 for other thread messages, for windows of other threads and for invalid
// windows.
LRESULT DispatchMessage(const MSG* msg);
inline BOOL PostMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return PostMessage(h, msg, wp, lp); }
inline BOOL PostThreadMessageW(DWORD t, UINT msg, WPARAM wp, LPARAM lp) { return PostThreadMessage(t, msg, wp, lp); }
inline LRESULT SendMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return SendMessage(h, msg, wp, lp); }
inline BOOL GetMessageW(MSG* m, HWND h, UINT min, UINT max) { return GetMessage(m, h, min, max); }
inline BOOL PeekMessageW(MSG* m, HWND h, UINT min, UINT max, UINT f) { return PeekMessage(m, h, min, max, f); }
inline LRESULT DispatchMessageW(const MSG* msg) { return DispatchMessage(msg); }

// Starts or replaces the timer `id` of window h (of any thread), due every
// `ms` on the layer clock (at least 10 ms). WM_TIMER comes when nothing else
// is queued, at most one per due check however many periods passed. With
// h == 0 the timer belongs to the calling thread and gets a new id. Returns
// the id, or 0 for an invalid window.
UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT ms, TIMERPROC proc);
// Stops the timer at once, from any thread. FALSE when there was none.
BOOL KillTimer(HWND h, UINT_PTR id);
