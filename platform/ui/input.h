// Input: the pointer and the keyboard, capture, hover and leave tracking,
// cursors, keyboard focus and activation.
//
// Devices (a display backend, the automation) inject input at the screen
// level; it waits in the queue of the thread owning the top-level window it is
// for, behind posted messages, and becomes a window message when that thread
// takes it, so a capture or a focus change made by an earlier message applies
// to the next. A pointer event goes to the capture window when there is one,
// else to the window under the point: the top-level windows from the top
// (WS_EX_TOPMOST first), then down through visible children, the last painted
// sibling first; a window answering WM_NCHITTEST with HTTRANSPARENT passes it
// to the window beneath. Input over a disabled window, or a window with a
// disabled ancestor, is dropped: neither it nor its parent receives it. Before
// each pointer message the target gets WM_SETCURSOR (not while captured).
// Keys go to the focus window of the thread, else its active window.
//
// Mouse messages carry the MK_ flags as they are at the event. Each thread
// keeps the key state as of the last key message it took (GetKeyState);
// TranslateMessage reads it to make characters (a US keyboard layout).
//
// Focus and activation are kept per thread, as Win32 keeps them per input
// queue. Where these differ from Win32: ShowWindow does not activate;
// activation comes from SetActiveWindow, SetForegroundWindow, a button press
// and the dialogs. A destroyed active window hands the activation to nobody;
// the modal loops give it back to the owner.
#pragma once

#include "platform/gfx/resource.h"
#include "platform/ui/messages.h"

inline constexpr WORD IDC_ARROW_ID = 32512;
inline constexpr WORD IDC_IBEAM_ID = 32513;
inline constexpr WORD IDC_WAIT_ID = 32514;
inline constexpr WORD IDC_HAND_ID = 32649;
inline const LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(IDC_ARROW_ID);
inline const LPCWSTR IDC_IBEAM = MAKEINTRESOURCEW(IDC_IBEAM_ID);
inline const LPCWSTR IDC_WAIT = MAKEINTRESOURCEW(IDC_WAIT_ID);
inline const LPCWSTR IDC_HAND = MAKEINTRESOURCEW(IDC_HAND_ID);

// Sends WM_KILLFOCUS to the old focus and WM_SETFOCUS to the new one, on the
// thread of the window, activating its top-level window first. h == 0 takes
// the focus away. Returns the previous focus of that thread.
HWND SetFocus(HWND h);
// The focus window of the calling thread.
HWND GetFocus();
// Activates the top-level window of h on its thread: WM_ACTIVATE WA_INACTIVE
// to the old active window, WA_ACTIVE to the new. The default WM_ACTIVATE
// gives the focus to the window when the focus is not inside it; dialogs
// give it back to the control that had it. Returns the previous active window.
HWND SetActiveWindow(HWND h);
HWND GetActiveWindow();

// Every pointer message goes to h until ReleaseCapture; WM_CAPTURECHANGED to
// the window losing it. Returns the previous capture.
HWND SetCapture(HWND h);
BOOL ReleaseCapture();
// The capture window when it belongs to the calling thread.
HWND GetCapture();

// TME_LEAVE: WM_MOUSELEAVE once when the pointer leaves the client area, or
// the window hides (at once when the pointer is not over it now). TME_HOVER:
// WM_MOUSEHOVER once when the pointer rests inside a 4 x 4 rectangle for the
// hover time (HOVER_DEFAULT: 400 ms) on the layer clock. Tracking ends with
// the leave; hover tracking ends with the hover. TME_CANCEL and TME_QUERY.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme);

BOOL GetCursorPos(POINT* pt);
// The window a pointer event at the point would go to (capture aside), or 0.
HWND WindowFromPoint(POINT pt);

// The system cursors (IDC_ARROW, IDC_HAND, IDC_WAIT, IDC_IBEAM) with a null
// module; named resource cursors are not kept (0, error 1814).
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name);
inline HCURSOR LoadCursor(HINSTANCE module, LPCWSTR name) { return LoadCursorW(module, name); }
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// 0x8000 while down, as of the last key message the calling thread took.
SHORT GetKeyState(int vk);
// 0x8000 while down now.
SHORT GetAsyncKeyState(int vk);

namespace plat::ui {

// The pointer moves to, or a button changes at, a screen point: WM_MOUSEMOVE,
// WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MBUTTONDOWN,
// WM_MBUTTONUP. FALSE when nothing is under the point.
BOOL InjectMouse(UINT msg, POINT screen);
// A key goes down or up for `top` (0: the foreground window). VK_PACKET
// carries `ch`. FALSE without a window to take it.
BOOL InjectKey(WPARAM vk, bool down, HWND top = 0, WCHAR ch = 0);

// The busy cursor, counted: while any Begin is not yet ended, the cursor is
// IDC_WAIT. From any thread.
void BeginWaitCursor();
void EndWaitCursor();
// The cursor shown now (the busy cursor included), for the automation.
HCURSOR CurrentCursor();
// The capture window, whichever thread owns it.
HWND CaptureWindow();
// The focus window of a thread (0 when none).
HWND FocusOf(DWORD thread);

}  // namespace plat::ui
