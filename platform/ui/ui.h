// Windows and messages: the threading and message model of the layer.
//
// A window belongs to the thread that creates it, for its whole life. Its
// handle is a 32-bit value from a table, valid on every thread, and never
// given to another window in the run once destroyed; IsWindow answers from any
// thread.
//
// Each thread gets one message queue on first use (creating a window, posting
// to itself, retrieving, sending). A queue holds, in the order they are taken:
// messages sent from other threads, posted messages (first in, first out),
// input, the quit request, and timers, which only fire when nothing else is
// waiting. PostMessage queues for the window's thread and returns; it works
// before that thread runs any loop.
//
// SendMessage within a thread is a plain call of the window procedure, and may
// nest to any depth. To a window of another thread it waits in that thread's
// queue of sent messages and the sender blocks until the result comes back.
// The target handles sent messages inside every retrieval it makes:
// GetMessage, PeekMessage, WaitMessage, modal loops and message boxes. A
// blocked sender handles, while it waits, the messages other threads send to
// its own windows, so two threads that send to each other do not deadlock.
// A send returns 0 without waiting, or stops waiting, only when the window is
// destroyed, its thread has ended, or the program is exiting (BeginExit);
// otherwise it waits as long as the target needs.
//
// Loops nest: a handler may run a modal loop (a dialog's DoModal, a message
// box) on any thread, and that loop handles everything the thread receives,
// sends included. EndDialog takes effect once the handler that called it
// returns. A WM_QUIT ends the innermost loop, which posts it again so that
// each loop outside ends in turn, down to the main GetMessage loop.
//
// The layer holds none of its locks while it calls a window procedure, a timer
// callback or the journal's annotator, or while a sender is blocked.
//
// Time (timers, waits) is the layer clock of platform/base, so tests drive
// timers with the virtual clock.
#pragma once

#include "platform/ui/automation.h"
#include "platform/ui/dialog.h"
#include "platform/ui/geometry.h"
#include "platform/ui/hook.h"
#include "platform/ui/input.h"
#include "platform/ui/journal.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/machine_windows.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/paint.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
