// Pieces the file layer's sources share; not for use above the layer.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/handles.h"
#include "platform/base/types.h"

namespace plat::fs::detail {

// Win32 error for an errno value.
DWORD ErrorFromErrno(int err);
// Sets the last error and returns the value callers hand back on failure.
BOOL Fail(DWORD error);

// The host path of a Windows path (WOW64 redirection applied), or nothing.
std::optional<std::string> Host(const WCHAR* windows_path);
// 2 when the folder of `host` exists, else 3: the error for a missing entry.
DWORD MissingError(const std::string& host);

// Serialises share checks and the changes that depend on them, across
// processes: an exclusive flock on a lock file in the system root.
class ShareGuard {
 public:
  ShareGuard();
  ~ShareGuard();
  ShareGuard(const ShareGuard&) = delete;
  ShareGuard& operator=(const ShareGuard&) = delete;

 private:
  int fd_;
};

enum ShareByte : int { kHasRead, kHasWrite, kHasDelete, kDenyRead, kDenyWrite, kDenyDelete, kInUseImage };

// The access bits the share rules look at.
inline constexpr DWORD kRead = 1, kWrite = 2, kDelete = 4;
DWORD ShareAccess(DWORD generic_access);

// True when another open description holds the byte (a write-lock test).
bool Held(int fd, ShareByte byte);
// True when an open of `access`/`share` (kRead/kWrite/kDelete bits) conflicts
// with the opens already made. Caller holds a ShareGuard.
bool Conflicts(int fd, DWORD access, DWORD share);
// Takes the shared locks of an open; false when the host refused one.
bool TakeShare(int fd, DWORD access, DWORD share, bool in_use_image);
// True when a delete of the file (not a rename) is blocked by an open.
bool DeleteBlocked(const std::string& host);
// True when a rename of the file, or its replacement, is blocked by an open.
bool RenameBlocked(const std::string& host);

// Attributes the layer keeps (READONLY, HIDDEN, SYSTEM, ARCHIVE); 0 when none.
DWORD StoredAttributes(const std::string& host);
DWORD StoredAttributes(int fd);
// Stores them (0 removes the record); 0 or a Win32 error.
DWORD StoreAttributes(const std::string& host, DWORD attributes);
DWORD StoreAttributes(int fd, DWORD attributes);
bool ReadOnly(const std::string& host);

// 100 ns units since 1601 for a host time.
std::uint64_t ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(std::uint64_t ft);
FILETIME Split(std::uint64_t ft);
std::uint64_t Join(const FILETIME& ft);
// Creation time: birth time when the host keeps it, else the change time.
// From the descriptor when `fd` is one, else from the path.
std::uint64_t CreationTime(int fd, const std::string& host, const struct stat& st);

// An open file: one host descriptor, its share locks live as long as it does.
class FileObject : public KernelObject {
 public:
  FileObject(int fd, DWORD access, std::string host) : fd_(fd), access_(access), host_(std::move(host)) {}
  ~FileObject() override;
  DWORD ReadBytes(void* buffer, DWORD size, DWORD* done) override;
  DWORD WriteBytes(const void* buffer, DWORD size, DWORD* done) override;
  int fd() const { return fd_; }
  DWORD access() const { return access_; }
  const std::string& host() const { return host_; }

 private:
  int fd_;
  DWORD access_;  // kRead / kWrite / kDelete
  std::string host_;
};

struct OpenResult {
  int fd = -1;
  DWORD error = 0;   // 0 on success
  bool existed = false;
};
// Opens a host file with the share rules; `access` and `share` in kRead/kWrite/
// kDelete bits. Dispositions as CreateFileW. Takes the ShareGuard itself.
OpenResult OpenHost(const std::string& host, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                    bool in_use_image = false);

// Copies the bytes, the last-write time and the kept attributes from one
// descriptor to another; 0 or a Win32 error.
DWORD CopyData(int in, int out, const struct stat& source);
// Copies a host file with its last-write time and kept attributes (CopyFileW).
DWORD CopyHost(const std::string& source, const std::string& target, bool fail_if_exists);

// The Windows path to record for a host path: its drive path when it has one.
std::u16string RecordedPath(const std::string& host, const WCHAR* given);
// Appends to the pending list; 0 or a Win32 error.
DWORD AddPending(const std::u16string& source, const std::u16string& target, bool replace);

// Carries out the pending list when the simulated machine has started since
// it last ran (the host booted, or a test restarted it).
void EnsureMachineStarted();

}  // namespace plat::fs::detail
