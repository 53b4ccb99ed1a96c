// Errors, paths, times and the attributes the layer keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/fs/internal.h"
#include "platform/sys/sys.h"

namespace plat::fs::detail {
namespace {

// Converts between the host's terms and the Windows ones for the rest of the layer: errno values
// to error codes, host times to 100 ns counts, and attribute bits to decimal text in an extended
// attribute of the file. The path and descriptor overloads share that text format, so bits stored
// through an open descriptor are found later by path, as ReadOnly does. The Store functions return
// an error code, with 0 for success, and leave the last error alone; Fail sets it.
constexpr const char* kAttrName = "user.plv.attributes";
// Applied on both store and load, so flag bits that CreateFileW passes along with the attributes
// never reach the disk.
constexpr DWORD kStorable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kEpochDelta = 116444736000000000ull;

// A negative n means the attribute is absent or unreadable and counts as no bits. The buffer has
// no terminator, hence the sized copy; "33" gives READONLY (1) plus ARCHIVE (32).
DWORD ParseAttributes(const char* buf, ssize_t n) {
  if (n <= 0) return 0;
  std::string text(buf, static_cast<std::size_t>(n));
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10)) & kStorable;
}

}  // namespace

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case EXDEV: return kErrorNotSameDevice;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_INVALID_PARAMETER;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::optional<std::string> Host(const WCHAR* windows_path) {
  EnsureMachineStarted();
  if (!windows_path || !*windows_path) return std::nullopt;
  return sys::HostPath(windows_path);
}

// For /a/b/c.txt the answer is "file not found" if /a/b is a directory, otherwise "path not
// found". A parent that is the root needs no check.
DWORD MissingError(const std::string& host) {
  auto slash = host.rfind('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string parent = host.substr(0, slash);
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD StoredAttributes(const std::string& host) {
  char buf[32];
  ssize_t n = getxattr(host.c_str(), kAttrName, buf, sizeof buf);
  return ParseAttributes(buf, n);
}

DWORD StoredAttributes(int fd) {
  char buf[32];
  ssize_t n = fgetxattr(fd, kAttrName, buf, sizeof buf);
  return ParseAttributes(buf, n);
}

// No bits are stored as no attribute, so removing one that is absent, or that the file system
// cannot hold, succeeds. Storing real bits on such a file system does fail, with
// ERROR_NOT_SUPPORTED.
DWORD StoreAttributes(const std::string& host, DWORD attributes) {
  attributes &= kStorable;
  if (attributes == 0) {
    if (removexattr(host.c_str(), kAttrName) != 0 && errno != ENODATA && errno != ENOTSUP) return ErrorFromErrno(errno);
    return 0;
  }
  std::string text = std::to_string(attributes);
  if (setxattr(host.c_str(), kAttrName, text.data(), text.size(), 0) != 0) return ErrorFromErrno(errno);
  return 0;
}

DWORD StoreAttributes(int fd, DWORD attributes) {
  attributes &= kStorable;
  if (attributes == 0) {
    if (fremovexattr(fd, kAttrName) != 0 && errno != ENODATA && errno != ENOTSUP) return ErrorFromErrno(errno);
    return 0;
  }
  std::string text = std::to_string(attributes);
  if (fsetxattr(fd, kAttrName, text.data(), text.size(), 0) != 0) return ErrorFromErrno(errno);
  return 0;
}

bool ReadOnly(const std::string& host) { return (StoredAttributes(host) & FILE_ATTRIBUTE_READONLY) != 0; }

std::uint64_t ToFileTime(const struct timespec& ts) {
  std::int64_t units = static_cast<std::int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
  return static_cast<std::uint64_t>(units + static_cast<std::int64_t>(kEpochDelta));
}

struct timespec FromFileTime(std::uint64_t ft) {
  std::int64_t units = static_cast<std::int64_t>(ft) - static_cast<std::int64_t>(kEpochDelta);
  struct timespec ts {};
  ts.tv_sec = units / 10000000;
  ts.tv_nsec = (units % 10000000) * 100;
  // Division truncates toward zero, so times before 1970 leave a negative remainder, which
  // futimens would reject. One unit before 1970 gives 0 s and -100 ns, corrected here to -1 s and
  // 999999900 ns.
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1000000000;
    ts.tv_sec -= 1;
  }
  return ts;
}

FILETIME Split(std::uint64_t ft) { return FILETIME{static_cast<DWORD>(ft & 0xFFFFFFFFu), static_cast<DWORD>(ft >> 32)}; }
std::uint64_t Join(const FILETIME& ft) { return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

std::uint64_t CreationTime(int fd, const std::string& host, const struct stat& st) {
  struct statx sx {};
  int rc = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx)
                   : statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx);
  // statx can succeed without a birth time, so the mask decides; the fallback is the inode change
  // time.
  if (rc == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec ts {};
    ts.tv_sec = sx.stx_btime.tv_sec;
    ts.tv_nsec = sx.stx_btime.tv_nsec;
    return ToFileTime(ts);
  }
  return ToFileTime(st.st_ctim);
}

}  // namespace plat::fs::detail
