// The flow thread walking a long flow of commands that show no page, and
// sends between two threads, the round trip every page request makes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/flow/FlowPipe.h"
#include "engine/flow/MainInstApp.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/handles.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/ui/ui.h"
#include "tests/support/sysroot.h"

namespace {

constexpr int kCommands = 10000;
HANDLE g_done = 0;

// Handles only "bench_done", the last command of the flow, by waking WalkOnce; for other commands
// it returns false. The command's name must match the one written into Flow.xml below.
bool SignalDone(HKEY, __COMMAND_INFO* pCmd, LONG*, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*,
                const WCHAR*, const WCHAR*, DWORD, HWND, HWND) {
  if (!plat::EqualsNoCase(pCmd->cmd, u"bench_done")) return false;
  SetEvent(g_done);
  return true;
}

// A machine whose Flow.xml holds one flow of 10,000 commands, loaded once.
plvtest::TempSysroot& Machine() {
  // The static initialiser runs once, however often the library calls the benchmark functions, and
  // the sysroot is never deleted, so its files last as long as the process.
  static plvtest::TempSysroot* root = [] {
    auto* r = new plvtest::TempSysroot;
    plat::program::SetHostPath(r->scratch() + "/PLVSetup");
    const std::string data = r->scratch() + "/Data/";
    plvtest::WriteHostFile(data + "Setup.xml",
                           "<SETUP><PROGRAM_INFO><MFG>Maker</MFG><PROGRAM_NAME>Bench</PROGRAM_NAME></PROGRAM_INFO></SETUP>");
    plvtest::WriteHostFile(data + "Data.xml", "<DATA/>");
    std::string flow = "<FLOW><LONG>";
    for (int i = 0; i < kCommands; ++i) {
      // Odd steps are plain commands, even ones an IF with a command in its TRUE branch, so 10,000
      // steps hold 5,000 of each kind.
      flow += i % 2 ? "<COMMAND cmd=\"update_result\" param0=\"step\"/>"
                    : "<IF cmd=\"is_agent_already_installed\"><TRUE><COMMAND cmd=\"set_variable\" param0=\"V\" "
                      "param1=\"x\"/></TRUE></IF>";
    }
    flow += "<COMMAND cmd=\"bench_done\"/></LONG></FLOW>";
    plvtest::WriteHostFile(data + "Flow.xml", flow);
    // All three files must be written by now, as this is where the scripts are loaded.
    g_ScriptManager.Load();
    // Auto-reset and initially unset: the wait in WalkOnce uses up the signal, so the next walk
    // cannot be ended by the previous one.
    g_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CCmdProcessor::SetPluginCommandHandler(&SignalDone);
    return r;
  }();
  return *root;
}

// One walk from start to its last command; false when the flow thread did not start.
bool WalkOnce() {
  CMainInstApp app;
  app.m_CmdProcessor.Init(0, nullptr);
  if (app.StartFlowThread(u"LONG") != 0) return false;
  WriteFlowPipeData(app.m_hFlowPipe, FLOW_CMD_START, 0, 0);
  WaitForSingleObject(g_done, INFINITE);
  // The app is a local that owns the pipe and thread handles used here, so the thread is told to
  // stop and waited for before the function returns and the app is destroyed.
  WriteFlowPipeData(app.m_hFlowPipe, FLOW_CMD_TERMINATE, 0, 0);
  WaitForSingleObject(app.m_hFlowThread, INFINITE);
  return true;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The walk with nothing logged.
void BM_WalkTenThousandCommands(benchmark::State& state) {
  // Called ahead of the loop so that building and loading the flow is not timed.
  Machine();
  for (auto _ : state) {
    if (!WalkOnce()) {
      state.SkipWithError("no flow thread");
      return;
    }
  }
  // Counts 10,000 steps plus the 5,000 commands nested in the IFs, 15,000 a walk, whichever branch
  // is taken; the closing "bench_done" is left out.
  state.SetItemsProcessed(state.iterations() * (kCommands + kCommands / 2));
}
BENCHMARK(BM_WalkTenThousandCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk without and with the log file written as in a run, taking turns,
// so the ratio compares like with like.
void BM_WalkLoggedVsPlain(benchmark::State& state) {
  Machine();
  double plain = 0, logged = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok = WalkOnce();
    plain += Seconds(t0);
    // The log is opened before t1 is taken and closed after the time is added, so the logged
    // figure covers the writing during the walk but not opening or closing.
    g_LogWriter.Open();
    auto t1 = std::chrono::steady_clock::now();
    // WalkOnce stands on the left so that the logged walk runs even if the plain one failed; ok
    // still keeps the earlier failure.
    ok = WalkOnce() && ok;
    logged += Seconds(t1);
    g_LogWriter.Close();
    if (!ok) {
      state.SkipWithError("no flow thread");
      return;
    }
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ms_plain"] = plain / n * 1e3;
  state.counters["ms_logged"] = logged / n * 1e3;
  state.counters["logged_vs_plain"] = logged / plain;
}
// The three counters come from the steady clock read inside the loop, so they do not depend on the
// time the library reports. 20 iterations make 40 walks.
BENCHMARK(BM_WalkLoggedVsPlain)->Unit(benchmark::kMillisecond)->Iterations(20);

// Replies with the number it was sent plus one, a minimal answer, so that the cost measured is
// that of the crossing between threads.
LRESULT Answer(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 1) return static_cast<LRESULT>(wp) + 1;
  return DefWindowProc(h, msg, wp, lp);
}

void BM_TenThousandCrossThreadSends(benchmark::State& state) {
  // The library may run this function several times, so the window class is registered through a
  // static, once per process.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Answer;
    wc.lpszClassName = u"PlvBenchAnswer";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  std::atomic<HWND> target{0};
  std::thread ui([&] {
    // The window is created inside the thread because its messages are handled by the thread that
    // created it. Storing the handle in the atomic also tells the main thread, which spins until
    // it is non-zero, that sending can begin.
    target = CreateWindowEx(0, u"PlvBenchAnswer", u"", WS_POPUP, 0, 0, 0, 0, 0, 0, 0, nullptr);
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) DispatchMessage(&m);
    // Reached once GetMessage returns 0; a window has to be destroyed by the thread that created
    // it.
    DestroyWindow(target);
  });
  while (target.load() == 0) std::this_thread::yield();
  for (auto _ : state) {
    // SendMessage returns only after Answer has run on the other thread, so every pass is a full
    // round trip there and back.
    for (int i = 0; i < kCommands; ++i) benchmark::DoNotOptimize(SendMessage(target, WM_USER + 1, i, 0));
  }
  // The quit message ends the loop in the other thread; without it the join below would wait
  // forever.
  PostMessage(target, WM_QUIT, 0, 0);
  ui.join();
  state.SetItemsProcessed(state.iterations() * kCommands);
}
BENCHMARK(BM_TenThousandCrossThreadSends)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
