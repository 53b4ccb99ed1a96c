/*
 * Runs a modal message box on the calling thread and keeps a shared record of it, through which
 * other threads can watch and answer it. MessageBox builds the window, adds a Box to the list and
 * loops until there is an answer, the window is destroyed or a quit arrives. The answer comes from
 * a button command in BoxProc, from AnswerOpenMessageBox or, once the queue is idle, from the
 * script or the default button. The list, script and mode share the hub mutex; the calls that add
 * answers notify after releasing it, so that waiting loops test their condition again.
 */
#include "platform/ui/msgbox.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/msgbox_draw.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::ui::automation {
namespace {

// Held by both the list and the running MessageBox, so clearing the list doesn't free a box in
// use. An empty answer means none yet, which 0 could not express.
struct Box {
  MessageBoxRecord record;
  std::optional<int> answer;
};

struct Script {
  int result = 0;
  std::u16string pattern;
};

// Guarded by the hub mutex, so a box's loop can look for its answer while it waits.
struct Boxes {
  std::vector<std::shared_ptr<Box>> all;
  std::size_t next_index = 0;
  std::deque<Script> ordered;
  std::vector<Script> patterns;
  Unscripted mode = Unscripted::DefaultButton;
};

// Allocated once and not deleted, so threads still running at exit don't meet a destroyed object.
// Creating it is thread-safe; using its contents needs the mutex.
Boxes& State() {
  static auto* state = new Boxes;
  return *state;
}

// The order counts twice: it is the left-to-right layout and the order that the default-button
// index refers to.
std::vector<int> Buttons(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}

// A scripted answer for the box, taken out of the script; with the hub mutex held.
std::optional<int> TakeScriptedLocked(const Box& box) {
  Boxes& s = State();
  // Patterns are tried in the order they were added, and a match is used up: two equal patterns
  // answer two boxes.
  for (auto it = s.patterns.begin(); it != s.patterns.end(); ++it) {
    if (FindNoCase(box.record.text, it->pattern) != std::u16string::npos) {
      int result = it->result;
      s.patterns.erase(it);
      return result;
    }
  }
  if (!s.ordered.empty()) {
    int result = s.ordered.front().result;
    s.ordered.pop_front();
    return result;
  }
  // Nothing is used up here. In the other mode the empty result keeps the box open, and the loop
  // asks again later.
  if (s.mode == Unscripted::DefaultButton) return DefaultButton(box.record.flags);
  return std::nullopt;
}

std::shared_ptr<Box> FindBoxLocked(HWND h) {
  for (const auto& b : State().all) {
    // The open test keeps a closed record with the same handle value from being taken for the
    // current box.
    if (b->record.box == h && b->record.open) return b;
  }
  return nullptr;
}

// The box window's procedure: a command of one of its buttons answers it.
// Cancel (Esc, the close box) counts for OK when OK is the only button.
LRESULT BoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    // Zero until the layout is complete and again just before destruction; a paint at those times
    // goes to the dialog's default handling.
    if (const auto* look = reinterpret_cast<const detail::BoxLook*>(GetWindowLongPtr(h, GWLP_USERDATA))) {
      detail::PaintMessageBox(h, *look);
      return 0;
    }
  }
  if (msg == WM_COMMAND && HIWORD(wp) == 0) {
    bool answered = false;
    {
      std::lock_guard lock(wait::Mutex());
      // The first answer stands; later commands leave it alone.
      if (auto box = FindBoxLocked(h); box && !box->answer) {
        const auto buttons = Buttons(box->record.flags);
        int id = LOWORD(wp);
        // Esc in an MB_OK box arrives as 2 and becomes 1. In an MB_YESNO box it stays 2, isn't
        // among the buttons and is ignored.
        if (id == IDCANCEL && (box->record.flags & MB_TYPEMASK) == MB_OK) id = IDOK;
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end()) {
          box->answer = id;
          answered = true;
        }
      }
    }
    if (answered) wait::NotifyAll();
    return 0;
  }
  return ::DefDlgProc(h, msg, wp, lp);
}

}  // namespace

int DefaultButton(UINT flags) {
  const auto buttons = Buttons(flags);
  // MB_YESNO | MB_DEFBUTTON2 is 0x104, giving index 1 and IDNO. MB_OK with the same flag has no
  // second button and falls back to IDOK.
  const std::size_t index = (flags & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

void ScriptMessageBoxAnswer(int result) {
  {
    std::lock_guard lock(wait::Mutex());
    State().ordered.push_back({result, {}});
  }
  wait::NotifyAll();
}

void ScriptMessageBoxAnswer(int result, std::u16string text_contains) {
  {
    std::lock_guard lock(wait::Mutex());
    State().patterns.push_back({result, std::move(text_contains)});
  }
  wait::NotifyAll();
}

void SetUnscripted(Unscripted mode) {
  {
    std::lock_guard lock(wait::Mutex());
    State().mode = mode;
  }
  wait::NotifyAll();
}

// Takes the result as given, without matching it to the box's buttons as BoxProc does.
bool AnswerOpenMessageBox(int result) {
  {
    std::lock_guard lock(wait::Mutex());
    auto& all = State().all;
    auto it = std::find_if(all.begin(), all.end(), [](const auto& b) { return b->record.open && !b->answer; });
    if (it == all.end()) return false;
    (*it)->answer = result;
  }
  wait::NotifyAll();
  return true;
}

bool WaitForOpenMessageBoxes(std::size_t count, DWORD timeout_ms) {
  std::unique_lock lock(wait::Mutex());
  return wait::Until(lock, timeout_ms, [&] {
    auto& all = State().all;
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& b) {
             return b->record.open;
           })) >= count;
  });
}

