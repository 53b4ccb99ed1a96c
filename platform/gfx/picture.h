// Pictures: PNG (with alpha), JPEG, BMP and GIF decoded from memory into
// immutable frames, and drawn scaled into a DC.
//
// A GIF gives every frame composited as it is shown (transparency and the
// disposal methods applied) and each frame's delay exactly as stored, in
// hundredths of a second, 0 included. Other formats are still pictures with one
// frame and no delay list. A decoded picture never changes, so threads share it.
// FIXME: disposal method 2 restores a frame's area to what it showed before
// that frame (the decoder's reading), not to the transparent background.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/gfx/gdi.h"

namespace plat::gfx {

class Picture {
 public:
  // Null when the bytes are no picture of a known format.
  static std::shared_ptr<const Picture> Decode(std::span<const BYTE> bytes);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::size_t FrameCount() const { return frames_.size(); }
  // Frame delays in hundredths of a second, one per frame; nothing for a still picture.
  const std::optional<std::vector<UINT>>& Delays() const { return delays_; }
  // Premultiplied ARGB pixels of a frame, Width() per row.
  const std::vector<std::uint32_t>& Frame(std::size_t index) const { return frames_.at(index); }

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::vector<std::uint32_t>> frames_;
  std::optional<std::vector<UINT>> delays_;
};

// Draws a frame into (x, y, width, height) of the DC: bilinear when scaled,
// alpha composited over what is there. A mirrored DC mirrors the position and
// the picture. False for a stale DC, a frame out of range or an empty size.
[[nodiscard]] bool DrawPicture(HDC dc, const Picture& picture, std::size_t frame, int x, int y, int width, int height);

}  // namespace plat::gfx
