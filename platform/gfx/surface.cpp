// Surfaces, PNG export and the window provider.
#include <algorithm>
#include <cstring>

#include "platform/gfx/internal.h"

namespace plat::gfx {

// Returns null for a negative size or when cairo can't make the image. A size of zero is allowed
// and still gets a real pixel behind it. Callers may pass in a mutex so that several surfaces
// share one; otherwise the surface gets its own.
std::shared_ptr<Surface> SurfaceAccess::Make(int width, int height, bool transparent, bool mono,
                                             std::shared_ptr<std::recursive_mutex> lock) {
  if (width < 0 || height < 0) return nullptr;
  std::shared_ptr<Surface> s(new Surface());
  // cairo wants at least one pixel; the logical size keeps what was asked.
  auto* native = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
  // cairo reports failure through the status of a surface object and not by a null pointer, so the
  // object is checked and released.
  if (cairo_surface_status(native) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(native);
    return nullptr;
  }
  s->native_ = native;
  s->width_ = width;
  s->height_ = height;
  s->mono_ = mono;
  s->lock_ = lock ? std::move(lock) : std::make_shared<std::recursive_mutex>();
  cairo_surface_flush(native);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(native));
  // cairo gives the stride in bytes; divided by 4 it counts 32-bit pixels. Rows may be padded, so
  // step by the stride and not by the width.
  int stride = cairo_image_surface_get_stride(native) / 4;
  // Zero is fully transparent, and 0xFF000000 is opaque black.
  std::uint32_t fill = transparent ? 0u : 0xFF000000u;
  for (int y = 0; y < std::max(height, 1); ++y) std::fill_n(data + y * stride, std::max(width, 1), fill);
  cairo_surface_mark_dirty(native);
  return s;
}

std::shared_ptr<Surface> Surface::Create(int width, int height, bool transparent,
                                         std::shared_ptr<std::recursive_mutex> lock) {
  return SurfaceAccess::Make(width, height, transparent, false, std::move(lock));
}

Surface::~Surface() {
  if (native_) cairo_surface_destroy(static_cast<cairo_surface_t*>(native_));
}

// The flush makes cairo finish pending drawing before memory is touched. Pixels are premultiplied
// ARGB. No lock is taken here, and whoever writes through the pointer must mark the surface dirty
// afterwards, as Requantize does.
std::uint32_t* Surface::Data() {
  auto* native = static_cast<cairo_surface_t*>(native_);
  cairo_surface_flush(native);
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(native));
}

int Surface::StridePixels() const {
  return cairo_image_surface_get_stride(static_cast<cairo_surface_t*>(native_)) / 4;
}

// Gives straight, not premultiplied, colour, or nothing outside the logical size. The pixel
// 0x80400000 has alpha 128 and red 64: (64 * 255 + 64) / 128 = 128, so the result is 0x80800000.
std::optional<std::uint32_t> Surface::Argb(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::nullopt;
  std::lock_guard lock(*lock_);
  auto* native = static_cast<cairo_surface_t*>(native_);
  cairo_surface_flush(native);
  auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(native));
  std::uint32_t p = data[y * StridePixels() + x];
  std::uint32_t a = p >> 24;
  // Alpha 0 has to leave here, since it would be the divisor below.
  if (a == 0) return 0u;
  if (a == 255) return p;
  auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
}

void CompositeOver(Surface& dst, const Surface& src, int x, int y) {
  // Taking both locks in one step avoids a deadlock with a thread compositing the other way round.
  // If the two surfaces share a mutex, it is locked twice, which works because it is recursive.
  std::scoped_lock lock(dst.Lock(), src.Lock());
  cairo_t* cr = cairo_create(SurfaceAccess::Cairo(dst));
  // The clip keeps drawing inside the logical size: a surface of zero width or height still has a
  // pixel in cairo that must not be painted.
  cairo_rectangle(cr, 0, 0, dst.Width(), dst.Height());
  cairo_clip(cr);
  cairo_set_source_surface(cr, SurfaceAccess::Cairo(src), x, y);
  cairo_rectangle(cr, x, y, src.Width(), src.Height());
  cairo_fill(cr);
  cairo_destroy(cr);
}

