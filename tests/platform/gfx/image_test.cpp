/*
 * Checks how bitmaps, icons, animations and compiled-in resources are decoded and drawn. The
 * fixture helpers generate the image bytes, which are then written under the temporary root and
 * loaded by a Windows path, registered as resources, or handed straight to the decoder. Results
 * are judged by pixels read from a DC or from a decoded frame, and by sizes, delays and error
 * codes. Decoded pixels are 0xAARRGGBB while a COLORREF has red in its low byte, so the two forms
 * must not be compared directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/error.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/picture.h"
#include "platform/gfx/resource.h"
#include "platform/sys/sys.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/platform/gfx/canvas.h"
#include "tests/support/sysroot.h"

using plvtest::Canvas;
namespace img = plvtest::images;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

class Images : public ::testing::Test {
 protected:
  // Writes bytes to a file on drive C and gives its Windows path.
  std::u16string OnDriveC(const std::u16string& name, const img::Bytes& bytes) {
    std::u16string path = u"C:\\" + name;
    // Loading takes the Windows path, but writing needs the place on the host that it maps to.
    auto host = plat::sys::HostPath(path);
    EXPECT_TRUE(host.has_value());
    img::WriteFile(*host, bytes);
    return path;
  }
  plvtest::TempSysroot root_;
};

// Colours of a 4 x 3 test image, as 0xRRGGBB, by position.
const std::vector<std::uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                             0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080};

// Builds the twelve palette indices row by row. For one bit they alternate between 0 and 1 like a
// chessboard; for other depths they count up modulo 8, so (3, 1) gives (3 + 4) % 8 = 7.
std::vector<std::uint32_t> Indices(int bpp) {
  std::vector<std::uint32_t> px;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) px.push_back(bpp == 1 ? static_cast<std::uint32_t>((x + y) % 2)
                                                      : static_cast<std::uint32_t>((x + y * 4) % 8));
  return px;
}

// Reverses the byte order: 0xFF0000 becomes the COLORREF 0x0000FF. The masks drop everything above
// the low 24 bits, so an alpha byte does no harm.
COLORREF Ref(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

TEST_F(Images, BmpFilesOfEveryDepthAndRowOrderLoadWithExactColours) {
  for (int bpp : {1, 4, 8, 24, 32}) {
    for (bool top_down : {false, true}) {
      SCOPED_TRACE(testing::Message() << bpp << " bpp, top-down " << top_down);
      std::vector<std::uint32_t> idx = Indices(bpp), colours;
      // These colours are the input for 24 and 32 bits and the expected result for all depths. The
      // 32-bit form gets full alpha, which Ref drops again in the comparison.
      for (std::uint32_t i : idx) colours.push_back(kPalette[i] | (bpp == 32 ? 0xFF000000u : 0u));
      // Depths up to 8 store indices with a palette, the deeper ones store the colours themselves.
      auto bytes = bpp <= 8 ? img::Bmp(4, 3, bpp, idx, top_down, kPalette) : img::Bmp(4, 3, bpp, colours, top_down);
      auto path = OnDriveC(u"pic.bmp", bytes);
      HBITMAP b = LoadImageW(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
      ASSERT_NE(b, 0u);
      HDC dc = CreateCompatibleDC(0);
      // GetPixel reads from a DC, so the loaded bitmap has to be selected into one first.
      HGDIOBJ old = SelectObject(dc, b);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dc, x, y), Ref(colours[y * 4 + x])) << x << "," << y;
      SelectObject(dc, old);
      DeleteDC(dc);
      DeleteObject(b);
    }
  }
}

TEST_F(Images, LoadImageReportsMissingAndBrokenFiles) {
  EXPECT_EQ(LoadImageW(0, u"C:\\none.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The signature is right, but five bytes are less than the 14-byte BMP file header. The error
  // must therefore speak of bad data and not of a missing file.
  auto path = OnDriveC(u"bad.bmp", img::Bytes{'B', 'M', 1, 2, 3});
  EXPECT_EQ(LoadImageW(0, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

// Makes a square icon entry with all pixels in one 0xAARRGGBB colour. Fields not set here keep the
// defaults of IcoEntry, and callers may change them afterwards.
img::IcoEntry Entry(int size, std::uint32_t argb, bool png = false) {
  img::IcoEntry e;
  e.width = e.height = size;
  e.argb.assign(static_cast<std::size_t>(size) * size, argb);
  e.png = png;
  return e;
}

TEST_F(Images, IconsDrawWithTheirMaskOrAlpha) {
  // 24-bit colour with an AND mask: the left half is transparent.
  img::IcoEntry masked = Entry(8, 0xFFFF0000);
  masked.bpp = 24;
  masked.mask.assign(64, false);
  // A true mask value hides its pixel. Columns 0 to 3 are hidden, so the probe at (1, 1) sees the
  // green canvas and the one at (6, 1) sees the red icon.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) masked.mask[y * 8 + x] = true;
  // 32-bit alpha: half-transparent blue.
  img::IcoEntry alpha = Entry(8, 0x800000FF);
  img::IcoEntry png = Entry(8, 0x80FF0000, true);
  struct Case {
    const char* name;
    img::IcoEntry entry;
    POINT probe;
    COLORREF expected;
  };
  // Alpha 0x80 is 128 of 255. Blue over green keeps 255 * 128 / 255 = 128 of the blue and 255 *
  // 127 / 255 = 127 of the green; the PNG case is the same sum with red.
  const Case cases[] = {{"mask, hidden", masked, {1, 1}, kGreen},
                        {"mask, shown", masked, {6, 1}, RGB(255, 0, 0)},
                        {"alpha", alpha, {3, 3}, RGB(0, 127, 128)},
                        {"png", png, {3, 3}, RGB(128, 127, 0)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto path = OnDriveC(u"i.ico", img::Ico({k.entry}));
    HICON icon = LoadImageW(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(icon, 0u);
    Canvas c(8, 8, kGreen);
    // A width and height of 0 without DI_DEFAULTSIZE draw the icon at its own size, which here
    // fills the canvas.
    ASSERT_TRUE(DrawIconEx(c.dc(), 0, 0, icon, 0, 0, 0, 0, DI_NORMAL));
    COLORREF got = c.At(k.probe.x, k.probe.y);
    // The tolerance of 2 leaves room for different rounding in the blend.
    EXPECT_NEAR(GetRValue(got), GetRValue(k.expected), 2);
    EXPECT_NEAR(GetGValue(got), GetGValue(k.expected), 2);
    EXPECT_NEAR(GetBValue(got), GetBValue(k.expected), 2);
    DestroyIcon(icon);
  }
}

TEST_F(Images, IconSizeZeroTakesTheFirstImageAndASizeTheNearest) {
  // The small image is red and the large one blue, so a pixel's colour tells which of them was
  // chosen.
  auto path = OnDriveC(u"two.ico", img::Ico({Entry(16, 0xFFFF0000), Entry(32, 0xFF0000FF)}));
  HICON first = LoadImageW(0, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE);
  // For 30 the nearest image is the 32-pixel one. It is loaded at the requested size, so the icon
  // reports 30 and draws blue.
  HICON big = LoadImageW(0, path.c_str(), IMAGE_ICON, 30, 30, LR_LOADFROMFILE);
  ASSERT_TRUE(plat::gfx::IconSize(first));
  EXPECT_EQ(plat::gfx::IconSize(first)->cx, 16);
  EXPECT_EQ(plat::gfx::IconSize(big)->cx, 30);
  Canvas c(40, 40);
  DrawIconEx(c.dc(), 0, 0, big, 0, 0, 0, 0, DI_NORMAL);
  EXPECT_EQ(c.At(15, 15), RGB(0, 0, 255));
  // An explicit size scales the drawing.
  DrawIconEx(c.dc(), 0, 0, first, 40, 40, 0, 0, DI_NORMAL);
  // Neither the 30-pixel icon nor the red one at its own 16 pixels reaches this far, so red here
  // proves the stretch to 40.
  EXPECT_EQ(c.At(38, 38), RGB(255, 0, 0));
  DestroyIcon(first);
  DestroyIcon(big);
  // The handle died with the first call, so a second destroy must fail.
  EXPECT_FALSE(DestroyIcon(big));
}

TEST_F(Images, CompiledInResourcesLoadByName) {
  // The arrays are static so that the bytes outlive the test body, as the registrations may too.
  static const img::Bytes dib = img::Bmp(2, 1, 24, {0xFF123456, 0xFF654321}, false, {}, false);
  static const img::Bytes ico = img::Ico({Entry(4, 0xFF00FF00)});
  static const img::Bytes raw = {1, 2, 3, 4, 5};
  // LoadImageW finds bitmaps under type #2 and icons under type #14, as the loads below show. Any
  // other type, such as IMAGE, is read with FindResourceW.
  plat::res::Register(0, u"#2", u"LOGO", dib);
  plat::res::Register(0, u"#14", u"APP", ico);
  plat::res::Register(0, u"IMAGE", u"BUSY", raw);

  // Without LR_LOADFROMFILE the name is looked up among the resources. Its lower case shows that
  // letter case does not matter.
  HBITMAP b = LoadImageW(0, u"logo", IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
  ASSERT_NE(b, 0u);
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x65, 0x43, 0x21));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(b);
  HICON icon = LoadImageW(0, u"APP", IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR);
  EXPECT_NE(icon, 0u);
  DestroyIcon(icon);

  // The name comes before the type here, the reverse of the order that Register takes.
  HRSRC r = FindResourceW(0, u"busy", u"image");
  ASSERT_NE(r, 0u);
  EXPECT_EQ(SizeofResource(0, r), 5u);
  const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(0, r)));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[4], 5);
  EXPECT_EQ(FindResourceW(0, u"NONE", u"IMAGE"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // Resources belong to a module, so a name registered for module 0 is not found under 7.
  EXPECT_EQ(FindResourceW(7, u"BUSY", u"IMAGE"), 0u);
  EXPECT_EQ(LoadImageW(0, u"NONE", IMAGE_BITMAP, 0, 0, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(Images, GifFramesKeepTheirStoredDelaysAndAreComposited) {
  const std::vector<std::uint32_t> pal = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  std::vector<img::GifFrame> frames(3);
  frames[0].indices.assign(16, 0);
  frames[0].delay = 10;
  frames[1].indices.assign(16, 1);
  frames[1].delay = 20;
  // Frame 2 leaves its left half transparent: frame 1 shows through.
  frames[2].indices.assign(16, 2);
  // Columns 0 and 1 get index 3, which the next line declares transparent, so it acts as a hole
  // and not as white.
  for (int y = 0; y < 4; ++y) frames[2].indices[y * 4] = frames[2].indices[y * 4 + 1] = 3;
  frames[2].transparent = 3;
  frames[2].delay = 0;
  auto pic = plat::gfx::Picture::Decode(img::Gif(4, 4, pal, frames));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->Width(), 4);
  EXPECT_EQ(pic->FrameCount(), 3u);
  ASSERT_TRUE(pic->Delays().has_value());
  // Delays come back as stored. The 0 must not be replaced by a default.
  EXPECT_EQ(*pic->Delays(), (std::vector<UINT>{10, 20, 0}));
  EXPECT_EQ(pic->Frame(0)[0], 0xFFFF0000u);
  // Pixel 0 lies in the hole of frame 2 and shows the green of frame 1, while pixel 3 has the
  // frame's own blue.
  EXPECT_EQ(pic->Frame(2)[0], 0xFF00FF00u);
  EXPECT_EQ(pic->Frame(2)[3], 0xFF0000FFu);

}

TEST_F(Images, StillPicturesHaveOneFrameAndNoDelays) {
  std::vector<std::uint32_t> px(4, 0x80FF0000);
  auto pic = plat::gfx::Picture::Decode(plat::gfx::EncodePng(2, 2, px));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->FrameCount(), 1u);
  // A still picture has no delay list at all, which differs from a list that holds a zero.
  EXPECT_FALSE(pic->Delays().has_value());
  auto bmp = plat::gfx::Picture::Decode(img::Bmp(2, 2, 24, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->Frame(0)[0], 0xFF0000FFu);
  // A signature with almost nothing behind it and an empty buffer must both give no picture.
  EXPECT_FALSE(plat::gfx::Picture::Decode(img::Bytes{'G', 'I', 'F', '8', '9', 'a', 0}));
  EXPECT_FALSE(plat::gfx::Picture::Decode(img::Bytes{}));
}

TEST_F(Images, PicturesDrawScaledAndAlphaComposited) {
  // 2 x 1: opaque red, half-transparent blue.
  auto pic = plat::gfx::Picture::Decode(plat::gfx::EncodePng(2, 1, {0xFFFF0000, 0x800000FF}));
  ASSERT_TRUE(pic);
  Canvas c(40, 20);
  ASSERT_TRUE(plat::gfx::DrawPicture(c.dc(), *pic, 0, 0, 0, 40, 20));
  // Each source pixel spans 20 columns, with centres near 10 and 30. Columns 2 and 37 lie outside
  // the centres, so neither is mixed with its neighbour.
  EXPECT_EQ(c.At(2, 10), RGB(255, 0, 0));
  COLORREF right = c.At(37, 10);
  // Over the white canvas, alpha 128 leaves 255 * 127 / 255 = 127 of the red. Blue stays at 255
  // because both layers have it in full.
  EXPECT_NEAR(GetRValue(right), 127, 3);
  EXPECT_NEAR(GetBValue(right), 255, 3);
  // Bilinear: the middle is a blend.
  COLORREF mid = c.At(20, 10);
  EXPECT_LT(GetRValue(mid), 255);
  EXPECT_GT(GetBValue(mid), 0);
  // The only frame is number 0, so index 1 is out of range and must be refused.
  EXPECT_FALSE(plat::gfx::DrawPicture(c.dc(), *pic, 1, 0, 0, 4, 4));
}

}  // namespace
