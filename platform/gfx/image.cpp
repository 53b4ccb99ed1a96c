// BMP and ICO decoding, LoadImage and icons.
#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/gfx/internal.h"
#include "platform/gfx/resource.h"
#include "platform/sys/sys.h"

namespace plat::gfx::detail {
namespace {

// Turns BMP, ICO and PNG-in-ICO bytes into premultiplied surfaces and registers them as bitmap or
// icon handles. LoadImageW gets the bytes from a file or a resource, then hands them to DecodeBmp
// or DecodeIco. Both go through DecodeDib, or DecodeWithStb for a PNG icon entry, which yield
// straight-alpha Pixels that ToSurface premultiplies. Scaled then fits the surface to the
// requested size. The decoders report failure by an empty result, and LoadImageW turns that into a
// last-error code and a 0 handle.
std::uint32_t U32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
std::uint16_t U16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::int32_t I32(const BYTE* p) { return static_cast<std::int32_t>(U32(p)); }

// Straight ARGB pixels, row after row, top first.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  // Set when the alpha in argb is to be used as it stands; DecodeDib then skips the AND mask.
  bool has_alpha = false;
};

int MaskShift(std::uint32_t m) {
  int s = 0;
  // The test on m keeps a zero mask from looping forever.
  while (m && !(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}

std::uint32_t MaskValue(std::uint32_t v, std::uint32_t mask) {
  if (!mask) return 0;
  int s = MaskShift(mask);
  std::uint32_t bits = mask >> s;
  // Stretches a field of any width to 0..255 by dividing by its largest value. With mask 0x7C00
  // and v 0x4000 the field is 16 of 31, giving 16 * 255 / 31 = 131.
  return ((v & mask) >> s) * 255 / bits;
}

// A DIB: its header at `data`, pixels at `bits` (or right after the header,
// the masks and the palette when `bits` is 0). Icons give twice their height
// and an AND mask after the colour rows.
std::optional<Pixels> DecodeDib(const BYTE* data, std::size_t size, std::size_t bits, bool icon) {
  if (size < 12) return std::nullopt;
  std::uint32_t hsize = U32(data);
  int width, height, bpp;
  std::uint32_t compression = 0, colors = 0;
  bool core = hsize == 12;
  if (core) {
    width = U16(data + 4);
    // The 12-byte header has 16-bit sizes; the height is read as signed, so a negative one means
    // top-down here too.
    height = static_cast<std::int16_t>(U16(data + 6));
    bpp = U16(data + 10);
  } else {
    if (hsize < 40 || size < hsize) return std::nullopt;
    width = I32(data + 4);
    height = I32(data + 8);
    bpp = U16(data + 14);
    compression = U32(data + 16);
    colors = U32(data + 32);
  }
  bool top_down = height < 0;
  if (top_down) height = -height;
  // An icon's 32x32 image carries height 64, colour rows plus mask rows, so it is halved before
  // the range check and all size arithmetic.
  if (icon) height /= 2;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return std::nullopt;
  if (compression != 0 && compression != 3 && compression != 6) return std::nullopt;
  std::uint32_t rmask = 0x00FF0000, gmask = 0x0000FF00, bmask = 0x000000FF, amask = 0;
  // 16-bit pixels default to five bits per channel; the masks read below replace this when
  // compression is 3 or 6.
  if (bpp == 16) rmask = 0x7C00, gmask = 0x03E0, bmask = 0x001F;
  std::size_t pos = hsize;
  if (compression == 3 || compression == 6) {
    // Headers of 52 bytes or more hold the masks inside themselves. A shorter one has them in the
    // 12 bytes after it, so pos must move past them to reach the palette or pixels.
    if (hsize >= 52) {
      rmask = U32(data + 40), gmask = U32(data + 44), bmask = U32(data + 48);
      if (hsize >= 56) amask = U32(data + 52);
    } else {
      if (size < pos + 12) return std::nullopt;
      rmask = U32(data + pos), gmask = U32(data + pos + 4), bmask = U32(data + pos + 8);
      pos += 12;
    }
  }
  std::vector<std::uint32_t> palette;
  if (bpp <= 8) {
    // A zero colour count means the full table for the depth, for example 16 entries at 4 bits.
    std::size_t n = colors ? colors : (1u << bpp);
    if (n > 256) return std::nullopt;
    std::size_t entry = core ? 3 : 4;
    if (size < pos + n * entry) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
      const BYTE* e = data + pos + i * entry;
      // Entries are stored blue, green, red; the fourth byte of the longer form is ignored and
      // alpha is forced to opaque.
      palette.push_back(0xFF000000u | (e[2] << 16) | (e[1] << 8) | e[0]);
    }
    pos += n * entry;
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    return std::nullopt;
  }
  // An explicit pixel offset wins over the computed one, but the masks and palette have already
  // been read from behind the header.
  if (bits) pos = bits;
  // Rows are padded to 4 bytes: 5 pixels at 24 bits need 15 bytes and take 16. The mask rows
  // follow the same rule at 1 bit per pixel.
  std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  // Checked once here so the loops below can read rows without bounds tests. An icon must have
  // room for its mask even if alpha later makes the mask unnecessary.
  std::size_t need = pos + stride * height + (icon ? mask_stride * height : 0);
  if (size < need) return std::nullopt;
  Pixels px;
  px.width = width;
  px.height = height;
  px.argb.resize(static_cast<std::size_t>(width) * height);
  bool any_alpha = false;
  for (int row = 0; row < height; ++row) {
    const BYTE* r = data + pos + stride * row;
    // Rows are stored bottom first unless the height was negative; of 3 rows, stored row 0 lands
    // at y = 2.
    int y = top_down ? row : height - 1 - row;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = 0;
      switch (bpp) {
        // The leftmost pixel is in the highest bit: x = 10 reads bit 5 of byte 1. Four-bit pixels
        // likewise take the high half first.
        case 1: p = palette.at((r[x / 8] >> (7 - x % 8)) & 1); break;
        case 4: p = palette.at((r[x / 2] >> (x % 2 ? 0 : 4)) & 0xF); break;
        case 8: p = palette.at(r[x]); break;
        case 16: {
          std::uint32_t v = U16(r + x * 2);
          p = 0xFF000000u | (MaskValue(v, rmask) << 16) | (MaskValue(v, gmask) << 8) | MaskValue(v, bmask);
          break;
        }
        case 24: p = 0xFF000000u | (r[x * 3 + 2] << 16) | (r[x * 3 + 1] << 8) | r[x * 3]; break;
        case 32: {
          std::uint32_t v = U32(r + x * 4);
          // Uncompressed pixels take alpha from the top byte; masked ones use the alpha mask, or
          // count as opaque without one.
          std::uint32_t a = (compression == 0) ? (v >> 24) : (amask ? MaskValue(v, amask) : 255);
          if (a) any_alpha = true;
          p = (a << 24) | (MaskValue(v, rmask) << 16) | (MaskValue(v, gmask) << 8) | MaskValue(v, bmask);
          break;
        }
      }
      px.argb[static_cast<std::size_t>(y) * width + x] = p;
    }
  }
  // 32-bit images with no alpha at all are opaque, as Windows draws them.
  if (bpp == 32 && (!any_alpha || !icon)) {
    // Applies to every 32-bit image that is not an icon, even if its top bytes are non-zero; only
    // icons keep their alpha.
    for (auto& p : px.argb) p |= 0xFF000000u;
  } else if (bpp == 32) {
    px.has_alpha = true;
  }
  if (icon && !px.has_alpha) {
    const BYTE* mask = data + pos + stride * height;
    for (int row = 0; row < height; ++row) {
      int y = top_down ? row : height - 1 - row;
      for (int x = 0; x < width; ++x) {
        bool transparent = (mask[mask_stride * row + x / 8] >> (7 - x % 8)) & 1;
        // A set mask bit clears the whole pixel, colour included. Mask rows run in the same
        // direction as the colour rows.
        if (transparent) px.argb[static_cast<std::size_t>(y) * width + x] = 0;
      }
    }
  }
  return px;
}

std::shared_ptr<Surface> ToSurface(const Pixels& px) {
  auto s = SurfaceAccess::Make(px.width, px.height, true, false, nullptr);
  if (!s) return nullptr;
  std::uint32_t* d = s->Data();
  int stride = s->StridePixels();
  for (int y = 0; y < px.height; ++y) {
    for (int x = 0; x < px.width; ++x) {
      std::uint32_t p = px.argb[static_cast<std::size_t>(y) * px.width + x];
      std::uint32_t a = p >> 24;
      // Adding 127 rounds to nearest: c = 10 with a = 150 gives 1627 / 255 = 6, where plain
      // division would give 5.
      auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      d[y * stride + x] = (a << 24) | (pm((p >> 16) & 0xFF) << 16) | (pm((p >> 8) & 0xFF) << 8) | pm(p & 0xFF);
    }
  }
  // Cairo must be told that the pixels were changed outside its own drawing calls.
  cairo_surface_mark_dirty(SurfaceAccess::Cairo(*s));
  return s;
}

std::optional<Pixels> DecodeWithStb(const BYTE* data, std::size_t size) {
  int w = 0, h = 0, n = 0;
  // The final 4 asks for RGBA whatever the file stores, so the loop can step 4 bytes per pixel.
  stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
  if (!rgba) return std::nullopt;
  Pixels px;
  px.width = w;
  px.height = h;
  px.has_alpha = true;
  px.argb.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < px.argb.size(); ++i) {
    const stbi_uc* q = rgba + i * 4;
    px.argb[i] = (static_cast<std::uint32_t>(q[3]) << 24) | (q[0] << 16) | (q[1] << 8) | q[2];
  }
  stbi_image_free(rgba);
  return px;
}

