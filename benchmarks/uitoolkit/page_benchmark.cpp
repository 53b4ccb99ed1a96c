// A page of 40 dynamic controls read from UI.xml (ten each of labels,
// skinned buttons, pictures and rectangles): its controls created and the
// page first painted, against the anchor of painting 40 plain child windows
// of the same sizes in the same run. Prints the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "foundation/script/ScriptManager.h"
#include "platform/base/program.h"
#include "platform/gfx/picture.h"
#include "platform/ui/ui.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/support/sysroot.h"
#include "uitoolkit/dialog/KW3Dlg.h"

namespace {

// The id ties Machine, which registers the dialog template under it, to PageRun, which builds the
// page from it. The two must stay equal.
constexpr UINT kTemplate = 9200;
constexpr int kControls = 40;

// The controls' grid cell: 8 columns of 98 by 5 rows of 110 pixels.
int CellX(int i) { return 10 + (i % 8) * 98; }
// The last control, i = 39, sits at x = 10 + 7 * 98 = 696 and y = 10 + 4 * 110 = 450. With its
// size of 90 by 100 it ends at 786 and 550, still inside the 800 by 600 page. AnchorRun uses the
// same two functions, so both sides paint the same rectangles.
int CellY(int i) { return 10 + (i / 8) * 110; }

// The kind follows from i % 4, which gives ten of each as long as kControls is a multiple of four.
// The number in the element name keeps the names C0 to C39 distinct.
std::string Layout() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UI><DIALOGS>\n"
                    "<BENCH_PAGE size=\"800,600\" back_color=\"240,240,240\"><DYNAMIC_CONTROLS>\n";
  for (int i = 0; i < kControls; ++i) {
    const std::string at = "position=\"" + std::to_string(CellX(i)) + "," + std::to_string(CellY(i)) +
                           "\" size=\"90,100\"";
    const std::string name = "C" + std::to_string(i);
    switch (i % 4) {
      case 1:
        xml += "<" + name + " class=\"BUTTON\" style=\"VISTA\" " + at + "><STRING value=\"Button " + std::to_string(i) +
               "\"/><MOUSE_CLICK_COMMANDS><COMMAND cmd=\"go_next\"/></MOUSE_CLICK_COMMANDS></" + name + ">\n";
        break;
      case 0:
        xml += "<" + name + " class=\"STATIC\" " + at + "><STRING value=\"Label number " + std::to_string(i) +
               " of the page\" h_align=\"CENTER\" v_align=\"CENTER\"><COLOR normal=\"0,0,128\"/></STRING>"
               "<COLOR normal=\"255,255,255\"/></" + name + ">\n";
        break;
      case 2:
        // The picture shown here is the one Machine writes to Data/Images.
        xml += "<" + name + " class=\"IMAGE\" " + at +
               " draw_mode=\"STRETCH\"><IMAGE normal=\"$INST_SRCDIR$\\Data\\Images\\bench.png\"/></" + name + ">\n";
        break;
      default:
        xml += "<" + name + " class=\"RECT\" " + at + " out_line_width=\"2\"><COLOR normal=\"0,160,0\" outline=\"0,0,0\"/></" +
               name + ">\n";
        break;
    }
  }
  xml += "</DYNAMIC_CONTROLS></BENCH_PAGE>\n</DIALOGS></UI>\n";
  return xml;
}

// PeekMessage returns at once when the queue is empty, where GetMessage would wait, so this
// handles what is pending, paints included, and then ends.
void Drain() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

LRESULT PlainChildProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    // BeginPaint marks the window as painted. Without the pair, WM_PAINT would come again and
    // again and Drain would not end.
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

