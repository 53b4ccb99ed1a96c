// The message box, and the automation that answers it.
//
// A message box is a modal loop on the calling thread, with a window of the
// dialog class owned by the top-level window of `owner`. Its drawn form comes
// with the windows work; until then the automation answers it: every box is
// recorded, and its answer comes from a script of answers, in order or by a
// text pattern, else from its default button (or, when a test asks for it, the
// box stays open until answered). The box takes a scripted or default answer
// only once its queue is idle, so what was queued when it opened is handled
// while it is open, as a user's pause would allow.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/messages.h"

// Runs the box on the calling thread, also before any window or loop exists.
// Disables the owner (even one of another thread) while open, handles sent
// messages and dispatches posted ones to every window of the thread. Returns
// the answer (IDOK, IDCANCEL, IDYES, ...); 0 when a WM_QUIT ends it (the quit
// is posted again), when its window is destroyed (with its owner), or when it
// cannot be made (ERROR_INVALID_WINDOW_HANDLE for an invalid owner). A
// WM_COMMAND of one of its buttons answers it, as a click would. The modal
// flags are recorded only: MB_TASKMODAL does not disable the thread's other
// windows.
int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
inline int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  return MessageBox(owner, text, caption, flags);
}

namespace plat::ui::automation {

struct MessageBoxRecord {
  std::size_t index = 0;  // 0 for the first box of the run
  HWND box = 0;
  HWND owner = 0;  // as passed
  std::u16string text;
  std::u16string caption;
  UINT flags = 0;
  DWORD thread = 0;
  bool open = true;
  int result = 0;  // once closed
};

// The next box takes `result`; scripted answers are taken in order.
void ScriptMessageBoxAnswer(int result);
// The first box whose text contains `text_contains` (without case) takes
// `result`; pattern answers are tried before the ordered ones.
void ScriptMessageBoxAnswer(int result, std::u16string text_contains);

enum class Unscripted { DefaultButton, StayOpen };
// What a box with no matching scripted answer does; DefaultButton at start.
void SetUnscripted(Unscripted mode);

// Answers the oldest open box that has no answer yet, from any thread; it ends
// after the handler it is running returns. FALSE when no box is open.
bool AnswerOpenMessageBox(int result);
// Waits (on the layer clock) until `count` boxes are open. For tests on
// another thread than the box.
bool WaitForOpenMessageBoxes(std::size_t count, DWORD timeout_ms);

// Every box shown in the run, in order.
std::vector<MessageBoxRecord> MessageBoxes();
// Forgets the records, the script and the mode.
void ResetMessageBoxes();

// The button a box answers by default: the MB_DEFBUTTONn'th of its type's buttons.
int DefaultButton(UINT flags);

}  // namespace plat::ui::automation
