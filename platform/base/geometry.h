// Points, sizes and rectangles in the Win32 layout, shared by windows and drawing.
// A RECT excludes its right and bottom edges, as on Windows.
#pragma once

#include <algorithm>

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

// The one set of rectangle helpers of the layer. An empty rectangle (no
// pixel inside) may still have a position; Intersect keeps it ordered.
namespace plat {

constexpr LONG Width(const RECT& r) { return r.right - r.left; }
constexpr LONG Height(const RECT& r) { return r.bottom - r.top; }
constexpr bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
constexpr bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
constexpr bool Equal(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

constexpr RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The bounding rectangle; an empty side does not count.
constexpr RECT Union(const RECT& a, const RECT& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

constexpr RECT Offset(const RECT& r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
// Grows each side by dx, dy (shrinks for negative values).
constexpr RECT Inflate(const RECT& r, LONG dx, LONG dy) { return RECT{r.left - dx, r.top - dy, r.right + dx, r.bottom + dy}; }
// Left <= right and top <= bottom.
constexpr RECT Ordered(RECT r) {
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  return r;
}
// The rectangle mirrored inside a width (right-to-left layouts).
constexpr RECT Mirrored(const RECT& r, LONG width) { return RECT{width - r.right, r.top, width - r.left, r.bottom}; }

}  // namespace plat
