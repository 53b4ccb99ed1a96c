// A range search of 254 addresses, 3 of them live printers and the rest
// silent, against the physical limit: one time-out times (retries + 1).
// Counters: "ratio" (search time / limit, should stay under 1.3),
// "first_printer_ms" (from the call to the first callback) and "found".
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include "deviceengine/velk_engine.h"
#include "platform/sys/sys.h"
#include "tests/peers/snmp/snmp_peers.h"
#include "tests/support/sysroot.h"

namespace {

using Clock = std::chrono::steady_clock;

// Together these give the limit: 3000 ms times (1 + 1) attempts is 6000 ms. The same constants are
// passed to the machine settings below, so the limit follows the configuration.
constexpr int kTimeoutMs = 3000;
constexpr int kRetries = 1;

// Set just before each search and read by the callback. The two counters are atomic so that
// OnPrinter may run on a thread other than the one that reads them.
Clock::time_point g_start;
std::atomic<long> g_first_ms{-1};
std::atomic<int> g_found{0};

int OnPrinter(const char16_t*) {
  // fetch_add returns the count before the addition, so only the first callback of a search sees 0
  // and stores its time.
  if (g_found.fetch_add(1) == 0)
    g_first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start).count();
  return 1;
}

void BM_RangeSearch254(benchmark::State& state) {
  // The engine is loaded at run time; decltype borrows the signatures from its header without
  // linking to it. If loading fails, both pointers stay null and the one check below covers every
  // case.
  void* lib = dlopen(PLV_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
  auto range = lib ? reinterpret_cast<decltype(&GetConnectedDevicesByIPRangeSearch)>(
                         dlsym(lib, "GetConnectedDevicesByIPRangeSearch"))
                   : nullptr;
  auto free_list = lib ? reinterpret_cast<decltype(&FreeDeviceList)>(dlsym(lib, "FreeDeviceList")) : nullptr;
  if (!range || !free_list) {
    state.SkipWithError("the engine did not load");
    return;
  }
  plvtest::TempSysroot root;
  plvtest::snmp::PeerSet peers;
  plvtest::snmp::ConfineToLoopback(peers.port());
  plat::sys::SetMachine("snmp", "timeout_ms", std::to_string(kTimeoutMs));
  plat::sys::SetMachine("snmp", "retries", std::to_string(kRetries));
  plat::sys::SetMachine("devices", "usb_root", root.scratch());
  for (int n : {40, 128, 201}) {
    plvtest::snmp::Printer p;
    p.address = "127.0.1." + std::to_string(n);
    p.device_id = "MFG:Korvane;MDL:XY-" + std::to_string(n) + ";";
    // n % 90 + 10 always has two digits (40 gives 50, 128 gives 48, 201 gives 31), which keeps the
    // address at 12 digits and different for each printer.
    p.mac = "0011223344" + std::to_string(n % 90 + 10);
    peers.AddPrinter(p);
  }
  peers.AddSilentRange("127.0.1.1", "127.0.1.254");
  if (!peers.AllUp()) {
    state.SkipWithError("the peers did not start");
    return;
  }
  const double limit_ms = kTimeoutMs * (kRetries + 1);
  double total_ms = 0, first_ms = 0;
  int found = 0;
  for (auto _ : state) {
    // Both are reset for every search; without that, the first callback of a later one would not
    // see 0. If no printer answers, -1 stays and goes into the average.
    g_found = 0;
    g_first_ms = -1;
    char16_t* list = nullptr;
    g_start = Clock::now();
    int rc = range(&list, u"127.0.1.1", u"127.0.1.254", u"public", &OnPrinter);
    // The clock is read before the list is freed, so neither the sum nor the manual time includes
    // the clean-up.
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - g_start).count();
    state.SetIterationTime(ms / 1000.0);
    if (rc != 0) state.SkipWithError("the search failed");
    if (list) free_list(&list);
    total_ms += ms;
    first_ms += static_cast<double>(g_first_ms.load());
    // Holds the count of the last search, not an average; 3 is expected.
    found = g_found.load();
  }
  const double n = static_cast<double>(state.iterations());
  // The mean search time over the limit: 7200 ms against 6000 ms would give 1.2.
  state.counters["ratio"] = total_ms / n / limit_ms;
  state.counters["first_printer_ms"] = first_ms / n;
  state.counters["found"] = found;
}

// Manual time makes the reported figure the one passed to SetIterationTime. Three iterations are
// enough for searches that last seconds.
BENCHMARK(BM_RangeSearch254)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
