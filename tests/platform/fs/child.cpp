/*
 * Runs two steps in a forked process, with one pipe for each direction and a single byte per
 * message. The child reports the result of its first step, waits for a go byte, runs the second
 * and reports again. The destructor releases a child that is still waiting and then reaps it.
 */
#include "tests/platform/fs/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace plvtest {

Child::Child(std::function<int()> hold, std::function<int()> release) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) std::abort();
  pid_ = fork();
  if (pid_ == 0) {
    close(down[1]);
    close(up[0]);
    alarm(60);
    char b = static_cast<char>(hold());
    if (write(up[1], &b, 1) != 1) _exit(2);
    char go;
    if (read(down[0], &go, 1) != 1) _exit(3);
    b = static_cast<char>(release());
    if (write(up[1], &b, 1) != 1) _exit(2);
    _exit(0);
  }
  // Each side closes the ends it does not use, so the death of the other shows as the end of the
  // pipe.
  close(down[0]);
  close(up[1]);
  to_child_ = down[1];
  from_child_ = up[0];
}

Child::~Child() {
  if (pid_ > 0) {
    if (!released_) Release();
    close(to_child_);
    close(from_child_);
    // Gives the child 200 x 10 ms, about 2 s, to exit before it is killed.
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int Child::Await() {
  pollfd p{from_child_, POLLIN, 0};
  if (poll(&p, 1, 20000) != 1) return -1;
  char b;
  if (read(from_child_, &b, 1) != 1) return -1;
  // Without the cast a result of 255 could come out as -1, the value for no answer.
  return static_cast<unsigned char>(b);
}

int Child::HoldResult() {
  hold_read_ = true;
  return Await();
}

int Child::Release() {
  released_ = true;
  if (!hold_read_) HoldResult();
  char go = 1;
  if (write(to_child_, &go, 1) != 1) return -1;
  return Await();
}

}  // namespace plvtest
