/*
 * Copies and deletes files and folder trees in spite of missing folders, read-only attributes and
 * files in use. Copy and Delete pick the file or the folder route; the folder routes walk the tree
 * and hand each file to the file routes. A failed copy has its cause repaired and is tried again,
 * while a file that cannot be deleted now is moved away and deleted at the next restart. Results
 * are Windows error codes with 0 for success; 1 also stands for a caught exception or a folder
 * that could not be removed. The calling thread's file-system redirection is the one state that
 * nested calls share.
 */
#include "foundation/fileop/FileOperation.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"

namespace {

constexpr std::size_t kMaxPath = 1024;
// Far more retries than the error chain can need: a guarantee that a copy never loops.
constexpr int kMaxRetries = 8;

// Null becomes empty text, and a path of more than 1023 characters is shortened, not refused.
std::u16string Cut(const WCHAR* text) {
  std::u16string s = text ? std::u16string(text) : std::u16string();
  if (s.size() > kMaxPath - 1) s.resize(kMaxPath - 1);
  return s;
}

bool Empty(const WCHAR* text) { return !text || !*text; }

bool Blank(char16_t c) { return c == u' ' || c == u'\t'; }

// Blanks and tabs off both ends.
std::u16string TrimFile(std::u16string s) {
  std::size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Blanks and tabs off the start; blanks, tabs and backslashes off the end.
std::u16string TrimDir(std::u16string s) {
  std::size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && (Blank(s[e - 1]) || s[e - 1] == u'\\')) --e;
  return s.substr(b, e - b);
}

bool IsDir(const std::u16string& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Closes the handle at the end of its scope. Both null and INVALID_HANDLE_VALUE count as no
// handle, because Windows functions differ in which of them reports a failure.
class KernelHandle {
 public:
  explicit KernelHandle(HANDLE h) : h_(h) {}
  ~KernelHandle() {
    if (valid()) CloseHandle(h_);
  }
  KernelHandle(const KernelHandle&) = delete;
  KernelHandle& operator=(const KernelHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != 0; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Kept apart from KernelHandle because a search handle must be closed with FindClose, not
// CloseHandle.
class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() {
    if (valid()) FindClose(h_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Mode 1: the calling thread's redirection is off until the operation ends,
// and reverted only when switching it off succeeded.
class RedirectionOff {
 public:
  // Instances nest: Copy and each level of KW3CopyDir hold their own. Each restores the value it
  // saved itself, and the scopes end in reverse order, so the outermost one brings back the
  // original state.
  explicit RedirectionOff(int mode) {
    if (mode == 1 && g_Wow64.IsWow64) m_bOff = g_Wow64.DisableFsRedirection(&m_pOld) != FALSE;
  }
  ~RedirectionOff() {
    if (m_bOff) g_Wow64.RevertFsRedirection(m_pOld);
  }
  RedirectionOff(const RedirectionOff&) = delete;
  RedirectionOff& operator=(const RedirectionOff&) = delete;

 private:
  PVOID m_pOld = nullptr;
  bool m_bOff = false;
};

bool IsDot(const WCHAR* name) {
  return std::u16string_view(name) == u"." || std::u16string_view(name) == u"..";
}

// Declared ahead because Retry and CopyFileStep call each other.
DWORD CopyFileStep(const std::u16string& source, const std::u16string& target, int mode, BOOL fail_if_exists,
                   DWORD previous_error, int depth);

// The retry of a copy; a non-zero result ends the copy.
DWORD Retry(const std::u16string& source, const std::u16string& target, int mode, BOOL fail_if_exists, DWORD error,
            int depth) {
  // The error just handled travels along as previous_error, which is how the next step notices
  // that the repair did not help.
  return CopyFileStep(source, target, mode, fail_if_exists, error, depth + 1);
}

// Tries the copy, repairs the cause of a failure and tries again through Retry. For example, a
// missing target folder gives ERROR_PATH_NOT_FOUND at depth 0; the folder is created and the copy
// succeeds at depth 1. A different error there gets its own repair.
DWORD CopyFileStep(const std::u16string& s, const std::u16string& t, int mode, BOOL fail_if_exists,
                   DWORD previous_error, int depth) {
  if (CopyFileW(s.c_str(), t.c_str(), fail_if_exists)) {
    // CopyFileW carries the source's attributes over, so a read-only source would give a read-only
    // target that later refuses to be overwritten or deleted.
    SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
    return 0;
  }
  DWORD e = GetLastError();
  // The same error twice in a row ends the copy. Two errors that alternate would pass this test,
  // and the depth limit stops those.
  if (e == previous_error || depth >= kMaxRetries) {
    g_LogWriter.WriteError(e, u"Copy File ([%s],[%s]", s, t);
    return e;
  }
  DWORD r = 0;
  switch (e) {
    case ERROR_PATH_NOT_FOUND: {
      // "C:\A\b.txt" gives the folder "C:\A". A target without a backslash gives an empty folder,
      // which CreateDir answers with ERROR_INVALID_PARAMETER.
      std::size_t slash = t.rfind(u'\\');
      std::u16string folder = slash == std::u16string::npos ? std::u16string() : t.substr(0, slash);
      r = CFileOperation::CreateDir(folder.c_str());
      // TRUE is passed whatever the caller asked for, so a target that has appeared in the
      // meantime goes through the comparison below instead of being overwritten.
      if (r == 0) r = Retry(s, t, mode, TRUE, ERROR_PATH_NOT_FOUND, depth);
      break;
    }
    case ERROR_SHARING_VIOLATION:
      // UpdateFile renames the target that is in use and does the copy itself, so no retry
      // follows.
      r = CFileOperation::UpdateFile(s.c_str(), t.c_str());
      break;
    case ERROR_FILE_EXISTS: {
      // Both comparisons answer 2 when the source is newer, and only then is the target replaced.
      // Versions decide first: source 2.0 against target 1.0 gives 2. Equal versions (3) or a
      // missing one (0) leave the decision to the last-write times. If those cannot be read
      // either, the target is kept and the copy still reports success.
      int newer = 0;
      VS_FIXEDFILEINFO version{};
      if (CFileOperation::GetFileVersion(s.c_str(), &version)) newer = CFileOperation::CompareFileVersion(t.c_str(), &version);
      if (newer == 0 || newer == 3) newer = CFileOperation::CompareFileDate(s.c_str(), t.c_str());
      if (newer != 2) {
        g_LogWriter.Write(u"Copy File ([%s],[%s]) ==> Destination File is same or newer then Source file", s, t);
        SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
        return 0;
      }
      SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
      r = Retry(s, t, mode, FALSE, ERROR_FILE_EXISTS, depth);
      break;
    }
    case ERROR_ACCESS_DENIED:
      // A read-only target is a common cause of this error, so the attribute is cleared and the
      // copy tried once more, now with overwriting. A second denial matches previous_error and
      // ends the copy.
      SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
      r = Retry(s, t, mode, FALSE, ERROR_ACCESS_DENIED, depth);
      break;
    default:
      g_LogWriter.WriteError(e, u"Copy File ([%s],[%s]", s, t);
      return e;
  }
  if (r != 0) return r;
  // Also needed after UpdateFile, whose fresh copy still has the attributes of the source.
  SetFileAttributesW(t.c_str(), FILE_ATTRIBUTE_NORMAL);
  return 0;
}

}  // namespace

DWORD CFileOperation::Copy(const WCHAR* source, int mode, const WCHAR* destination, BOOL copy_sub_folders) {
  try {
    if (Empty(source) || Empty(destination)) return ERROR_INVALID_PARAMETER;
    // Redirection must be off before IsDir looks at the source, or the test and the copy could see
    // different folders.
    RedirectionOff redirection(mode);
    if (IsDir(Cut(source))) return KW3CopyDir(source, destination, copy_sub_folders, mode);
    return KW3CopyFile(source, destination, mode, TRUE, 0);
  } catch (...) {
    return 1;
  }
}

// The mode is merely handed along here; redirection is switched by Copy and KW3CopyDir, so a
// direct caller has to see to it himself.
DWORD CFileOperation::KW3CopyFile(const WCHAR* source, const WCHAR* target, int mode, BOOL fail_if_exists,
                                  DWORD previous_error) {
  try {
    if (Empty(source) || Empty(target)) return ERROR_INVALID_PARAMETER;
    std::u16string s = Cut(source), t = Cut(target);
    if (plat::EqualsNoCase(s, t)) {
      g_LogWriter.Write(u"Copy File ([%s],[%s]) ==> Same File", s, t);
      return 0;
    }
    return CopyFileStep(TrimFile(s), TrimFile(t), mode, fail_if_exists, previous_error, 0);
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::KW3CopyFile!!");
    return 1;
  }
}

// Merges the source into the target, which may already exist. A file or sub-folder that fails does
// not stop the rest; the first failure is remembered and returned at the end.
DWORD CFileOperation::KW3CopyDir(const WCHAR* source, const WCHAR* target, BOOL copy_sub_folders, int mode) {
  try {
    if (Empty(source) || Empty(target)) return ERROR_INVALID_PARAMETER;
    std::u16string s = TrimDir(Cut(source)), t = TrimDir(Cut(target));
    RedirectionOff redirection(mode);
    if (DWORD r = CreateDir(t.c_str())) return r;
    WIN32_FIND_DATAW data{};
    FindHandle find(FindFirstFileW((s + u"\\*.*").c_str(), &data));
    if (!find.valid()) return GetLastError();
    DWORD first_failure = 0;
    do {
      // In this loop "continue" still evaluates the condition, so FindNextFileW moves on to the
      // next entry.
      if (IsDot(data.cFileName)) continue;
      std::u16string from = s + u"\\" + data.cFileName, to = t + u"\\" + data.cFileName;
      DWORD r = 0;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Without the flag a sub-folder is not copied, and that is no failure.
        if (!copy_sub_folders) continue;
        r = KW3CopyDir(from.c_str(), to.c_str(), copy_sub_folders, mode);
        if (r) g_LogWriter.WriteError(r, u"Copy Directory :[%s] ==> [%s]", from, to);
      } else {
        r = KW3CopyFile(from.c_str(), to.c_str(), mode, TRUE, 0);
      }
      if (r && !first_failure) first_failure = r;
    } while (FindNextFileW(find.get(), &data));
    // Has to be read directly after the loop, before another call changes it. A listing that broke
    // off early outranks a remembered copy failure, since an unknown number of entries was not
    // seen.
    DWORD end = GetLastError();
    if (end != ERROR_NO_MORE_FILES) return end;
    // A folder copy in which a file could not be copied has failed.
    return first_failure;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::KW3CopyDir!!");
    return 1;
  }
}

// After a folder has been deleted, its parents are removed upwards as long as they are empty.
// Deleting "C:\A\B\C" also removes "C:\A\B" if nothing else is in it, then looks at "C:\A".
// Deleting a single file leaves its parents alone.
DWORD CFileOperation::Delete(const WCHAR* path, int mode) {
  try {
    if (Empty(path)) return ERROR_INVALID_PARAMETER;
    RedirectionOff redirection(mode);
    std::u16string p = Cut(path);
    if (plat::fs::IsProtectedPath(p)) {
      g_LogWriter.Write(u"[%s] is a protected path and is not deleted", p);
      return ERROR_ACCESS_DENIED;
    }
    // A path that does not exist is no folder either and comes here, where a file that is not
    // found counts as deleted.
    if (!IsDir(p)) return KW3DeleteFile(p.c_str());
    if (DWORD r = KW3DeleteDir(p.c_str(), TRUE)) return r;
    // Without this, the first step of the walk would only cut off the trailing backslash and
    // arrive at the folder just deleted instead of its parent.
    if (!p.empty() && p.back() == u'\\') p.pop_back();
    for (std::size_t slash; (slash = p.rfind(u'\\')) != std::u16string::npos;) {
      p.resize(slash);
      if (!IsDirectoryEmpty(p.c_str())) {
        g_LogWriter.Write(u"[%s] is not empty parent directory", p);
        break;
      }
      // A drive root, the Windows and the Program Files folder end the walk even when empty.
      if (plat::fs::IsProtectedPath(p)) break;
      g_LogWriter.Write(u"[Delete empty parent directory] %s", p);
      // Not recursive, so a sub-folder that appears after the emptiness test survives. A failure
      // ends the walk but not the result, because the requested folder itself is gone.
      if (KW3DeleteDir(p.c_str(), FALSE) != 0) break;
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

DWORD CFileOperation::KW3DeleteFile(const WCHAR* path) {
  try {
    if (Empty(path)) return ERROR_INVALID_PARAMETER;
    std::u16string p = TrimFile(Cut(path));
    if (DeleteFileW(p.c_str())) return 0;
    DWORD e = GetLastError();
    switch (e) {
      case ERROR_FILE_NOT_FOUND:
        return 0;
      case ERROR_ACCESS_DENIED:
        // After clearing the attributes there is no second DeleteFileW; the file is moved to the
        // temporary folder, which frees its path now and leaves the deletion to the restart.
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        return MoveFileAndDelete(p.c_str());
      case ERROR_SHARING_VIOLATION:
        return MoveFileAndDelete(p.c_str());
      default:
        g_LogWriter.WriteError(e, u"Delete File ([%s]", p);
        return e;
    }
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::KW3DeleteFile!!");
    return 1;
  }
}

// Deletes the content first and then the folder. Failures inside are not returned directly:
// whatever is left makes the emptiness test below fail, and that gives 1.
DWORD CFileOperation::KW3DeleteDir(const WCHAR* folder, BOOL recursive) {
  try {
    if (Empty(folder)) return ERROR_INVALID_PARAMETER;
    std::u16string f = TrimDir(Cut(folder));
    // Tested here as well as in Delete, because direct calls and the recursion do not pass through
    // that check.
    if (plat::fs::IsProtectedPath(f)) {
      g_LogWriter.Write(u"[%s] is a protected path and is not deleted", f);
      return ERROR_ACCESS_DENIED;
    }
    {
      // This block ends the search before the folder is removed; an open search handle would keep
      // the folder in use.
      WIN32_FIND_DATAW data{};
      FindHandle find(FindFirstFileW((f + u"\\*.*").c_str(), &data));
      if (find.valid()) {
        do {
          if (IsDot(data.cFileName)) continue;
          std::u16string entry = f + u"\\" + data.cFileName;
          if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A sub-folder is never handed to the file delete, which would move it away.
            if (!recursive) continue;
            if (DWORD r = KW3DeleteDir(entry.c_str(), TRUE)) g_LogWriter.WriteError(r, u"Delete Directory :[%s]", entry);
          } else {
            KW3DeleteFile(entry.c_str());
          }
        } while (FindNextFileW(find.get(), &data));
      }
    }
    if (!IsDirectoryEmpty(f.c_str())) {
      g_LogWriter.Write(u"[%s] directory was not empty!!!", f);
      return 1;
    }
    // A folder marked read-only would make RemoveDirectoryW fail.
    SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (RemoveDirectoryW(f.c_str())) {
      // A removed folder can stay visible until its last handle elsewhere is closed. After 10 ms
      // it is looked for up to five times, 1 ms apart, so that a caller can reuse the name; the
      // result is 0 even if it is still there.
      Sleep(10);
      int checks = 0;
      while (checks < 5) {
        ++checks;
        if (!Exists(f)) break;
        Sleep(1);
      }
      g_LogWriter.Write(u"[%s] directory was removed (nTime = %d)!!!", f, checks);
      return 0;
    }
    g_LogWriter.WriteError(GetLastError(), u"Delete Directory[%s]", f);
    // Here 0 means that the removal is scheduled: the folder still exists until the restart.
    if (MoveFileExW(f.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      g_LogWriter.Write(u"[%s] directory was removed!!!", f);
      return 0;
    }
    g_LogWriter.Write(u"[%s] directory was not removed!!!", f);
    return 1;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::KW3DeleteDir!!");
    return 1;
  }
}

// Replaces a file in use by renaming it and copying the new one to the freed name, since Windows
// lets a running program file be renamed but not overwritten. If the copy fails, the old file is
// moved back. The target needs a backslash, because its folder also receives the renamed file.
DWORD CFileOperation::UpdateFile(const WCHAR* source, const WCHAR* target) {
  try {
    if (Empty(source) || Empty(target)) return ERROR_INVALID_PARAMETER;
    std::u16string s = Cut(source), t = Cut(target);
    std::size_t slash = t.rfind(u'\\');
    if (slash == std::u16string::npos) return ERROR_INVALID_PARAMETER;
    std::u16string folder = t.substr(0, slash), name = t.substr(slash + 1);
    WCHAR temp[MAX_PATH] = {0};
    // The new name lies in the target's own folder, so the move is a plain rename on one volume.
    // GetTempFileNameW creates an empty file under that name, which is why the move must be
    // allowed to replace it.
    std::u16string aside =
        GetTempFileNameW(folder.c_str(), name.c_str(), 0, temp) ? std::u16string(temp) : t + u".tmp";
    if (!MoveFileExW(t.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      DWORD e = GetLastError();
      DeleteFileW(temp);  // the empty name-holder, when one was made
      return e;
    }
    if (CopyFileW(s.c_str(), t.c_str(), FALSE)) {
      MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      return 0;
    }
    // Saved before the rollback, whose own call would overwrite it. The rollback may replace what
    // the failed copy left behind.
    DWORD e = GetLastError();
    MoveFileExW(aside.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING);
    return e;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::UpdateFile!!");
    return 1;
  }
}

// Frees the path at once by moving the file to the temporary folder, and has it deleted there at
// the next restart. A path without a backslash is refused.
DWORD CFileOperation::MoveFileAndDelete(const WCHAR* path) {
  try {
    if (Empty(path)) return ERROR_INVALID_PARAMETER;
    std::u16string p = Cut(path);
    std::size_t slash = p.rfind(u'\\');
    if (slash == std::u16string::npos) return ERROR_INVALID_PARAMETER;
    // Reads the error before logging, because the log call may change it.
    auto failed = [] {
      DWORD e = GetLastError();
      g_LogWriter.WriteError(e, u"CFileOperation::MoveFileAndDelete");
      return e;
    };
    WCHAR folder[MAX_PATH] = {0};
    if (GetTempPathW(MAX_PATH, folder) == 0) return failed();
    WCHAR temp[MAX_PATH] = {0};
    if (GetTempFileNameW(folder, p.substr(slash + 1).c_str(), 0, temp) == 0) return failed();
    // The temporary folder may be on another volume, which only a move with MOVEFILE_COPY_ALLOWED
    // can reach. The other flag replaces the empty file that GetTempFileNameW has just made.
    if (!MoveFileExW(p.c_str(), temp, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
      DWORD e = failed();
      DeleteFileW(temp);
      return e;
    }
    if (!MoveFileExW(temp, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return failed();
    g_LogWriter.Write(u"[%s] file was moved to [%s] and it will be deleted after reboot!!", p, temp);
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::MoveFileAndDelete!!");
    return 1;
  }
}

// Creates the missing levels from the top down. "C:\A\B" splits into "C:", "A" and "B"; the first
// piece is taken as given, then "C:\A" and "C:\A\B" are created. A path without a backslash has no
// level to create and gives 0.
DWORD CFileOperation::CreateDir(const WCHAR* path) {
  try {
    if (Empty(path)) return ERROR_INVALID_PARAMETER;
    std::u16string p = Cut(path);
    if (p.find(u'\\') == std::u16string::npos) return 0;
    std::vector<std::u16string> pieces;
    std::u16string current;
    std::size_t pos = 0;
    // A network path keeps "\\server\share" as its first piece, which is never created.
    if (p.size() > 2 && p[0] == u'\\' && p[1] == u'\\') {
      // For "\\srv\share\A" the server ends at index 5 and the share at 11, so current becomes
      // "\\srv\share" and the split starts at index 12 with "A".
      std::size_t server_end = p.find(u'\\', 2);
      std::size_t share_end = server_end == std::u16string::npos ? std::u16string::npos : p.find(u'\\', server_end + 1);
      current = p.substr(0, share_end);
      pos = share_end == std::u16string::npos ? p.size() : share_end + 1;
    }
    while (pos < p.size()) {
      std::size_t next = p.find(u'\\', pos);
      if (next == std::u16string::npos) next = p.size();
      // Doubled or trailing backslashes give pieces of length zero, which are left out.
      if (next > pos) pieces.push_back(p.substr(pos, next - pos));
      pos = next + 1;
    }
    std::size_t i = 0;
    if (current.empty()) {
      if (pieces.empty()) return 0;
      current = pieces[i++];
    }
    current += u"\\";
    for (; i < pieces.size(); ++i) {
      current += pieces[i];
      if (!CreateDirectoryW(current.c_str(), nullptr)) {
        DWORD e = GetLastError();
        // A level that already exists is the normal case for the upper folders; another error ends
        // the method, since the levels below could not be created.
        if (e != ERROR_ALREADY_EXISTS) return e;
      }
      current += u"\\";
    }
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::CreateDir!!");
    return 1;
  }
}

// A folder holding nothing but Desktop.ini counts as empty. False also covers a folder that is
// missing or cannot be listed, so in doubt Delete ends its walk and KW3DeleteDir does not remove
// the folder.
bool CFileOperation::IsDirectoryEmpty(const WCHAR* folder) {
  try {
    if (Empty(folder)) return false;
    std::u16string f = Cut(folder);
    if (!IsDir(f)) return false;
    std::u16string pattern = f.back() == u'\\' ? f + u"*.*" : f + u"\\*.*";
    WIN32_FIND_DATAW data{};
    FindHandle find(FindFirstFileW(pattern.c_str(), &data));
    if (!find.valid()) return false;
    do {
      if (IsDot(data.cFileName) || plat::EqualsNoCase(data.cFileName, u"Desktop.ini")) continue;
      g_LogWriter.Write(u"DEBUG: [%s] is not empty : %s", f, data.cFileName);
      return false;
    } while (FindNextFileW(find.get(), &data));
    return true;
  } catch (...) {
    return false;
  }
}

bool CFileOperation::GetFileVersion(const WCHAR* file, VS_FIXEDFILEINFO* version) {
  try {
    if (Empty(file) || !version) return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) return false;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(file, handle, size, block.data())) return false;
    void* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO)) return false;
    // The pointer leads into the local block, so the data must be copied out before the block is
    // freed on return.
    std::memcpy(version, fixed, sizeof(VS_FIXEDFILEINFO));
    return true;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::CompareFileDate!!");
    return false;
  }
}

int CFileOperation::CompareFileVersion(const WCHAR* file, const VS_FIXEDFILEINFO* version) {
  try {
    if (!version) return 0;
    VS_FIXEDFILEINFO own{};
    if (!GetFileVersion(file, &own)) return 0;
    if (version->dwFileVersionMS != own.dwFileVersionMS) return version->dwFileVersionMS > own.dwFileVersionMS ? 2 : 1;
    if (version->dwFileVersionLS != own.dwFileVersionLS) return version->dwFileVersionLS > own.dwFileVersionLS ? 2 : 1;
    return 3;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::CompareFileDate!!");
    return 0;
  }
}

// Compares the last-write times with the same codes: 2 when the first file is newer, 1 when older,
// 3 when equal. A file that cannot be opened, for instance because another program is writing to
// it, gives 0.
int CFileOperation::CompareFileDate(const WCHAR* first, const WCHAR* second) {
  try {
    if (Empty(first) || Empty(second)) return 0;
    KernelHandle a(CreateFileW(first, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0));
    if (!a.valid()) return 0;
    KernelHandle b(CreateFileW(second, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0));
    if (!b.valid()) return 0;
    FILETIME ta{}, tb{};
    if (!GetFileTime(a.get(), nullptr, nullptr, &ta) || !GetFileTime(b.get(), nullptr, nullptr, &tb)) return 0;
    // The two 32-bit halves are joined into one number, so that a single comparison orders the
    // times correctly.
    std::uint64_t wa = (static_cast<std::uint64_t>(ta.dwHighDateTime) << 32) | ta.dwLowDateTime;
    std::uint64_t wb = (static_cast<std::uint64_t>(tb.dwHighDateTime) << 32) | tb.dwLowDateTime;
    return wa > wb ? 2 : wa < wb ? 1 : 3;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CFileOperation::CompareFileDate!!");
    return 0;
  }
}
