// Decoding and drawing a 30-frame GIF, and drawing 1,000 text runs.
#include <benchmark/benchmark.h>

#include "platform/gfx/gdi.h"
#include "platform/gfx/picture.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/platform/gfx/canvas.h"

namespace {

plvtest::images::Bytes ThirtyFrames() {
  std::vector<plvtest::images::GifFrame> frames(30);
  for (int k = 0; k < 30; ++k) {
    frames[k].indices.resize(64 * 64);
    // The index is (row + column + frame) % 4, which gives diagonal stripes that shift with the
    // frame number. Pixel 65 in frame 2 is row 1, column 1, so (1 + 1 + 2) % 4 = 0, red.
    for (int i = 0; i < 64 * 64; ++i) frames[k].indices[i] = static_cast<std::uint8_t>((i / 64 + i % 64 + k) % 4);
    frames[k].delay = 10;
  }
  return plvtest::images::Gif(64, 64, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, frames);
}

void BM_DecodeGif30(benchmark::State& state) {
  // The file is built before the loop, so that only decoding is timed.
  auto bytes = ThirtyFrames();
  for (auto _ : state) {
    auto pic = plat::gfx::Picture::Decode(bytes);
    benchmark::DoNotOptimize(pic);
  }
}
BENCHMARK(BM_DecodeGif30);

void BM_DrawGif30Frames(benchmark::State& state) {
  // Decoding stays outside the timed loop. One iteration draws all 30 frames, scaled from 64 to
  // 128 pixels a side.
  auto pic = plat::gfx::Picture::Decode(ThirtyFrames());
  plvtest::Canvas c(128, 128);
  for (auto _ : state) {
    for (std::size_t f = 0; f < pic->FrameCount(); ++f)
      benchmark::DoNotOptimize(plat::gfx::DrawPicture(c.dc(), *pic, f, 0, 0, 128, 128));
  }
}
BENCHMARK(BM_DrawGif30Frames);

void BM_DrawText1000(benchmark::State& state) {
  plvtest::Canvas c(400, 100);
  HFONT f = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Tahoma");
  SelectObject(c.dc(), f);
  SetBkMode(c.dc(), TRANSPARENT);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // DrawTextW receives the rectangle by pointer and may change it, so a fresh one is made for
      // each run.
      RECT r{0, 0, 400, 100};
      benchmark::DoNotOptimize(DrawTextW(c.dc(), u"Select the printer to set up, then click Next.", -1, &r,
                                         DT_LEFT | DT_WORDBREAK));
    }
  }
  DeleteObject(f);
}
BENCHMARK(BM_DrawText1000)->Unit(benchmark::kMillisecond);

}  // namespace
