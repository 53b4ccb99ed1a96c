// A test page and a test control that paint toolkit elements on real
// windows, and pixel probes on the composed picture of the page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gfx/gdi.h"
#include "platform/ui/geometry.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"
#include "uitoolkit/core/UIObject.h"

namespace tktest {

// A page class that erases white, and a control class that never erases.
inline LPCWSTR PageClass() {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = u"TKTEST_PAGE";
    return RegisterClass(&wc);
  }();
  (void)atom;
  return u"TKTEST_PAGE";
}

inline LPCWSTR ControlClass() {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"TKTEST_CONTROL";
    return RegisterClass(&wc);
  }();
  (void)atom;
  return u"TKTEST_CONTROL";
}

// A page that paints its windowless elements, then `extra`, on WM_PAINT.
class TestPage : public plat::ui::Window {
 public:
  std::vector<CKW3UIObject*> windowless;
  std::function<void(HDC)> extra;

  BOOL Create(int width, int height, DWORD exstyle = 0) {
    return CreateEx(exstyle, PageClass(), u"page", WS_POPUP | WS_VISIBLE, 0, 0, width, height, 0, 0);
  }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg != WM_PAINT) return Window::WindowProc(msg, wp, lp);
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    for (CKW3UIObject* element : windowless) element->uiDrawObject(dc);
    if (extra) extra(dc);
    EndPaint(GetSafeHwnd(), &ps);
    return 0;
  }
};

// A child window control whose paint is given by the test.
class TestControl : public plat::ui::Window, public CKW3UIObject {
 public:
  std::function<void(TestControl&, HDC)> paint;
  __UI_STRING_INFO string;
  __UI_IMAGE_INFO image;

  TestControl() { m_pWnd = this; }
  DWORD uiCreate(HWND hParent, BOOL bCreate) override {
    CKW3UIObject::uiCreate(hParent, bCreate);
    return CreateEx(0, ControlClass(), u"", WS_CHILD | WS_VISIBLE, m_nX, m_nY, m_nWidth, m_nHeight, hParent, 0)
               ? 0
               : ERROR_INVALID_FUNCTION;
  }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg != WM_PAINT) return Window::WindowProc(msg, wp, lp);
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(GetSafeHwnd(), &ps);
    if (paint) paint(*this, dc);
    EndPaint(GetSafeHwnd(), &ps);
    return 0;
  }
};

// Paints the whole tree now and gives its composed picture.
inline std::shared_ptr<plat::gfx::Surface> Paint(HWND page) {
  RedrawWindow(page, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  return plat::ui::Compose(page);
}

// The colour of a pixel as a COLORREF, or CLR_INVALID outside the picture.
inline COLORREF Pixel(const plat::gfx::Surface& s, int x, int y) {
  std::lock_guard lock(s.Lock());
  auto argb = s.Argb(x, y);
  if (!argb) return CLR_INVALID;
  return RGB((*argb >> 16) & 0xFF, (*argb >> 8) & 0xFF, *argb & 0xFF);
}

// The bounding box of the pixels of one colour in an area (all: the whole picture), if any.
inline std::optional<RECT> BoundsOf(const plat::gfx::Surface& s, COLORREF color, std::optional<RECT> area = {}) {
  const RECT a = area.value_or(RECT{0, 0, s.Width(), s.Height()});
  std::optional<RECT> box;
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x) {
      if (Pixel(s, x, y) != color) continue;
      if (!box) box = RECT{x, y, x + 1, y + 1};
      box->left = std::min<LONG>(box->left, x);
      box->top = std::min<LONG>(box->top, y);
      box->right = std::max<LONG>(box->right, x + 1);
      box->bottom = std::max<LONG>(box->bottom, y + 1);
    }
  return box;
}

}  // namespace tktest
