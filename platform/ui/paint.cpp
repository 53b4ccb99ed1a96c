/*
 * Tracks what each window still has to paint and turns the windows' surfaces into pictures. An
 * invalidation widens the window's update rectangle and lists the window in its thread's queue;
 * NextPaint turns that entry into WM_PAINT, and BeginPaint takes the rectangle, clears it on the
 * surface and hands out a DC. Update state, surfaces and the child lists are read and changed
 * under TreeMutex(), the paint lists under wait::Mutex(), and pixels under the surface lock. The
 * first two are taken one after the other here, not nested. Compose plans under TreeMutex() and
 * blends afterwards.
 */
#include "platform/ui/paint.h"

#include <algorithm>
#include <cstring>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/ui/queue.h"
#include "platform/ui/geometry.h"
#include "platform/ui/internal.h"
#include "platform/ui/window.h"

namespace plat::ui::detail {
namespace {

using plat::Empty;
using plat::Intersect;
using plat::Union;

// Logical client rectangle of a window to its surface's coordinates.
RECT ToSurfaceLocked(const WindowRec& w, const RECT& r) {
  // Update rectangles are stored in surface coordinates, so callers convert on the way in and
  // again on the way out. The mirroring is its own inverse: with a client width of 200, left 10
  // and right 50 become 150 and 190, and a second pass gives 10 and 50 back.
  if (!MirroredLocked(w)) return r;
  const LONG cw = ClientSizeLocked(w).cx;
  return RECT{cw - r.right, r.top, cw - r.left, r.bottom};
}

// Copies the top left part that both surfaces have, row by row, because their strides may differ.
// Pixels of `dst` outside that part are left alone.
void CopyPixels(gfx::Surface& dst, gfx::Surface& src) {
  std::unique_lock a(src.Lock());
  std::unique_lock b(dst.Lock(), std::defer_lock);
  // Surfaces of one window tree share a lock, so it is taken a second time only when it is a
  // different one.
  if (&dst.Lock() != &src.Lock()) b.lock();
  const int w = std::min(dst.Width(), src.Width()), h = std::min(dst.Height(), src.Height());
  std::uint32_t* d = dst.Data();
  const std::uint32_t* s = src.Data();
  for (int y = 0; y < h; ++y) std::memcpy(d + y * dst.StridePixels(), s + y * src.StridePixels(), w * 4u);
}

// Lets the drawing layer ask for a window's surface and layout without knowing the window records.
// The shared pointer it gets keeps the surface alive even if EnsureSurfaceLocked replaces it right
// afterwards.
class Provider : public gfx::WindowProvider {
 public:
  std::shared_ptr<gfx::Surface> ClientSurface(HWND window) override {
    auto w = Find(window);
    if (!w) return nullptr;
    std::lock_guard lock(TreeMutex());
    return w->surface;
  }
  DWORD DcLayout(HWND window) override {
    auto w = Find(window);
    if (!w) return 0;
    std::lock_guard lock(TreeMutex());
    return MirroredLocked(*w) ? LAYOUT_RTL : 0;
  }
};

HBRUSH ClassBrush(HBRUSH b) {
  // Small values stand for a system colour index plus one, so COLOR_BTNFACE + 1 yields the button
  // face brush. The offset leaves 0 free to mean no brush, and 0 falls through unchanged.
  if (b >= 1 && b <= 31) return ::GetSysColorBrush(static_cast<int>(b) - 1);
  return b;
}

// One surface of a composition, placed and clipped in output coordinates.
struct Piece {
  std::shared_ptr<gfx::Surface> surface;  // null: a border fill of `clip`
  // Where pixel (0, 0) of the surface lands in the output; it may lie outside `clip`.
  LONG x = 0, y = 0;
  RECT clip{};
};

// Appends the drawing steps for a window and its visible descendants, with its client origin at
// (ox, oy). The order of `out` is the stacking order: a window comes before its children, and a
// later sibling after an earlier one. The caller holds TreeMutex().
void PlanLocked(const WindowRec& w, LONG ox, LONG oy, const RECT& clip, std::vector<Piece>& out) {
  const SIZE cs = ClientSizeLocked(w);
  const RECT client = Intersect(clip, RECT{ox, oy, ox + cs.cx, oy + cs.cy});
  if (w.surface) out.push_back({w.surface, ox, oy, client});
  const bool mirrored = MirroredLocked(w);
  for (HWND c : w.children) {
    auto cw = Find(c);
    // A hidden child takes its whole subtree out of the picture, since the recursion is not
    // entered.
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    // Child rectangles are logical, so a mirrored parent counts them from its right edge: in a
    // client 300 wide, a child at 20 to 80 is drawn at 220 to 280.
    const LONG left = mirrored ? cs.cx - cw->rect.right : cw->rect.left;
    const RECT frame{ox + left, oy + cw->rect.top, ox + left + (cw->rect.right - cw->rect.left), oy + cw->rect.bottom};
    const RECT fclip = Intersect(client, frame);
    if (Empty(fclip)) continue;
    const RECT in = NcInsets(cw->style, cw->exstyle);
    // A mirrored child has its left and right insets swapped, so its client area starts after the
    // right one.
    const LONG il = MirroredLocked(*cw) ? in.right : in.left;
    if (in.left || in.top || in.right || in.bottom) {
      const SIZE ccs = ClientSizeLocked(*cw);
      const LONG cl = frame.left + il, ct = frame.top + in.top;
      // Top, bottom, left and right border. The first two span the full width and the others just
      // the client height, so no corner is filled twice. For a 100 by 50 frame with insets of 2
      // they cover rows 0 to 2 and 48 to 50, then columns 0 to 2 and 98 to 100 between rows 2 and
      // 48.
      const RECT bands[] = {{frame.left, frame.top, frame.right, ct},
                            {frame.left, ct + ccs.cy, frame.right, frame.bottom},
                            {frame.left, ct, cl, ct + ccs.cy},
                            {cl + ccs.cx, ct, frame.right, ct + ccs.cy}};
      for (const RECT& b : bands) {
        const RECT r = Intersect(fclip, b);
        if (!Empty(r)) out.push_back({nullptr, 0, 0, r});
      }
    }
    // Passing the clipped frame down keeps grandchildren inside all their ancestors; the call
    // narrows it further to the child's own client area.
    PlanLocked(*cw, frame.left + il, frame.top + in.top, fclip, out);
  }
}

// Source-over of premultiplied pixels, inside the clip.
void Blend(gfx::Surface& dst, gfx::Surface& src, LONG x, LONG y, const RECT& clip) {
  // Clipping to both surfaces here is what keeps the unchecked indexing in the loops within
  // bounds. The caller holds the locks of both surfaces.
  const RECT r = Intersect(Intersect(clip, RECT{x, y, x + src.Width(), y + src.Height()}),
                           RECT{0, 0, dst.Width(), dst.Height()});
  if (Empty(r)) return;
  std::uint32_t* d = dst.Data();
  const std::uint32_t* s = src.Data();
  const int ds = dst.StridePixels(), ss = src.StridePixels();
  for (LONG py = r.top; py < r.bottom; ++py) {
    std::uint32_t* drow = d + py * ds;
    const std::uint32_t* srow = s + (py - y) * ss;
    for (LONG px = r.left; px < r.right; ++px) {
      const std::uint32_t sp = srow[px - x];
      const std::uint32_t sa = sp >> 24;
      // Fully transparent pixels leave the destination as it is and opaque ones replace it, which
      // spares the division for the common cases.
      if (sa == 0) continue;
      if (sa == 255) {
        drow[px] = sp;
        continue;
      }
      const std::uint32_t dp = drow[px];
      const std::uint32_t k = 255 - sa;
      auto ch = [&](int shift) {
        // Adding 127 rounds the division to the nearest value. With source alpha 128 and channel
        // 64 over a destination channel of 200, k is 127, 200 * 127 / 255 rounds to 100, and the
        // sum is 164. The cap matters for a source channel larger than its alpha, which would
        // otherwise spill into the next channel.
        return std::min<std::uint32_t>(255, ((sp >> shift) & 0xFF) + (((dp >> shift) & 0xFF) * k + 127) / 255);
      };
      drow[px] = (ch(24) << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
    }
  }
}

// Overwrites pixels instead of blending, so a value of 0 makes them transparent. The caller holds
// the surface lock. An empty intersection writes nothing, as std::fill_n ignores counts of zero or
// less.
void FillPixels(gfx::Surface& dst, const RECT& clip, std::uint32_t argb) {
  const RECT r = Intersect(clip, RECT{0, 0, dst.Width(), dst.Height()});
  std::uint32_t* d = dst.Data();
  for (LONG py = r.top; py < r.bottom; ++py) std::fill_n(d + py * dst.StridePixels() + r.left, r.right - r.left, argb);
}

std::uint32_t Argb(COLORREF c) {
  // A COLORREF keeps red in its lowest byte while the surface keeps blue there, so the channels
  // trade places and full alpha is added: RGB(153, 180, 209) becomes 0xFF99B4D1.
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

}  // namespace

void InstallWindowProvider() {
  // The static initialiser runs once even when several threads arrive together; later calls cost
  // just a check.
  static const bool installed = [] {
    gfx::SetWindowProvider(std::make_shared<Provider>());
    return true;
  }();
  (void)installed;
}

// Gives the window a surface that fits its client size and uses the lock of its present tree.
// Called with TreeMutex() held. If a new surface can't be made, the old one stays in place.
void EnsureSurfaceLocked(WindowRec& w) {
  InstallWindowProvider();
  auto self = Find(w.hwnd);
  auto root = self ? RootLocked(self) : nullptr;
  // The tree lock lives in the root's record; a window without a root found acts as its own.
  WindowRec& top = root ? *root : w;
  if (!top.tree_lock) top.tree_lock = std::make_shared<std::recursive_mutex>();
  const SIZE s = ClientSizeLocked(w);
  // The lock is compared as well as the size, because a window moved under another root would
  // otherwise keep drawing under its former tree's lock.
  if (w.surface && w.surface->Width() == s.cx && w.surface->Height() == s.cy &&
      w.surface->SharedLock() == top.tree_lock) {
    return;
  }
  auto fresh = gfx::Surface::Create(s.cx, s.cy, true, top.tree_lock);
  if (!fresh) return;
  // Keeps what was already drawn across a resize or a change of tree.
  if (w.surface) CopyPixels(*fresh, *w.surface);
  w.surface = std::move(fresh);
  // Trims a pending rectangle to the new size: columns 120 to 200 become 120 to 150 when the width
  // shrinks to 150.
  if (w.invalid) w.update = Intersect(w.update, RECT{0, 0, s.cx, s.cy});
}

// Marks windows under TreeMutex() and collects them in `owed`, then lists them in their queues
// under wait::Mutex(). `r` is in surface coordinates and applies to `w` alone; with `children`,
// each descendant is invalidated whole. The caller must hold neither mutex.
void InvalidateWindow(const std::shared_ptr<WindowRec>& w, const RECT* r, bool erase, bool children) {
  std::vector<std::pair<std::shared_ptr<Queue>, HWND>> owed;
  {
    std::lock_guard lock(TreeMutex());
    std::vector<std::shared_ptr<WindowRec>> todo{w};
    bool first = true;
    while (!todo.empty()) {
      auto cur = todo.back();
      todo.pop_back();
      if (cur->destroyed) continue;
      const SIZE s = ClientSizeLocked(*cur);
      RECT area{0, 0, s.cx, s.cy};
      if (first && r) area = Intersect(area, *r);
      first = false;
      if (!Empty(area)) {
        // The union is a bounding box, so strips at 0 to 10 and 90 to 100 together owe 0 to 100.
        // An old rectangle counts only while `invalid` is set.
        cur->update = cur->invalid ? Union(cur->update, area) : area;
        cur->invalid = true;
        // A request to erase sticks: a later invalidation without it doesn't cancel it.
        cur->erase = cur->erase || erase;
        owed.emplace_back(cur->queue, cur->hwnd);
      }
      if (children) {
        for (HWND c : cur->children) {
          if (auto cw = Find(c)) todo.push_back(cw);
        }
      }
    }
  }
  if (owed.empty()) return;
  {
    std::lock_guard lock(wait::Mutex());
    for (auto& [q, h] : owed) {
      // A window is listed once however often it is invalidated, so several invalidations end in
      // one WM_PAINT.
      if (std::find(q->paint.begin(), q->paint.end(), h) == q->paint.end()) q->paint.push_back(h);
    }
  }
  wait::NotifyAll();
}

// The caller holds wait::Mutex().
void DropPaintLocked(Queue& q, HWND h) { q.paint.erase(std::remove(q.paint.begin(), q.paint.end(), h), q.paint.end()); }

// Finds the first listed window that matches the filter and really owes a paint. The entry stays
// listed when WM_PAINT is returned; BeginPaint or ValidateRect removes it, so an unanswered paint
// comes back. It locks wait::Mutex() itself and must be called without it.
bool NextPaint(const std::shared_ptr<Queue>& q, const Filter& f, MSG* out) {
  // This filter value asks for messages without a window, which a paint never is.
  if (f.hwnd == static_cast<HWND>(-1)) return false;
  if (!(f.min == 0 && f.max == 0) && !(WM_PAINT >= f.min && WM_PAINT <= f.max)) return false;
  for (;;) {
    HWND h = 0;
    {
      std::lock_guard lock(wait::Mutex());
      for (HWND c : q->paint) {
        if (f.hwnd == 0 || f.hwnd == c) {
          h = c;
          break;
        }
      }
    }
    if (!h) return false;
    auto w = Find(h);
    bool owed = false;
    if (w && IsWindowVisible(h)) {
      std::lock_guard lock(TreeMutex());
      owed = w->invalid;
    }
    if (owed) {
      *out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
      return true;
    }
    // Hidden or validated meanwhile: showing it invalidates it again.
    std::lock_guard lock(wait::Mutex());
    // Removing the stale entry lets the next pass reach the one behind it and guarantees that the
    // loop ends.
    DropPaintLocked(*q, h);
  }
}

// Default handling of the painting messages. The return value says whether the message was
// handled, and the message's own answer goes to `result`.
bool DefPaintProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, bool dialog, LRESULT* result) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair validates the window. Without it the window would stay listed and WM_PAINT would
      // be retrieved again and again.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND: {
      auto w = Find(h);
      if (!w) return false;
      HBRUSH brush = 0;
      if (dialog) {
        // The dialog is asked through its own procedure, so it can choose the brush; an answer of
        // 0 falls back to the button face.
        brush = static_cast<HBRUSH>(::SendMessage(h, WM_CTLCOLORDLG, wp, static_cast<LPARAM>(h)));
        if (!brush) brush = ::GetSysColorBrush(COLOR_BTNFACE);
      } else {
        brush = w->cls ? ClassBrush(w->cls->background) : 0;
      }
      *result = 0;
      // Handled but not erased: the 0 in `result` makes BeginPaint report fErase as TRUE.
      if (!brush) return true;
      RECT rc;
      ::GetClientRect(h, &rc);
      FillRect(static_cast<HDC>(wp), &rc, brush);
      *result = 1;
      return true;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      // Edit and list boxes get the window colour, the other kinds the button face. The brush
      // comes from the shared system set, so the receiver must not delete it.
      const bool window_colour = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
      const int bk = window_colour ? COLOR_WINDOW : COLOR_BTNFACE;
      const HDC dc = static_cast<HDC>(wp);
      SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, ::GetSysColor(bk));
      *result = static_cast<LRESULT>(::GetSysColorBrush(bk));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace plat::ui::detail

namespace plat::ui {

// Works on a snapshot: the plan holds shared pointers to the surfaces, so windows may change or
// vanish once TreeMutex() is released and the blending still has valid pixels to read.
std::shared_ptr<gfx::Surface> Compose(HWND h, bool whole_window) {
  auto w = detail::Find(h);
  if (!w) return nullptr;
  std::vector<detail::Piece> plan;
  std::shared_ptr<std::recursive_mutex> tree_lock;
  RECT wr{};
  RECT insets{};
  DWORD style = 0, exstyle = 0;
  std::u16string caption;
  SIZE client{};
  {
    std::lock_guard lock(detail::TreeMutex());
    auto root = detail::RootLocked(w);
    tree_lock = root ? root->tree_lock : nullptr;
    wr = w->rect;
    style = w->style;
    exstyle = w->exstyle;
    caption = w->text;
    insets = detail::NcInsets(style, exstyle);
    const SIZE cs = detail::ClientSizeLocked(*w);
    client = cs;
    // With the frame drawn, the client area starts after the insets, the right one when mirrored;
    // without it the client origin is (0, 0).
    const LONG ox = whole_window ? (detail::MirroredLocked(*w) ? insets.right : insets.left) : 0;
    const LONG oy = whole_window ? insets.top : 0;
    detail::PlanLocked(*w, ox, oy, RECT{ox, oy, ox + cs.cx, oy + cs.cy}, plan);
  }
  const int width = whole_window ? wr.right - wr.left : client.cx;
  const int height = whole_window ? wr.bottom - wr.top : client.cy;
  if (width <= 0 || height <= 0) return nullptr;

  std::shared_ptr<gfx::Surface> out;
  if (whole_window) {
    // Starting from opaque button face gives the parts of the frame that nothing else covers their
    // colour.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(width) * height,
                                  detail::Argb(::GetSysColor(COLOR_BTNFACE)));
    HBITMAP bmp = gfx::CreateBitmapFromArgb(width, height, px.data());
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, bmp);
    // WS_CAPTION combines two style bits, one of them WS_BORDER, so a plain nonzero test would
    // give a caption to bordered windows too.
    if ((style & WS_CAPTION) == WS_CAPTION) {
      const RECT bar{insets.left, insets.top - Metrics().caption, width - insets.right, insets.top};
      HBRUSH b = CreateSolidBrush(::GetSysColor(COLOR_ACTIVECAPTION));
      FillRect(dc, &bar, b);
      DeleteObject(b);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, ::GetSysColor(COLOR_CAPTIONTEXT));
      SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      // Leaves 6 pixels in front, and a square of the bar's height plus 4 behind for the close
      // box: a bar from 0 to 200 that is 20 high has text from 6 to 176.
      RECT text{bar.left + 6, bar.top, bar.right - (bar.bottom - bar.top) - 4, bar.bottom};
      DrawTextW(dc, caption.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      if (style & WS_SYSMENU) {
        // The close box: an X in a square at the end of the bar.
        const LONG side = bar.bottom - bar.top;
        const LONG l = bar.right - side;
        HPEN pen = CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_CAPTIONTEXT));
        HGDIOBJ op = SelectObject(dc, pen);
        // LineTo leaves out its end point, hence the -1 in the second stroke. With a side of 21
        // both strokes cover columns 7 to 13 of the box and rows 7 to 13.
        MoveToEx(dc, l + side / 3, bar.top + side / 3, nullptr);
        LineTo(dc, l + side - side / 3, bar.top + side - side / 3);
        MoveToEx(dc, l + side - side / 3 - 1, bar.top + side / 3, nullptr);
        LineTo(dc, l + side / 3 - 1, bar.top + side - side / 3);
        // A pen must be out of the DC before it is deleted; the same holds for the bitmap below.
        SelectObject(dc, op);
        DeleteObject(pen);
      }
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    out = gfx::BitmapSurface(bmp);
    DeleteObject(bmp);
  } else {
    out = gfx::Surface::Create(width, height, true);
  }
  if (!out) return nullptr;
  // The shared tree lock covers the planned surfaces. It is null when no surface was made in this
  // tree yet; the output's own lock then stands in, and locking it again on the next line works
  // because the mutex is recursive.
  std::unique_lock tl(tree_lock ? *tree_lock : out->Lock());
  std::lock_guard ol(out->Lock());
  const std::uint32_t border = detail::Argb(::GetSysColor(COLOR_BTNSHADOW));
  // Plan order puts parents under children. A piece without a surface is a border strip in the
  // shadow colour.
  for (const auto& p : plan) {
    if (p.surface) {
      detail::Blend(*out, *p.surface, p.x, p.y, p.clip);
    } else {
      detail::FillPixels(*out, p.clip, border);
    }
  }
  return out;
}