// The setup shared by both measurements. The host path comes first and the files are in place
// before the script manager loads. UI.xml is written after the copy, so the generated layout
// replaces any that came with the sample data.
struct Machine {
  plvtest::TempSysroot root;
  HWND top = 0;
  Machine() {
    plat::program::SetHostPath(root.scratch() + "/PLVSetup");
    std::filesystem::copy(PLV_SOURCE_DIR "/data", root.scratch() + "/Data", std::filesystem::copy_options::recursive);
    plvtest::WriteHostFile(root.scratch() + "/Data/UI.xml", Layout());
    std::filesystem::create_directories(root.scratch() + "/Data/Images");
    // One value per pixel: 1200 is 40 times 30 and has to follow the picture's size.
    auto png = plat::gfx::EncodePng(40, 30, std::vector<std::uint32_t>(1200, 0xFF00C8C8));
    plvtest::WriteHostFile(root.scratch() + "/Data/Images/bench.png", std::string(png.begin(), png.end()));
    g_ScriptManager.Load();
    g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager);
    plat::ui::DialogTemplate page;
    page.style = WS_CHILD | DS_CONTROL;
    plat::ui::RegisterDialogTemplate(kTemplate, page);

    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = u"TkBenchTop";
    // A system colour given as a class brush is passed as its index plus one, so that index zero
    // is not taken for no brush.
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClass(&wc);
    wc.lpfnWndProc = &PlainChildProc;
    wc.lpszClassName = u"TkBenchChild";
    // No class brush, since PlainChildProc fills its whole client area itself.
    wc.hbrBackground = 0;
    RegisterClass(&wc);
    top = CreateWindowEx(0, u"TkBenchTop", u"Bench", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 816, 639,
                         0, 0, 0, nullptr);
    Drain();
  }
  // The body runs before the members are destroyed, so the window goes while root still exists.
  ~Machine() { DestroyWindow(top); }
};

Machine& TheMachine() {
  // Built on the first call and kept, so the files and window classes are set up once and outside
  // the timed parts.
  static Machine m;
  return m;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The anchor: 40 plain children of the page's sizes created and first painted.
double AnchorRun(Machine& m) {
  const auto start = std::chrono::steady_clock::now();
  HWND page = CreateWindowEx(0, u"TkBenchTop", u"", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, m.top, 0, 0, nullptr);
  for (int i = 0; i < kControls; ++i)
    CreateWindowEx(0, u"TkBenchChild", u"", WS_CHILD | WS_VISIBLE, CellX(i), CellY(i), 90, 100, page, 0, 0, nullptr);
  RedrawWindow(m.top, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  Drain();
  auto picture = plat::ui::Compose(m.top, true);
  benchmark::DoNotOptimize(picture);
  // The time is taken before the teardown, which is not part of the comparison.
  const double t = Seconds(start);
  DestroyWindow(page);
  Drain();
  return t;
}

// The page: read from UI.xml, its controls made, its window and the control
// windows created, and the first paint composed.
double PageRun(Machine& m, bool* complete) {
  const auto start = std::chrono::steady_clock::now();
  auto* page = new CKW3Dlg(kTemplate, m.top);
  page->Init(m.top, nullptr, u"BENCH_PAGE", 0, u"");
  page->CreateUI();
  ShowWindow(page->GetSafeHwnd(), SW_SHOW);
  RedrawWindow(m.top, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  Drain();
  auto picture = plat::ui::Compose(m.top, true);
  benchmark::DoNotOptimize(picture);
  const double t = Seconds(start);
  *complete = page->m_UIManager.m_UIObjList.GetCount() == static_cast<DWORD>(kControls);
  // The control count has been read by now. Draining afterwards keeps messages left by the
  // teardown out of the next run's time.
  delete page;
  Drain();
  return t;
}

// Both in one run, alternating, so the ratio compares like with like.
void BM_PageOfFortyDynamicControls(benchmark::State& state) {
  Machine& m = TheMachine();
  double page = 0, anchor = 0;
  for (auto _ : state) {
    bool complete = false;
    anchor += AnchorRun(m);
    page += PageRun(m, &complete);
    // A page with controls missing would paint faster and make the ratio look better than it is.
    if (!complete) state.SkipWithError("controls missing");
  }
  const double n = static_cast<double>(state.iterations());
  // The sums are in seconds. Totals of 0.6 for the page and 0.3 for the anchor over 30 iterations
  // give 20 ms, 10 ms and a ratio of 2.
  state.counters["page_ms"] = page / n * 1000;
  state.counters["anchor_ms"] = anchor / n * 1000;
  state.counters["ratio"] = anchor > 0 ? page / anchor : 0;
}
BENCHMARK(BM_PageOfFortyDynamicControls)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
