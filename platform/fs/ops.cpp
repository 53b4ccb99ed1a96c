// Attributes, copies, deletes, moves, folders, listings and temporary names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/base/clock.h"
#include "platform/base/failpoint.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/fs/internal.h"
#include "platform/sys/sys.h"

namespace plat::fs::detail {

// Writes all the bytes first, then the times, then the kept attributes, and returns the first
// error. Both descriptors stay open and belong to the caller, which also supplies the stat of the
// source.
DWORD CopyData(int in, int out, const struct stat& source) {
  char buf[1 << 16];
  while (true) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorFromErrno(errno);
    if (n == 0) break;
    // A write may take fewer bytes than asked: with n = 65536 and 40000 taken, the next round
    // sends the remaining 25536 from offset 40000.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = write(out, buf + off, static_cast<std::size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? ErrorFromErrno(errno) : kErrorDiskFull;
      off += w;
    }
  }
  // Set after the last write, because each write moves the modification time of the target.
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  if (futimens(out, times) != 0) return ErrorFromErrno(errno);
  DWORD e = StoreAttributes(out, StoredAttributes(in));
  // A target file system without extended attributes loses the kept bits but does not fail the
  // copy.
  return e == ERROR_NOT_SUPPORTED ? 0 : e;
}

// Checks by path first, then opens both files under the share rules and copies between the
// descriptors. OpenHost takes the ShareGuard itself, so a caller must not hold one here.
DWORD CopyHost(const std::string& source, const std::string& target, bool fail_if_exists) {
  struct stat ss, ts;
  if (stat(source.c_str(), &ss) != 0) return errno == ENOENT ? MissingError(source) : ErrorFromErrno(errno);
  if (S_ISDIR(ss.st_mode)) return ERROR_ACCESS_DENIED;
  if (stat(target.c_str(), &ts) == 0) {
    if (fail_if_exists) return ERROR_FILE_EXISTS;
    if (S_ISDIR(ts.st_mode) || ReadOnly(target)) return ERROR_ACCESS_DENIED;
  } else if (MissingError(target) == ERROR_PATH_NOT_FOUND) {
    return ERROR_PATH_NOT_FOUND;
  }
  // Readers and deleters may share the source but writers may not, so its bytes cannot change
  // through the layer during the copy.
  OpenResult in = OpenHost(source, kRead, kRead | kDelete, OPEN_EXISTING, 0);
  if (in.error) return in.error;
  // Share 0 keeps other readers and writers off the half-written target. CREATE_NEW also catches a
  // target that appeared after the stat above.
  OpenResult out = OpenHost(target, kWrite, 0, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS, 0);
  if (out.error) {
    close(in.fd);
    return out.error;
  }
  DWORD e = CopyData(in.fd, out.fd, ss);
  close(in.fd);
  close(out.fd);
  // Only a target this call created is removed; one that existed before stays.
  if (e && !out.existed) unlink(target.c_str());
  return e;
}

}  // namespace plat::fs::detail

using namespace plat::fs::detail;

namespace {

struct FileInfo {
  DWORD attributes;
  std::uint64_t creation, access, write, size;
};

// On failure errno is the one lstat left, and callers read it straight away to choose the error
// they report.
std::optional<FileInfo> Info(const std::string& host) {
  struct stat st;
  // stat follows a symbolic link; when its target is gone, lstat still reports the link itself.
  if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) return std::nullopt;
  DWORD a = StoredAttributes(host);
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return FileInfo{a, CreationTime(-1, host, st), ToFileTime(st.st_atim), ToFileTime(st.st_mtim),
                  S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size)};
}

DWORD MissingFromErrno(const std::string& host, int err) {
  return err == ENOENT ? MissingError(host) : ErrorFromErrno(err);
}

