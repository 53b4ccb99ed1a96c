// A colour memory bitmap selected into a DC, for probing rendered pixels.
#pragma once

#include <algorithm>

#include "platform/gfx/gdi.h"

namespace plvtest {

// Owns a memory DC and the bitmap selected into it. Copying is deleted because two owners would
// release the same handles twice.
class Canvas {
 public:
  Canvas(int width, int height, COLORREF fill = RGB(255, 255, 255)) {
    HDC screen = GetDC(0);
    dc_ = CreateCompatibleDC(screen);
    // The bitmap is matched to the screen DC, since a fresh memory DC would give a monochrome one.
    bitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(0, screen);
    old_ = SelectObject(dc_, bitmap_);
    Fill(RECT{0, 0, width, height}, fill);
  }
  ~Canvas() {
    // The first bitmap goes back before the deletion, as GDI requires that a bitmap is not deleted
    // while it is selected.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
  void Fill(RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc_, &r, b);
    DeleteObject(b);
  }
  // The bounding box of pixels that differ from `background`, or an empty rect.
  RECT Ink(COLORREF background, RECT within) const {
    // The box starts inside out, so the first differing pixel sets all four edges: one pixel at
    // (3, 4) gives {3, 4, 4, 5}. Without one, right stays at or below left.
    RECT box{within.right, within.bottom, within.left, within.top};
    for (int y = within.top; y < within.bottom; ++y)
      for (int x = within.left; x < within.right; ++x)
        if (At(x, y) != background) {
          box.left = std::min<LONG>(box.left, x);
          box.top = std::min<LONG>(box.top, y);
          box.right = std::max<LONG>(box.right, x + 1);
          box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    if (box.right <= box.left) return RECT{0, 0, 0, 0};
    return box;
  }

 private:
  HDC dc_ = 0;
  HBITMAP bitmap_ = 0;
  HGDIOBJ old_ = 0;
};

}  // namespace plvtest
