/*
 * Works out frames, client areas and coordinate conversions, and applies changes of position,
 * stacking, parent and style to the window records. A child's stored rectangle is relative to its
 * parent's client area and a top-level one is in screen coordinates, so screen positions come from
 * climbing the parent chain. Client sizes and origins rest on NcInsets, which reads the current
 * frame metrics under a separate mutex. Helpers ending in Locked expect the tree mutex to be held;
 * SetWindowPos and SetParent change the records under it and release it before they send messages
 * or invalidate.
 */
#include "platform/ui/geometry.h"

#include <algorithm>
#include <optional>

#include "platform/base/error.h"
#include "platform/ui/internal.h"
#include "platform/ui/machine_windows.h"
#include "platform/ui/queue.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::ui {
namespace {

std::mutex& MetricsMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Empty means that no override is set, and Metrics then returns the default FrameMetrics values.
std::optional<FrameMetrics>& Current() {
  static auto* m = new std::optional<FrameMetrics>;
  return *m;
}

}  // namespace

FrameMetrics Metrics() {
  std::lock_guard lock(MetricsMutex());
  return Current().value_or(FrameMetrics{});
}

void SetMetrics(const FrameMetrics& metrics) {
  std::lock_guard lock(MetricsMutex());
  Current() = metrics;
}

void ResetMetrics() {
  std::lock_guard lock(MetricsMutex());
  Current().reset();
}

