// Share modes across processes by OFD locks on bytes beyond any real data.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/fs.h"
#include "platform/fs/internal.h"
#include "platform/sys/sys.h"

namespace plat::fs::detail {
namespace {

// A lock may lie past the end of a file without making it grow, and 2^62 plus a small byte number
// still fits a 64-bit off_t.
constexpr off_t kLockBase = off_t(1) << 62;

// The OFD commands require l_pid to be 0.
struct flock Byte(short type, ShareByte byte) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + byte;
  fl.l_len = 1;
  fl.l_pid = 0;
  return fl;
}

// A read lock, so several opens can hold the same byte at once. It belongs to the open file
// description and goes when the last descriptor of that description is closed.
bool Lock(int fd, ShareByte byte) {
  struct flock fl = Byte(F_RDLCK, byte);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Opens a file only to look at its locks.
int ProbeFd(const std::string& host) { return open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }

}  // namespace

// Must not be nested: flock counts each open separately, so a second guard made while this thread
// still holds one waits forever.
ShareGuard::ShareGuard() : fd_(-1) {
  std::string dir = sys::RootHost() + "/fs";
  mkdir(dir.c_str(), 0700);
  fd_ = open((dir + "/share.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0)
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ShareGuard::~ShareGuard() {
  if (fd_ >= 0) close(fd_);
}

DWORD ShareAccess(DWORD a) {
  DWORD out = 0;
  if (a & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA)) out |= kRead;
  if (a & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) out |= kWrite;
  if (a & (DELETE | GENERIC_ALL)) out |= kDelete;
  return out;
}

// Asks whether a write lock would fit, since that clashes even with read locks. Locks of the same
// open file description do not count.
bool Held(int fd, ShareByte byte) {
  struct flock fl = Byte(F_WRLCK, byte);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Tests both directions: what this open wants against what others deny, then what this open denies
// against what others have. Checking and TakeShare are separate steps, so one ShareGuard has to
// span both.
bool Conflicts(int fd, DWORD access, DWORD share) {
  if (access == 0) return false;
  if ((access & kRead) && Held(fd, kDenyRead)) return true;
  if ((access & kWrite) && Held(fd, kDenyWrite)) return true;
  if ((access & kDelete) && Held(fd, kDenyDelete)) return true;
  if (!(share & kRead) && Held(fd, kHasRead)) return true;
  if (!(share & kWrite) && Held(fd, kHasWrite)) return true;
  if (!(share & kDelete) && Held(fd, kHasDelete)) return true;
  return false;
}

// After a failure the locks already taken stay until the descriptor is closed.
bool TakeShare(int fd, DWORD access, DWORD share, bool in_use_image) {
  if (access == 0) return true;
  bool ok = true;
  if (access & kRead) ok = ok && Lock(fd, kHasRead);
  if (access & kWrite) ok = ok && Lock(fd, kHasWrite);
  if (access & kDelete) ok = ok && Lock(fd, kHasDelete);
  if (!(share & kRead)) ok = ok && Lock(fd, kDenyRead);
  if (!(share & kWrite)) ok = ok && Lock(fd, kDenyWrite);
  if (!(share & kDelete)) ok = ok && Lock(fd, kDenyDelete);
  if (in_use_image) ok = ok && Lock(fd, kInUseImage);
  return ok;
}

bool DeleteBlocked(const std::string& host) {
  int fd = ProbeFd(host);
  if (fd < 0) return false;
  bool blocked = Held(fd, kDenyDelete) || Held(fd, kInUseImage);
  close(fd);
  return blocked;
}

// Unlike DeleteBlocked, this ignores kInUseImage: a running program's file can be renamed but not
// deleted.
bool RenameBlocked(const std::string& host) {
  int fd = ProbeFd(host);
  if (fd < 0) return false;
  bool blocked = Held(fd, kDenyDelete);
  close(fd);
  return blocked;
}

}  // namespace plat::fs::detail
