// The searching page's range search of 254 addresses (3 printers, the rest
// silent hosts), run as the page's search thread runs it, against the
// time-out bound: the same search of one silent address in the same run,
// which lasts one time-out. Counter "ratio" = range search / bound; a range
// costs about one time-out because its requests are all in flight at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "engine/discovery/DscPnt.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/utl/Utl.h"
#include "pages/SearchingDlg.h"
#include "platform/sys/sys.h"
#include "platform/ui/controls/controls.h"
#include "tests/peers/snmp/snmp_peers.h"
#include "tests/support/installed_program.h"
#include "tests/support/sysroot.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimeoutMs = 300;

struct Machine {
  plvtest::TempSysroot root;
  plvtest::snmp::PeerSet peers;
  bool ready = false;
  Machine() {
    plvtest::InstallProgram(root, {.engine_file = PLV_ENGINE_FILE});
    plvtest::snmp::ConfineToLoopback(peers.port());
    plat::sys::SetMachine("snmp", "timeout_ms", std::to_string(kTimeoutMs));
    plat::sys::SetMachine("snmp", "retries", "0");
    plat::sys::SetMachine("devices", "usb_root", root.scratch());
    for (int n : {40, 128, 201}) {
      plvtest::snmp::Printer p;
      p.address = "127.0.1." + std::to_string(n);
      p.device_id = "MFG:Korvane;MDL:XY-" + std::to_string(n) + ";";
      p.mac = "0011223344" + std::to_string(n % 90 + 10);
      peers.AddPrinter(p);
    }
    peers.AddSilentRange("127.0.1.1", "127.0.1.254");
    ready = peers.AllUp() && g_ScriptManager.Load() == 0 && g_ScriptManager.InitRegistry() == 0 &&
            g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager);
    glGetIO().m_Engine.InitVELK(
        u"Korvane", (g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin\\VELKEngine.dll").c_str());
    ready = ready && glGetIO().m_Engine.IsLoaded() && CUtl::SetSearchPrinterData(u"mode", SEARCH_MODE_RANGE) == 0;
  }
};

Machine& TheMachine() {
  static Machine m;
  return m;
}

// One page search of the range first.last in 127.0.1.x; its milliseconds.
double PageSearch(int first, int last, int* result) {
  SetSearchRange(MAKEIPADDRESS(127, 0, 1, static_cast<BYTE>(first)), MAKEIPADDRESS(127, 0, 1, static_cast<BYTE>(last)));
  const auto start = Clock::now();
  *result = CSearchingDlg::ProcessForSearchDialog(SEARCH_KIND_RANGE, false, 0, nullptr);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_SearchingPageRange254(benchmark::State& state) {
  Machine& m = TheMachine();
  if (!m.ready) {
    state.SkipWithError("the engine or the peers did not start");
    return;
  }
  double range_ms = 0, bound_ms = 0;
  int result = 0, found = 0;
  for (auto _ : state) {
    int single = 0;
    bound_ms += PageSearch(2, 2, &single);
    const double ms = PageSearch(1, 254, &result);
    range_ms += ms;
    found = glGetIO().GetDeviceCount();
    state.SetIterationTime(ms / 1000.0);
    if (result != 2 || single != 0) state.SkipWithError("the search found the wrong printers");
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["range_ms"] = range_ms / n;
  state.counters["bound_ms"] = bound_ms / n;
  state.counters["ratio"] = range_ms / bound_ms;
  state.counters["found"] = found;
}

BENCHMARK(BM_SearchingPageRange254)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