// A Windows path that names a drive root or a share root.
bool IsRoot(std::u16string_view windows_path) {
  std::u16string p = plat::sys::NormalizePath(windows_path);
  while (p.size() > 3 && p.back() == u'\\') p.pop_back();
  if (p.size() <= 3 && p.size() >= 2 && p[1] == u':') return true;
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    // Counts the non-empty parts after the two leading backslashes: \\server\share has 2 and is a
    // root, \\server\share\dir has 3 and is not.
    std::size_t pieces = 0;
    for (std::size_t i = 2; i < p.size();) {
      std::size_t next = p.find(u'\\', i);
      if (next == std::u16string::npos) next = p.size();
      if (next > i) ++pieces;
      i = next + 1;
    }
    return pieces <= 2;
  }
  return p.empty() || p == u"\\";
}

// Compares device and inode after following links, so two spellings of one folder are equal. False
// when either stat fails.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Windows wildcard match without case: "*" any run, "?" one character, and a
// trailing ".*" also matches a name without an extension.
bool Match(std::u16string_view pattern, std::u16string_view name) {
  // star is the place of the last "*" and back the name position where its run ends; on a mismatch
  // the run grows by one character and matching resumes after the star. With a*b and aXbb the run
  // grows to X, then to Xb, and the last b matches.
  std::size_t p = 0, n = 0, star = std::u16string_view::npos, back = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || plat::FoldCase(pattern[p]) == plat::FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      back = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++back;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  if (p == pattern.size()) return true;
  // For *.* and README the star takes the whole name and ".*" is left over, which counts as a
  // match.
  return pattern.substr(p) == u".*";
}

// State behind a find handle: a snapshot of the matching entries and the index of the one
// FindNextFileW returns next. It holds at least one entry once a handle exists.
class FindObject : public plat::KernelObject {
 public:
  std::vector<WIN32_FIND_DATAW> entries;
  std::size_t next = 0;
};

// The reserved fields and the alternate name stay zero. A size of 5 GiB, 0x140000000, splits into
// high 1 and low 0x40000000.
WIN32_FIND_DATAW FindEntry(const std::u16string& name, const FileInfo& info) {
  WIN32_FIND_DATAW d{};
  d.dwFileAttributes = info.attributes;
  d.ftCreationTime = Split(info.creation);
  d.ftLastAccessTime = Split(info.access);
  d.ftLastWriteTime = Split(info.write);
  d.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  d.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
  plat::CopyTruncate(d.cFileName, MAX_PATH, name);
  return d;
}

}  // namespace

