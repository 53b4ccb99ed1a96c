// Bitmap copies between DCs, icons and scaled pictures.
#include <algorithm>
#include <cmath>

#include "platform/base/error.h"
#include "platform/gfx/internal.h"
#include "platform/gfx/picture.h"

using namespace plat::gfx;
using namespace plat::gfx::detail;

namespace {

// Pixels are 0xAARRGGBB with premultiplied alpha; monochrome surfaces use these two opaque values
// for 1 and 0.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

// A COLORREF keeps red in its lowest byte, so red and blue change places: RGB(1, 2, 3), which is
// 0x030201, becomes 0xFF010203.
std::uint32_t Opaque(COLORREF c) {
  return kBlack | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Straight RGB of a premultiplied pixel.
COLORREF Rgb(std::uint32_t p) {
  std::uint32_t a = p >> 24;
  if (a == 0) return 0;
  // Adding a / 2 rounds to nearest: with alpha 128 a stored 64 gives (16320 + 64) / 128 = 128. The
  // cap catches a channel larger than its alpha.
  auto un = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
  return RGB(static_cast<BYTE>(un((p >> 16) & 0xFF)), static_cast<BYTE>(un((p >> 8) & 0xFF)),
             static_cast<BYTE>(un(p & 0xFF)));
}

struct Blit {
  Target dst, src;
};

// Tells a bad handle from a DC that has no surface by the error it sets. Nothing is locked here,
// so callers take the surface locks before touching pixels.
std::optional<Blit> Resolve(HDC dst, HDC src) {
  auto d = Target::Of(dst);
  auto s = Target::Of(src);
  if (!d || !s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  if (!d->SurfPtr() || !s->SurfPtr()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  return Blit{*d, *s};
}

// The destination surface pixel for logical offset (i, j) of a blit at (x, y)
// with size w: mirrored DCs flip the copy unless the bitmap orientation is preserved.
POINT DstPixel(const Target& t, int x, int y, int w, int i, int j) {
  // With the orientation preserved, the row's rectangle is mapped as a whole and pixels are
  // counted from its left edge on the surface. Mapping each point instead would reverse the row on
  // a mirrored DC.
  if (t.Rtl() && (t.State().layout & LAYOUT_BITMAPORIENTATIONPRESERVED)) {
    RECT r = t.ToSurface(RECT{x, y, x + w, y + 1});
    return POINT{r.left + i, r.top + j};
  }
  return t.ToSurface(POINT{x + i, y + j});
}

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.y >= r.top && p.x < r.right && p.y < r.bottom; }

// Converts a source pixel for the destination: monochrome sources take the
// destination's text and background colours, monochrome destinations keep 1
// where the source shows its own background colour.
std::uint32_t Convert(const Blit& b, std::uint32_t p) {
  bool smono = b.src.Surf().Monochrome(), dmono = b.dst.Surf().Monochrome();
  if (smono && !dmono) return (p & 0xFFFFFF) == 0xFFFFFF ? Opaque(b.dst.State().bk_color) : Opaque(b.dst.State().text_color);
  if (!smono && dmono) return Rgb(p) == (b.src.State().bk_color & 0xFFFFFF) ? kWhite : kBlack;
  return p;
}

bool SupportedRop(DWORD rop) { return rop == SRCCOPY || rop == BLACKNESS || rop == WHITENESS; }

// Needs no source DC. The rectangle is clipped before the loops, so an empty intersection simply
// writes nothing.
BOOL FillRop(HDC dst, int x, int y, int w, int h, DWORD rop) {
  auto t = Target::Of(dst);
  if (!t || !t->SurfPtr()) return FALSE;
  SurfaceLock lock(t->Surf().Lock());
  RECT r = Intersect(t->ToSurface(RECT{x, y, x + w, y + h}), t->Clip());
  std::uint32_t* d = t->Surf().Data();
  int stride = t->Surf().StridePixels();
  for (int yy = r.top; yy < r.bottom; ++yy)
    for (int xx = r.left; xx < r.right; ++xx) d[yy * stride + xx] = rop == WHITENESS ? kWhite : kBlack;
  // The pixels were changed behind cairo's back, so it has to be told before it uses the surface
  // again.
  cairo_surface_mark_dirty(SurfaceAccess::Cairo(t->Surf()));
  return TRUE;
}

// Samples the source bilinearly at a surface position, within `bounds`.
std::uint32_t Bilinear(const std::uint32_t* s, int stride, const RECT& bounds, double fx, double fy) {
  // `bounds` must hold at least one pixel, or the clamp limits would cross. Stretch ensures this
  // by calling only after a source point was found inside the same rectangle.
  fx = std::clamp(fx, static_cast<double>(bounds.left), static_cast<double>(bounds.right - 1));
  fy = std::clamp(fy, static_cast<double>(bounds.top), static_cast<double>(bounds.bottom - 1));
  int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  // In the last column or row the neighbour is the pixel itself, so nothing outside `bounds` is
  // read.
  int x1 = std::min<int>(x0 + 1, bounds.right - 1), y1 = std::min<int>(y0 + 1, bounds.bottom - 1);
  double ax = fx - x0, ay = fy - y0;
  std::uint32_t p00 = s[y0 * stride + x0], p10 = s[y0 * stride + x1], p01 = s[y1 * stride + x0],
                p11 = s[y1 * stride + x1];
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    auto c = [shift](std::uint32_t p) { return static_cast<double>((p >> shift) & 0xFF); };
    // Weights the four neighbours by distance: between 100 and 200 at ax = 0.25 and ay = 0 the
    // result is 125. Alpha is blended like the colours, which keeps the pixel premultiplied.
    double v = (c(p00) * (1 - ax) + c(p10) * ax) * (1 - ay) + (c(p01) * (1 - ax) + c(p11) * ax) * ay;
    out |= static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << shift;
  }
  return out;
}

// Scaled copy; `key` skips source pixels of that colour; `halftone` resamples bilinearly.
BOOL Stretch(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, bool halftone,
             std::optional<COLORREF> key) {
  // Negative sizes are refused, not taken as a request to mirror.
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto b = Resolve(dst, src);
  if (!b) return FALSE;
  SurfaceLocks lock(b->dst.Surf(), b->src.Surf());
  std::uint32_t* d = b->dst.Surf().Data();
  const std::uint32_t* s = b->src.Surf().Data();
  int dstride = b->dst.Surf().StridePixels(), sstride = b->src.Surf().StridePixels();
  RECT dclip = b->dst.Clip();
  RECT sbounds{0, 0, b->src.Surf().Width(), b->src.Surf().Height()};
  // The part of the source rectangle inside the source bitmap (surface coordinates).
  RECT srect = Intersect(b->src.ToSurface(RECT{sx, sy, sx + sw, sy + sh}), sbounds);
  bool mono = b->src.Surf().Monochrome() || b->dst.Surf().Monochrome();
  // Blending is left out where it would spoil exact colours: Convert compares monochrome pixels
  // with white or the background colour, and a blended edge would no longer match the key. At
  // equal size there is nothing to blend.
  bool filter = halftone && !mono && !key && (w != sw || h != sh);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      POINT dp = DstPixel(b->dst, x, y, w, i, j);
      if (!Inside(dclip, dp)) continue;
      // Maps pixel centres to pixel centres and then rounds. Going from 2 pixels to 4, i = 0..3
      // gives lx = -0.25, 0.25, 0.75, 1.25, which picks source pixels 0, 0, 1, 1.
      double lx = sx + (i + 0.5) * sw / w - 0.5, ly = sy + (j + 0.5) * sh / h - 0.5;
      POINT sp = b->src.ToSurface(POINT{static_cast<LONG>(std::floor(lx + 0.5)), static_cast<LONG>(std::floor(ly + 0.5))});
      if (!Inside(srect, sp)) continue;  // outside the source: the destination stays
      std::uint32_t p;
      if (filter) {
        // The part lost by rounding is added back on the surface. On a mirrored source x runs the
        // other way, so its sign turns: lx = 1.25 mapped to surface column 8 samples at 7.75.
        double fx = b->src.Rtl() ? (sp.x + (std::floor(lx + 0.5) - lx)) : (sp.x + (lx - std::floor(lx + 0.5)));
        double fy = sp.y + (ly - std::floor(ly + 0.5));
        p = Bilinear(s, sstride, srect, fx, fy);
      } else {
        p = s[sp.y * sstride + sp.x];
      }
      // The key is compared with the straight colour of the source, before Convert can change it;
      // alpha plays no part.
      if (key && Rgb(p) == (*key & 0xFFFFFF)) continue;
      d[dp.y * dstride + dp.x] = Convert(*b, p);
    }
  }
  cairo_surface_mark_dirty(SurfaceAccess::Cairo(b->dst.Surf()));
  return TRUE;
}

