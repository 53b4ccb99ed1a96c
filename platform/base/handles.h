// Handle tables: 32-bit values standing for layer objects, never pointers and
// never reused within a run. A stale or unknown value finds nothing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/base/types.h"

namespace plat {

template <class T>
class HandleTable {
 public:
  // `first` keeps the kinds of handle apart when read in a log; values step by 4, as on Windows.
  explicit HandleTable(std::uint32_t first = 0x1000) : next_(first) {}

  std::uint32_t Add(std::shared_ptr<T> object) {
    std::lock_guard lock(m_);
    std::uint32_t h = next_;
    next_ += 4;
    if (next_ == 0xFFFFFFFCu || next_ == 0) next_ = 0x1000;  // wraps only after a billion handles
    objects_[h] = std::move(object);
    return h;
  }

  std::shared_ptr<T> Get(std::uint32_t h) const {
    std::lock_guard lock(m_);
    auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : it->second;
  }

  std::shared_ptr<T> Remove(std::uint32_t h) {
    std::lock_guard lock(m_);
    auto it = objects_.find(h);
    if (it == objects_.end()) return nullptr;
    auto obj = std::move(it->second);
    objects_.erase(it);
    return obj;
  }

 private:
  mutable std::mutex m_;
  std::uint32_t next_;
  std::unordered_map<std::uint32_t, std::shared_ptr<T>> objects_;
};

// Kernel objects (files, finds, threads, processes, events, mutexes, pipe
// ends, jobs) share one table, so CloseHandle closes any of them.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waitable objects answer whether a wait on them would succeed now, and
  // take the signal (auto-reset events, mutexes) when `consume` is true.
  // Called with plat::wait::Mutex() held.
  virtual bool Signaled(bool consume) { return false; }
  virtual bool Waitable() const { return false; }
  // Byte streams (pipe ends, files) serve ReadFile and WriteFile through
  // these: 0 or a Win32 error, with the byte count in `done`. They may block
  // and are called without any layer lock held.
  virtual DWORD ReadBytes(void* buffer, DWORD size, DWORD* done) { return 6; }
  virtual DWORD WriteBytes(const void* buffer, DWORD size, DWORD* done) { return 6; }
};

HandleTable<KernelObject>& KernelHandles();

template <class T>
std::shared_ptr<T> GetKernelObject(HANDLE h) {
  return std::dynamic_pointer_cast<T>(KernelHandles().Get(h));
}

inline HANDLE AddKernelObject(std::shared_ptr<KernelObject> object) { return KernelHandles().Add(std::move(object)); }

}  // namespace plat

// Closes any kernel handle; FALSE with error 6 for an unknown one.
BOOL CloseHandle(HANDLE h);