namespace detail {

// One frame width is picked, in the order thick, dialog, border, and a client edge is added on
// top. With a dlg_frame of 3 and a caption of 18, a plain WS_CAPTION window gets insets of 3 on
// the sides and bottom and 21 at the top.
RECT NcInsets(DWORD style, DWORD exstyle) {
  const FrameMetrics m = Metrics();
  int side = 0;
  if (style & WS_THICKFRAME) {
    side = m.frame;
  } else if ((style & WS_DLGFRAME) || (exstyle & WS_EX_DLGMODALFRAME)) {
    side = m.dlg_frame;
  } else if (style & WS_BORDER) {
    side = m.border;
  }
  if (exstyle & WS_EX_CLIENTEDGE) side += m.edge;
  RECT r{side, side, side, side};
  // WS_CAPTION is made of WS_BORDER and WS_DLGFRAME, so both bits must be present; testing for
  // either one would give a caption to plain bordered windows.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += m.caption;
  return r;
}

SIZE ClientSizeLocked(const WindowRec& w) {
  const RECT in = NcInsets(w.style, w.exstyle);
  const LONG cx = (w.rect.right - w.rect.left) - in.left - in.right;
  const LONG cy = (w.rect.bottom - w.rect.top) - in.top - in.bottom;
  // A window smaller than its frame has an empty client area, not a negative one.
  return SIZE{std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
}

bool MirroredLocked(const WindowRec& w) { return (w.exstyle & WS_EX_LAYOUTRTL) != 0; }

namespace {

// Null means the rectangle is already in screen coordinates: the window is not a child, or it has
// no parent.
std::shared_ptr<WindowRec> ParentLocked(const WindowRec& w) {
  if ((w.style & WS_CHILD) && w.parent) return Find(w.parent);
  return nullptr;
}

// The window rectangle in screen coordinates; with the tree mutex held.
RECT ScreenRectLocked(const WindowRec& w) {
  auto p = ParentLocked(w);
  if (!p) return w.rect;
  // ClientOriginLocked calls back into ScreenRectLocked for the parent, so the two recurse upward
  // until a window without a parent is reached.
  const POINT po = ClientOriginLocked(*p);
  const LONG pw = ClientSizeLocked(*p).cx;
  LONG left = w.rect.left, right = w.rect.right;
  if (MirroredLocked(*p)) {
    // A mirrored parent measures x from its right edge: in a 200 wide client area, a child from 10
    // to 60 covers 140 to 190 from the left. The edges trade places so that left stays below
    // right.
    left = pw - w.rect.right;
    right = pw - w.rect.left;
  }
  return RECT{po.x + left, po.y + w.rect.top, po.x + right, po.y + w.rect.bottom};
}

// Client point of h to the screen; with the tree mutex held.
POINT ToScreenLocked(const WindowRec& w, POINT pt) {
  const POINT o = ClientOriginLocked(w);
  // A point names a pixel, hence the extra 1: in a mirrored client area 100 wide, x = 0 is the
  // rightmost pixel at offset 99. FromScreenLocked applies the same formula in reverse.
  if (MirroredLocked(w)) return POINT{o.x + ClientSizeLocked(w).cx - 1 - pt.x, o.y + pt.y};
  return POINT{o.x + pt.x, o.y + pt.y};
}

POINT FromScreenLocked(const WindowRec& w, POINT pt) {
  const POINT o = ClientOriginLocked(w);
  if (MirroredLocked(w)) return POINT{ClientSizeLocked(w).cx - 1 - (pt.x - o.x), pt.y - o.y};
  return POINT{pt.x - o.x, pt.y - o.y};
}

std::vector<HWND>* SiblingListLocked(const WindowRec& w) {
  if (auto p = ParentLocked(w)) return &p->children;
  return &ToplevelsLocked();
}

// The list runs from bottom to top, so the last entry is the topmost window. The window is taken
// out first, because erasing would invalidate a position found earlier.
void PlaceInZOrderLocked(WindowRec& w, HWND after) {
  std::vector<HWND>* list = SiblingListLocked(w);
  if (!list) return;
  auto it = std::find(list->begin(), list->end(), w.hwnd);
  if (it == list->end()) return;
  list->erase(it);
  if (after == HWND_TOPMOST) w.exstyle |= WS_EX_TOPMOST;
  if (after == HWND_NOTOPMOST) w.exstyle &= ~WS_EX_TOPMOST;
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list->push_back(w.hwnd);
    if (list == &ToplevelsLocked()) NoteRaised(w.hwnd);
  } else if (after == HWND_BOTTOM) {
    list->insert(list->begin(), w.hwnd);
  } else {
    // Just beneath `after`: painted before it.
    auto at = std::find(list->begin(), list->end(), after);
    // With the list A B C, placing C beneath B gives A C B. If `after` is not among the siblings,
    // the position is the end of the list and the window goes on top.
    list->insert(at, w.hwnd);
  }
}

}  // namespace

POINT ClientOriginLocked(const WindowRec& w) {
  const RECT r = ScreenRectLocked(w);
  const RECT in = NcInsets(w.style, w.exstyle);
  return POINT{r.left + (MirroredLocked(w) ? in.right : in.left), r.top + in.top};
}

}  // namespace detail

namespace {

// Changes the style or the extended style, then applies the position flags (a frame change, say).
template <class Member>
BOOL ModifyBits(HWND h, Member bits, DWORD remove, DWORD add, UINT swp_flags) {
  auto w = detail::FindOrFail(h);
  if (!w) return FALSE;
  {
    std::lock_guard lock(detail::TreeMutex());
    (*w).*bits = ((*w).*bits & ~remove) | add;
  }
  // Done after the lock is released, since SetWindowPos takes the tree mutex itself. With no flags
  // the bits change without a repaint.
  if (swp_flags) ::SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | swp_flags);
  return TRUE;
}

}  // namespace

BOOL ModifyStyle(HWND h, DWORD remove, DWORD add, UINT swp_flags) {
  return ModifyBits(h, &detail::WindowRec::style, remove, add, swp_flags);
}

BOOL ModifyStyleEx(HWND h, DWORD remove, DWORD add, UINT swp_flags) {
  return ModifyBits(h, &detail::WindowRec::exstyle, remove, add, swp_flags);
}

void SetWindowName(HWND h, std::u16string_view name) {
  if (auto w = detail::Find(h)) {
    std::lock_guard lock(detail::TreeMutex());
    w->name = std::u16string(name);
  }
}

