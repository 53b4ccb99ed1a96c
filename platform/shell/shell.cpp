/*
 * Carries out an open request by sorting its file into URL, program, folder or document, then
 * starting a process or handing it to the desktop's opener. ShellExecuteW builds an OpenRecord and
 * passes it to Open, which fills in the kind and the started flag as it goes and sets the last
 * error before a failing return. Record then keeps the finished entry in memory and appends it to
 * a log file. ShellExecuteExW is a wrapper around the same path.
 */
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"

extern char** environ;

namespace plat::shell {
namespace {

// Longer paths and URLs are refused, as the shell refuses them.
constexpr std::size_t kMaxPath = 259;
constexpr std::size_t kMaxUrl = 2083;
// The result of every successful open; callers only test for a value above 32.
constexpr UINT_PTR kDone = 42;

struct JournalState {
  std::mutex m;
  std::vector<OpenRecord> records;
};

JournalState& TheJournal() {
  static auto* j = new JournalState;
  return *j;
}

// Tabs separate the log's fields and a newline ends an entry, so both become blanks here: a file
// "a<tab>b" is logged as "a b" and the line keeps its five fields.
std::string OneLine(const std::u16string& text) {
  std::string s = Utf16ToUtf8(text);
  for (auto& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s;
}

// The mutex is held through the write, so the log has this process's entries in the same order as
// memory. Failures of the folder or file are ignored: they cost the log line but never change the
// result of the open.
void Record(const OpenRecord& r) {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.records.push_back(r);
  const std::string folder = sys::RootHost() + "/journal";
  mkdir(folder.c_str(), 0700);
  std::string line = OneLine(r.verb) + "\t" + r.kind + "\t" + OneLine(r.file) + "\t" + OneLine(r.parameters) + "\t" +
                     std::to_string(r.result) + "\n";
  // Append mode puts each write at the current end of the file, so processes sharing the log do
  // not overwrite each other.
  int fd = open((folder + "/shell.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
  }
}

bool HasControlCharacter(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// "scheme:..." with a scheme of two letters or more (one letter is a drive).
bool IsUrl(std::u16string_view text) {
  std::size_t colon = text.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char16_t c = text[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!(letter || (i > 0 && other))) return false;
  }
  return true;
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view tail) {
  // The size test must come first, as the subtraction would wrap round for a text shorter than the
  // tail.
  return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// True for "C:\x", "C:/x" and "\\server". "C:x" is not absolute, and Open then refuses it for its
// colon.
bool IsAbsolute(std::u16string_view path) {
  return (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
         (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\');
}

// The registered program of a bare name, else the file in the System or Windows folder.
std::u16string FindBareProgram(std::u16string_view name) {
  // The registered path wins and is returned without a look at the disk; Open resolves it
  // afterwards. An empty result means nothing was found.
  const std::u16string key = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + std::u16string(name);
  HKEY h = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) == 0) {
    WCHAR value[1024] = {};
    // Leaves out the last element, so at most 2046 of the 2048 bytes are filled and the zeroed
    // array stays terminated even if the stored value is not.
    DWORD type = 0, size = sizeof value - sizeof(WCHAR);
    const LSTATUS rc = RegQueryValueExW(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(h);
    if (rc == 0 && (type == REG_SZ || type == REG_EXPAND_SZ) && value[0]) {
      std::u16string path(BufferView(value, 1024));
      // Open puts its own quotes round the path, so stored ones must go.
      if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"') path = path.substr(1, path.size() - 2);
      return path;
    }
  }
  for (const std::u16string& folder : {sys::SystemDir(), sys::WindowsDir()}) {
    std::u16string path = folder + u"\\" + std::u16string(name);
    DWORD error = 0;
    // Quoted, so that a blank in the folder does not end the program name.
    if (process::ResolveCommandLine(u"\"" + path + u"\"", &error)) return path;
  }
  return {};
}

// Starts the desktop's opener on one argument, without waiting for it.
bool StartOpener(const std::string& argument) {
  std::string opener = sys::MachineString("shell", "opener_program", "xdg-open");
  // The argument is an element of its own and no shell reads it, so blanks and special characters
  // need no quoting.
  std::vector<char*> argv = {opener.data(), const_cast<char*>(argument.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Keeps the opener from inheriting this process's files and sockets; only descriptors 0 to 2
  // stay open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, opener.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Collects the opener's exit status in the background, as an ended child would otherwise stay a
  // zombie while this process runs. An interrupted wait is repeated.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// Hands a document, folder or URL to the opener when the machine allows it.
UINT_PTR Hand(OpenRecord& r, const std::string& argument) {
  // Off unless the machine's settings say otherwise; the open then still succeeds, with "started"
  // left false.
  if (sys::MachineBool("shell", "opener", false)) {
    if (!StartOpener(argument)) {
      SetLastError(ERROR_NO_ASSOCIATION);
      return SE_ERR_NOASSOC;
    }
    r.started = true;
  }
  return kDone;
}

UINT_PTR Open(OpenRecord& r) {
  const std::u16string& file = r.file;
  // The URL limit is used here because the kind is not known yet. A path of 300 characters passes
  // this test and is refused at the path limit below, while a URL of that length goes on.
  if (file.empty() || file.size() > kMaxUrl || HasControlCharacter(file)) {
    SetLastError(file.size() > kMaxUrl ? ERROR_FILENAME_EXCED_RANGE : ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  if (!r.verb.empty() && !EqualsNoCase(r.verb, u"open")) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }
  if (auto error = fail::Check("ShellExecute")) {
    SetLastError(*error);
    return SE_ERR_FNF;
  }
  if (IsUrl(file)) {
    // Set before the checks that follow, so a refused URL is still journaled as "url".
    r.kind = "url";
    if (!r.parameters.empty() || file.find_first_of(u" \"") != std::u16string::npos) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return SE_ERR_FNF;
    }
    return Hand(r, Utf16ToUtf8(file));
  }
  if (file.size() > kMaxPath) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return SE_ERR_FNF;
  }
  std::u16string path = file;
  // The length was tested with the quotes, so a quoted path has at most 257 characters of its own.
  if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"') path = path.substr(1, path.size() - 2);
  if (!IsAbsolute(path)) {
    // Only a plain program name is searched for; a relative path, or a bare name without ".exe",
    // is not found.
    if (path.find_first_of(u"\\/:") != std::u16string::npos || !EndsWithNoCase(path, u".exe")) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return SE_ERR_FNF;
    }
    path = FindBareProgram(path);
    if (path.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return SE_ERR_FNF;
    }
  }
  if (EndsWithNoCase(path, u".exe")) {
    // Found as the process layer finds programs (a stand-in "X" for "X.exe" included).
    std::u16string line = u"\"" + path + u"\"";
    DWORD error = ERROR_FILE_NOT_FOUND;
    if (!process::ResolveCommandLine(line, &error)) {
      SetLastError(error);
      return error == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF;
    }
    r.kind = "program";
    // Parameters are added as given, outside the quotes: C:\a b.exe with /x becomes "C:\a b.exe"
    // /x.
    if (!r.parameters.empty()) line += u" " + r.parameters;
    // CreateProcessW takes a writable command line, so it gets a terminated copy.
    std::vector<WCHAR> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                        &pi)) {
      const DWORD failed = GetLastError();
      // An error of 32 or more must not be returned as it is, since above 32 reads as success: 5
      // stays 5, but 193 becomes SE_ERR_FNF. The last error keeps the exact cause.
      return failed == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : (failed < 32 ? failed : SE_ERR_FNF);
    }
    // Closing the handles does not end the process; it only gives up this side's hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    r.started = true;
    return kDone;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Reduced to the two errors that have a matching result; any other cause is reported as file
    // not found.
    const DWORD error = GetLastError() == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    SetLastError(error);
    return error == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF;
  }
  // The opener is a program of the host, so it needs the host's path and not the drive path.
  const auto host = sys::HostPath(path);
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return SE_ERR_PNF;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    r.kind = "folder";
    return Hand(r, *host);
  }
  r.kind = "document";
  return Hand(r, *host);
}

}  // namespace

// Returns a copy made under the lock, so the caller can read it while other threads go on opening.
std::vector<OpenRecord> Journal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  return j.records;
}

void ClearJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.records.clear();
}

}  // namespace plat::shell

UINT_PTR ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, int) {
  plat::shell::OpenRecord r;
  r.verb = verb ? verb : u"";
  r.file = file ? file : u"";
  r.parameters = parameters ? parameters : u"";
  // Stays when Open fails before it has settled on a kind. Null strings became empty above, so a
  // null file is refused there and still journaled.
  r.kind = "none";
  r.result = plat::shell::Open(r);
  plat::shell::Record(r);
  if (r.result > 32) SetLastError(0);
  return r.result;
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  // The size is checked before another field is touched. A mismatch returns without writing to the
  // record or the journal.
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // No process handle is passed on, as Open has already closed the one it got.
  info->hProcess = 0;
  info->hInstApp = static_cast<HINSTANCE>(
      ShellExecuteW(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, info->nShow));
  return info->hInstApp > 32 ? TRUE : FALSE;
}
