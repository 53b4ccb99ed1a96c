/*
 * Checks the GDI layer by drawing on a small bitmap and reading single pixels back, and also
 * covers handle lifetime, object queries and device capabilities. Probes sit on both sides of an
 * expected edge, so a shape that is one pixel too large or too small is noticed. Tests that draw
 * with their own pen or brush select it, draw, put the former object back and only then delete
 * their own. The fixture gives each test a fresh temporary system root.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/error.h"
#include "platform/gfx/gdi.h"
#include "platform/sys/sys.h"
#include "tests/platform/gfx/canvas.h"
#include "tests/support/sysroot.h"

using plvtest::Canvas;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class Gdi : public ::testing::Test {
 protected:
  plvtest::TempSysroot root_;
};

TEST_F(Gdi, StaleHandlesFailWithoutCrashing) {
  HDC screen = GetDC(0);
  HDC dc = CreateCompatibleDC(screen);
  ASSERT_NE(dc, 0u);
  ASSERT_TRUE(DeleteDC(dc));
  RECT r{0, 0, 4, 4};
  // The variable still holds the old handle value, so these calls must recognise it as dead and
  // return their failure results: 0, CLR_INVALID or a null object.
  EXPECT_EQ(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  EXPECT_EQ(DrawTextW(dc, u"x", -1, &r, 0), 0);
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), 0u);
  HBRUSH b = CreateSolidBrush(kRed);
  ASSERT_TRUE(DeleteObject(b));
  EXPECT_FALSE(DeleteObject(b));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
  // The first release already gave the DC back, so the same handle is no longer valid here.
  EXPECT_EQ(ReleaseDC(0, screen), 0);
}

TEST_F(Gdi, SelectObjectReturnsThePreviousObjectAndStockObjectsSurviveDelete) {
  Canvas c(4, 4);
  HBRUSH stock = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  HBRUSH red = CreateSolidBrush(kRed);
  HGDIOBJ first = SelectObject(c.dc(), red);
  EXPECT_NE(first, 0u);
  // Selecting returns the object it replaces, so the brush chosen one call earlier comes back.
  // This also takes the red brush out of the DC before its deletion below.
  EXPECT_EQ(SelectObject(c.dc(), stock), red);
  // Deleting a stock object reports success but has no effect, so the handle stays the same and
  // still names a brush.
  EXPECT_TRUE(DeleteObject(stock));
  EXPECT_EQ(GetStockObject(NULL_BRUSH), stock);
  EXPECT_EQ(GetObjectType(stock), OBJ_BRUSH);
  DeleteObject(red);
}

TEST_F(Gdi, GetObjectGivesBitmapSizeAndFontBack) {
  HDC screen = GetDC(0);
  HBITMAP b = CreateCompatibleBitmap(screen, 40, 30);
  BITMAP bm{};
  // The result is the number of bytes written, so the full size shows that the whole structure was
  // filled.
  ASSERT_EQ(GetObjectW(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 40);
  EXPECT_EQ(bm.bmHeight, 30);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  LOGFONTW lf{};
  lf.lfHeight = -14;
  lf.lfWeight = FW_BOLD;
  lf.lfUnderline = 1;
  std::u16string face = u"Tahoma";
  // Only the six letters are copied. The zeroed structure supplies the terminator.
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  LOGFONTW back{};
  ASSERT_EQ(GetObjectW(f, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfHeight, -14);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  EXPECT_EQ(back.lfUnderline, 1);
  EXPECT_EQ(std::u16string(back.lfFaceName), u"Tahoma");
  DeleteObject(f);
  DeleteObject(b);
  ReleaseDC(0, screen);
}

TEST_F(Gdi, ScreenDcReportsTheMachineDpi) {
  // The two axes get different values, so that mixing up horizontal and vertical would show.
  plat::sys::SetMachine("display", "dpi_x", "120");
  plat::sys::SetMachine("display", "dpi_y", "144");
  HDC screen = GetDC(0);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 120);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 144);
  ReleaseDC(0, screen);
}

TEST_F(Gdi, FillRectLeavesOutTheRightAndBottomEdges) {
  Canvas c(10, 10);
  // This covers columns 2 to 5 and rows 3 to 6. Pixel (5, 6) is the last one filled, while column
  // 6 and row 7 stay white.
  c.Fill(RECT{2, 3, 6, 7}, kRed);
  EXPECT_EQ(c.At(2, 3), kRed);
  EXPECT_EQ(c.At(5, 6), kRed);
  EXPECT_EQ(c.At(6, 6), kWhite);
  EXPECT_EQ(c.At(5, 7), kWhite);
  EXPECT_EQ(c.At(1, 3), kWhite);
}

TEST_F(Gdi, LinesLeaveOutTheEndPoint) {
  Canvas c(12, 12);
  HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
  HGDIOBJ old = SelectObject(c.dc(), pen);
  MoveToEx(c.dc(), 2, 5, nullptr);
  // Going from x = 2 to 9 paints columns 2 to 8.
  LineTo(c.dc(), 9, 5);
  EXPECT_EQ(c.At(2, 5), kBlack);
  EXPECT_EQ(c.At(8, 5), kBlack);
  EXPECT_EQ(c.At(9, 5), kWhite);
  EXPECT_EQ(c.At(5, 4), kWhite);
  MoveToEx(c.dc(), 1, 9, nullptr);
  // From y = 9 up to 2 the painted rows are 9 to 3. The pixel left out is the destination,
  // whatever the direction.
  LineTo(c.dc(), 1, 2);  // upwards
  EXPECT_EQ(c.At(1, 9), kBlack);
  EXPECT_EQ(c.At(1, 3), kBlack);
  EXPECT_EQ(c.At(1, 2), kWhite);
  SelectObject(c.dc(), old);
  DeleteObject(pen);
}

TEST_F(Gdi, AWidePenIsCentredOnItsLine) {
  Canvas c(20, 20);
  HPEN pen = CreatePen(PS_SOLID, 3, kBlue);
  HGDIOBJ old = SelectObject(c.dc(), pen);
  MoveToEx(c.dc(), 10, 2, nullptr);
  // Three pixels centred on x = 10 cover columns 9 to 11.
  LineTo(c.dc(), 10, 15);
  EXPECT_EQ(c.At(9, 8), kBlue);
  EXPECT_EQ(c.At(11, 8), kBlue);
  EXPECT_EQ(c.At(8, 8), kWhite);
  EXPECT_EQ(c.At(12, 8), kWhite);
  SelectObject(c.dc(), old);
  DeleteObject(pen);
}

TEST_F(Gdi, AWideOutlineClosesItsCorners) {
  Canvas c(30, 30);
  HPEN pen = CreatePen(PS_SOLID, 3, kBlue);
  HGDIOBJ old = SelectObject(c.dc(), pen);
  MoveToEx(c.dc(), 5, 5, nullptr);
  LineTo(c.dc(), 5, 20);
  LineTo(c.dc(), 20, 20);
  LineTo(c.dc(), 20, 5);
  LineTo(c.dc(), 5, 5);
  // These points lie one pixel diagonally outside the corners of the path, where strokes that
  // simply stopped at their end points would leave a notch. The strokes reach inwards to 6, so (7,
  // 7) stays white.
  for (POINT p : {POINT{4, 4}, POINT{21, 21}, POINT{4, 21}, POINT{21, 4}}) EXPECT_EQ(c.At(p.x, p.y), kBlue);
  EXPECT_EQ(c.At(7, 7), kWhite);
  SelectObject(c.dc(), old);
  DeleteObject(pen);
}

TEST_F(Gdi, VerticalGradientHasItsVertexColoursOnTheFirstAndLastRows) {
  Canvas c(8, 50);
  // Vertex channels are 16 bits wide with the usual 8-bit value in the high byte, hence the factor
  // 256. The second vertex sits on the exclusive corner (8, 50), so its colour is expected on row
  // 49.
  TRIVERTEX v[2] = {{0, 0, 232 * 256, 246 * 256, 253 * 256, 0}, {8, 50, 196 * 256, 232 * 256, 250 * 256, 0}};
  GRADIENT_RECT g{0, 1};
  ASSERT_TRUE(GradientFill(c.dc(), v, 2, &g, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(c.At(0, 0), RGB(232, 246, 253));
  EXPECT_EQ(c.At(7, 0), RGB(232, 246, 253));
  EXPECT_EQ(c.At(3, 49), RGB(196, 232, 250));
  COLORREF mid = c.At(3, 25);
  EXPECT_LT(GetRValue(mid), 232);
  EXPECT_GT(GetRValue(mid), 196);
  // Rows change monotonically.
  for (int y = 1; y < 50; ++y) EXPECT_LE(GetRValue(c.At(0, y)), GetRValue(c.At(0, y - 1)));
}

TEST_F(Gdi, RectangleFramesWithThePenAndFillsWithTheBrush) {
  Canvas c(20, 20);
  HPEN pen = CreatePen(PS_SOLID, 1, kBlack);
  HBRUSH brush = CreateSolidBrush(kRed);
  HGDIOBJ op = SelectObject(c.dc(), pen);
  HGDIOBJ ob = SelectObject(c.dc(), brush);
  // Right and bottom are exclusive: the frame runs from 2 to 9 and (10, 10) is untouched.
  Rectangle(c.dc(), 2, 2, 10, 10);
  EXPECT_EQ(c.At(2, 2), kBlack);
  EXPECT_EQ(c.At(9, 9), kBlack);
  EXPECT_EQ(c.At(10, 10), kWhite);
  EXPECT_EQ(c.At(5, 5), kRed);
  SelectObject(c.dc(), op);
  SelectObject(c.dc(), ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST_F(Gdi, AFreshMemoryDcMakesMonochromeCompatibleBitmaps) {
  HDC mem = CreateCompatibleDC(0);
  // A new memory DC holds a monochrome bitmap until another is selected, and a compatible bitmap
  // takes over that format.
  HBITMAP b = CreateCompatibleBitmap(mem, 5, 5);
  BITMAP bm{};
  GetObjectW(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(b);
  DeleteDC(mem);
}

}  // namespace