std::shared_ptr<gfx::Surface> OwnSurface(HWND h) {
  auto w = detail::Find(h);
  if (!w) return nullptr;
  std::shared_ptr<gfx::Surface> s;
  {
    std::lock_guard lock(detail::TreeMutex());
    // The pointer is taken under TreeMutex() and the pixels are copied later under the surface
    // lock, so the tree isn't blocked during the copy.
    s = w->surface;
  }
  if (!s || s->Width() == 0 || s->Height() == 0) return nullptr;
  auto copy = gfx::Surface::Create(s->Width(), s->Height(), true);
  if (copy) detail::CopyPixels(*copy, *s);
  return copy;
}

}  // namespace plat::ui

using namespace plat::ui;
using plat::ui::detail::Find;
using plat::ui::detail::FindOrFail;
using plat::ui::detail::TreeMutex;

BOOL InvalidateRect(HWND h, const RECT* rect, BOOL erase) {
  auto w = FindOrFail(h);
  if (!w) return FALSE;
  RECT r{};
  if (rect) {
    std::lock_guard lock(TreeMutex());
    // Mirroring depends on the current client width, so the conversion needs the lock, which is
    // released before InvalidateWindow takes it again.
    r = detail::ToSurfaceLocked(*w, *rect);
  }
  detail::InvalidateWindow(w, rect ? &r : nullptr, erase != FALSE, false);
  return TRUE;
}