DWORD GetFileAttributesW(const WCHAR* name) {
  if (auto e = plat::fail::Check("GetFileAttributes")) {
    SetLastError(*e);
    return INVALID_FILE_ATTRIBUTES;
  }
  auto host = Host(name);
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  auto info = Info(*host);
  if (!info) {
    SetLastError(MissingFromErrno(*host, errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return info->attributes;
}

BOOL SetFileAttributesW(const WCHAR* name, DWORD attributes) {
  if (auto e = plat::fail::Check("SetFileAttributes")) return Fail(*e);
  auto host = Host(name);
  if (!host) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (stat(host->c_str(), &st) != 0) return Fail(MissingFromErrno(*host, errno));
  if (DWORD e = StoreAttributes(*host, attributes)) return Fail(e);
  return TRUE;
}

BOOL GetFileAttributesExW(const WCHAR* name, GET_FILEEX_INFO_LEVELS level, void* out) {
  if (level != GetFileExInfoStandard || !out) return Fail(ERROR_INVALID_PARAMETER);
  auto host = Host(name);
  if (!host) return Fail(ERROR_PATH_NOT_FOUND);
  auto info = Info(*host);
  if (!info) return Fail(MissingFromErrno(*host, errno));
  auto* d = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(out);
  d->dwFileAttributes = info->attributes;
  d->ftCreationTime = Split(info->creation);
  d->ftLastAccessTime = Split(info->access);
  d->ftLastWriteTime = Split(info->write);
  d->nFileSizeHigh = static_cast<DWORD>(info->size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(info->size & 0xFFFFFFFFu);
  return TRUE;
}

BOOL CopyFileW(const WCHAR* existing, const WCHAR* target, BOOL fail_if_exists) {
  if (auto e = plat::fail::Check("CopyFile")) return Fail(*e);
  if (!existing || !target) return Fail(ERROR_INVALID_PARAMETER);
  auto src = Host(existing);
  if (!src) return Fail(ERROR_PATH_NOT_FOUND);
  auto dst = Host(target);
  if (!dst) return Fail(ERROR_PATH_NOT_FOUND);
  if (DWORD e = CopyHost(*src, *dst, fail_if_exists != FALSE)) return Fail(e);
  return TRUE;
}

BOOL DeleteFileW(const WCHAR* name) {
  if (auto e = plat::fail::Check("DeleteFile")) return Fail(*e);
  auto host = Host(name);
  if (!host) return Fail(ERROR_PATH_NOT_FOUND);
  // Held from the checks to the unlink. Opens take the same guard, so none can come between the
  // share test and the removal.
  ShareGuard guard;
  struct stat st;
  if (lstat(host->c_str(), &st) != 0) return Fail(MissingFromErrno(*host, errno));
  if (S_ISDIR(st.st_mode) || ReadOnly(*host)) return Fail(ERROR_ACCESS_DENIED);
  if (S_ISREG(st.st_mode) && DeleteBlocked(*host)) return Fail(ERROR_SHARING_VIOLATION);
  if (unlink(host->c_str()) != 0) return Fail(MissingFromErrno(*host, errno));
  return TRUE;
}

// Takes one of three ways: record the move for the next start, rename under the guard, or, across
// file systems, copy and then delete the source.
BOOL MoveFileExW(const WCHAR* existing, const WCHAR* target, DWORD flags) {
  if (auto e = plat::fail::Check("MoveFileEx")) return Fail(*e);
  if (!existing || !*existing) return Fail(ERROR_INVALID_PARAMETER);
  auto src = Host(existing);
  if (!src) return Fail(ERROR_PATH_NOT_FOUND);
  // A delayed move only has its paths mapped; whether the source exists is not tested here. An
  // empty `to` stands for a delete.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    std::u16string to;
    if (target && *target) {
      auto dst = Host(target);
      if (!dst) return Fail(ERROR_PATH_NOT_FOUND);
      to = RecordedPath(*dst, target);
    }
    if (DWORD e = AddPending(RecordedPath(*src, existing), to, (flags & MOVEFILE_REPLACE_EXISTING) != 0)) return Fail(e);
    return TRUE;
  }
  if (!target || !*target) return Fail(ERROR_INVALID_PARAMETER);
  auto dst = Host(target);
  if (!dst) return Fail(ERROR_PATH_NOT_FOUND);

  struct stat ss, ds;
  bool across = false;
  {
    // Lives only in this block: it must be released before CopyHost, whose opens take the guard
    // themselves.
    ShareGuard guard;
    if (lstat(src->c_str(), &ss) != 0) return Fail(MissingFromErrno(*src, errno));
    bool target_exists = lstat(dst->c_str(), &ds) == 0;
    // When source and target are one file nothing is replaced, so that move needs no
    // MOVEFILE_REPLACE_EXISTING.
    bool same = target_exists && ss.st_dev == ds.st_dev && ss.st_ino == ds.st_ino;
    if (target_exists && !same) {
      if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
      if (S_ISDIR(ds.st_mode) || S_ISDIR(ss.st_mode) || ReadOnly(*dst)) return Fail(ERROR_ACCESS_DENIED);
      // The target loses its contents, so the delete rule applies and a file held in use blocks
      // it; the source below needs only the rename rule, which such a file passes.
      if (S_ISREG(ds.st_mode) && DeleteBlocked(*dst)) return Fail(ERROR_SHARING_VIOLATION);
    } else if (!target_exists && MissingError(*dst) == ERROR_PATH_NOT_FOUND) {
      return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (S_ISREG(ss.st_mode) && RenameBlocked(*src)) return Fail(ERROR_SHARING_VIOLATION);
    if (rename(src->c_str(), dst->c_str()) == 0) return TRUE;
    if (errno != EXDEV) return Fail(ErrorFromErrno(errno));
    across = true;
  }
  if (across && (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(ss.st_mode))) return Fail(plat::fs::kErrorNotSameDevice);
  if (DWORD e = CopyHost(*src, *dst, !(flags & MOVEFILE_REPLACE_EXISTING))) return Fail(e);
  // The guard was free during the copy, so a program may have opened the source since; it is
  // tested again before the unlink.
  ShareGuard guard;
  if (RenameBlocked(*src) || unlink(src->c_str()) != 0) {
    // The source stays where it was: the copy is taken back.
    unlink(dst->c_str());
    return Fail(ERROR_SHARING_VIOLATION);
  }
  return TRUE;
}

BOOL MoveFileW(const WCHAR* existing, const WCHAR* target) { return MoveFileExW(existing, target, 0); }

BOOL CreateDirectoryW(const WCHAR* name, LPSECURITY_ATTRIBUTES) {
  if (auto e = plat::fail::Check("CreateDirectory")) return Fail(*e);
  auto host = Host(name);
  if (!host) return Fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(host->c_str(), 0777) != 0) {
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT || errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL RemoveDirectoryW(const WCHAR* name) {
  if (auto e = plat::fail::Check("RemoveDirectory")) return Fail(*e);
  auto host = Host(name);
  if (!host) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat st;
  if (lstat(host->c_str(), &st) != 0) return Fail(MissingFromErrno(*host, errno));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (IsRoot(name) || ReadOnly(*host)) return Fail(ERROR_ACCESS_DENIED);
  if (rmdir(host->c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return Fail(ErrorFromErrno(errno));
  }
  return TRUE;
}

HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
  auto fail = [](DWORD e) {
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  };
  if (auto e = plat::fail::Check("FindFirstFile")) return fail(*e);
  if (!pattern || !data) return fail(ERROR_INVALID_PARAMETER);
  std::u16string full(pattern);
  for (auto& c : full)
    if (c == u'/') c = u'\\';
  std::size_t slash = full.rfind(u'\\');
  if (slash == std::u16string::npos) return fail(ERROR_PATH_NOT_FOUND);
  std::u16string folder = full.substr(0, slash + 1), spec = full.substr(slash + 1);
  if (spec.empty()) return fail(ERROR_FILE_NOT_FOUND);
  auto host = Host(folder.c_str());
  if (!host) return fail(ERROR_PATH_NOT_FOUND);
  DIR* dir = opendir(host->c_str());
  if (!dir) return fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
  std::vector<std::u16string> names;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(plat::Utf8ToUtf16(n));
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), plat::LessNoCase());
  // Inserted after the sort so that they stay in front; the host's own dot entries were dropped
  // above because a drive root must not show them.
  if (!IsRoot(folder)) names.insert(names.begin(), {u".", u".."});

  auto find = std::make_shared<FindObject>();
  for (const auto& n : names) {
    if (!Match(spec, n)) continue;
    std::string h = n == u"." ? *host : n == u".." ? *host + "/.." : *host + "/" + plat::Utf16ToUtf8(n);
    auto info = Info(h);
    if (info) find->entries.push_back(FindEntry(n, *info));
  }
  if (find->entries.empty()) return fail(ERROR_FILE_NOT_FOUND);
  *data = find->entries[0];
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return plat::AddKernelObject(find);
}

BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data) {
  auto find = plat::GetKernelObject<FindObject>(h);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  // The index does not move at the end, so further calls keep giving 18.
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  if (!plat::GetKernelObject<FindObject>(h)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(h);
}

UINT GetTempFileNameW(const WCHAR* path, const WCHAR* prefix, UINT unique, WCHAR* out) {
  auto fail = [](DWORD e) {
    SetLastError(e);
    return 0u;
  };
  if (auto e = plat::fail::Check("GetTempFileName")) return fail(*e);
  if (!path || !out) return fail(ERROR_INVALID_PARAMETER);
  auto host = Host(path);
  struct stat st;
  if (!host || stat(host->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
  std::u16string folder(path);
  if (folder.empty() || folder.back() != u'\\') folder.push_back(u'\\');
  std::u16string pre = prefix ? std::u16string(prefix).substr(0, 3) : std::u16string();
  // Only the low 16 bits enter the name: folder C:\T, prefix setup and number 0x1A give
  // C:\T\set001A.TMP.
  auto name_for = [&](UINT n) { return plat::Format(u"%s%s%04X.TMP", folder, pre, n & 0xFFFF); };
  if (unique != 0) {
    std::u16string name = name_for(unique);
    if (name.size() >= MAX_PATH) return fail(ERROR_BUFFER_OVERFLOW);
    plat::CopyTruncate(out, MAX_PATH, name);
    return unique & 0xFFFF;
  }
  UINT start = static_cast<UINT>((plat::clock::WallUnixMs() ^ (getpid() << 4)) & 0xFFFF);
  // Tries each 16-bit number once, wrapping from 0xFFFF to 0. Zero is skipped because the function
  // returns it for failure.
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT n = (start + i) & 0xFFFF;
    if (n == 0) continue;
    std::u16string name = name_for(n);
    if (name.size() >= MAX_PATH) return fail(ERROR_BUFFER_OVERFLOW);
    std::string h = *host + "/" + plat::Utf16ToUtf8(name.substr(folder.size()));
    // O_EXCL makes the test and the creation one step, so two processes cannot receive the same
    // name; EEXIST just leads to the next number.
    int fd = open(h.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      plat::CopyTruncate(out, MAX_PATH, name);
      SetLastError(ERROR_SUCCESS);
      return n;
    }
    if (errno != EEXIST) return fail(ErrorFromErrno(errno));
  }
  return fail(ERROR_FILE_EXISTS);
}

namespace plat::fs {

HANDLE HoldInUse(std::u16string_view windows_path) {
  std::u16string p(windows_path);
  auto host = Host(p.c_str());
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Sharing read and delete denies writers, and the last argument sets the in-use mark that blocks
  // deletes but not renames.
  OpenResult r = OpenHost(*host, kRead, kRead | kDelete, OPEN_EXISTING, 0, true);
  if (r.error) {
    SetLastError(r.error);
    return INVALID_HANDLE_VALUE;
  }
  return AddKernelObject(std::make_shared<FileObject>(r.fd, kRead, *host));
}

// Compares the text first and then the host folders, so a link to a guarded folder is caught too.
// An ordinary path below a guarded folder gives false.
bool IsProtectedPath(std::u16string_view windows_path) {
  std::u16string p = Trim(windows_path);
  if (p.empty() || IsRoot(p)) return true;
  std::u16string n = sys::NormalizePath(p);
  while (n.size() > 3 && n.back() == u'\\') n.pop_back();
  const std::u16string guarded[] = {sys::WindowsDir(), sys::ProgramFilesDir(), sys::ProgramFiles64Dir()};
  for (const auto& g : guarded)
    if (EqualsNoCase(n, g)) return true;
  // Mapped without WOW64 redirection, so the answer does not depend on the calling thread's
  // setting. A path with no host mapping gets only the text comparison.
  auto host = sys::HostPathNoRedirect(n);
  if (!host) return false;
  for (const auto& g : guarded)
    if (auto gh = sys::HostPathNoRedirect(g); gh && SameFile(*host, *gh)) return true;
  // Catches a folder that is also the host folder of some drive, though its Windows path does not
  // look like a root.
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
    if (auto root = sys::DriveHost(letter); root && SameFile(*host, *root)) return true;
  return false;
}

}  // namespace plat::fs
