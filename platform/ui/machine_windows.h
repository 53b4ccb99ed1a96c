// The machine-wide list of top-level windows: every program of the simulated
// machine sees the top-level windows of the others, finds one by its class or
// title, reads its thread, process, style, text and module, and posts to it,
// shows it, raises it or makes it the foreground window.
//
// Each program with windows answers the others from its own window tree over
// a socket in the system root (<root>/windows/<n>), so the list is the live
// state and a program that has ended is never listed. Window handles are
// unique on the host while their programs run: each program takes its own
// range of handle values, so a handle read in one program (a found window, an
// owner window given on a command line) names the same window in another.
// The calls below and the window calls that take a handle (IsWindow,
// IsWindowVisible, GetWindowLongPtr for the styles, GetWindowText,
// GetWindowThreadProcessId, PostMessage, ShowWindow, SetForegroundWindow,
// BringWindowToTop) reach windows of other programs; SendMessage does not
// (it gives 0). Across programs, the window created, raised or made the
// foreground last is on top.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/messages.h"

using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

inline constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;

// The first top-level window, from the top of the Z order over every
// program, whose class (without case) and title (exact) match; a null
// argument matches any. Hidden windows count. 0 with ERROR_FILE_NOT_FOUND
// when none matches.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title);
// Calls `proc` for each top-level window of every program, from the top of
// the Z order, until it answers FALSE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lp);
// The file of the module whose instance created the window: the program's own
// file for instance 0, else the library's (a system library in the System
// folder). As GetModuleFileName: the length copied, the buffer cut and
// terminated when short; 0 with ERROR_INVALID_WINDOW_HANDLE.
UINT GetWindowModuleFileNameW(HWND h, LPWSTR buffer, UINT capacity);
inline HWND FindWindow(LPCWSTR class_name, LPCWSTR title) { return FindWindowW(class_name, title); }
inline UINT GetWindowModuleFileName(HWND h, LPWSTR buffer, UINT capacity) {
  return GetWindowModuleFileNameW(h, buffer, capacity);
}

namespace plat::ui {

// A top-level window as the machine-wide list shows it.
struct MachineWindow {
  HWND hwnd = 0;
  DWORD pid = 0;
  DWORD tid = 0;
  DWORD style = 0;
  DWORD exstyle = 0;
  std::u16string class_name;
  std::u16string text;
  std::u16string module;
};

// Every top-level window of every program, the top of the Z order first.
std::vector<MachineWindow> MachineWindows();

}  // namespace plat::ui

namespace plat::ui::detail {

// The first handle value of this program's range.
std::uint32_t FirstWindowHandle();
// True for a handle of this program's range (live or not).
bool IsOwnWindowHandle(HWND h);

// A live top-level window of another program.
std::optional<MachineWindow> OtherProgramWindow(HWND h);
// Posts to a window of another program: false with the error (1400 for no
// such window, 1159 for a message that carries a pointer).
bool PostToOtherProgram(HWND h, UINT msg, WPARAM wp, LPARAM lp, DWORD* error);
enum class RemoteAct { Show, Foreground, Top };
// Shows (with a ShowWindow command), raises or activates a window of another
// program; the program carries it out on its own. False when there is no such window.
bool ActOnOtherProgram(HWND h, RemoteAct act, int arg);

// A top-level window was created (with the instance given) on this program:
// the others can see it from now on.
void NoteToplevel(HWND h, HINSTANCE instance);
// A top-level window went to the top of the Z order or became the foreground.
void NoteRaised(HWND h);

}  // namespace plat::ui::detail