std::vector<MessageBoxRecord> MessageBoxes() {
  std::lock_guard lock(wait::Mutex());
  std::vector<MessageBoxRecord> out;
  for (const auto& b : State().all) out.push_back(b->record);
  return out;
}

// Meant for between boxes: one still open keeps its own Box, but FindBoxLocked and
// AnswerOpenMessageBox no longer reach it.
void ResetMessageBoxes() {
  std::lock_guard lock(wait::Mutex());
  Boxes& s = State();
  s.all.clear();
  s.next_index = 0;
  s.ordered.clear();
  s.patterns.clear();
  s.mode = Unscripted::DefaultButton;
}

}  // namespace plat::ui::automation

using namespace plat::ui;

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  HWND top = 0;
  if (owner) {
    top = GetAncestor(owner, GA_ROOT);
    if (!top) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  auto queue = detail::CurrentQueue();
  DWORD exstyle = 0;
  if (flags & (MB_SYSTEMMODAL | MB_TOPMOST)) exstyle |= WS_EX_TOPMOST;
  if (flags & MB_RTLREADING) exstyle |= WS_EX_LAYOUTRTL;
  // Created hidden and without a size; BuildMessageBox measures the text and places it.
  const HWND h = CreateWindowEx(exstyle, WC_DIALOG, caption ? caption : u"Error", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                0, 0, 0, 0, top, 0, 0, nullptr);
  if (!h) return 0;
  SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&automation::BoxProc));
  auto window = detail::Find(h);
  detail::BoxLook look;
  look.text = text ? text : u"";
  look.flags = flags;
  const int default_id = automation::DefaultButton(flags);
  detail::BuildMessageBox(h, top, look, automation::Buttons(flags), default_id);
  // The pointer is to a local variable, which holds because the window is gone before this
  // function returns. It is set after the layout, so a paint doesn't see half-filled rectangles.
  SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&look));
  SetWindowLongPtr(h, GWLP_ID, 0);

  auto box = std::make_shared<automation::Box>();
  box->record.box = h;
  box->record.owner = owner;
  box->record.text = text ? text : u"";
  box->record.caption = caption ? caption : u"Error";
  box->record.flags = flags;
  box->record.thread = CurrentThreadId();
  {
    std::lock_guard lock(plat::wait::Mutex());
    auto& s = automation::State();
    // Index and list position are taken under one lock, so they agree when several threads open
    // boxes.
    box->record.index = s.next_index++;
    s.all.push_back(box);
  }
  plat::wait::NotifyAll();

  bool owner_disabled = false;
  // An owner that was already disabled, perhaps by an outer box, isn't enabled again at the end.
  if (top && IsWindowEnabled(top)) {
    EnableWindow(top, FALSE);
    owner_disabled = true;
  }
  ShowWindow(h, SW_SHOW);
  SetActiveWindow(h);
  if (HWND def = GetDlgItem(h, default_id)) SetFocus(def);

  // With the hub mutex held: an answer given, or else, once the queue is
  // idle, one from the script or the default button. A box whose window is
  // destroyed (with its owner) ends unanswered.
  auto answered = [&] {
    if (box->answer || window->destroyed) return true;
    if (!detail::IdleLocked(*queue)) return false;
    // This comes last because it may remove a script entry, which a box already answered or
    // destroyed must not use up.
    box->answer = automation::TakeScriptedLocked(*box);
    return box->answer.has_value();
  };
  // The box's keys go to its dialog manager: Enter, Esc, Tab, Space.
  const ModalEnd end = RunModalLoop(answered, [h](MSG* m) { return IsDialogMessage(h, m) != FALSE; });

  int result;
  {
    std::lock_guard lock(plat::wait::Mutex());
    // A quit gives 0, as does a box destroyed without an answer.
    result = end == ModalEnd::Done ? box->answer.value_or(0) : 0;
    box->record.open = false;
    box->record.result = result;
  }
  plat::wait::NotifyAll();
  // Before the box is destroyed: Win32 won't activate a disabled owner, so another window would
  // come to the front.
  if (owner_disabled && IsWindow(top)) EnableWindow(top, TRUE);
  if (IsWindow(h)) {
    SetWindowLongPtr(h, GWLP_USERDATA, 0);
    DestroyWindow(h);
  }
  if (top && IsWindow(top)) SetActiveWindow(top);
  return result;
}
