// The program the automation test drives: a captioned window with a button
// that turns green once clicked and an input line that collects typed
// characters. It listens on $PLV_AUTOMATION and ends on WM_CLOSE.
#include <cstdio>

#include "platform/display/display.h"
#include "platform/ui/ui.h"

namespace {

constexpr COLORREF kIdle = RGB(128, 128, 128);
constexpr COLORREF kClicked = RGB(0, 200, 0);

LRESULT FrameProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(h, msg, wp, lp);
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONUP:
      SetWindowLongPtr(h, GWLP_USERDATA, 1);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      HBRUSH b = CreateSolidBrush(GetWindowLongPtr(h, GWLP_USERDATA) ? kClicked : kIdle);
      FillRect(dc, &r, b);
      DeleteObject(b);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

LRESULT InputProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_CHAR: {
      WCHAR text[256];
      const int n = GetWindowText(h, text, 255);
      text[n] = static_cast<WCHAR>(wp);
      text[n + 1] = 0;
      SetWindowText(h, text);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

ATOM Register(LPCWSTR name, WNDPROC proc, HBRUSH background) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hbrBackground = background;
  return RegisterClass(&wc);
}

}  // namespace

int main() {
  Register(u"TargetFrame", &FrameProc, static_cast<HBRUSH>(COLOR_WINDOW + 1));
  Register(u"TargetButton", &ButtonProc, 0);
  Register(u"TargetInput", &InputProc, static_cast<HBRUSH>(COLOR_WINDOW + 1));
  if (!plat::display::Start()) {
    std::fprintf(stderr, "cannot listen\n");
    return 1;
  }
  HWND frame = CreateWindowEx(0, u"TargetFrame", u"Automation target", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                              100, 100, 316, 239, 0, 0, 0, nullptr);
  HWND button = CreateWindowEx(0, u"TargetButton", u"Push", WS_CHILD | WS_VISIBLE, 20, 20, 80, 30, frame,
                               static_cast<HMENU>(1001), 0, nullptr);
  HWND input = CreateWindowEx(0, u"TargetInput", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 80, 200, 24, frame,
                              static_cast<HMENU>(1002), 0, nullptr);
  plat::ui::SetWindowName(frame, u"TARGET");
  plat::ui::SetWindowName(button, u"PUSH");
  plat::ui::SetWindowName(input, u"INPUT");
  SetForegroundWindow(frame);
  std::printf("ready\n");
  std::fflush(stdout);
  return plat::ui::RunMessageLoop();
}