// Paints premultiplied pixels scaled into a logical rectangle, source-over.
bool PaintPixels(const Target& t, const std::uint32_t* pixels, int pw, int ph, const RECT& r) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return false;
  SurfaceLock lock(t.Surf().Lock());
  // Cairo uses the caller's pixels in place, so they must live until the surface is destroyed
  // below, and their rows must be packed without padding.
  cairo_surface_t* img = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_ARGB32, pw, ph, pw * 4);
  RECT sr = t.ToSurface(r);
  bool flip = t.Rtl() && !(t.State().layout & LAYOUT_BITMAPORIENTATIONPRESERVED);
  cairo_t* cr = t.Cairo();
  // The clip keeps the paint inside the rectangle, since the padded source below has no end of its
  // own.
  cairo_rectangle(cr, sr.left, sr.top, w, h);
  cairo_clip(cr);
  // To flip, the origin moves to the right edge and x is scaled by a negative factor. A 16-pixel
  // image in columns 100 to 132 starts at 132 with scale -2, so its far edge lands on 100.
  cairo_translate(cr, flip ? sr.right : sr.left, sr.top);
  cairo_scale(cr, (flip ? -1.0 : 1.0) * w / pw, static_cast<double>(h) / ph);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_pattern_t* pat = cairo_get_source(cr);
  // Without padding, bilinear samples at the border would mix with transparent pixels and fade the
  // edges.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  // At the original size, nearest keeps the pixels exactly as they are.
  cairo_pattern_set_filter(pat, (w == pw && h == ph) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(img);
  Requantize(t.Surf(), sr);
  return true;
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  if (!SupportedRop(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An empty copy succeeds before either DC is looked at, whereas Stretch reports an empty size as
  // an error.
  if (width <= 0 || height <= 0) return TRUE;
  if (rop != SRCCOPY) return FillRop(dst, x, y, width, height, rop);
  // With equal sizes Stretch maps each pixel to exactly one source pixel, so this is a plain copy.
  return Stretch(dst, x, y, width, height, src, sx, sy, width, height, false, std::nullopt);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth, int sheight,
                DWORD rop) {
  if (rop != SRCCOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The destination is looked up here just for its stretch mode; Stretch resolves both DCs again.
  auto d = Target::Of(dst);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Stretch(dst, x, y, width, height, src, sx, sy, swidth, sheight, d->State().stretch_mode == HALFTONE,
                 std::nullopt);
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int swidth, int sheight,
                    UINT transparent) {
  return Stretch(dst, x, y, width, height, src, sx, sy, swidth, sheight, false, transparent);
}

BOOL MaskBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, HBITMAP mask, int mx, int my,
             DWORD rop) {
  // The third byte of `rop` applies where the mask is 1 and the top byte where it is 0. 0xCC
  // copies the source and 0xAA keeps the destination, so 0xAACC0020 copies under the ones and
  // leaves the rest.
  DWORD fore = (rop >> 16) & 0xFF, back = (rop >> 24) & 0xFF;
  auto ok = [](DWORD index) { return index == 0xCC || index == 0xAA; };
  if (!ok(fore) || (mask && !ok(back))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Without a mask the foreground operation covers the whole area, and 0xAA then has nothing to
  // do.
  if (!mask) return fore == 0xCC ? BitBlt(dst, x, y, width, height, src, sx, sy, SRCCOPY) : TRUE;
  auto m = BitmapSurface(mask);
  // The mask must cover the whole area, because the loop reads it without a bounds check of its
  // own. This runs before the empty-size test, so an unsuitable mask fails even an empty copy.
  if (!m || !m->Monochrome() || mx < 0 || my < 0 || mx + width > m->Width() || my + height > m->Height()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (width <= 0 || height <= 0) return TRUE;
  auto b = Resolve(dst, src);
  if (!b) return FALSE;
  SurfaceLocks lock(b->dst.Surf(), b->src.Surf(), *m);
  std::uint32_t* d = b->dst.Surf().Data();
  const std::uint32_t* s = b->src.Surf().Data();
  const std::uint32_t* mp = m->Data();
  int dstride = b->dst.Surf().StridePixels(), sstride = b->src.Surf().StridePixels(), mstride = m->StridePixels();
  RECT dclip = b->dst.Clip();
  RECT sbounds{0, 0, b->src.Surf().Width(), b->src.Surf().Height()};
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      // The mask is read by (i, j), not by surface position, so it stays aligned with the picture
      // when the destination DC is mirrored.
      bool one = (mp[(my + j) * mstride + mx + i] & 0xFFFFFF) == 0xFFFFFF;
      if ((one ? fore : back) == 0xAA) continue;
      POINT dp = DstPixel(b->dst, x, y, width, i, j);
      POINT sp = b->src.ToSurface(POINT{sx + i, sy + j});
      // Points outside the source bitmap leave the destination unchanged, as in Stretch.
      if (!Inside(dclip, dp) || !Inside(sbounds, sp)) continue;
      d[dp.y * dstride + dp.x] = Convert(*b, s[sp.y * sstride + sp.x]);
    }
  }
  cairo_surface_mark_dirty(SurfaceAccess::Cairo(b->dst.Surf()));
  return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker_free,
                UINT flags) {
  auto t = Target::Of(dc);
  auto ic = GetObj<IconObj>(icon, Kind::Icon);
  if (!t || !ic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // DI_MASK alone is refused: the icon is drawn from its image and alpha.
  if (!(flags & DI_IMAGE) || !t->SurfPtr()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Surface& img = *ic->image;
  // Each zero size is replaced by itself, so a given width can go with a default height. Negative
  // sizes pass through and fail in PaintPixels.
  if (width == 0) width = (flags & DI_DEFAULTSIZE) ? 32 : img.Width();
  if (height == 0) height = (flags & DI_DEFAULTSIZE) ? 32 : img.Height();
  // Rows are packed to the image width, dropping the surface's stride, because PaintPixels expects
  // no padding.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(img.Width()) * img.Height());
  {
    // Copied out first: the icon's lock is never held with the target's.
    SurfaceLock ilock(img.Lock());
    const std::uint32_t* src = img.Data();
    for (int yy = 0; yy < img.Height(); ++yy)
      std::copy_n(src + yy * img.StridePixels(), img.Width(), pixels.data() + yy * img.Width());
  }
  return PaintPixels(*t, pixels.data(), img.Width(), img.Height(), RECT{x, y, x + width, y + height}) ? TRUE : FALSE;
}

BOOL DestroyIcon(HICON icon) {
  auto ic = GetObj<IconObj>(icon, Kind::Icon);
  if (!ic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Objects().Remove(icon);
  return TRUE;
}

namespace plat::gfx {

HICON CreateIconFromArgb(int width, int height, const std::uint32_t* argb) {
  HBITMAP b = CreateBitmapFromArgb(width, height, argb);
  if (!b) return 0;
  auto ic = std::make_shared<IconObj>();
  // The icon takes over the bitmap's surface before the temporary handle is removed; in the other
  // order the handle could no longer be looked up.
  ic->image = BitmapSurface(b);
  Objects().Remove(b);
  return Objects().Add(ic);
}

std::optional<SIZE> IconSize(HICON icon) {
  auto ic = GetObj<IconObj>(icon, Kind::Icon);
  if (!ic) return std::nullopt;
  return SIZE{ic->image->Width(), ic->image->Height()};
}

// A zero width or height fails here; it does not stand for the picture's own size as it does in
// DrawIconEx.
bool DrawPicture(HDC dc, const Picture& picture, std::size_t frame, int x, int y, int width, int height) {
  auto t = Target::Of(dc);
  if (!t || !t->SurfPtr() || frame >= picture.FrameCount()) return false;
  return PaintPixels(*t, picture.Frame(frame).data(), picture.Width(), picture.Height(),
                     RECT{x, y, x + width, y + height});
}

}  // namespace plat::gfx