std::u16string GetWindowName(HWND h) {
  auto w = detail::Find(h);
  if (!w) return {};
  std::lock_guard lock(detail::TreeMutex());
  return w->name;
}

}  // namespace plat::ui

using namespace plat::ui;
using plat::ui::detail::Find;
using plat::ui::detail::FindOrFail;
using plat::ui::detail::TreeMutex;

BOOL GetWindowRect(HWND h, RECT* rect) {
  auto w = Find(h);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(TreeMutex());
  *rect = detail::ScreenRectLocked(*w);
  return TRUE;
}

BOOL GetClientRect(HWND h, RECT* rect) {
  auto w = Find(h);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(TreeMutex());
  const SIZE s = detail::ClientSizeLocked(*w);
  *rect = RECT{0, 0, s.cx, s.cy};
  return TRUE;
}

BOOL ClientToScreen(HWND h, POINT* pt) {
  auto w = Find(h);
  if (!w || !pt) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(TreeMutex());
  *pt = detail::ToScreenLocked(*w, *pt);
  return TRUE;
}

BOOL ScreenToClient(HWND h, POINT* pt) {
  auto w = Find(h);
  if (!w || !pt) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(TreeMutex());
  *pt = detail::FromScreenLocked(*w, *pt);
  return TRUE;
}

