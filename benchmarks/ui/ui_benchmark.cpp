// Painting a window of 40 children offscreen, and one mouse move over it.
#include <benchmark/benchmark.h>

#include "platform/ui/ui.h"
#include "tests/support/sysroot.h"

namespace {

// BeginPaint validates the window's update region. Without it WM_PAINT would keep coming back, and
// Drain would not find the queue empty.
LRESULT ChildProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, u"Label", -1, &r, DT_CENTER);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

struct Scene {
  plvtest::TempSysroot root;
  HWND top = 0;
  Scene() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = u"BenchTop";
    // A class background given as a system colour is its index plus one, so that 0 can mean no
    // brush. The child class below uses that 0, as ChildProc fills its whole area itself.
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClass(&wc);
    wc.lpfnWndProc = &ChildProc;
    wc.lpszClassName = u"BenchChild";
    wc.hbrBackground = 0;
    RegisterClass(&wc);
    top = CreateWindowEx(0, u"BenchTop", u"Bench", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 816, 639, 0,
                         0, 0, nullptr);
    // Eight columns by five rows: the last child, i = 39, stands at 696, 450 and ends at 786, 550,
    // inside the parent and clear of its neighbours.
    for (int i = 0; i < 40; ++i) {
      CreateWindowEx(0, u"BenchChild", u"", WS_CHILD | WS_VISIBLE, 10 + (i % 8) * 98, 10 + (i / 8) * 110, 90, 100, top,
                     static_cast<HMENU>(100 + i), 0, nullptr);
    }
    // Handles the messages left from creation, so the first measured iteration does not pay for
    // them.
    Drain();
  }
  ~Scene() { DestroyWindow(top); }
  // PeekMessage returns at once when nothing is queued, so this ends instead of waiting as
  // GetMessage would.
  static void Drain() {
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
};

void BM_PaintFortyChildren(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    // This only marks the windows as needing paint; the painting happens when Drain dispatches the
    // resulting messages, so it must come before Compose.
    RedrawWindow(s.top, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    Scene::Drain();
    auto picture = plat::ui::Compose(s.top, true);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_PaintFortyChildren)->Unit(benchmark::kMicrosecond);

void BM_OneMouseMove(benchmark::State& state) {
  Scene s;
  int i = 0;
  for (auto _ : state) {
    // x alternates between 408 and 409, so each injected move really changes the position.
    const POINT p{8 + 400 + (i++ % 2), 31 + 300};
    plat::ui::InjectMouse(WM_MOUSEMOVE, p);
    Scene::Drain();
  }
}
BENCHMARK(BM_OneMouseMove)->Unit(benchmark::kMicrosecond);

}  // namespace
