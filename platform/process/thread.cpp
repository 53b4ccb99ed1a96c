/*
 * Starts a function on a detached std::thread and represents it by a waitable kernel object, so
 * callers get a handle, an id and later an exit code. The starter and the new thread share one
 * ThreadObject under wait::Mutex(). The starter blocks until the thread has stored its id; the
 * thread then runs the body, stores its result with the ended flag and wakes the waiters.
 */
#include "platform/process/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/handles.h"

namespace plat::process {
namespace {

class ThreadObject : public KernelObject {
 public:
  bool Signaled(bool) override { return ended; }
  bool Waitable() const override { return true; }
  // Guarded by plat::wait::Mutex().
  bool ended = false;
  bool id_known = false;
  DWORD exit_code = STILL_ACTIVE;
  DWORD id = 0;
};

}  // namespace

HANDLE StartThread(std::function<DWORD()> body, DWORD* thread_id) {
  auto obj = std::make_shared<ThreadObject>();
  try {
    // The closure holds its own reference to the object, so closing the handle early still leaves
    // the running thread valid memory to write to.
    std::thread t([obj, body = std::move(body)]() mutable {
      {
        std::lock_guard lock(wait::Mutex());
        obj->id = GetCurrentThreadId();
        obj->id_known = true;
      }
      wait::NotifyAll();
      DWORD code = body();
      {
        std::lock_guard lock(wait::Mutex());
        // Code and flag change under one lock, so a waiter that sees `ended` also sees the final
        // code.
        obj->exit_code = code;
        obj->ended = true;
      }
      wait::NotifyAll();
    });
    t.detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  DWORD id;
  {
    // The new thread publishes its id at once.
    std::unique_lock lock(wait::Mutex());
    wait::Until(lock, INFINITE, [&] { return obj->id_known; });
    id = obj->id;
  }
  if (thread_id) *thread_id = id;
  return AddKernelObject(obj);
}

}  // namespace plat::process

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD thread_id) {
  if (!start || (flags & CREATE_SUSPENDED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return plat::process::StartThread([start, parameter] { return start(parameter); }, thread_id);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  auto obj = plat::GetKernelObject<plat::process::ThreadObject>(thread);
  if (!obj || !exit_code) {
    SetLastError(obj ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(plat::wait::Mutex());
  *exit_code = obj->exit_code;
  return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