// A copy scaled bilinearly to a new size.
std::shared_ptr<Surface> Scaled(const std::shared_ptr<Surface>& s, int width, int height) {
  // When the size already fits, the same surface is returned, shared rather than copied.
  if (!s || (s->Width() == width && s->Height() == height)) return s;
  auto out = SurfaceAccess::Make(width, height, true, s->Monochrome(), nullptr);
  if (!out) return nullptr;
  cairo_t* cr = cairo_create(SurfaceAccess::Cairo(*out));
  // The scale has to be set before the source, since cairo fixes a source's position by the
  // transformation in force when it is set.
  cairo_scale(cr, static_cast<double>(width) / s->Width(), static_cast<double>(height) / s->Height());
  cairo_set_source_surface(cr, SurfaceAccess::Cairo(*s), 0, 0);
  // Repeats the edge pixels, so filtering at the border does not blend in transparency from
  // outside the image.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

}  // namespace

std::shared_ptr<Surface> DecodeBmp(const BYTE* data, std::size_t size, bool has_file_header) {
  if (has_file_header) {
    if (size < 14 || data[0] != 'B' || data[1] != 'M') return nullptr;
    std::uint32_t off = U32(data + 10);
    if (off < 14 || off > size) return nullptr;
    // The stored offset counts from the start of the file, while DecodeDib gets data past the
    // 14-byte file header. An offset of 54 becomes 40, just behind a 40-byte header.
    auto px = DecodeDib(data + 14, size - 14, off - 14, false);
    return px ? ToSurface(*px) : nullptr;
  }
  auto px = DecodeDib(data, size, 0, false);
  return px ? ToSurface(*px) : nullptr;
}

