// Device contexts, GDI objects, fills, lines, gradients and pixels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/base/error.h"
#include "platform/gfx/internal.h"
#include "platform/sys/sys.h"

namespace plat::gfx {
namespace detail {

// Keeps device contexts and GDI objects in two handle tables and draws fills, lines, gradients and
// single pixels into cairo surfaces. A drawing call first builds a Target, a snapshot of the DC's
// state with its surface looked up, then maps logical coordinates to surface pixels, cuts them to
// the clip and paints under the surface's lock. The state setters change the shared Dc under its
// own mutex instead, so a change takes effect from the next Target on. New DCs start with stock
// objects selected, so the functions that create DCs call EnsureStock first.
HandleTable<GdiObject>& Objects() {
  static auto* t = new HandleTable<GdiObject>(0x20000);
  return *t;
}

// The table is never deleted, so code that still runs during static destruction can look up
// handles.
HandleTable<Dc>& Dcs() {
  static auto* t = new HandleTable<Dc>(0x40000);
  return *t;
}

namespace {

// The array is indexed directly by the stock constants, so the slots of numbers without a constant
// (9 to 12, 14 to 16) stay 0. The default bitmap has no such number and is held apart.
struct Stock {
  HGDIOBJ objects[DEFAULT_GUI_FONT + 1] = {};
  HBITMAP default_bitmap = 0;
};

Stock& Stocks() {
  static auto* s = new Stock;
  return *s;
}

// The flag is set before the object enters the table. DeleteObject relies on it to leave stock
// handles in place.
HGDIOBJ AddStock(std::shared_ptr<GdiObject> o) {
  o->stock = true;
  return Objects().Add(std::move(o));
}

// The colour of a null brush is never painted: FillRect and Rectangle test `null` before they read
// it.
HGDIOBJ StockBrush(bool null, COLORREF c) {
  auto b = std::make_shared<BrushObj>();
  b->null = null;
  b->color = c;
  return AddStock(b);
}

HGDIOBJ StockPen(int style, COLORREF c) {
  auto p = std::make_shared<PenObj>();
  p->style = style;
  p->color = c;
  return AddStock(p);
}

// The face name is copied without a length check, so it must be shorter than LF_FACESIZE (32); the
// zeroed struct supplies the terminator. If MakeFont yields nothing, the stock slot becomes 0.
HGDIOBJ StockFont(const char16_t* face, LONG height, LONG weight) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::u16string_view f(face);
  std::copy(f.begin(), f.end(), lf.lfFaceName);
  auto font = MakeFont(lf);
  return font ? AddStock(font) : 0;
}

}  // namespace

// call_once makes concurrent first callers wait until the whole table is filled, so nobody reads a
// half-built set. Later calls cost almost nothing.
void EnsureStock() {
  static std::once_flag once;
  std::call_once(once, [] {
    Stock& s = Stocks();
    s.objects[WHITE_BRUSH] = StockBrush(false, RGB(255, 255, 255));
    s.objects[LTGRAY_BRUSH] = StockBrush(false, RGB(192, 192, 192));
    s.objects[GRAY_BRUSH] = StockBrush(false, RGB(128, 128, 128));
    s.objects[DKGRAY_BRUSH] = StockBrush(false, RGB(64, 64, 64));
    s.objects[BLACK_BRUSH] = StockBrush(false, RGB(0, 0, 0));
    s.objects[NULL_BRUSH] = StockBrush(true, 0);
    s.objects[WHITE_PEN] = StockPen(PS_SOLID, RGB(255, 255, 255));
    s.objects[BLACK_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
    s.objects[NULL_PEN] = StockPen(PS_NULL, 0);
    s.objects[SYSTEM_FONT] = StockFont(u"System", -16, FW_BOLD);
    s.objects[DEFAULT_GUI_FONT] = StockFont(u"MS Shell Dlg", -11, FW_NORMAL);
    // One shared 1 x 1 monochrome bitmap serves every new memory DC. SelectObject hands it back as
    // the previous bitmap, and it can be selected again before the DC is deleted.
    auto bmp = std::make_shared<BitmapObj>();
    bmp->surface = SurfaceAccess::Make(1, 1, false, true, nullptr);
    s.default_bitmap = AddStock(bmp);
  });
}

// Copies the state under the DC's mutex and then lets go of it, so one drawing call sees
// consistent settings without blocking the setters. A stale DC or a window without a surface gives
// nothing. A screen DC, or a memory DC whose bitmap is gone, gives a Target with a null surface,
// so callers must test SurfPtr() as well before they draw.
std::optional<Target> Target::Of(HDC dc) {
  auto d = Dcs().Get(dc);
  if (!d) return std::nullopt;
  Target t;
  {
    std::lock_guard lock(d->m);
    t.st_ = d->st;
  }
  switch (t.st_.kind) {
    case DcKind::Memory: {
      auto b = GetObj<BitmapObj>(t.st_.bitmap, Kind::Bitmap);
      if (b) t.surf_ = b->surface;
      break;
    }
    case DcKind::Window:
      t.surf_ = WindowSurface(t.st_.window);
      if (!t.surf_) return std::nullopt;
      break;
    case DcKind::Screen:
      break;
  }
  // The width used for mirroring runs from the DC's origin to the right edge of the surface: a
  // surface 200 wide with origin x 20 gives 180.
  t.width_ = t.surf_ ? t.surf_->Width() - t.st_.origin.x : 0;
  return t;
}

// The order matters: the viewport offset is added in logical space, then the result is mirrored,
// then the origin is added. Mirroring swaps the edges so that left stays below right: with a width
// of 100, the span 10 to 30 becomes 70 to 90.
RECT Target::ToSurface(const RECT& r) const {
  LONG l = r.left + st_.viewport.x, rr = r.right + st_.viewport.x;
  LONG t = r.top + st_.viewport.y, b = r.bottom + st_.viewport.y;
  if (Rtl()) {
    LONG nl = width_ - rr, nr = width_ - l;
    l = nl;
    rr = nr;
  }
  return RECT{l + st_.origin.x, t + st_.origin.y, rr + st_.origin.x, b + st_.origin.y};
}

// A point names a pixel, not an edge, hence the extra -1: with a width of 100, x 0 lands on 99,
// the same pixel that the rectangle 0 to 1 covers as 99 to 100.
POINT Target::ToSurface(POINT p) const {
  LONG x = p.x + st_.viewport.x, y = p.y + st_.viewport.y;
  if (Rtl()) x = width_ - 1 - x;
  return POINT{x + st_.origin.x, y + st_.origin.y};
}

// The stored clip is already in surface coordinates, so later viewport or layout changes do not
// move it. The result is cut to the surface's bounds, and code that writes pixels directly depends
// on that.
RECT Target::Clip() const {
  RECT bounds{0, 0, surf_ ? surf_->Width() : 0, surf_ ? surf_->Height() : 0};
  return st_.clip ? Intersect(bounds, *st_.clip) : bounds;
}

// Needs a non-null surface. The caller owns the returned context and must pass it to
// cairo_destroy.
cairo_t* Target::Cairo() const {
  cairo_t* cr = cairo_create(SurfaceAccess::Cairo(*surf_));
  RECT c = Clip();
  cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
  cairo_clip(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

}  // namespace detail

using namespace detail;

std::shared_ptr<Surface> DcSurface(HDC dc) {
  auto t = Target::Of(dc);
  return t ? t->SurfPtr() : nullptr;
}

std::shared_ptr<Surface> BitmapSurface(HBITMAP bitmap) {
  auto b = GetObj<BitmapObj>(bitmap, Kind::Bitmap);
  return b ? b->surface : nullptr;
}

// Only the window handle is stored, not its surface, because Target::Of looks the surface up at
// each use. The check here just refuses windows that have none at the start.
HDC CreateWindowDC(HWND window, POINT origin, const RECT* clip) {
  EnsureStock();
  if (!WindowSurface(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto d = std::make_shared<Dc>();
  d->st.kind = DcKind::Window;
  d->st.window = window;
  d->st.origin = origin;
  d->st.layout = WindowDcLayout(window);
  // The clip arrives relative to the DC's origin but is kept in surface coordinates: left 5 with
  // origin x 10 is stored as 15.
  if (clip) d->st.clip = RECT{clip->left + origin.x, clip->top + origin.y, clip->right + origin.x, clip->bottom + origin.y};
  d->st.font = Stocks().objects[SYSTEM_FONT];
  d->st.brush = Stocks().objects[WHITE_BRUSH];
  d->st.pen = Stocks().objects[BLACK_PEN];
  return Dcs().Add(d);
}

HBITMAP CreateBitmapFromArgb(int width, int height, const std::uint32_t* argb) {
  if (width <= 0 || height <= 0 || !argb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto s = SurfaceAccess::Make(width, height, true, false, nullptr);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::uint32_t* d = s->Data();
  int stride = s->StridePixels();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = argb[y * width + x];
      std::uint32_t a = p >> 24;
      // Scales a channel by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      // Alpha 255 leaves the channel unchanged and alpha 0 clears it.
      auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      d[y * stride + x] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
  }
  // The pixels were written behind cairo's back, so it must be told before it uses the surface
  // again.
  cairo_surface_mark_dirty(SurfaceAccess::Cairo(*s));
  auto b = std::make_shared<BitmapObj>();
  b->surface = s;
  return Objects().Add(b);
}

}  // namespace plat::gfx

using namespace plat::gfx;
using namespace plat::gfx::detail;

namespace {

std::shared_ptr<Dc> GetDcOrFail(HDC dc) {
  auto d = Dcs().Get(dc);
  if (!d) SetLastError(ERROR_INVALID_HANDLE);
  return d;
}

}  // namespace

// A null `dc` is allowed and leaves the layout at its default. From a real one only the layout is
// inherited; bitmap, font, brush and pen start as the stock ones.
HDC CreateCompatibleDC(HDC dc) {
  EnsureStock();
  if (dc && !Dcs().Get(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto d = std::make_shared<Dc>();
  d->st.kind = DcKind::Memory;
  d->st.bitmap = Stocks().default_bitmap;
  d->st.font = Stocks().objects[SYSTEM_FONT];
  d->st.brush = Stocks().objects[WHITE_BRUSH];
  d->st.pen = Stocks().objects[BLACK_PEN];
  if (dc) {
    auto src = Dcs().Get(dc);
    std::lock_guard lock(src->m);
    d->st.layout = src->st.layout;
  }
  return Dcs().Add(d);
}

// Only memory DCs are deleted here; window and screen DCs go back through ReleaseDC. Objects
// selected into the DC are not deleted with it.
BOOL DeleteDC(HDC dc) {
  auto d = Dcs().Get(dc);
  if (!d || d->st.kind != DcKind::Memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Dcs().Remove(dc);
  return TRUE;
}

HDC GetDC(HWND window) {
  EnsureStock();
  if (!window) {
    auto d = std::make_shared<Dc>();
    d->st.kind = DcKind::Screen;
    d->st.font = Stocks().objects[SYSTEM_FONT];
    d->st.brush = Stocks().objects[WHITE_BRUSH];
    d->st.pen = Stocks().objects[BLACK_PEN];
    return Dcs().Add(d);
  }
  return CreateWindowDC(window);
}

// The window must be the one the DC was made for; otherwise nothing is released and the result is
// 0.
int ReleaseDC(HWND window, HDC dc) {
  auto d = Dcs().Get(dc);
  if (!d || d->st.kind == DcKind::Memory || d->st.window != window) return 0;
  Dcs().Remove(dc);
  return 1;
}

// The surface is looked up again so that a DC that outlives its window reports 0 instead of a dead
// handle.
HWND WindowFromDC(HDC dc) {
  auto d = Dcs().Get(dc);
  if (!d || d->st.kind != DcKind::Window) return 0;
  return WindowSurface(d->st.window) ? d->st.window : 0;
}

int GetDeviceCaps(HDC dc, int index) {
  auto t = Target::Of(dc);
  if (!t) return 0;
  switch (index) {
    case LOGPIXELSX: return plat::sys::DpiX();
    case LOGPIXELSY: return plat::sys::DpiY();
    // A memory DC that still holds the default bitmap reports 1. The screen DC has no surface and
    // reports 32.
    case BITSPIXEL: return t->SurfPtr() && t->Surf().Monochrome() ? 1 : 32;
    case PLANES: return 1;
    case HORZRES:
      return t->State().kind == DcKind::Screen ? static_cast<int>(plat::sys::MachineInt("display", "width", 1920))
                                               : (t->SurfPtr() ? t->Surf().Width() : 0);
    case VERTRES:
      return t->State().kind == DcKind::Screen ? static_cast<int>(plat::sys::MachineInt("display", "height", 1080))
                                               : (t->SurfPtr() ? t->Surf().Height() : 0);
    default: return 0;
  }
}

HGDIOBJ GetStockObject(int index) {
  EnsureStock();
  if (index < 0 || index > DEFAULT_GUI_FONT) return 0;
  return Stocks().objects[index];
}

// Replaces the handle in the slot that fits the object's kind and returns the old one, so the
// caller can restore it. The DC keeps just the handle: if a selected pen is deleted, LineTo no
// longer finds it and fails, and a memory DC whose bitmap is deleted has no surface.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto d = GetDcOrFail(dc);
  auto o = Objects().Get(object);
  if (!d || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard lock(d->m);
  HGDIOBJ previous = 0;
  switch (o->kind) {
    case Kind::Bitmap:
      // Window and screen DCs have no bitmap slot to swap, so selecting a bitmap into them returns
      // 0.
      if (d->st.kind != DcKind::Memory) return 0;
      previous = d->st.bitmap;
      d->st.bitmap = object;
      break;
    case Kind::Font:
      previous = d->st.font;
      d->st.font = object;
      break;
    case Kind::Brush:
      previous = d->st.brush;
      d->st.brush = object;
      break;
    case Kind::Pen:
      previous = d->st.pen;
      d->st.pen = object;
      break;
    case Kind::Icon:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return previous;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto d = GetDcOrFail(dc);
  if (!d) return 0;
  std::lock_guard lock(d->m);
  switch (type) {
    case OBJ_BITMAP: return d->st.kind == DcKind::Memory ? d->st.bitmap : 0;
    case OBJ_FONT: return d->st.font;
    case OBJ_BRUSH: return d->st.brush;
    case OBJ_PEN: return d->st.pen;
    default: return 0;
  }
}

// Deleting a stock object reports success but keeps it, since other DCs share it. Icons are
// refused because they have their own DestroyIcon.
BOOL DeleteObject(HGDIOBJ object) {
  auto o = Objects().Get(object);
  if (!o || o->kind == Kind::Icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!o->stock) Objects().Remove(object);
  return TRUE;
}

// DCs and objects live in separate tables, so the handle is tried as a DC first. Screen and window
// DCs both report OBJ_DC.
DWORD GetObjectType(HGDIOBJ object) {
  if (auto d = Dcs().Get(object)) return d->st.kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
  auto o = Objects().Get(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Font: return OBJ_FONT;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Icon: return 0;
  }
  return 0;
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  auto o = Objects().Get(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (o->kind == Kind::Bitmap) {
    // A null `out` asks for the size of the buffer needed. With a buffer, a bitmap is described
    // completely or not at all, while a font description may be cut to `size` bytes.
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    auto& s = *std::static_pointer_cast<BitmapObj>(o)->surface;
    BITMAP bm{};
    bm.bmWidth = s.Width();
    bm.bmHeight = s.Height();
    bm.bmPlanes = 1;
    bm.bmBitsPixel = s.Monochrome() ? 1 : 32;
    // Monochrome rows are padded to 16 bits: width 16 takes 2 bytes and width 17 takes 4.
    // CreateBitmap reads its input rows with the same rule.
    bm.bmWidthBytes = s.Monochrome() ? ((s.Width() + 15) / 16) * 2 : s.Width() * 4;
    std::memcpy(out, &bm, sizeof bm);
    return sizeof(BITMAP);
  }
  if (o->kind == Kind::Font) {
    if (!out) return sizeof(LOGFONTW);
    int n = std::min<int>(size, sizeof(LOGFONTW));
    if (n <= 0) return 0;
    std::memcpy(out, &std::static_pointer_cast<FontObj>(o)->lf, n);
    return n;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// Defines a setter that returns the old value and the matching getter for one state field, both
// under the DC's mutex. `fail` must be a value that the field does not normally hold: CLR_INVALID
// works for colours, where 0 would be black.
#define PLV_DC_GETSET(Type, field, Get, Set, fail)  \
  Type Set(HDC dc, Type value) {                   \
    auto d = GetDcOrFail(dc);                      \
    if (!d) return fail;                           \
    std::lock_guard lock(d->m);                    \
    Type old = d->st.field;                        \
    d->st.field = value;                           \
    return old;                                    \
  }                                                \
  Type Get(HDC dc) {                               \
    auto d = GetDcOrFail(dc);                      \
    if (!d) return fail;                           \
    std::lock_guard lock(d->m);                    \
    return d->st.field;                            \
  }

PLV_DC_GETSET(COLORREF, bk_color, GetBkColor, SetBkColor, CLR_INVALID)
PLV_DC_GETSET(COLORREF, text_color, GetTextColor, SetTextColor, CLR_INVALID)
#undef PLV_DC_GETSET

int SetBkMode(HDC dc, int mode) {
  auto d = GetDcOrFail(dc);
  // Valid modes are 1 and 2, so a result of 0 clearly means failure. A bad mode leaves the state
  // as it was.
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  std::lock_guard lock(d->m);
  int old = d->st.bk_mode;
  d->st.bk_mode = mode;
  return old;
}

int GetBkMode(HDC dc) {
  auto d = GetDcOrFail(dc);
  if (!d) return 0;
  std::lock_guard lock(d->m);
  return d->st.bk_mode;
}

// Accepts the four modes from BLACKONWHITE (1) to HALFTONE (4) and returns the previous one; 0
// means failure.
int SetStretchBltMode(HDC dc, int mode) {
  auto d = GetDcOrFail(dc);
  if (!d || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  std::lock_guard lock(d->m);
  int old = d->st.stretch_mode;
  d->st.stretch_mode = mode;
  return old;
}

int GetStretchBltMode(HDC dc) {
  auto d = GetDcOrFail(dc);
  if (!d) return 0;
  std::lock_guard lock(d->m);
  return d->st.stretch_mode;
}

DWORD GetLayout(HDC dc) {
  auto d = GetDcOrFail(dc);
  if (!d) return GDI_ERROR;
  std::lock_guard lock(d->m);
  return d->st.layout;
}

DWORD SetLayout(HDC dc, DWORD layout) {
  auto d = GetDcOrFail(dc);
  if (!d) return GDI_ERROR;
  std::lock_guard lock(d->m);
  DWORD old = d->st.layout;
  // Bits other than these two are dropped without an error, so GetLayout may return less than was
  // set.
  d->st.layout = layout & (LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED);
  return old;
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
  auto d = GetDcOrFail(dc);
  if (!d) return FALSE;
  std::lock_guard lock(d->m);
  if (previous) *previous = d->st.brush_org;
  d->st.brush_org = POINT{x, y};
  return TRUE;
}

// The offset is applied before mirroring, so in a right-to-left DC a positive x moves the drawing
// to the left.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  auto d = GetDcOrFail(dc);
  if (!d) return FALSE;
  std::lock_guard lock(d->m);
  if (previous) *previous = d->st.viewport;
  d->st.viewport = POINT{x, y};
  return TRUE;
}

// The new clip is intersected with the current one, so repeated calls can only shrink it. It is
// converted to surface coordinates with the viewport and layout of this moment.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  auto t = Target::Of(dc);
  if (!t || !t->SurfPtr()) return 0;
  RECT r = Intersect(t->ToSurface(RECT{left, top, right, bottom}), t->Clip());
  auto d = Dcs().Get(dc);
  if (!d) return 0;
  std::lock_guard lock(d->m);
  d->st.clip = r;
  return Empty(r) ? 1 : 2;  // NULLREGION, SIMPLEREGION
}

COLORREF GetPixel(HDC dc, int x, int y) {
  auto t = Target::Of(dc);
  if (!t || !t->SurfPtr()) return CLR_INVALID;
  POINT p = t->ToSurface(POINT{x, y});
  RECT c = t->Clip();
  if (p.x < c.left || p.y < c.top || p.x >= c.right || p.y >= c.bottom) return CLR_INVALID;
  auto v = t->Surf().Argb(p.x, p.y);
  if (!v) return CLR_INVALID;
  // Argb gives straight ARGB with red in bits 16 to 23, while a COLORREF has red in the low byte,
  // so the channels are reordered and alpha is dropped.
  return RGB((*v >> 16) & 0xFF, (*v >> 8) & 0xFF, *v & 0xFF);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto t = Target::Of(dc);
  if (!t || !t->SurfPtr()) return CLR_INVALID;
  POINT p = t->ToSurface(POINT{x, y});
  RECT c = t->Clip();
  // Since the clip lies within the surface, this test also keeps the direct pixel index below in
  // range. The right and bottom edges are exclusive.
  if (p.x < c.left || p.y < c.top || p.x >= c.right || p.y >= c.bottom) return CLR_INVALID;
  SurfaceLock lock(t->Surf().Lock());
  std::uint32_t* d = t->Surf().Data();
  // With alpha 255 the premultiplied and straight values are equal, so the channels go in
  // unscaled.
  d[p.y * t->Surf().StridePixels() + p.x] =
      0xFF000000u | (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
  cairo_surface_mark_dirty(SurfaceAccess::Cairo(t->Surf()));
  Requantize(t->Surf(), RECT{p.x, p.y, p.x + 1, p.y + 1});
  return color;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<BrushObj>();
  b->color = color & 0xFFFFFF;
  return Objects().Add(b);
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto p = std::make_shared<PenObj>();
  p->style = style;
  // A width of 0 or less becomes one pixel, so StrokeLine can count on at least 1.
  p->width = std::max(1, width);
  p->color = color & 0xFFFFFF;
  return Objects().Add(p);
}

namespace {

// Fills a surface rectangle with a colour, clipped.
void FillSurfaceRect(const Target& t, const RECT& r, COLORREF color) {
  // `r` is in surface coordinates, and callers hold the surface's lock. An empty intersection
  // returns before a cairo context is created, so pixels outside the clip cost little.
  RECT c = Intersect(r, t.Clip());
  if (Empty(c)) return;
  cairo_t* cr = t.Cairo();
  SetSourceColor(cr, color);
  cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
  cairo_fill(cr);
  cairo_destroy(cr);
  Requantize(t.Surf(), c);
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto t = Target::Of(dc);
  auto b = GetObj<BrushObj>(brush, Kind::Brush);
  if (!t || !rect || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!t->SurfPtr()) return 0;
  // A null brush counts as success although nothing is painted.
  if (b->null) return 1;
  SurfaceLock lock(t->Surf().Lock());
  FillSurfaceRect(*t, t->ToSurface(*rect), b->color);
  return 1;
}

namespace {

// A pen stroke between two logical points, aliased, without the end point.
// Horizontal and vertical wide pens are centred on the line and extend by half
// their width past both ends, so the corners of an outline meet.
void StrokeLine(const Target& t, POINT a, POINT b, const PenObj& pen) {
  if (pen.style == PS_NULL) return;
  POINT sa = t.ToSurface(a), sb = t.ToSurface(b);
  int w = pen.width;
  int lo = w / 2;
  auto fill = [&](LONG l, LONG tp, LONG r, LONG bt) { FillSurfaceRect(t, RECT{l, tp, r, bt}, pen.color); };
  if (sa.y == sb.y) {
    if (sa.x == sb.x) return;
    // Turns the line into a half-open span that keeps the start and leaves out the end in either
    // direction: from 5 to 2 it is 3 to 6, which covers pixels 3, 4 and 5.
    LONG x0 = sa.x < sb.x ? sa.x : sb.x + 1;
    LONG x1 = sa.x < sb.x ? sb.x : sa.x + 1;
    if (w > 1) {
      x0 -= lo;
      x1 += w - lo - 1;
    }
    // The thickness is centred on the line: width 3 at y 10 fills rows 9 to 11. An even width puts
    // the extra row above, so width 2 fills rows 9 and 10.
    fill(x0, sa.y - lo, x1, sa.y - lo + w);
    return;
  }
  if (sa.x == sb.x) {
    LONG y0 = sa.y < sb.y ? sa.y : sb.y + 1;
    LONG y1 = sa.y < sb.y ? sb.y : sa.y + 1;
    if (w > 1) {
      y0 -= lo;
      y1 += w - lo - 1;
    }
    fill(sa.x - lo, y0, sa.x - lo + w, y1);
    return;
  }
  if (w == 1) {
    // Bresenham, leaving out the last point.
    LONG dx = std::abs(sb.x - sa.x), dy = -std::abs(sb.y - sa.y);
    LONG sx = sa.x < sb.x ? 1 : -1, sy = sa.y < sb.y ? 1 : -1;
    // `err` decides for each pixel whether to step in x, in y or in both. From (0,0) to (3,1) it
    // starts at 3 - 1 = 2 and paints (0,0), (1,0) and (2,1), then stops on reaching (3,1). Equal
    // end points never get here because the horizontal case returns first.
    LONG err = dx + dy, x = sa.x, y = sa.y;
    while (!(x == sb.x && y == sb.y)) {
      fill(x, y, x + 1, y + 1);
      LONG e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
    return;
  }
  cairo_t* cr = t.Cairo();
  SetSourceColor(cr, pen.color);
  cairo_set_line_width(cr, w);
  // Whole numbers are pixel corners in cairo, so the half moves the stroke onto pixel centres.
  cairo_move_to(cr, sa.x + 0.5, sa.y + 0.5);
  cairo_line_to(cr, sb.x + 0.5, sb.y + 0.5);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  auto d = GetDcOrFail(dc);
  if (!d) return FALSE;
  std::lock_guard lock(d->m);
  if (previous) *previous = d->st.pos;
  // The position is kept in logical coordinates and converted only when a line is drawn, so a
  // viewport change in between moves the start of the line too.
  d->st.pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  auto t = Target::Of(dc);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto pen = GetObj<PenObj>(t->State().pen, Kind::Pen);
  if (!t->SurfPtr() || !pen) return FALSE;
  {
    // The inner scope releases the surface lock before the DC's mutex is taken below, so the two
    // are not held together.
    SurfaceLock lock(t->Surf().Lock());
    StrokeLine(*t, t->State().pos, POINT{x, y}, *pen);
  }
  // The Target is only a copy, so the new position must be written to the Dc in the table. A null
  // pen draws nothing but still moves the position; a missing surface or pen returns earlier and
  // leaves it.
  auto d = Dcs().Get(dc);
  if (d) {
    std::lock_guard lock(d->m);
    d->st.pos = POINT{x, y};
  }
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  auto t = Target::Of(dc);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!t->SurfPtr()) return FALSE;
  RECT r = plat::Ordered(RECT{left, top, right, bottom});
  auto pen = GetObj<PenObj>(t->State().pen, Kind::Pen);
  auto brush = GetObj<BrushObj>(t->State().brush, Kind::Brush);
  SurfaceLock lock(t->Surf().Lock());
  // A pen handle that no longer resolves is treated like a null pen: no frame, but the interior is
  // still filled.
  bool framed = pen && pen->style != PS_NULL;
  int w = framed ? pen->width : 0;
  if (brush && !brush->null) {
    // The interior: inside the frame (a null pen leaves the right and bottom edges out, as on Windows).
    RECT in = framed ? RECT{r.left + w, r.top + w, r.right - w, r.bottom - w} : RECT{r.left, r.top, r.right - 1, r.bottom - 1};
    if (!Empty(in)) FillSurfaceRect(*t, t->ToSurface(in), brush->color);
  }
  if (framed) {
    // The frame is built from four filled bands that grow inward from the edges. They overlap at
    // the corners, which does no harm because the colour is opaque and the same.
    auto band = [&](RECT b) { FillSurfaceRect(*t, t->ToSurface(b), pen->color); };
    band(RECT{r.left, r.top, r.right, r.top + w});
    band(RECT{r.left, r.bottom - w, r.right, r.bottom});
    band(RECT{r.left, r.top, r.left + w, r.bottom});
    band(RECT{r.right - w, r.top, r.right, r.bottom});
  }
  return TRUE;
}

BOOL GradientFill(HDC dc, const TRIVERTEX* vertices, ULONG vertex_count, const void* mesh, ULONG mesh_count,
                  ULONG mode) {
  auto t = Target::Of(dc);
  if (!t || !vertices || !mesh || (mode != GRADIENT_FILL_RECT_V && mode != GRADIENT_FILL_RECT_H)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!t->SurfPtr()) return FALSE;
  const auto* rects = static_cast<const GRADIENT_RECT*>(mesh);
  SurfaceLock lock(t->Surf().Lock());
  for (ULONG i = 0; i < mesh_count; ++i) {
    // A vertex index out of range ends the call with FALSE, but rectangles already drawn stay on
    // the surface.
    if (rects[i].UpperLeft >= vertex_count || rects[i].LowerRight >= vertex_count) return FALSE;
    TRIVERTEX a = vertices[rects[i].UpperLeft], b = vertices[rects[i].LowerRight];
    // Keep the vertex order: the first vertex's colour goes on the first row (or column).
    RECT r = plat::Ordered(RECT{a.x, a.y, b.x, b.y});
    // The rectangle was put in order above, so the vertices are swapped to match it along the
    // gradient's axis. Each colour thus stays on the side where its vertex lies.
    if (a.x > b.x && mode == GRADIENT_FILL_RECT_H) std::swap(a, b);
    if (a.y > b.y && mode == GRADIENT_FILL_RECT_V) std::swap(a, b);
    int steps = mode == GRADIENT_FILL_RECT_V ? r.bottom - r.top : r.right - r.left;
    for (int k = 0; k < steps; ++k) {
      // Dividing by steps - 1 makes the last band reach exactly 1: five steps give 0, 0.25, 0.5,
      // 0.75 and 1. A single step would divide by zero, so it takes the first colour.
      double f = steps > 1 ? static_cast<double>(k) / (steps - 1) : 0.0;
      auto mix = [f](COLOR16 p, COLOR16 q) {
        // Only the high byte of each 16-bit channel counts. Halfway from 0 to 255 is 127.5, which
        // rounds to 128; falling colours work too because the subtraction is done in int.
        double v = (p >> 8) + ((q >> 8) - (p >> 8)) * f;
        return static_cast<BYTE>(std::lround(v));
      };
      COLORREF c = RGB(mix(a.Red, b.Red), mix(a.Green, b.Green), mix(a.Blue, b.Blue));
      // Each band is one pixel thick and is mapped by itself, so a horizontal gradient is mirrored
      // in a right-to-left DC.
      RECT band = mode == GRADIENT_FILL_RECT_V ? RECT{r.left, r.top + k, r.right, r.top + k + 1}
                                               : RECT{r.left + k, r.top, r.left + k + 1, r.bottom};
      FillSurfaceRect(*t, t->ToSurface(band), c);
    }
  }
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  auto t = Target::Of(dc);
  if (!t || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Compatible with a fresh memory DC means monochrome, as on Windows.
  bool mono = t->State().kind == DcKind::Memory && t->SurfPtr() && t->Surf().Monochrome();
  auto s = SurfaceAccess::Make(width, height, false, mono, nullptr);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto b = std::make_shared<BitmapObj>();
  b->surface = s;
  return Objects().Add(b);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool mono = bits_per_pixel == 1;
  auto s = SurfaceAccess::Make(width, height, false, mono, nullptr);
  if (!s) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Without `bits` the bitmap keeps the content that Make gave it.
  if (bits) {
    std::uint32_t* d = s->Data();
    int stride = s->StridePixels();
    const auto* src = static_cast<const BYTE*>(bits);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint32_t p;
        if (mono) {
          int row = ((width + 15) / 16) * 2;
          // The leftmost pixel is the highest bit of its byte: x 10 is read from byte 1, bit 5.
          bool white = (src[y * row + x / 8] >> (7 - x % 8)) & 1;
          p = white ? 0xFFFFFFFFu : 0xFF000000u;
        } else {
          // Rows of 32-bit pixels follow each other without padding, with the bytes in blue,
          // green, red order. The fourth byte is ignored and the pixel made opaque;
          // CreateBitmapFromArgb is the way to keep alpha.
          const BYTE* q = src + (y * width + x) * 4;
          p = 0xFF000000u | (q[2] << 16) | (q[1] << 8) | q[0];
        }
        d[y * stride + x] = p;
      }
    }
    cairo_surface_mark_dirty(SurfaceAccess::Cairo(*s));
  }
  auto b = std::make_shared<BitmapObj>();
  b->surface = s;
  return Objects().Add(b);
}
