// Files and folders on Windows paths, with the Windows behaviour the program
// relies on.
//
// Paths are Windows paths, mapped to the host by plat::sys::HostPath (drive
// letters, names without case, the calling thread's WOW64 redirection).
//
// Share modes hold across processes: every open takes shared OFD locks on
// bytes far beyond any real data (2^62 + k) of the file itself, one byte per
// "has read/write/delete access" and "denies read/write/delete", and an open
// that conflicts with another open, in this or any other process, fails with
// 32. Locks go away when the handle is closed or its process ends. The check
// and the take are serialised by a lock file in the system root.
//
// The read-only, hidden, system and archive attributes are kept by the layer
// (a user extended attribute of the file) and enforced by it, also when the
// host user is root: writing, truncating, deleting or replacing a read-only
// file gives 5. On a host file system without extended attributes they
// cannot be set (50).
//
// Every host descriptor the layer opens is close-on-exec.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/handles.h"
#include "platform/base/types.h"

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
inline constexpr DWORD GENERIC_ALL = 0x10000000u;
inline constexpr DWORD DELETE = 0x00010000u;
inline constexpr DWORD FILE_READ_DATA = 0x0001;
inline constexpr DWORD FILE_WRITE_DATA = 0x0002;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;
inline constexpr DWORD FILE_READ_ATTRIBUTES = 0x0080;
inline constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
// A read-ahead hint; accepted and ignored.
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Accepted and ignored: the layer's file I/O is synchronous.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

namespace plat::fs {

// Error numbers of the file layer beside those of platform/base/error.h.
inline constexpr DWORD kErrorNotSameDevice = 17;
inline constexpr DWORD kErrorNegativeSeek = 131;
inline constexpr DWORD kErrorDiskFull = 112;
inline constexpr DWORD kErrorFilenameTooLong = 206;

}  // namespace plat::fs

// Opens or creates a file. Access: GENERIC_READ, GENERIC_WRITE, DELETE (0 for
// attributes only; such an open takes part in no share check). Share:
// FILE_SHARE_READ/WRITE/DELETE. Dispositions as on Windows; after
// CREATE_ALWAYS or OPEN_ALWAYS on an existing file the last error is 183.
// Errors: 2 (missing, OPEN_EXISTING/TRUNCATE_EXISTING), 3 (folder missing or
// no such drive), 5 (a folder, or write access to a read-only file),
// 32 (share conflict), 80 (exists, CREATE_NEW), 87 (bad arguments).
// A created file gets the READONLY/HIDDEN/SYSTEM/ARCHIVE bits of `flags`.
// Folders cannot be opened (FILE_FLAG_BACKUP_SEMANTICS is not offered).
HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE template_file);

// Serve any byte-stream kernel object (files, pipe ends). At the end of a
// file ReadFile succeeds with 0 bytes. A handle without read (write) access
// gives 5. WriteFile issues one host write per call.
BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* written, LPOVERLAPPED overlapped);

// The low half of the new position (the high half through `high`), or
// INVALID_SET_FILE_POINTER with the last error set (131 before the start).
DWORD SetFilePointer(HANDLE h, LONG distance, LONG* high, DWORD method);
// Cuts or extends the file at the handle's current position.
BOOL SetEndOfFile(HANDLE h);
// The low half of the size (the high half through `high`), or
// INVALID_FILE_SIZE with the last error set (then non-zero).
DWORD GetFileSize(HANDLE h, DWORD* high);
BOOL FlushFileBuffers(HANDLE h);
// Times of an open file; creation is the host's birth time when it keeps one,
// else the last change of the file.
BOOL GetFileTime(HANDLE h, FILETIME* creation, FILETIME* last_access, FILETIME* last_write);
// The host keeps no settable creation time: `creation` is ignored.
BOOL SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* last_access, const FILETIME* last_write);

// ---- Attributes ----

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

