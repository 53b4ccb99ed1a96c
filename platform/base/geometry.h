// Points, sizes and rectangles in the Win32 layout, shared by windows and drawing.
// A RECT excludes its right and bottom edges, as on Windows.
#pragma once

#include "platform/base/types.h"

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
