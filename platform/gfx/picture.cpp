// Pictures decoded with stb_image.
#include "platform/gfx/picture.h"

#include <stb_image.h>

#include <cstring>

namespace plat::gfx {
namespace {

// Decodes pictures from memory into premultiplied ARGB frames. Decode sends GIF data to stb's GIF
// loader, which returns all frames in one block with their delays, and anything else to the
// general loader for a single frame. Both ask for four channels, copy through Premultiplied and
// then free stb's buffers, so the Picture owns its pixels.
std::vector<std::uint32_t> Premultiplied(const stbi_uc* rgba, std::size_t count) {
  std::vector<std::uint32_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const stbi_uc* q = rgba + i * 4;
    std::uint32_t a = q[3];
    auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    out[i] = (a << 24) | (pm(q[0]) << 16) | (pm(q[1]) << 8) | pm(q[2]);
  }
  return out;
}

bool IsGif(std::span<const BYTE> b) {
  return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

}  // namespace

std::shared_ptr<const Picture> Picture::Decode(std::span<const BYTE> bytes) {
  // The upper limit keeps the size within the int that stb takes.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  auto pic = std::make_shared<Picture>();
  if (IsGif(bytes)) {
    int* delays = nullptr;
    int w = 0, h = 0, frames = 0, comp = 0;
    stbi_uc* data = stbi_load_gif_from_memory(bytes.data(), static_cast<int>(bytes.size()), &delays, &w, &h, &frames,
                                              &comp, 4);
    if (!data || frames <= 0 || w <= 0 || h <= 0) {
      // Either buffer may exist on a failed load, so each is released separately.
      if (data) stbi_image_free(data);
      if (delays) stbi_image_free(delays);
      return nullptr;
    }
    pic->width_ = w;
    pic->height_ = h;
    std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<UINT> list;
    for (int f = 0; f < frames; ++f) {
      // Frames lie back to back at 4 bytes per pixel: at 10x10, n is 100 and frame 2 starts at
      // byte 800.
      pic->frames_.push_back(Premultiplied(data + n * 4 * f, n));
      // The decoder gives ten times the stored hundredths.
      list.push_back(delays ? static_cast<UINT>(delays[f] / 10) : 0);
    }
    // Set for a GIF even with one frame; the path below leaves it empty.
    pic->delays_ = std::move(list);
    stbi_image_free(data);
    if (delays) stbi_image_free(delays);
    return pic;
  }
  int w = 0, h = 0, comp = 0;
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp, 4);
  if (!data) return nullptr;
  pic->width_ = w;
  pic->height_ = h;
  pic->frames_.push_back(Premultiplied(data, static_cast<std::size_t>(w) * h));
  stbi_image_free(data);
  return pic;
}

}  // namespace plat::gfx
