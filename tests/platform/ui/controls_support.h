// A visible frame for the control tests: controls are made as its children,
// driven by injected mouse and keys, and read back by messages, notifications
// and pixels of the composited picture.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"

namespace uitest {

class ControlTest : public UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A child of the frame at (x, y) of its client area.
  HWND Make(LPCWSTR cls, LPCWSTR text, DWORD style, int id, int x, int y, int w, int h, DWORD exstyle = 0);
  // Handles what the test thread has, device input included.
  static void Pump();
  void Click(HWND h, int x = -1, int y = -1);
  void Type(std::u16string_view text);
  void Key(WPARAM vk, bool shift = false);
  // The WM_COMMAND notices the frame got from control `id` with `code`
  // since the last ClearNotices.
  int Count(int id, UINT code) const;
  void ClearNotices();
  // A pixel of the frame's picture at a client point of a control, as 0xRRGGBB.
  std::uint32_t Pixel(HWND control, int x, int y);
  static std::uint32_t Rgb(COLORREF c);

  plvtest::TempSysroot sysroot;
  Probe frame;

 private:
  std::size_t cut_ = 0;
};

}  // namespace uitest
