// Shared state of the input modules (routing, tracking, focus, cursors);
// not for use outside platform/ui.
#pragma once

#include <array>
#include <mutex>
#include <unordered_map>

#include "platform/ui/internal.h"

namespace plat::ui::detail {

inline constexpr DWORD kDefaultHoverMs = 400;
inline constexpr LONG kHoverHalf = 2;  // the 4 x 4 hover rectangle

struct Track {
  bool leave = false;
  bool hover = false;
  DWORD hover_ms = 0;
};

// Device-level input state. Its mutex is never held while the hub mutex or the
// tree mutex is taken, nor while a window procedure runs.
struct InputState {
  std::mutex m;
  POINT cursor{0, 0};
  WPARAM buttons = 0;
  std::array<bool, 256> keys{};
  HWND capture = 0;
  HWND under = 0;  // the window whose client area the pointer is over
  std::unordered_map<HWND, Track> tracks;
  HCURSOR cursor_shape = IDC_ARROW_ID;
  int busy = 0;
};

InputState& State();

// The key state of the calling thread, as of the last key message it took.
std::array<bool, 256>& ThreadKeys();

LPARAM PackPoint(POINT p);
POINT UnpackPoint(LPARAM lp);
// The MK_ flags of the buttons and keys down now; with the state's mutex held.
WPARAM KeyFlagsLocked(const InputState& s);

// Hover and leave tracking (tracking.cpp).
void ArmHover(HWND h, POINT spt, WPARAM wp, DWORD ms);
void DisarmHover(HWND h);
// The pointer is now over `now_under` (a client area, or 0): the tracked
// windows it left get their WM_MOUSELEAVE; a tracked hover re-arms when the
// pointer leaves its rectangle.
void UpdateTracking(HWND now_under, POINT spt, WPARAM wp);

// The queue of a window's thread, or none (focus.cpp).
std::shared_ptr<Queue> QueueOfWindow(HWND h);
// Focus changes on the thread of `q`.
HWND SetFocusIn(const std::shared_ptr<Queue>& q, HWND h);

}  // namespace plat::ui::detail
