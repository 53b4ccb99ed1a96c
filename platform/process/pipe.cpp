/*
 * Implements a pipe as a byte queue shared by two kernel objects, one for reading and one for
 * writing. Both sides sleep on the common wait mutex until the queue or the count of opposite ends
 * lets them go on. Whoever changes either one does so under that mutex and calls NotifyAll after
 * releasing it, or a blocked peer would not look again.
 */
#include "platform/process/pipe.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/handles.h"

namespace plat::process {
namespace {

// Guarded by plat::wait::Mutex().
struct PipeState {
  explicit PipeState(std::size_t cap) : capacity(cap) {}
  const std::size_t capacity;
  std::deque<unsigned char> bytes;
  int readers = 1;
  int writers = 1;
};

class PipeEnd : public KernelObject {
 public:
  PipeEnd(std::shared_ptr<PipeState> state, bool reader) : state_(std::move(state)), reader_(reader) {}
  // Dropping the last end of a side is what frees a blocked peer: a reader then gets what is left,
  // and a writer gets ERROR_NO_DATA.
  ~PipeEnd() override {
    {
      std::lock_guard lock(wait::Mutex());
      (reader_ ? state_->readers : state_->writers) -= 1;
    }
    wait::NotifyAll();
  }

  DWORD ReadBytes(void* buffer, DWORD size, DWORD* done) override {
    if (done) *done = 0;
    if (!reader_) return ERROR_ACCESS_DENIED;
    if (size == 0) return ERROR_SUCCESS;
    if (!buffer) return ERROR_INVALID_PARAMETER;
    auto& s = *state_;
    DWORD got = 0;
    {
      std::unique_lock lock(wait::Mutex());
      // A read larger than the pipe cannot wait for all of it at once.
      const std::size_t want = size < s.capacity ? size : s.capacity;
      // With a capacity of 4096, a read of 100 waits for 100 bytes and a read of 10000 for 4096.
      // Without writers no more can come, so the wait ends at once.
      wait::Until(lock, INFINITE, [&] { return s.bytes.size() >= want || s.writers == 0; });
      // The wait asked for at least one byte, so an empty queue here means that the writers are
      // gone.
      if (s.bytes.empty()) return ERROR_BROKEN_PIPE;
      const std::size_t n = s.bytes.size() < size ? s.bytes.size() : size;
      std::copy_n(s.bytes.begin(), n, static_cast<unsigned char*>(buffer));
      s.bytes.erase(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      got = static_cast<DWORD>(n);
    }
    wait::NotifyAll();
    if (done) *done = got;
    return ERROR_SUCCESS;
  }

  DWORD WriteBytes(const void* buffer, DWORD size, DWORD* done) override {
    if (done) *done = 0;
    if (reader_) return ERROR_ACCESS_DENIED;
    if (size == 0) return ERROR_SUCCESS;
    if (!buffer) return ERROR_INVALID_PARAMETER;
    auto& s = *state_;
    const auto* p = static_cast<const unsigned char*>(buffer);
    std::size_t left = size;
    // A write of 10000 bytes into a pipe of 4096 goes in as 4096, 4096 and 1808. The lock is
    // released between pieces, so readers can make room and another writer's bytes may fall in
    // between.
    while (left > 0) {
      {
        std::unique_lock lock(wait::Mutex());
        const std::size_t piece = left < s.capacity ? left : s.capacity;
        wait::Until(lock, INFINITE, [&] { return s.readers == 0 || s.capacity - s.bytes.size() >= piece; });
        // `done` still tells how many bytes earlier pieces put into the pipe.
        if (s.readers == 0) return ERROR_NO_DATA;
        s.bytes.insert(s.bytes.end(), p, p + piece);
        p += piece;
        left -= piece;
        if (done) *done += static_cast<DWORD>(piece);
      }
      wait::NotifyAll();
    }
    return ERROR_SUCCESS;
  }

 private:
  std::shared_ptr<PipeState> state_;
  const bool reader_;
};

}  // namespace
}  // namespace plat::process

BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, LPSECURITY_ATTRIBUTES, DWORD size) {
  if (!read_end || !write_end) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (auto e = plat::fail::Check("CreatePipe")) {
    SetLastError(*e);
    return FALSE;
  }
  // The capacity must not be 0, since a write would then take pieces of 0 bytes and never finish.
  auto state = std::make_shared<plat::process::PipeState>(size == 0 ? 4096 : size);
  *read_end = plat::AddKernelObject(std::make_shared<plat::process::PipeEnd>(state, true));
  *write_end = plat::AddKernelObject(std::make_shared<plat::process::PipeEnd>(state, false));
  return TRUE;
}
