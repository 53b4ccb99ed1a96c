// The wizard as its user waits for it, on the sample data: from the process
// start to the first page (WELCOME) painted, and from a click on Next to the
// next page (LICENSE) painted, both read through the automation. A page is
// painted once it is shown and the program is idle (nothing left to paint);
// the wait for idle has a quiet moment of its own, measured on the idle
// program and taken off. Anchors in the same run: the same program asked for
// its help text (process start and exit alone), and one automation round trip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/sysroot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Plvauto(const std::string& socket, const std::string& args) {
  std::string out;
  FILE* p = popen((std::string(PLVAUTO_BIN) + " --socket '" + socket + "' " + args + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct Medium {
  plvtest::TempSysroot root;
  std::string folder = root.scratch() + "/medium";
  Medium() {
    fs::create_directories(folder);
    fs::copy(PLV_BIN_DIR "/Data", folder + "/Data", fs::copy_options::recursive);
    fs::copy(PLV_BIN_DIR "/bin", folder + "/bin", fs::copy_options::recursive);
    fs::copy_file(PLV_BIN_DIR "/PLVSetup", folder + "/PLVSetup");
    // The sample requires the .NET Framework 4 once its welcome page is left.
    HKEY net = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &net, nullptr) == ERROR_SUCCESS)
      RegCloseKey(net);
  }
  pid_t Spawn(const std::string& socket, std::vector<std::string> args = {}) {
    setenv("PLV_AUTOMATION", socket.c_str(), 1);
    setenv("PLV_DISPLAY", "headless", 1);
    args.insert(args.begin(), folder + "/PLVSetup");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The help text goes nowhere, so the figures stay readable.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
};

bool PageShown(const std::string& socket, const std::string& page) {
  return Plvauto(socket, "find " + page).find(" visible=1 enabled=1") != std::string::npos;
}

void WaitPage(const std::string& socket, const std::string& page) {
  struct stat st;
  while (stat(socket.c_str(), &st) != 0) usleep(200);
  while (!PageShown(socket, page)) usleep(200);
}

// Shown, then painted: the program has nothing left to handle.
void WaitPainted(const std::string& socket, const std::string& page) {
  WaitPage(socket, page);
  Plvauto(socket, "idle");
}

// The wait for idle on a program already idle, mean of ten.
double IdleOnlyMs(const std::string& socket) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) Plvauto(socket, "idle");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 10;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The anchor of the start-up: the program started for its help text, mean of five.
double HelpOnlyMs(Medium& m) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) {
    const pid_t pid = m.Spawn(m.root.scratch() + "/none.sock", {"--help"});
    waitpid(pid, nullptr, 0);
  }
  return Ms(std::chrono::steady_clock::now() - start) / 5;
}

void BM_StartToFirstPage(benchmark::State& state) {
  Medium m;
  const double anchor = HelpOnlyMs(m);
  int n = 0;
  double total = 0, idle = 0;
  for (auto _ : state) {
    const std::string socket = m.root.scratch() + "/s" + std::to_string(n++) + ".sock";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = m.Spawn(socket);
    WaitPainted(socket, "WELCOME");
    total += Ms(std::chrono::steady_clock::now() - start);
    state.PauseTiming();
    idle += IdleOnlyMs(socket);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    fs::remove_all(m.root.path());
    state.ResumeTiming();
  }
  const double painted = (total - idle) / n;
  state.counters["help_only_ms"] = anchor;
  state.counters["idle_wait_ms"] = idle / n;
  state.counters["start_to_painted_ms"] = painted;
  state.counters["ratio_to_help_only"] = painted / anchor;
}

void BM_NextToNextPage(benchmark::State& state) {
  Medium m;
  const std::string socket = m.root.scratch() + "/next.sock";
  const pid_t pid = m.Spawn(socket);
  WaitPainted(socket, "WELCOME");
  // The welcome page lets Next on once its agreement is ticked.
  Plvauto(socket, "check WELCOME/CHECK_BUTTON_ALL");
  // The anchor: one automation round trip, mean of twenty.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) PageShown(socket, "WELCOME");
  const double anchor = Ms(std::chrono::steady_clock::now() - start) / 20;
  const double idle = IdleOnlyMs(socket);
  bool forward = true;
  int n = 0;
  start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Plvauto(socket, forward ? "click NAVI_MAIN/NEXT_BTN" : "click NAVI_MAIN/BACK_BTN");
    WaitPainted(socket, forward ? "LICENSE" : "WELCOME");
    forward = !forward;
    ++n;
  }
  const double each = Ms(std::chrono::steady_clock::now() - start) / n;
  state.counters["round_trip_ms"] = anchor;
  state.counters["idle_wait_ms"] = idle;
  // The click and the look that sees the page are two round trips of the
  // automation itself, and the wait for idle has its quiet moment.
  state.counters["page_change_ms"] = each - 2 * anchor - idle;
  state.counters["ratio_to_round_trip"] = each / anchor;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

BENCHMARK(BM_StartToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NextToNextPage)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
