// Runs a real program for a test: its standard output and error collected,
// killed and reported as failed when it runs longer than the time-out.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// Child programs get the environment of the test process itself, so a variable set with setenv
// before Start reaches them.
extern char** environ;

namespace plvtest {

// A pid below zero means that nothing was started. out_fd is the read end of the output pipe, and
// Wait takes it over and closes it.
struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
};

struct ProcessResult {
  bool timed_out = false;
  int exit_code = -1;
  std::string output;  // standard output and error, interleaved
};

inline Spawned Start(const std::vector<std::string>& args) {
  Spawned sp;
  int fds[2];
  // O_CLOEXEC keeps both ends out of programs spawned elsewhere in the process; the copies made by
  // adddup2 as 1 and 2 lose the flag and stay open in the child.
  if (pipe2(fds, O_CLOEXEC) != 0) return sp;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so args[0] must be a usable path.
  if (posix_spawn(&sp.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) sp.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write end, or the read in Wait would never see the end of the output.
  close(fds[1]);
  sp.out_fd = fds[0];
  return sp;
}

inline ProcessResult Wait(Spawned sp, int timeout_s = 120) {
  ProcessResult r;
  if (sp.pid < 0) {
    if (sp.out_fd >= 0) close(sp.out_fd);
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.timed_out = true;
      kill(sp.pid, SIGKILL);
      break;
    }
    pollfd p{sp.out_fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n > 0) {
      ssize_t got = read(sp.out_fd, buf, sizeof buf);
      if (got <= 0) break;
      r.output.append(buf, static_cast<std::size_t>(got));
    }
  }
  close(sp.out_fd);
  int status = 0;
  // A program may close its output and keep running, so the exit is polled every 10 ms up to the
  // same deadline. After a time-out above, this loop also reaps the killed child.
  while (waitpid(sp.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      r.timed_out = true;
      kill(sp.pid, SIGKILL);
      waitpid(sp.pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  // The code stays -1 after a time-out or when a signal ended the program.
  if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

inline ProcessResult Run(const std::vector<std::string>& args, int timeout_s = 120) { return Wait(Start(args), timeout_s); }

}  // namespace plvtest