std::optional<IcoImage> DecodeIco(const BYTE* data, std::size_t size, int want_w, int want_h) {
  if (size < 6 || U16(data) != 0 || (U16(data + 2) != 1 && U16(data + 2) != 2)) return std::nullopt;
  std::size_t count = U16(data + 4);
  if (count == 0 || size < 6 + count * 16) return std::nullopt;
  std::size_t best = 0;
  long best_score = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* e = data + 6 + i * 16;
    // The directory stores sizes in one byte, with 0 standing for 256.
    int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    if (want_w == 0 && want_h == 0) break;  // the first image
    // Sums the distance in width and height; a side wanted as 0 adds nothing. For 32x32, entries
    // of 16x16 and 48x48 both score 32, and the earlier one wins the tie.
    long score = std::labs(static_cast<long>(w) - (want_w ? want_w : w)) +
                 std::labs(static_cast<long>(h) - (want_h ? want_h : h));
    if (best_score < 0 || score < best_score) {
      best_score = score;
      best = i;
    }
  }
  const BYTE* e = data + 6 + best * 16;
  std::uint32_t len = U32(e + 8), off = U32(e + 12);
  // Testing off first keeps size - off from wrapping, and the subtraction avoids an overflowing
  // off + len.
  if (off >= size || len > size - off) return std::nullopt;
  const BYTE* img = data + off;
  std::optional<Pixels> px;
  if (len >= 8 && std::memcmp(img, "\x89PNG\r\n\x1a\n", 8) == 0) px = DecodeWithStb(img, len);
  else px = DecodeDib(img, len, 0, true);
  if (!px) return std::nullopt;
  auto s = ToSurface(*px);
  if (!s) return std::nullopt;
  // A side given as 0 takes the decoded image's size, not the one in the directory.
  int w = want_w ? want_w : px->width, h = want_h ? want_h : px->height;
  s = Scaled(s, w, h);
  if (!s) return std::nullopt;
  return IcoImage{s, w, h};
}

}  // namespace plat::gfx::detail

