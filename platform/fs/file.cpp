// Open files: CreateFileW and the calls on a file handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/base/failpoint.h"
#include "platform/fs/fs.h"
#include "platform/fs/internal.h"

namespace plat::fs::detail {

// Implements file handles over host descriptors. CreateFileW maps the name to a host path,
// OpenHost applies the disposition, share and attribute rules, and the resulting descriptor goes
// into a FileObject that closes it on destruction. Reads and writes use the descriptor's own
// offset, which SetFilePointer moves and SetEndOfFile takes as the new length. The inner functions
// return error codes, and the global calls turn them into the last error.
FileObject::~FileObject() {
  if (fd_ >= 0) close(fd_);
}

// Repeats until the buffer is full or the file ends, so reaching the end is a success with a short
// or zero count. After an error, done still tells how many bytes arrived.
DWORD FileObject::ReadBytes(void* buffer, DWORD size, DWORD* done) {
  *done = 0;
  if (!(access_ & kRead)) return ERROR_ACCESS_DENIED;
  auto* p = static_cast<char*>(buffer);
  DWORD total = 0;
  while (total < size) {
    ssize_t n = read(fd_, p + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *done = total;
      return ErrorFromErrno(errno);
    }
    if (n == 0) break;
    total += static_cast<DWORD>(n);
  }
  *done = total;
  return 0;
}

DWORD FileObject::WriteBytes(const void* buffer, DWORD size, DWORD* done) {
  *done = 0;
  if (!(access_ & kWrite)) return ERROR_ACCESS_DENIED;
  auto* p = static_cast<const char*>(buffer);
  DWORD total = 0;
  // One host write; only a short write (a full disk) makes a second.
  while (total < size) {
    ssize_t n = write(fd_, p + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 is taken as a full disk; retrying it could loop forever.
    if (n <= 0) {
      *done = total;
      return n < 0 ? ErrorFromErrno(errno) : kErrorDiskFull;
    }
    total += static_cast<DWORD>(n);
  }
  *done = total;
  return 0;
}

OpenResult OpenHost(const std::string& host, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                    bool in_use_image) {
  OpenResult r;
  // Lives until the function returns, so it spans the conflict check, the taking of the share and
  // any undo.
  ShareGuard guard;
  struct stat st;
  bool exists = stat(host.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    r.error = ERROR_ACCESS_DENIED;
    return r;
  }
  bool create = false, truncate = false;
  switch (disposition) {
    case CREATE_NEW:
      if (exists) r.error = ERROR_FILE_EXISTS;
      // Also set when the file exists, but the error above then returns before create is used.
      create = true;
      break;
    case CREATE_ALWAYS:
      (exists ? truncate : create) = true;
      break;
    case OPEN_EXISTING:
      if (!exists) r.error = MissingError(host);
      break;
    case OPEN_ALWAYS:
      create = !exists;
      break;
    case TRUNCATE_EXISTING:
      if (!(access & kWrite)) r.error = ERROR_INVALID_PARAMETER;
      else if (!exists) r.error = MissingError(host);
      truncate = true;
      break;
    default:
      r.error = ERROR_INVALID_PARAMETER;
  }
  if (r.error) return r;
  // The read-only bit lives in an extended attribute the host does not enforce, so it must be
  // checked before opening.
  if (exists && ((access & kWrite) || truncate) && ReadOnly(host)) {
    r.error = ERROR_ACCESS_DENIED;
    return r;
  }
  // ftruncate needs a writable descriptor even if the caller asked only to read. WriteFile stays
  // barred in that case, because the FileObject keeps the requested access.
  int mode = ((access & kWrite) || truncate) ? O_RDWR : O_RDONLY;
  // O_EXCL ensures that create means this call made the file, which undo relies on before
  // unlinking. O_TRUNC is left out because the contents must survive until the share check has
  // passed.
  int fd = open(host.c_str(), mode | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0), 0666);
  if (fd < 0 && create && errno == EEXIST && disposition != CREATE_NEW) {
    // Made by a program outside the layer since the look above.
    exists = true;
    // Keeps undo from deleting a file that someone else made.
    create = false;
    truncate = disposition == CREATE_ALWAYS;
    fd = open(host.c_str(), (truncate ? O_RDWR : mode) | O_CLOEXEC);
  }
  if (fd < 0) {
    int err = errno;
    // ENOENT can still occur when creating, if the parent directory is missing. EEXIST is left
    // only for CREATE_NEW losing a race, and gets the same code as the earlier check.
    r.error = err == ENOENT ? MissingError(host) : err == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(err);
    return r;
  }
  // Callers convert errno in the argument, which is evaluated before close or unlink can change
  // it.
  auto undo = [&](DWORD error) {
    close(fd);
    if (create) unlink(host.c_str());
    r.error = error;
    return r;
  };
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return undo(ERROR_ACCESS_DENIED);
  if (Conflicts(fd, access, share)) return undo(ERROR_SHARING_VIOLATION);
  if (!TakeShare(fd, access, share, in_use_image)) return undo(ErrorFromErrno(errno));
  // Truncation comes after the share is granted, so an open refused for sharing leaves the old
  // contents intact.
  if (truncate && ftruncate(fd, 0) != 0) return undo(ErrorFromErrno(errno));
  if (create || truncate) {
    DWORD e = StoreAttributes(fd, attributes);
    // A file system without extended attributes still allows the open; the attributes are just not
    // kept. Opening an existing file without truncating leaves its stored attributes as they are.
    if (e && e != ERROR_NOT_SUPPORTED) return undo(e);
  }
  r.fd = fd;
  r.existed = exists;
  return r;
}

}  // namespace plat::fs::detail

