/*
 * Changes an ini file by rebuilding its whole text: the old bytes are read into memory,
 * plat::ini::Write makes the new text from them, and a temporary file carrying that text is moved
 * over the old one. A missing file counts as empty text when a value is being set. Failures are
 * reported through the last error, so an error code is saved before any cleanup call that could
 * change it.
 */
#include "platform/fs/profile.h"

#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/ini.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/sys/sys.h"

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::u16string FullPath(std::u16string name) {
  if (name.find_first_of(u"\\/:") != std::u16string::npos) return name;
  WCHAR windows[MAX_PATH];
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  return std::u16string(windows, n) + u"\\" + name;
}

// Creates the folders above `path` that are missing.
void CreateParents(const std::u16string& path) {
  std::size_t root = path.find(u'\\', path.size() > 2 && path[1] == u':' ? 3 : 0);
  for (std::size_t at = path.find(u'\\', root == std::u16string::npos ? path.size() : root + 1);
       at != std::u16string::npos; at = path.find(u'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
}

// The whole file, or nullopt with the last error set (2 for a file that is not there).
std::optional<std::string> ReadAll(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string out;
  char buf[8192];
  DWORD got = 0;
  BOOL ok = TRUE;
  while ((ok = ReadFile(h, buf, sizeof buf, &got, nullptr)) && got > 0) out.append(buf, got);
  // Saved before CloseHandle, which may change it. ReadFile succeeding with 0 bytes is the end of
  // the file, so only a failed read is an error.
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) {
    SetLastError(error);
    return std::nullopt;
  }
  return out;
}

}  // namespace

BOOL WritePrivateProfileStringW(const WCHAR* section, const WCHAR* key, const WCHAR* value, const WCHAR* file) {
  if (!section || !file || !*file) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string path = FullPath(file);
  std::string before;
  if (auto text = ReadAll(path)) {
    before = std::move(*text);
  } else {
    DWORD e = GetLastError();
    // Any other read error stops here; going on with empty text would replace an existing file by
    // one that has just the new key.
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return Fail(e);
    if (!key || !value) return TRUE;  // nothing to remove from a file that is not there
    CreateParents(path);
  }
  // A file that denies writing, or is read-only, is refused before anything is written.
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return Fail(ERROR_ACCESS_DENIED);
  // The rename at the end does not open the file for writing, so this open finds out whether
  // writing is allowed. It shares everything, and so fails only because of others.
  HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, 0, 0);
  if (probe == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(probe);

  std::string after = plat::ini::Write(before, section, key ? std::optional<std::u16string_view>(key) : std::nullopt,
                                       value ? std::optional<std::u16string_view>(value) : std::nullopt);
  std::u16string temp = path + u".plvtmp";
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  DWORD written = 0;
  // Flushed before the rename, so the name does not come to point at text that has not reached the
  // disk.
  BOOL ok = WriteFile(h, after.data(), static_cast<DWORD>(after.size()), &written, nullptr) &&
            written == after.size() && FlushFileBuffers(h);
  DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (ok) error = GetLastError();
    DeleteFileW(temp.c_str());
    return Fail(error);
  }
  return TRUE;
}