// FILE_ATTRIBUTE_DIRECTORY for folders, plus the kept READONLY/HIDDEN/SYSTEM/
// ARCHIVE bits; FILE_ATTRIBUTE_NORMAL for a file with none of them.
// INVALID_FILE_ATTRIBUTES with 2 or 3 when the path names nothing.
DWORD GetFileAttributesW(const WCHAR* name);
// Keeps READONLY, HIDDEN, SYSTEM and ARCHIVE; NORMAL (or 0) clears them.
// The other bits are ignored. 50 on a host file system without extended attributes.
BOOL SetFileAttributesW(const WCHAR* name, DWORD attributes);
BOOL GetFileAttributesExW(const WCHAR* name, GET_FILEEX_INFO_LEVELS level, void* info);

// ---- Copy, delete, move ----

// Copies a file with its last-write time and its kept attributes. Errors:
// 2 or 3 (source missing), 3 (target folder missing), 5 (source or target a
// folder, or a read-only target), 32 (source or target in use), 80 (target
// exists and `fail_if_exists`). A failed copy leaves no new target behind.
BOOL CopyFileW(const WCHAR* existing, const WCHAR* target, BOOL fail_if_exists);

// 2 or 3 (missing), 5 (a folder, or read-only), 32 (open without
// FILE_SHARE_DELETE, or held in use).
BOOL DeleteFileW(const WCHAR* name);

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Moves or renames a file or folder. An existing target is replaced only with
// MOVEFILE_REPLACE_EXISTING (else 183), never when it is a folder, read-only
// (5) or in use (32). A file open without FILE_SHARE_DELETE cannot be moved
// (32); one held in use can (see HoldInUse). Across host file systems a file
// is copied and deleted with MOVEFILE_COPY_ALLOWED, else 17.
// MOVEFILE_DELAY_UNTIL_REBOOT records the move (a null target: the delete) in
// the pending list of the system root instead; it is carried out when the
// simulated machine next starts.
BOOL MoveFileExW(const WCHAR* existing, const WCHAR* target, DWORD flags);
BOOL MoveFileW(const WCHAR* existing, const WCHAR* target);

// ---- Folders ----

// 183 when the name exists (folder or file), 3 when the parent is missing.
BOOL CreateDirectoryW(const WCHAR* name, LPSECURITY_ATTRIBUTES security);
// 145 when not empty, 267 for a file, 2 or 3 when missing, 5 when read-only
// or a drive root.
BOOL RemoveDirectoryW(const WCHAR* name);

// ---- Listing ----

inline constexpr std::size_t MAX_PATH = 260;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};

// Lists a folder by a pattern in the last component ("*" and "?", without
// case; "*.*" matches every name). A folder other than a drive root lists "."
// and ".." first. INVALID_HANDLE_VALUE with 2 (nothing matches) or 3 (no such
// folder). The listing is taken when the find starts. FindNextFileW gives 18
// at the end. Names longer than MAX_PATH - 1 are cut.
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

// ---- Temporary names ----

// "<path>\<first 3 characters of prefix><4 hex digits>.TMP". With unique 0
// the name is new and the file is created empty; else that number is used and
// nothing is created. Returns the number, or 0 with the error (267 when the
// folder does not exist). `out` holds MAX_PATH characters.
UINT GetTempFileNameW(const WCHAR* path, const WCHAR* prefix, UINT unique, WCHAR* out);

// ---- The layer's own calls ----

namespace plat::fs {

// One entry of the pending list: a delete (empty target) or a move.
struct PendingOperation {
  std::u16string source;
  std::u16string target;
  bool replace = false;
};

// The pending list of the simulated machine, in the order it will be carried out.
std::vector<PendingOperation> PendingOperations();
// The simulated machine restarts: the pending list is carried out (a folder
// only when empty, as at a Windows start) and emptied. Opens made before are
// treated as gone, as the programs that made them are. The layer also does
// this by itself at its first use after the host started again.
void RestartMachine();

// Holds a file in use as a running program's image: deleting it or opening it
// for writing fails with 32 in every process, renaming and moving it succeed.
// Released with CloseHandle. INVALID_HANDLE_VALUE with the error when the
// file cannot be opened for reading.
HANDLE HoldInUse(std::u16string_view windows_path);

// True for a path that must never be deleted: a drive root or share root,
// the Windows folder, the Program Files folders, and an empty path (a token
// that expanded to nothing). Compared without case, after normalisation, and
// also by the host folder they map to.
bool IsProtectedPath(std::u16string_view windows_path);

}  // namespace plat::fs
