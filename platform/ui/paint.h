// Painting: update regions, WM_ERASEBKGND and WM_PAINT, window DCs, the
// system colours, and the composition of window surfaces.
//
// Every window keeps a retained ARGB surface of its client area. A window's
// picture is its own surface with its visible children composited over it,
// recursively, later siblings over earlier ones; a child never paints into its
// parent's pixels, so reading a parent's DC gives the parent's own pixels.
// All surfaces of a top-level tree share one lock, taken by every drawing call
// and by the compositor, so a thread drawing through GetDC and the painting
// thread never mix their pixels.
//
// An update region is kept per window as its bounding rectangle. Before the
// erase and the paint, BeginPaint clears that rectangle of the surface to
// transparent, so a control that never erases shows its parent through and
// a new text leaves no trace of the old one (Win32 keeps the old pixels).
// WM_PAINT comes when nothing else is queued, before WM_TIMER, for visible
// windows with a non-empty update region, and until that region is validated.
//
// Default erase: the class brush (a COLOR_* + 1 value or a brush); dialogs
// fill with the brush their WM_CTLCOLORDLG answers, else the button face. A
// class without a brush does not erase.
#pragma once

#include <memory>

#include "platform/gfx/gdi.h"
#include "platform/ui/messages.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;

// Adds a rectangle of the client area (NULL: all of it) to the update region,
// from any thread. FALSE for an invalid window.
BOOL InvalidateRect(HWND h, const RECT* rect, BOOL erase);
// Takes a rectangle (NULL: all) out of the update region: with a rectangle,
// only when it covers the whole region.
BOOL ValidateRect(HWND h, const RECT* rect);
// The update region's bounding rectangle; FALSE when it is empty.
BOOL GetUpdateRect(HWND h, RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the window is visible and has something to
// paint. On the window's own thread, or a blocking send from another.
BOOL UpdateWindow(HWND h);
// RDW_INVALIDATE, RDW_ERASE, RDW_VALIDATE, RDW_ALLCHILDREN, RDW_UPDATENOW
// (also for the children with RDW_ALLCHILDREN), RDW_ERASENOW as
// RDW_UPDATENOW. Regions are not kept: `region` must be 0.
BOOL RedrawWindow(HWND h, const RECT* rect, std::uint32_t region, UINT flags);
// Validates the update region and gives a DC clipped to it at the client
// origin (mirrored for WS_EX_LAYOUTRTL), after clearing it and sending
// WM_ERASEBKGND when an erase was asked for.
HDC BeginPaint(HWND h, PAINTSTRUCT* ps);
BOOL EndPaint(HWND h, const PAINTSTRUCT* ps);

DWORD GetSysColor(int index);
// A brush of the system colour, never to be deleted.
HBRUSH GetSysColorBrush(int index);

namespace plat::ui {

// The picture of a window: its client area (or, with `whole_window`, the
// window with the layer's drawn frame and caption) with its visible children
// composited over it. Null for an invalid window or an empty area.
std::shared_ptr<gfx::Surface> Compose(HWND h, bool whole_window = false);
// A copy of the window's own client surface, without its children.
std::shared_ptr<gfx::Surface> OwnSurface(HWND h);

}  // namespace plat::ui
