#include <gtest/gtest.h>

#include <thread>

#include "platform/gfx/gdi.h"
#include "tests/platform/gfx/canvas.h"
#include "tests/support/sysroot.h"

using plvtest::Canvas;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

class Blit : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
};

// A 4 x 4 source: left half red, right half blue.
void PaintHalves(Canvas& src) {
  src.Fill(RECT{0, 0, 2, 4}, kRed);
  src.Fill(RECT{2, 0, 4, 4}, kBlue);
}

TEST_F(Blit, BitBltCopiesAndLeavesTheDestinationWhereTheSourceEnds) {
  Canvas src(4, 4), dst(10, 10);
  PaintHalves(src);
  ASSERT_TRUE(BitBlt(dst.dc(), 1, 1, 8, 8, src.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.At(1, 1), kRed);
  EXPECT_EQ(dst.At(4, 4), kBlue);
  // Beyond the 4 x 4 source nothing changes.
  EXPECT_EQ(dst.At(5, 5), kWhite);
  EXPECT_EQ(dst.At(8, 2), kWhite);
  // A source origin left of the bitmap leaves the first columns alone.
  Canvas d2(6, 6);
  ASSERT_TRUE(BitBlt(d2.dc(), 0, 0, 4, 4, src.dc(), -2, 0, SRCCOPY));
  EXPECT_EQ(d2.At(0, 0), kWhite);
  EXPECT_EQ(d2.At(2, 0), kRed);
}

TEST_F(Blit, ColourToMonochromeMarksTheSourceBackgroundAsOne) {
  Canvas src(4, 1);
  src.Fill(RECT{0, 0, 2, 1}, kMagenta);
  src.Fill(RECT{2, 0, 4, 1}, kGreen);
  SetBkColor(src.dc(), kMagenta);
  HDC mdc = CreateCompatibleDC(src.dc());
  HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(mdc, mono);
  ASSERT_TRUE(BitBlt(mdc, 0, 0, 4, 1, src.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mdc, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(mdc, 1, 0), kWhite);
  EXPECT_EQ(GetPixel(mdc, 2, 0), kBlack);

  // Back to colour: 1 takes the destination's background colour, 0 its text colour.
  Canvas back(4, 1);
  SetBkColor(back.dc(), kBlue);
  SetTextColor(back.dc(), kRed);
  ASSERT_TRUE(BitBlt(back.dc(), 0, 0, 4, 1, mdc, 0, 0, SRCCOPY));
  EXPECT_EQ(back.At(0, 0), kBlue);
  EXPECT_EQ(back.At(3, 0), kRed);
  SelectObject(mdc, old);
  DeleteObject(mono);
  DeleteDC(mdc);
}

TEST_F(Blit, StretchBltScalesByNearestAndByHalftone) {
  Canvas src(4, 4), dst(16, 8);
  PaintHalves(src);
  ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 8, 8, src.dc(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), kRed);
  EXPECT_EQ(dst.At(3, 7), kRed);
  EXPECT_EQ(dst.At(4, 0), kBlue);
  EXPECT_EQ(dst.At(8, 0), kWhite);

  SetStretchBltMode(dst.dc(), HALFTONE);
  ASSERT_TRUE(StretchBlt(dst.dc(), 8, 0, 8, 8, src.dc(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(dst.At(8, 4), kRed);
  EXPECT_EQ(dst.At(15, 4), kBlue);
  // The seam is blended.
  COLORREF seam = dst.At(11, 4);
  EXPECT_GT(GetRValue(seam), 0);
  EXPECT_GT(GetBValue(seam), 0);
}

TEST_F(Blit, MaskBltKeepsTheDestinationWhereTheMaskIsOne) {
  Canvas src(4, 4), dst(4, 4, kGreen);
  PaintHalves(src);
  // Mask rows of 16 bits: 1100 means keep the destination in the first two columns.
  const BYTE bits[] = {0xC0, 0, 0xC0, 0, 0xC0, 0, 0xC0, 0};
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, bits);
  ASSERT_TRUE(MaskBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, mask, 0, 0, MAKEROP4(DSTCOPY, SRCCOPY)));
  EXPECT_EQ(dst.At(0, 0), kGreen);
  EXPECT_EQ(dst.At(1, 3), kGreen);
  EXPECT_EQ(dst.At(2, 0), kBlue);
  EXPECT_EQ(dst.At(3, 3), kBlue);
  // A colour mask is refused.
  EXPECT_FALSE(MaskBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, src.bitmap(), 0, 0, MAKEROP4(DSTCOPY, SRCCOPY)));
  DeleteObject(mask);
}

// Two threads copy between the same surfaces in opposite directions, one with
// a mask whose own DC the other draws into: every blit takes its locks in one
// order, so neither waits for the other for ever (the thread sanitizer sees
// no lock-order cycle).
TEST_F(Blit, OppositeBlitsBetweenTheSameSurfacesNeverDeadlock) {
  Canvas a(8, 8, kRed), b(8, 8, kBlue);
  HDC mdc = CreateCompatibleDC(a.dc());
  HBITMAP mask = CreateBitmap(8, 8, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(mdc, mask);
  constexpr int kRounds = 2000;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_TRUE(BitBlt(b.dc(), 0, 0, 8, 8, a.dc(), 0, 0, SRCCOPY));
      EXPECT_TRUE(BitBlt(mdc, 0, 0, 8, 8, a.dc(), 0, 0, SRCCOPY));
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_TRUE(BitBlt(a.dc(), 0, 0, 8, 8, b.dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(MaskBlt(a.dc(), 0, 0, 8, 8, b.dc(), 0, 0, mask, 0, 0, MAKEROP4(DSTCOPY, SRCCOPY)));
  }
  other.join();
  SelectObject(mdc, old);
  DeleteObject(mask);
  DeleteDC(mdc);
}

TEST_F(Blit, TransparentBltSkipsExactlyTheKeyColour) {
  Canvas src(3, 1), dst(3, 1, kGreen);
  src.Fill(RECT{0, 0, 1, 1}, kMagenta);
  src.Fill(RECT{1, 0, 2, 1}, RGB(254, 0, 255));
  src.Fill(RECT{2, 0, 3, 1}, kRed);
  ASSERT_TRUE(TransparentBlt(dst.dc(), 0, 0, 3, 1, src.dc(), 0, 0, 3, 1, kMagenta));
  EXPECT_EQ(dst.At(0, 0), kGreen);
  EXPECT_EQ(dst.At(1, 0), RGB(254, 0, 255));
  EXPECT_EQ(dst.At(2, 0), kRed);
}

TEST_F(Blit, AMirroredDcFlipsPositionsAndCopies) {
  Canvas src(4, 4), dst(10, 4);
  PaintHalves(src);
  SetLayout(dst.dc(), LAYOUT_RTL);
  dst.Fill(RECT{0, 0, 2, 4}, kGreen);  // the logical left is the right edge
  EXPECT_EQ(GetPixel(dst.dc(), 0, 0), kGreen);
  SetLayout(dst.dc(), 0);
  EXPECT_EQ(dst.At(9, 0), kGreen);
  EXPECT_EQ(dst.At(8, 0), kGreen);
  EXPECT_EQ(dst.At(7, 0), kWhite);

  SetLayout(dst.dc(), LAYOUT_RTL);
  ASSERT_TRUE(BitBlt(dst.dc(), 2, 0, 4, 4, src.dc(), 0, 0, SRCCOPY));
  SetLayout(dst.dc(), 0);
  // Logical columns 2..5 are device columns 7..4, the copy mirrored.
  EXPECT_EQ(dst.At(7, 0), kRed);
  EXPECT_EQ(dst.At(4, 0), kBlue);
}

TEST_F(Blit, BitmapsExportAsPng) {
  Canvas c(3, 2);
  c.Fill(RECT{0, 0, 1, 1}, kRed);
  std::string path = root_.scratch() + "/out.png";
  ASSERT_TRUE(plat::gfx::SaveBitmapPng(c.bitmap(), path));
  std::string bytes = plvtest::ReadHostFile(path);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

}  // namespace
