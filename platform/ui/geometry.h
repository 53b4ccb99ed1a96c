// Window geometry: placement, the client area inside the non-client frame,
// coordinates, Z order and the parent of a window.
//
// A child is placed in its parent's client coordinates, a top-level window in
// screen coordinates. A parent with WS_EX_LAYOUTRTL mirrors its children: a
// child placed at x, width w, sits at (client width - x - w) on the screen,
// and the mirrored window's client x runs from its right edge.
//
// Siblings are kept in painting order: creation order, changed by Z-order
// moves; the last painted is on top, for hit-testing too. Top-level windows
// with WS_EX_TOPMOST stay above the others.
//
// The non-client area is a fixed set of metrics per style (caption, thick
// frame, dialog frame, border, client edge) that tests can set; the
// defaults make a captioned frame 16 px wider and 39 px taller than its client
// area. Where these differ from Win32:
// - Creation sends no WM_SIZE or WM_MOVE; only later changes do.
// - SetWindowPos never activates, and owned windows do not follow their owner
//   in the Z order.
#pragma once

#include "platform/ui/messages.h"

namespace plat::ui {

struct FrameMetrics {
  int caption = 23;     // caption bar height (WS_CAPTION)
  int frame = 8;        // WS_THICKFRAME, each side
  int dlg_frame = 8;    // WS_DLGFRAME or WS_EX_DLGMODALFRAME without a thick frame
  int border = 1;       // WS_BORDER alone
  int edge = 2;         // WS_EX_CLIENTEDGE
  int vscroll = 17;     // vertical scroll bar width
  int screen_width = 1920;
  int screen_height = 1080;
};

// The metrics in use: the defaults above, or what the display backend took
// from machine.ini, or what a test set.
FrameMetrics Metrics();
void SetMetrics(const FrameMetrics& metrics);
// Back to the defaults.
void ResetMetrics();

// Sets and clears style bits and, with swp_flags, applies them as
// SetWindowPos(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | swp_flags) does
// (SWP_FRAMECHANGED recomputes the client area). FALSE for an invalid window.
BOOL ModifyStyle(HWND h, DWORD remove, DWORD add, UINT swp_flags = 0);
BOOL ModifyStyleEx(HWND h, DWORD remove, DWORD add, UINT swp_flags = 0);

// The name the program gives a window (a page's layout name, a control's
// name); the automation finds windows by it. Empty when none was given.
void SetWindowName(HWND h, std::u16string_view name);
std::u16string GetWindowName(HWND h);

}  // namespace plat::ui

BOOL GetWindowRect(HWND h, RECT* rect);
// {0, 0, client width, client height}.
BOOL GetClientRect(HWND h, RECT* rect);
BOOL ClientToScreen(HWND h, POINT* pt);
BOOL ScreenToClient(HWND h, POINT* pt);
// From the client coordinates of `from` to those of `to` (0: the screen). With
// two points (a RECT) and one of the two windows mirrored, the x values are
// swapped so that left stays left. Returns the offset of the first point as
// MAKELONG(dx, dy); 0 with the error for an invalid window.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// The window rectangle that gives the client rectangle `rect` for a style.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exstyle);

// Moves, sizes, reorders, shows or hides, from any thread. WM_MOVE
// (the client origin, in the parent's client coordinates or the screen's) and
// WM_SIZE (SIZE_RESTORED, client width and height) are sent synchronously to
// the window's thread on every change. A size change repaints the window
// unless SWP_NOREDRAW.
BOOL SetWindowPos(HWND h, HWND insert_after, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND h);
// Makes `parent` the new parent (0: a top-level window), keeping the
// placement numbers, which now count in the new parent's coordinates. Returns
// the old parent; 0 with the error for an invalid window.
HWND SetParent(HWND child, HWND parent);
int GetSystemMetrics(int index);