// A null window stands for the screen on either side. Points go through screen coordinates one by
// one, and the result packs the shift of the first point as two 16-bit values.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  std::shared_ptr<detail::WindowRec> wf, wt;
  if (from && !(wf = Find(from))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (to && !(wt = Find(to))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!points || count == 0) return 0;
  std::lock_guard lock(TreeMutex());
  const POINT first = points[0];
  for (UINT i = 0; i < count; ++i) {
    POINT p = wf ? detail::ToScreenLocked(*wf, points[i]) : points[i];
    points[i] = wt ? detail::FromScreenLocked(*wt, p) : p;
  }
  const bool mf = wf && detail::MirroredLocked(*wf);
  const bool mt = wt && detail::MirroredLocked(*wt);
  // Applies when exactly one side is mirrored. From a mirrored client area 100 wide at the screen
  // origin, edges 10 and 30 map as pixels to 89 and 69; swapped and moved by one they become 70
  // and 90, the true left and right edges.
  if (count == 2 && mf != mt) {
    // A rectangle's edges, not two pixels: mirrored edges move by one.
    std::swap(points[0].x, points[1].x);
    ++points[0].x;
    ++points[1].x;
  }
  // Measured after the swap, so for a mirrored rectangle it compares the new left edge with the
  // old one.
  const LONG dx = points[0].x - first.x, dy = points[0].y - first.y;
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

// The menu argument is ignored, so the frame grows by NcInsets alone. This is the inverse of the
// subtraction in ClientSizeLocked as long as the client area is not clamped.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exstyle) {
  if (!rect) return FALSE;
  const RECT in = detail::NcInsets(style, exstyle);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL SetWindowPos(HWND h, HWND insert_after, int x, int y, int width, int height, UINT flags) {
  auto w = FindOrFail(h);
  if (!w) return FALSE;
  if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
  bool moved = false, sized = false;
  POINT client_origin{};
  SIZE client{};
  {
    std::lock_guard lock(TreeMutex());
    const SIZE before = detail::ClientSizeLocked(*w);
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      // WM_MOVE is sent only if the stored corner really changes.
      moved = r.left != x || r.top != y;
      const LONG cw = r.right - r.left, ch = r.bottom - r.top;
      r = RECT{x, y, x + cw, y + ch};
    }
    if (!(flags & SWP_NOSIZE)) {
      // Negative sizes become 0, so the right edge does not end up left of the left edge.
      width = std::max(width, 0);
      height = std::max(height, 0);
      r.right = r.left + width;
      r.bottom = r.top + height;
    }
    w->rect = r;
    const SIZE after = detail::ClientSizeLocked(*w);
    // Compares client sizes, not window sizes, so a frame style changed beforehand does not by
    // itself count as a resize here; callers pass SWP_FRAMECHANGED for that.
    sized = before.cx != after.cx || before.cy != after.cy;
    if (!(flags & SWP_NOZORDER)) detail::PlaceInZOrderLocked(*w, insert_after);
    if (sized || (flags & SWP_FRAMECHANGED)) detail::EnsureSurfaceLocked(*w);
    const RECT in = detail::NcInsets(w->style, w->exstyle);
    // Relative to the parent's client area for a child, like the stored rectangle, and not
    // converted to the screen.
    client_origin = POINT{r.left + in.left, r.top + in.top};
    client = after;
  }
  // The messages use values captured under the lock and are sent after its release, so handlers
  // can call back into these functions. Size follows move, and repainting and showing come last.
  if (moved) SendMessage(h, WM_MOVE, 0, MAKELONG(static_cast<WORD>(client_origin.x), static_cast<WORD>(client_origin.y)));
  if (sized) SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELONG(static_cast<WORD>(client.cx), static_cast<WORD>(client.cy)));
  if ((sized || (flags & SWP_FRAMECHANGED)) && !(flags & SWP_NOREDRAW)) detail::InvalidateWindow(w, nullptr, true, true);
  if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOW);
  return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(h, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND h) {
  // A window of another program is raised through a separate request instead of the local records.
  if (detail::OtherProgramWindow(h)) return detail::ActOnOtherProgram(h, detail::RemoteAct::Top, 0) ? TRUE : FALSE;
  return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND SetParent(HWND child, HWND parent) {
  auto w = Find(child);
  std::shared_ptr<detail::WindowRec> p;
  if (!w || (parent && !(p = Find(parent)))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND old = 0;
  {
    std::lock_guard lock(TreeMutex());
    const bool was_child = (w->style & WS_CHILD) && w->parent;
    // A window that was top-level has no old parent, so 0 is also the result of a successful call
    // in that case.
    old = was_child ? w->parent : 0;
    // Must run before the parent field changes, because the sibling list is looked up through it.
    if (auto* list = detail::SiblingListLocked(*w)) list->erase(std::remove(list->begin(), list->end(), child), list->end());
    if (p && (w->style & WS_CHILD)) {
      w->parent = parent;
      w->owner = 0;
      p->children.push_back(child);
    } else {
      w->parent = 0;
      // Without WS_CHILD the window stays top-level, and the new parent's root becomes its owner
      // instead.
      w->owner = p ? detail::RootLocked(p)->hwnd : 0;
      detail::ToplevelsLocked().push_back(child);
    }
    // The surfaces of the moved tree take the lock of their new tree.
    std::vector<std::shared_ptr<detail::WindowRec>> todo{w};
    // Visits the moved window and its descendants with an explicit stack, so deep trees do not use
    // up the call stack.
    while (!todo.empty()) {
      auto cur = todo.back();
      todo.pop_back();
      detail::EnsureSurfaceLocked(*cur);
      for (HWND c : cur->children) {
        if (auto cw = Find(c)) todo.push_back(cw);
      }
    }
  }
  detail::InvalidateWindow(w, nullptr, true, true);
  return old;
}

int GetSystemMetrics(int index) {
  // Works on one copy of the metrics. An index without a case yields 0.
  const FrameMetrics m = Metrics();
  switch (index) {
    case SM_CXSCREEN: return m.screen_width;
    case SM_CYSCREEN: return m.screen_height;
    case SM_CXVSCROLL: return m.vscroll;
    case SM_CYCAPTION: return m.caption;
    case SM_CXBORDER:
    case SM_CYBORDER: return m.border;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return m.dlg_frame;
    case SM_CXFRAME:
    case SM_CYFRAME: return m.frame;
    case SM_CXEDGE:
    case SM_CYEDGE: return m.edge;
    default: return 0;
  }
}