using namespace plat::fs::detail;

namespace {

// The shared pointer keeps the object, and so its descriptor, alive for the whole call even if the
// handle is closed meanwhile.
std::shared_ptr<FileObject> File(HANDLE h) { return plat::GetKernelObject<FileObject>(h); }

}  // namespace

HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
  if (auto e = plat::fail::Check("CreateFile")) {
    SetLastError(*e);
    return INVALID_HANDLE_VALUE;
  }
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto host = Host(name);
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DWORD a = ShareAccess(access);
  OpenResult r = OpenHost(*host, a, share & (kRead | kWrite | kDelete), disposition, flags);
  if (r.error) {
    SetLastError(r.error);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = plat::AddKernelObject(std::make_shared<FileObject>(r.fd, a, *host));
  // The open succeeds, yet the last error says the file was already there. OPEN_EXISTING and
  // TRUNCATE_EXISTING report plain success, since they require the file.
  bool reopened = r.existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reopened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* read, LPOVERLAPPED) {
  if (read) *read = 0;
  if (auto e = plat::fail::Check("ReadFile")) return Fail(*e);
  // Looked up as the base type, so the call is not limited to files, unlike those that go through
  // File.
  auto obj = plat::GetKernelObject<plat::KernelObject>(h);
  if (!obj) return Fail(ERROR_INVALID_HANDLE);
  if (!buffer && size) return Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  DWORD e = obj->ReadBytes(buffer, size, &done);
  // Set before the error is checked, so a transfer that failed midway still reports its bytes.
  if (read) *read = done;
  if (e) return Fail(e);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* written, LPOVERLAPPED) {
  if (written) *written = 0;
  if (auto e = plat::fail::Check("WriteFile")) return Fail(*e);
  auto obj = plat::GetKernelObject<plat::KernelObject>(h);
  if (!obj) return Fail(ERROR_INVALID_HANDLE);
  if (!buffer && size) return Fail(ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  DWORD e = obj->WriteBytes(buffer, size, &done);
  if (written) *written = done;
  if (e) return Fail(e);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* high, DWORD method) {
  auto f = File(h);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // With high, the two halves form one signed 64-bit distance: high -1 and distance -10 mean -10,
  // but high 0 and distance -10 mean 4294967286 forward. Without high, the distance is
  // sign-extended.
  std::int64_t move = high ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*high)) << 32) |
                                                       static_cast<DWORD>(distance))
                           : static_cast<std::int64_t>(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // The target is computed first so that a negative one gets its own error and leaves the pointer
  // unmoved. From the end of a 100-byte file, -30 leads to 70, while -130 fails.
  off_t base = whence == SEEK_SET ? 0 : lseek(f->fd(), 0, whence);
  if (base < 0 || base + move < 0) {
    SetLastError(base < 0 ? ErrorFromErrno(errno) : plat::fs::kErrorNegativeSeek);
    return INVALID_SET_FILE_POINTER;
  }
  off_t pos = lseek(f->fd(), base + move, SEEK_SET);
  if (pos < 0) {
    SetLastError(ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (high) *high = static_cast<LONG>(static_cast<std::uint64_t>(pos) >> 32);
  // A valid low half can equal INVALID_SET_FILE_POINTER, so only the cleared last error tells
  // success from failure. GetFileSize clears it for the same reason.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<std::uint64_t>(pos) & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE h) {
  auto f = File(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!(f->access() & kWrite)) return Fail(ERROR_ACCESS_DENIED);
  off_t pos = lseek(f->fd(), 0, SEEK_CUR);
  // Cuts or extends the file to the current position: at 10 in a 100-byte file, 10 bytes remain;
  // past the end, the gap reads as zeros.
  if (pos < 0 || ftruncate(f->fd(), pos) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

DWORD GetFileSize(HANDLE h, DWORD* high) {
  auto f = File(h);
  struct stat st;
  if (!f || fstat(f->fd(), &st) != 0) {
    SetLastError(f ? ErrorFromErrno(errno) : ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (high) *high = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE h) {
  auto f = File(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (fsync(f->fd()) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* last_access, FILETIME* last_write) {
  auto f = File(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (auto e = plat::fail::Check("GetFileTime")) return Fail(*e);
  struct stat st;
  if (fstat(f->fd(), &st) != 0) return Fail(ErrorFromErrno(errno));
  if (creation) *creation = Split(CreationTime(f->fd(), f->host(), st));
  if (last_access) *last_access = Split(ToFileTime(st.st_atim));
  if (last_write) *last_write = Split(ToFileTime(st.st_mtim));
  return TRUE;
}

// The creation time is accepted but not applied, as Linux offers no call to set a file's birth
// time.
BOOL SetFileTime(HANDLE h, const FILETIME*, const FILETIME* last_access, const FILETIME* last_write) {
  auto f = File(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!(f->access() & kWrite)) return Fail(ERROR_ACCESS_DENIED);
  struct timespec times[2];
  // A null pointer means "leave this time alone", which UTIME_OMIT tells futimens.
  times[0] = last_access ? FromFileTime(Join(*last_access)) : timespec{0, UTIME_OMIT};
  times[1] = last_write ? FromFileTime(Join(*last_write)) : timespec{0, UTIME_OMIT};
  if (futimens(f->fd(), times) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}
