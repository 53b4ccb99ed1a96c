/*
 * Keeps events and mutexes as kernel objects that a wait tests through Signaled, under the one
 * lock plat::wait::Mutex(). Setting an event or releasing a mutex changes the object under that
 * lock and then wakes the waiters, which test again. A named mutex adds files locked with flock:
 * one shows that a process has the name open, one that a thread owns it, and a guard orders the
 * openers. Within one process, handles to the same name share a single object.
 */
#include "platform/process/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/handles.h"
#include "platform/process/object_files.h"
#include "platform/process/thread.h"

namespace plat::process {
namespace {

class EventObject : public KernelObject {
 public:
  EventObject(bool manual, bool state) : manual(manual), state(state) {}
  bool Signaled(bool consume) override {
    if (!state) return false;
    // An auto-reset event lets one wait through for each set; a manual one stays set until
    // ResetEvent.
    if (consume && !manual) state = false;
    return true;
  }
  bool Waitable() const override { return true; }
  const bool manual;
  bool state;  // guarded by plat::wait::Mutex()
};

// Holds a lock-file descriptor; closing it drops the process's locks on it.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

class MutexObject : public KernelObject {
 public:
  bool Signaled(bool consume) override {
    const DWORD self = GetCurrentThreadId();
    if (owner == self) {
      if (consume) ++count;
      return true;
    }
    // Must come before the file lock: this process already holds that lock through the same
    // descriptor, so flock would succeed for a second thread too.
    if (owner != 0) return false;
    if (own.fd >= 0) {
      // Never blocks, because the caller holds the lock shared by all waits; blocking here would
      // stall them and ignore the time-out.
      if (flock(own.fd, LOCK_EX | LOCK_NB) != 0) return false;
      if (!consume) {
        flock(own.fd, LOCK_UN);
        return true;
      }
    }
    if (consume) {
      owner = self;
      count = 1;
    }
    return true;
  }
  bool Waitable() const override { return true; }

  // Guarded by plat::wait::Mutex().
  DWORD owner = 0;
  DWORD count = 0;
  Fd exist;  // shared lock while this process has the mutex open
  Fd own;    // exclusive lock while a thread of this process owns it
  std::u16string name;
};

struct NamedMutexes {
  std::mutex m;
  // Weak, so the map does not keep a mutex open: when the last reference goes, the object closes
  // its files and other processes can see the name as free.
  std::map<std::u16string, std::weak_ptr<MutexObject>> by_name;
};

NamedMutexes& Named() {
  static auto* n = new NamedMutexes;
  return *n;
}

// Close-on-exec matters: a started program that inherited the descriptor would keep the locks
// alive after this process closed it.
int OpenLockFile(const std::string& path) { return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

// Opens the lock files of a name; `existed` tells whether another process has it open.
bool OpenNamed(MutexObject& obj, std::u16string_view name, bool& existed) {
  const std::string base = detail::ObjectFolder("mutex") + "/" + detail::EscapeName(name);
  // The guard serialises creators, so "nobody has it open" and "now we do" are one step.
  Fd guard(OpenLockFile(base + ".guard"));
  obj.exist.fd = OpenLockFile(base + ".lock");
  obj.own.fd = OpenLockFile(base + ".own");
  if (guard.fd < 0 || obj.exist.fd < 0 || obj.own.fd < 0) return false;
  while (flock(guard.fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  // Users of the name hold this lock shared, so the exclusive try fails while another process has
  // it open.
  existed = flock(obj.exist.fd, LOCK_EX | LOCK_NB) != 0;
  // Turning the exclusive lock into a shared one may drop it for a moment; the guard, held until
  // return, keeps other openers out of that gap.
  while (flock(obj.exist.fd, LOCK_SH) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace
}  // namespace plat::process

using plat::process::EventObject;
using plat::process::MutexObject;

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  auto obj = plat::KernelHandles().Get(handle);
  if (!obj || !obj->Waitable()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  std::unique_lock lock(plat::wait::Mutex());
  // Testing and taking are one step under the lock, so two waiters cannot both take the same
  // auto-reset event or mutex.
  return plat::wait::Until(lock, timeout_ms, [&] { return obj->Signaled(true); }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return plat::AddKernelObject(std::make_shared<EventObject>(manual_reset != FALSE, initial_state != FALSE));
}

namespace {

BOOL SetEventState(HANDLE event, bool state) {
  auto obj = plat::GetKernelObject<EventObject>(event);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(plat::wait::Mutex());
    obj->state = state;
  }
  // Only setting can end a wait, so a reset wakes nobody.
  if (state) plat::wait::NotifyAll();
  return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  std::shared_ptr<MutexObject> obj;
  bool existed = false;
  if (name) {
    auto& named = plat::process::Named();
    // Held across lookup and opening: two objects for one name in this process would lock each
    // other out like separate processes.
    std::lock_guard lock(named.m);
    auto it = named.by_name.find(name);
    if (it != named.by_name.end()) obj = it->second.lock();
    if (obj) {
      existed = true;
    } else {
      obj = std::make_shared<MutexObject>();
      obj->name = name;
      if (!plat::process::OpenNamed(*obj, name, existed)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      named.by_name[name] = obj;
    }
  } else {
    obj = std::make_shared<MutexObject>();
  }
  if (initial_owner && !existed) {
    std::lock_guard lock(plat::wait::Mutex());
    obj->Signaled(true);
  }
  HANDLE h = plat::AddKernelObject(obj);
  // Set last, so that adding the handle cannot overwrite it, and cleared on success because
  // callers test it for 183 even with a valid handle.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto obj = plat::GetKernelObject<MutexObject>(mutex);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard lock(plat::wait::Mutex());
    if (obj->owner != GetCurrentThreadId()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    // Each successful wait by the owner needs its own release: taken twice, the count goes 2, 1,
    // 0, and only the last step frees the mutex and its file lock.
    if (--obj->count == 0) {
      obj->owner = 0;
      if (obj->own.fd >= 0) flock(obj->own.fd, LOCK_UN);
    }
  }
  plat::wait::NotifyAll();
  return TRUE;
}
