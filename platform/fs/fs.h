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
