// Shared state of the drawing layer; not for use outside platform/gfx.
#pragma once

#include <cairo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/handles.h"
#include "platform/gfx/gdi.h"

namespace plat::gfx {

struct SurfaceAccess {
  static std::shared_ptr<Surface> Make(int width, int height, bool transparent, bool mono,
                                       std::shared_ptr<std::recursive_mutex> lock);
  static cairo_surface_t* Cairo(const Surface& s) { return static_cast<cairo_surface_t*>(s.native_); }
};

namespace detail {

enum class Kind { Bitmap, Font, Brush, Pen, Icon };

struct GdiObject {
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
  Kind kind;
  bool stock = false;
};

struct BitmapObj : GdiObject {
  BitmapObj() : GdiObject(Kind::Bitmap) {}
  std::shared_ptr<Surface> surface;
};

struct FontObj : GdiObject {
  FontObj() : GdiObject(Kind::Font) {}
  ~FontObj() override;
  LOGFONTW lf{};
  std::string family;
  double size_px = 0;   // pango absolute size in pixels
  double x_scale = 1;   // from lfWidth
  int ascent = 0, descent = 0, ave_width = 0, max_width = 0;
  void* desc = nullptr;  // PangoFontDescription*
};

struct BrushObj : GdiObject {
  BrushObj() : GdiObject(Kind::Brush) {}
  bool null = false;
  COLORREF color = 0;
};

struct PenObj : GdiObject {
  PenObj() : GdiObject(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct IconObj : GdiObject {
  IconObj() : GdiObject(Kind::Icon) {}
  std::shared_ptr<Surface> image;
};

HandleTable<GdiObject>& Objects();

template <class T>
std::shared_ptr<T> GetObj(std::uint32_t h, Kind k) {
  auto o = Objects().Get(h);
  if (!o || o->kind != k) return nullptr;
  return std::static_pointer_cast<T>(o);
}

enum class DcKind { Memory, Window, Screen };

// The state of a DC that drawing calls read.
struct DcState {
  DcKind kind = DcKind::Memory;
  HWND window = 0;
  POINT origin{0, 0};  // of the DC on its surface
  std::optional<RECT> clip;  // surface coordinates
  HBITMAP bitmap = 0;
  HFONT font = 0;
  HBRUSH brush = 0;
  HPEN pen = 0;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  DWORD layout = 0;
  POINT brush_org{0, 0};
  POINT viewport{0, 0};
  POINT pos{0, 0};
};

struct Dc {
  std::mutex m;
  DcState st;
  bool monochrome_default = false;
};

HandleTable<Dc>& Dcs();

// One drawing call's view of a DC: its state, its surface (locked) and the
// mapping from logical to surface coordinates.
class Target {
 public:
  // Null surface when the DC is stale or draws nowhere.
  static std::optional<Target> Of(HDC dc);

  const DcState& State() const { return st_; }
  Surface& Surf() const { return *surf_; }
  const std::shared_ptr<Surface>& SurfPtr() const { return surf_; }
  bool Rtl() const { return (st_.layout & LAYOUT_RTL) != 0; }
  // Logical width used for mirroring.
  int Width() const { return width_; }
  // Logical rectangle to surface rectangle (mirrored when RTL).
  RECT ToSurface(const RECT& r) const;
  // Logical point to the surface pixel it covers.
  POINT ToSurface(POINT p) const;
  // The clip of this DC in surface coordinates (at least the surface bounds).
  RECT Clip() const;
  // A cairo context on the surface, clipped, aliased; destroyed by the caller.
  cairo_t* Cairo() const;

 private:
  DcState st_;
  std::shared_ptr<Surface> surf_;
  int width_ = 0;
};

// Locks a surface for a call.
using SurfaceLock = std::unique_lock<std::recursive_mutex>;

// Colours as cairo wants them.
void SetSourceColor(cairo_t* cr, COLORREF c);
// Quantises a monochrome surface back to black and white after drawing.
void Requantize(Surface& s, const RECT& area);
using plat::Empty;
using plat::Intersect;

// Fonts.
std::shared_ptr<FontObj> MakeFont(const LOGFONTW& lf);
std::shared_ptr<FontObj> DcFont(const DcState& st);

// Stock objects are made once.
void EnsureStock();

std::shared_ptr<Surface> WindowSurface(HWND window);
DWORD WindowDcLayout(HWND window);

// Decoders for BMP and ICO files (also used by pictures).
std::shared_ptr<Surface> DecodeBmp(const BYTE* data, std::size_t size, bool has_file_header);
struct IcoImage {
  std::shared_ptr<Surface> image;
  int width = 0, height = 0;
};
std::optional<IcoImage> DecodeIco(const BYTE* data, std::size_t size, int want_w, int want_h);

}  // namespace detail
}  // namespace plat::gfx