BOOL ValidateRect(HWND h, const RECT* rect) {
  auto w = FindOrFail(h);
  if (!w) return FALSE;
  bool emptied = false;
  {
    std::lock_guard lock(TreeMutex());
    if (!w->invalid) return TRUE;
    if (rect) {
      const RECT r = detail::ToSurfaceLocked(*w, *rect);
      const RECT& u = w->update;
      // One rectangle can't describe a region with a piece cut out, so a partial cover changes
      // nothing: validating 0 to 40 of an update from 10 to 50 leaves all of it owed.
      emptied = r.left <= u.left && r.top <= u.top && r.right >= u.right && r.bottom >= u.bottom;
    } else {
      emptied = true;
    }
    if (emptied) {
      w->invalid = false;
      w->erase = false;
      w->update = RECT{0, 0, 0, 0};
    }
  }
  if (emptied) {
    std::lock_guard lock(plat::wait::Mutex());
    // Otherwise the queue would keep an entry for a window with nothing to paint until NextPaint
    // discarded it.
    detail::DropPaintLocked(*w->queue, h);
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND h, RECT* rect, BOOL) {
  auto w = Find(h);
  if (!w) return FALSE;
  std::lock_guard lock(TreeMutex());
  // Converts back from surface to logical coordinates. For an unknown window `rect` is left
  // untouched.
  if (rect) *rect = w->invalid ? detail::ToSurfaceLocked(*w, w->update) : RECT{0, 0, 0, 0};
  return w->invalid ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND h) {
  auto w = FindOrFail(h);
  if (!w) return FALSE;
  bool owed;
  {
    std::lock_guard lock(TreeMutex());
    owed = w->invalid;
  }
  // Sent directly, ahead of whatever is queued. The lock is released first because the window
  // procedure runs inside this call.
  if (owed && IsWindowVisible(h)) SendMessage(h, WM_PAINT, 0, 0);
  return TRUE;
}

// The flags act in a fixed order: invalidate, validate, then paint at once. Validation reaches `h`
// alone, even with RDW_ALLCHILDREN.
BOOL RedrawWindow(HWND h, const RECT* rect, std::uint32_t region, UINT flags) {
  auto w = Find(h);
  if (!w || region != 0) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool children = (flags & RDW_ALLCHILDREN) != 0;
  if (flags & RDW_INVALIDATE) {
    RECT r{};
    if (rect) {
      std::lock_guard lock(TreeMutex());
      r = detail::ToSurfaceLocked(*w, *rect);
    }
    detail::InvalidateWindow(w, rect ? &r : nullptr, (flags & RDW_ERASE) != 0, children);
  }
  if (flags & RDW_VALIDATE) ValidateRect(h, rect);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    std::vector<HWND> todo{h};
    while (!todo.empty()) {
      HWND cur = todo.back();
      todo.pop_back();
      UpdateWindow(cur);
      if (!children) continue;
      auto cw = Find(cur);
      if (!cw) continue;
      std::lock_guard lock(TreeMutex());
      // Children are read after their parent has painted, so changes its handler made to the tree
      // are seen. They are pushed in reverse so that the first child is popped first.
      todo.insert(todo.end(), cw->children.rbegin(), cw->children.rend());
    }
  }
  return TRUE;
}

HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
  auto w = Find(h);
  if (!w || !ps) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  *ps = PAINTSTRUCT{};
  RECT update{0, 0, 0, 0};
  bool erase = false;
  std::shared_ptr<plat::gfx::Surface> surface;
  {
    std::lock_guard lock(TreeMutex());
    // The update state is taken and reset before the erase and the painting, so an InvalidateRect
    // made by the handler itself counts as a new request and brings another WM_PAINT.
    if (w->invalid) update = w->update;
    erase = w->erase;
    w->invalid = false;
    w->erase = false;
    w->update = RECT{0, 0, 0, 0};
    // The caller sees logical coordinates, while `update` stays in surface coordinates for the
    // clearing and the clip below.
    ps->rcPaint = detail::ToSurfaceLocked(*w, update);
    surface = w->surface;
  }
  {
    std::lock_guard lock(plat::wait::Mutex());
    detail::DropPaintLocked(*w->queue, h);
  }
  if (surface && !plat::Empty(update)) {
    std::lock_guard lock(surface->Lock());
    detail::FillPixels(*surface, update, 0);
  }
  HDC dc = plat::gfx::CreateWindowDC(h, POINT{0, 0}, &update);
  ps->hdc = dc;
  // fErase ends up TRUE when the erase was asked for but the window answered 0, which leaves the
  // background to the painter.
  if (dc && erase) ps->fErase = SendMessage(h, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
  // A failed BeginPaint leaves no DC to release. Validation already happened in BeginPaint, so
  // nothing else is undone here.
  if (!ps || !ps->hdc) return FALSE;
  ReleaseDC(h, ps->hdc);
  return TRUE;
}

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    // Indexes without an entry are black, and GetSysColorBrush turns them into a black brush as
    // well.
    default: return 0;
  }
}

HBRUSH GetSysColorBrush(int index) {
  // Both objects are never destroyed, so threads still running at exit can go on using them.
  static std::mutex* m = new std::mutex;
  static auto* brushes = new std::vector<HBRUSH>(32, 0);
  if (index < 0 || index >= 32) return 0;
  std::lock_guard lock(*m);
  HBRUSH& b = (*brushes)[static_cast<std::size_t>(index)];
  // Brushes are made on first use and shared from then on. If creation fails the slot stays 0 and
  // the next call tries again.
  if (!b) b = CreateSolidBrush(GetSysColor(index));
  return b;
}