using namespace plat::gfx;
using namespace plat::gfx::detail;

namespace {

// Sets the last error itself on failure, so the caller just returns 0. An empty file succeeds here
// and is refused later by the decoders' size checks.
bool ReadFile(LPCWSTR path, std::vector<BYTE>& out) {
  auto host = plat::sys::HostPath(std::u16string_view(path, plat::WcsLen(path)));
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::ifstream f(*host, std::ios::binary);
  if (!f) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

std::uint32_t LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int width, int height, UINT flags) {
  EnsureStock();
  if (!name || (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR) || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Owns the file's contents while bytes merely points into them, so it must live until decoding
  // is done.
  std::vector<BYTE> file;
  std::span<const BYTE> bytes;
  if (flags & LR_LOADFROMFILE) {
    if (IS_INTRESOURCE(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (!ReadFile(name, file)) return 0;
    bytes = file;
  } else {
    // Cursors are looked up as icon groups too, and end up as IconObj like icons.
    bytes = plat::res::Find(module, type == IMAGE_BITMAP ? RT_BITMAP : RT_GROUP_ICON, name);
    if (bytes.empty()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return 0;
    }
  }
  if (type == IMAGE_BITMAP) {
    // Detected from the bytes, so both sources work with or without a file header.
    bool header = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    auto s = DecodeBmp(bytes.data(), bytes.size(), header);
    if (!s) {
      SetLastError(ERROR_INVALID_DATA);
      return 0;
    }
    if (width || height) s = Scaled(s, width ? width : s->Width(), height ? height : s->Height());
    auto b = std::make_shared<BitmapObj>();
    b->surface = s;
    return Objects().Add(b);
  }
  // Only sides left at 0 become 32. Without the flag, two zeros make DecodeIco take the first
  // image at its own size.
  if ((flags & LR_DEFAULTSIZE) && width == 0) width = 32;
  if ((flags & LR_DEFAULTSIZE) && height == 0) height = 32;
  auto ico = DecodeIco(bytes.data(), bytes.size(), width, height);
  if (!ico) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  auto ic = std::make_shared<IconObj>();
  ic->image = ico->image;
  return Objects().Add(ic);
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) { return LoadImageW(module, name, IMAGE_ICON, 32, 32, 0); }