bool SavePng(const Surface& surface, const std::string& host_path) {
  std::lock_guard lock(surface.Lock());
  auto* src = SurfaceAccess::Cairo(surface);
  if (surface.Width() == 0 || surface.Height() == 0) return false;
  // Write exactly the logical size.
  cairo_surface_t* out = cairo_surface_create_for_rectangle(src, 0, 0, surface.Width(), surface.Height());
  // The pixels are copied into an image of exactly the logical size. The SOURCE operator below
  // replaces the target pixels, so alpha goes over unchanged instead of being blended.
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, surface.Width(), surface.Height());
  cairo_t* cr = cairo_create(img);
  cairo_set_source_surface(cr, out, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(img, host_path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(img);
  cairo_surface_destroy(out);
  return ok;
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& host_path) {
  auto s = BitmapSurface(bitmap);
  return s && SavePng(*s, host_path);
}

// Takes rows of straight ARGB without padding and returns the PNG bytes, or an empty vector if a
// dimension isn't positive or there are too few pixels. Pixels beyond width * height are ignored.
std::vector<BYTE> EncodePng(int width, int height, const std::vector<std::uint32_t>& argb) {
  std::vector<BYTE> bytes;
  if (width <= 0 || height <= 0 || argb.size() < static_cast<std::size_t>(width) * height) return bytes;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(img);
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(img));
  int stride = cairo_image_surface_get_stride(img) / 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = argb[y * width + x];
      std::uint32_t a = p >> 24;
      // Premultiplies for cairo, the reverse of what Argb does, rounding to nearest. With alpha
      // 128, red 255 becomes (255 * 128 + 127) / 255 = 128.
      auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      data[y * stride + x] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(img);
  cairo_surface_write_to_png_stream(
      img,
      [](void* closure, const unsigned char* d, unsigned int len) {
        // cairo hands over the file in pieces, so each piece is appended to what came before.
        auto* out = static_cast<std::vector<BYTE>*>(closure);
        out->insert(out->end(), d, d + len);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(img);
  return bytes;
}

namespace {
// This mutex and the provider pointer below are created on first use and not destroyed, so they
// can be used during start-up and shutdown.
std::mutex& ProviderMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<WindowProvider>& Provider() {
  static auto* p = new std::shared_ptr<WindowProvider>;
  return *p;
}
}  // namespace

void SetWindowProvider(std::shared_ptr<WindowProvider> provider) {
  std::lock_guard lock(ProviderMutex());
  Provider() = std::move(provider);
}

namespace detail {

std::shared_ptr<Surface> WindowSurface(HWND window) {
  std::shared_ptr<WindowProvider> p;
  {
    // The lock covers only the copying of the pointer. The provider is then called without it, so
    // it may itself call SetWindowProvider, and the copy keeps it alive if another thread replaces
    // it meanwhile.
    std::lock_guard lock(ProviderMutex());
    p = Provider();
  }
  if (!p || !window) return nullptr;
  return p->ClientSurface(window);
}

DWORD WindowDcLayout(HWND window) {
  std::shared_ptr<WindowProvider> p;
  {
    std::lock_guard lock(ProviderMutex());
    p = Provider();
  }
  // Without a provider or a window the layout is 0.
  return p && window ? p->DcLayout(window) : 0;
}

void SetSourceColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Brings a monochrome surface back to pure black and white after cairo has drawn blended edges on
// it; other surfaces are left alone. The area is cut to the surface first, so it may reach past
// the edges.
void Requantize(Surface& s, const RECT& area) {
  if (!s.Monochrome()) return;
  RECT r = Intersect(area, RECT{0, 0, s.Width(), s.Height()});
  std::uint32_t* d = s.Data();
  int stride = s.StridePixels();
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      std::uint32_t p = d[y * stride + x];
      unsigned sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      // 384 is 3 * 128: a grey of 128 sums to 384 and turns white, while 127 sums to 381 and turns
      // black. Alpha becomes 255 either way.
      d[y * stride + x] = sum >= 384 ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  cairo_surface_mark_dirty(SurfaceAccess::Cairo(s));
}

}  // namespace detail
}  // namespace plat::gfx
