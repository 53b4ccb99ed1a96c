// Copies, deletes and replaces files and folder trees the way an installer
// needs it: no overwrite of a same-or-newer file, files in use replaced or
// removed at the next restart, empty parent folders removed. Stateless; every
// routine may be called from any thread.
//
// Results: 0 success, else a Win32 error number; 87 for a missing argument;
// 1 for an unexpected fault. Paths hold at most 1024 characters (longer ones
// are cut). "mode" 1 switches the calling thread's WOW64 file-system
// redirection off while the operation runs.
#pragma once

#include "platform/base/types.h"
#include "platform/fs/version.h"

class CFileOperation {
 public:
  // A folder goes to KW3CopyDir, a file to KW3CopyFile without overwriting first.
  static DWORD Copy(const WCHAR* source, int mode, const WCHAR* destination, BOOL copy_sub_folders);
  // Copies one file unless the target is the same or newer (its version, else
  // its last-write time); a target in use is replaced by UpdateFile.
  static DWORD KW3CopyFile(const WCHAR* source, const WCHAR* target, int mode, BOOL fail_if_exists,
                           DWORD previous_error);
  // Copies a folder's files, and its sub-folders when the flag is set. Fails
  // with the first failed copy's error, after copying everything it can.
  static DWORD KW3CopyDir(const WCHAR* source, const WCHAR* target, BOOL copy_sub_folders, int mode);
  // Deletes a file, or a folder tree and then its empty parent folders. A
  // protected path (a drive root, the Windows or Program Files folder) is
  // never deleted (5), and the parent walk stops below one.
  static DWORD Delete(const WCHAR* path, int mode);
  // Deletes one file, or moves it away for deletion at the next restart.
  static DWORD KW3DeleteFile(const WCHAR* path);
  // Deletes a folder's content and the folder; sub-folders only when recursive.
  static DWORD KW3DeleteDir(const WCHAR* folder, BOOL recursive);
  // Replaces a target that is in use: moved aside, the source copied in, the
  // old file deleted at the next restart.
  static DWORD UpdateFile(const WCHAR* source, const WCHAR* target);
  // Moves a file into the temporary folder and marks it for deletion at the next restart.
  static DWORD MoveFileAndDelete(const WCHAR* path);
  // Creates every folder of the path.
  static DWORD CreateDir(const WCHAR* path);
  // True when the folder exists and holds nothing but "Desktop.ini".
  static bool IsDirectoryEmpty(const WCHAR* folder);
  // True when the file has a version resource.
  static bool GetFileVersion(const WCHAR* file, VS_FIXEDFILEINFO* version);
  // 2 the given version is higher than the file's, 1 lower, 3 equal, 0 the file has no version.
  static int CompareFileVersion(const WCHAR* file, const VS_FIXEDFILEINFO* version);
  // 2 the first was written later, 1 earlier, 3 at the same time, 0 either
  // file cannot be opened for reading (shared read) or its time read.
  static int CompareFileDate(const WCHAR* first, const WCHAR* second);
};
