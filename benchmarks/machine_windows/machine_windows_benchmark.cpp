// Finding a window across programs: FindWindow over three other programs'
// windows (a miss, so every program is asked), against reading this
// program's own window list in the same run; the ratio is printed.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/ui.h"
#include "tests/support/sysroot.h"

// POSIX leaves the declaration of this variable to the program. It is passed to posix_spawn so
// that the window programs inherit this process's environment.
extern char** environ;

namespace {

// Starts three window programs one after the other, each waited for before the next, then opens
// three windows of its own. The destructor's body ends the programs before the member root is
// destroyed, so they are gone while their record directory still exists.
struct Machine {
  plvtest::TempSysroot root;
  std::vector<pid_t> programs;
  HWND own = 0;
  Machine() {
    for (int i = 0; i < 3; ++i) {
      const std::string record = root.scratch() + "/p" + std::to_string(i) + ".txt";
      std::vector<std::string> args = {PLV_WINDOW_PROGRAM, "--record", record, "--title", "Program " + std::to_string(i)};
      // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn
      // has returned. The closing null marks the end of the list.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid;
      if (posix_spawn(&pid, PLV_WINDOW_PROGRAM, nullptr, nullptr, argv.data(), environ) == 0) programs.push_back(pid);
      // The record is opened anew on each try because the program may not have written it yet.
      // 2000 tries with a sleep of 1 ms bound the wait at a little over two seconds.
      for (int wait = 0; wait < 2000; ++wait) {
        std::ifstream f(record);
        std::string line;
        if (std::getline(f, line) && line.rfind("ready", 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = u"BenchOwn";
    RegisterClass(&wc);
    for (int i = 0; i < 3; ++i)
      own = CreateWindowEx(0, u"BenchOwn", u"Own", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  ~Machine() {
    // SIGKILL only ends a program; waitpid then reaps it so that no zombie stays behind.
    for (pid_t p : programs) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
};

template <class F>
double MicrosecondsPerCall(F f, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / calls;
}

void BM_FindWindowAcrossThreePrograms(benchmark::State& state) {
  Machine m;
  double find_us = 0, anchor_us = 0;
  for (auto _ : state) {
    // A null class name matches windows of every class and no window bears the title, so the
    // search cannot stop early at a hit. Each iteration overwrites both figures, so the counters
    // show the last iteration's average over 50 calls.
    find_us = MicrosecondsPerCall([] { benchmark::DoNotOptimize(FindWindowW(nullptr, u"No such window")); }, 50);
    anchor_us = MicrosecondsPerCall([] { benchmark::DoNotOptimize(plat::ui::automation::ListWindows()); }, 50);
  }
  state.counters["find_us"] = find_us;
  state.counters["own_list_us"] = anchor_us;
  state.counters["ratio"] = anchor_us > 0 ? find_us / anchor_us : 0;
}
BENCHMARK(BM_FindWindowAcrossThreePrograms)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
