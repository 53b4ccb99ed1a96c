/*
 * Gives the control tests a visible frame, puts controls on it and drives them with injected
 * input. Helpers that inject input pump the queue afterwards, so a test can check results straight
 * away. Notices are counted from the frame's message log, and colours are read from its composed
 * picture.
 */
#include "tests/platform/ui/controls_support.h"

#include "platform/base/error.h"
#include "platform/gfx/gdi.h"
#include "platform/ui/ui.h"

namespace uitest {

void ControlTest::SetUp() {
  UiTest::SetUp();
  // Smoothed text would blend colours at its edges, and the tests compare exact pixels.
  plat::gfx::SetTextAntialias(false);
  ASSERT_TRUE(frame.Create(WS_POPUP | WS_VISIBLE));
  MoveWindow(frame, 50, 50, 400, 300, TRUE);
  SetForegroundWindow(frame);
  Pump();
}

void ControlTest::TearDown() {
  ReleaseCapture();
  frame.DestroyWindow();
  Pump();
  UiTest::TearDown();
}

HWND ControlTest::Make(LPCWSTR cls, LPCWSTR text, DWORD style, int id, int x, int y, int w, int h, DWORD exstyle) {
  HWND c = CreateWindowEx(exstyle, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, frame, static_cast<HMENU>(id), 0,
                          nullptr);
  EXPECT_NE(c, 0u) << GetLastError();
  Pump();
  return c;
}

void ControlTest::Pump() {
  MSG m;
  // Later rounds pick up messages that arrive after the queue first ran dry.
  for (int round = 0; round < 3; ++round) {
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      if (plat::ui::PreTranslate(&m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
}

void ControlTest::Click(HWND h, int x, int y) {
  std::optional<POINT> p;
  // A negative x leaves the point empty, whatever y is, and the automation picks the spot.
  if (x >= 0) p = POINT{x, y};
  ASSERT_TRUE(plat::ui::automation::Click(h, p));
  Pump();
}

void ControlTest::Type(std::u16string_view text) {
  ASSERT_TRUE(plat::ui::automation::TypeText(text, frame));
  Pump();
}

void ControlTest::Key(WPARAM vk, bool shift) {
  ASSERT_TRUE(plat::ui::automation::PressKey(vk, shift, frame));
  Pump();
}

int ControlTest::Count(int id, UINT code) const {
  int n = 0;
  const auto log = frame.Log();
  for (std::size_t i = cut_; i < log.size(); ++i) {
    const auto& r = log[i];
    // A control's notice carries its window in lParam; commands without one are not counted.
    if (r.msg == WM_COMMAND && r.lp && LOWORD(r.wp) == id && HIWORD(r.wp) == code) ++n;
  }
  return n;
}

void ControlTest::ClearNotices() { cut_ = frame.Log().size(); }

// COLORREF keeps red in the low byte, so RGB(200, 0, 0) is 0x0000C8 and becomes 0xC80000.
std::uint32_t ControlTest::Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

std::uint32_t ControlTest::Pixel(HWND control, int x, int y) {
  Pump();
  POINT p{x, y};
  MapWindowPoints(control, frame, &p, 1);
  auto pic = plat::ui::Compose(frame);
  // More than 24 bits, so it can never equal a real colour. A point outside the picture reads as
  // black instead.
  if (!pic) return 0xFFFFFFFFu;
  return pic->Argb(p.x, p.y).value_or(0xFF000000u) & 0xFFFFFFu;
}

}  // namespace uitest
