// The sample INSTALL flow as the autopilot runs it: over the network with the
// GV printer on the demo world, every page driven through the automation,
// from the process start to its exit, with the peak resident memory of the
// program and, apart, of any helper process it started (the browser's).
// The anchor in the same run: the same program on a like medium and world
// started for the UNINSTALL report without an agent user, which shows no page
// and exits (process start, data loading and exit alone).
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "tests/e2e/flows_support.h"

namespace {

// A field of a process's status in KiB ("VmHWM", "RssFile"), 0 once it is gone.
long StatusKib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}
long PeakKib(pid_t pid) { return StatusKib(pid, "VmHWM"); }

// The program a process runs.
std::string Exe(pid_t pid) {
  char buf[4096];
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The children of every thread of a process.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> out;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream children(tasks + "/" + e->d_name + "/children");
    pid_t child;
    while (children >> child) out.push_back(child);
  }
  closedir(d);
  return out;
}

// Samples the peaks while the program runs: VmHWM only grows, so the last
// reading before the exit is the program's peak but for its last moments.
class PeakSampler {
 public:
  explicit PeakSampler(pid_t pid) : thread_([this, pid] {
    std::string program;
    while (!stop_) {
      program_ = std::max(program_.load(), PeakKib(pid));
      // Of the resident pages at their most, those of mapped files (the libraries, shared with others).
      if (const long rss = StatusKib(pid, "VmRSS"); rss > rss_) {
        rss_ = rss;
        files_ = StatusKib(pid, "RssFile");
      }
      if (program.empty()) program = Exe(pid);
      // A child not yet past its exec still counts the program's own pages.
      for (pid_t child : Children(pid))
        if (Exe(child) != program) helpers_ = std::max(helpers_.load(), PeakKib(child));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }) {}
  ~PeakSampler() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long program_kib() const { return program_; }
  long helpers_kib() const { return helpers_; }
  long files_kib() const { return files_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> program_{0}, helpers_{0}, files_{0};
  long rss_ = 0;  // the sampling thread's own
  std::thread thread_;
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One run's medium, machine and world, made and torn down outside the timing.
class FlowBench : public e2e::FlowRun {
 public:
  void TestBody() override {}
  bool Up() {
    SetUp();
    return !::testing::Test::HasFatalFailure();
  }
  void Down() { TearDown(); }

  // The INSTALL walk from the start to the exit; false when it did not reach its end.
  bool Install(double* ms, long* program_kib, long* helpers_kib, long* files_kib, std::size_t* pages,
               std::string* why) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Start();
    PeakSampler peaks(pid);
    if (!WaitReady(pid)) return *why = "the program ended before its automation answered", false;
    const std::vector<std::string> seen = Walk(pid, InstallActions("PLV-G200"));
    // The walk reaps the program when it sees it gone before its socket is.
    const bool reaped = std::find(children_.begin(), children_.end(), pid) == children_.end();
    const int code = !reaped ? WaitExit(pid) : WIFEXITED(exit_status_) ? WEXITSTATUS(exit_status_) : -1;
    *ms = Ms(std::chrono::steady_clock::now() - start);
    peaks.Stop();
    *program_kib = peaks.program_kib();
    *helpers_kib = peaks.helpers_kib();
    *files_kib = peaks.files_kib();
    *pages = seen.size();
    if (code != 0 || seen.empty() || seen.back() != "FINISH")
      return *why = "the walk ended on " + (seen.empty() ? std::string("no page") : seen.back()) +
                    " with exit code " + std::to_string(code),
             false;
    return true;
  }

  // The start and exit of the program on a flow that shows no page.
  double Bare() {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Start({"/UNINSTALL"});
    WaitExit(pid);
    return Ms(std::chrono::steady_clock::now() - start);
  }
};

void BM_InstallAutopilot(benchmark::State& state) {
  double total = 0, bare = 0;
  long program_kib = 0, helpers_kib = 0, files_kib = 0;
  std::size_t pages = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The anchor on a machine, medium and world of its own, like the walk's.
    // Each makes its own simulated machine: one at a time.
    auto anchor = std::make_unique<FlowBench>();
    if (!anchor->Up()) {
      state.SkipWithError("the anchor's medium or world did not come up");
      break;
    }
    bare += anchor->Bare();
    anchor->Down();
    anchor.reset();
    auto bench = std::make_unique<FlowBench>();
    if (!bench->Up()) {
      state.SkipWithError("the medium or the world did not come up");
      break;
    }
    state.ResumeTiming();
    double ms = 0;
    long program = 0, helpers = 0, files = 0;
    std::string why;
    const bool done = bench->Install(&ms, &program, &helpers, &files, &pages, &why);
    state.PauseTiming();
    bench->Down();
    bench.reset();
    state.ResumeTiming();
    if (!done) {
      state.SkipWithError(why.c_str());
      break;
    }
    total += ms;
    if (program > program_kib) files_kib = files;
    program_kib = std::max(program_kib, program);
    helpers_kib = std::max(helpers_kib, helpers);
    ++n;
  }
  if (n == 0) return;
  state.counters["install_ms"] = total / n;
  state.counters["bare_start_exit_ms"] = bare / n;
  state.counters["ratio_to_bare"] = total / bare;
  state.counters["pages_seen"] = static_cast<double>(pages);
  state.counters["program_peak_MiB"] = program_kib / 1024.0;
  state.counters["program_peak_files_MiB"] = files_kib / 1024.0;
  state.counters["helpers_peak_MiB"] = helpers_kib / 1024.0;
}

BENCHMARK(BM_InstallAutopilot)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
