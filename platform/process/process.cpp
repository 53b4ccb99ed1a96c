/*
 * Starts programs of the simulated machine as host child processes and gives out Win32 handles for
 * them. CreateProcessW finds the host file, prepares its mode, spawns it and leaves a detached
 * thread to wait for its end. That thread and the handles share one ChildState under the wait
 * mutex; the thread fills in the exit code, marks the child ended and wakes the waiters. Starts
 * that succeed and starts that fail both go into a journal, in memory and in a log file.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/process/machine_processes.h"
#include "platform/process/thread.h"
#include "platform/sys/sys.h"

extern char** environ;

namespace plat::process {
namespace {

// Fixed values with no object behind them, so the calls that accept the process value compare
// against it before they look a handle up.
constexpr HANDLE kCurrentProcess = 0xFFFFFFFFu;
constexpr HANDLE kCurrentThread = 0xFFFFFFFEu;

// Guarded by plat::wait::Mutex().
struct ChildState {
  pid_t pid = 0;
  bool ended = false;
  bool terminated = false;
  DWORD terminate_code = 0;
  // Stays STILL_ACTIVE until the reaper stores the final code.
  DWORD exit_code = STILL_ACTIVE;
};

// The process handle and its main thread's handle both stand for the child.
class ChildObject : public KernelObject {
 public:
  ChildObject(std::shared_ptr<ChildState> s, bool is_thread) : state(std::move(s)), thread(is_thread) {}
  // Both handles read the same state, so they signal together, and they stay signaled because
  // `ended` is never reset.
  bool Signaled(bool) override { return state->ended; }
  bool Waitable() const override { return true; }
  std::shared_ptr<ChildState> state;
  const bool thread;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Accepts a drive with a separator, as in "C:\x", or two leading separators. "C:x" and "\x" depend
// on a current folder and are refused.
bool IsAbsolute(std::u16string_view p) {
  return (p.size() >= 3 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/')) ||
         (p.size() >= 2 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/'));
}

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host file for a program's Windows path, or nothing with 2 or 3.
std::optional<std::string> HostProgram(std::u16string path, DWORD& error) {
  error = ERROR_FILE_NOT_FOUND;
  // A quote can turn up here when a prefix of an unquoted command line is tried; no such path is
  // looked up.
  if (!IsAbsolute(path) || path.find(u'"') != std::u16string::npos) return std::nullopt;
  std::size_t cut = path.find_last_of(u"\\/");
  // The dot is sought from the last separator on, so "C:\v1.2\tool" gains ".exe" although its
  // folder has a dot, and "C:\bin\a.com" stays as it is.
  if (path.find(u'.', cut == std::u16string::npos ? 0 : cut) == std::u16string::npos) path += u".exe";
  auto host = sys::HostPath(path);
  if (!host) {
    error = ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  if (IsRegularFile(*host)) return host;
  // A host program often has no extension, so "C:\bin\tool.exe" may also be met by a file named
  // "tool".
  if (EndsWithNoCase(path, u".exe")) {
    auto bare = sys::HostPath(path.substr(0, path.size() - 4));
    if (bare && IsRegularFile(*bare)) return bare;
  }
  auto slash = host->rfind('/');
  // The error becomes 3 when the folder itself is missing and stays 2 when only the file is.
  if (slash != std::string::npos && !IsFolder(host->substr(0, slash))) error = ERROR_PATH_NOT_FOUND;
  return std::nullopt;
}

std::vector<std::u16string> SplitArguments(std::u16string_view rest) {
  // A placeholder program part makes the splitter read `rest` by the argument rules.
  auto parts = program::SplitCommandLine(u"x " + std::u16string(rest));
  parts.erase(parts.begin());
  return parts;
}

struct Journal {
  std::mutex m;
  std::vector<StartRecord> records;
};

// The journal is never destroyed, so it can still be used while static objects are torn down at
// exit.
Journal& TheJournal() {
  static auto* j = new Journal;
  return *j;
}

// The lock is held over the file write too, so the log keeps the order of the records in memory.
// Each line goes out in a single write to a file opened for appending, which puts it at the end
// even when other processes log as well. A log that cannot be written does not fail the start.
void Record(const StartRecord& r) {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.records.push_back(r);
  std::string folder = sys::RootHost() + "/journal";
  mkdir(folder.c_str(), 0700);
  std::string line = Utf16ToUtf8(r.command_line);
  for (auto& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line.push_back('\n');
  int fd = open((folder + "/programs.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
  }
}

DWORD ErrnoToWin32(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// A program file on the simulated drives runs as a Windows image does: it
// must be a native executable image (never a script for an interpreter), and
// a file without the owner's execute bit -- a downloaded package, a copy --
// gains it, since the mode bit has no Windows meaning. Only the owner's bit
// is added, and only on a regular file the caller owns.
DWORD PrepareImage(const std::string& host) {
  // A symbolic link as the last part of the path fails with ELOOP, reported as access denied.
  // Type, magic and mode are all checked on this one descriptor, so they concern the same file.
  int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ErrnoToWin32(errno == ELOOP ? EACCES : errno);
  DWORD result = ERROR_SUCCESS;
  struct stat st;
  unsigned char magic[4] = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = ERROR_ACCESS_DENIED;
  } else if (pread(fd, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) || magic[0] != 0x7F ||
             magic[1] != 'E' || magic[2] != 'L' || magic[3] != 'F') {
    result = ERROR_BAD_EXE_FORMAT;
  } else if (!(st.st_mode & S_IXUSR)) {
    // Mode 0644 becomes 0744. The set-user-ID and set-group-ID bits are masked out, so 04644
    // becomes 0744 as well.
    if (st.st_uid != geteuid() || fchmod(fd, (st.st_mode & 07777 & ~(S_ISUID | S_ISGID)) | S_IXUSR) != 0)
      result = ERROR_ACCESS_DENIED;
  }
  close(fd);
  return result;
}

// argv points into the strings of `narrow`, which must therefore be complete before the first
// pointer is taken and must live until posix_spawn returns.
DWORD Spawn(const std::string& host, const std::vector<std::u16string>& args, const std::string* cwd, pid_t& pid) {
  std::vector<std::string> narrow;
  narrow.reserve(args.size());
  for (auto& a : args) narrow.push_back(Utf16ToUtf8(a));
  std::vector<char*> argv;
  for (auto& a : narrow) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The folder changes in the child alone; this process keeps its own.
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  // Nothing of ours reaches the program beyond its standard streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A child inherits the blocked and the ignored signals of its parent. Clearing the mask and
  // restoring the defaults makes its behaviour independent of the calling thread.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(&pid, host.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so `rc` is translated and not errno.
  return rc == 0 ? ERROR_SUCCESS : ErrnoToWin32(rc);
}

// Runs on a thread of its own for each child and blocks until the child ends. The shared pointer
// keeps the state alive even when the caller has closed both handles.
void Reap(std::shared_ptr<ChildState> state) {
  int status = 0;
  pid_t r;
  do {
    // A signal handled by this thread may interrupt the wait, which says nothing about the child,
    // so it is repeated.
    r = waitpid(state->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  {
    std::lock_guard lock(wait::Mutex());
    // The code given to TerminateProcess comes first: the kill itself would show as 128 + 9 = 137.
    // Code and `ended` change under one lock, so whoever sees the child ended also reads its final
    // code.
    if (state->terminated) state->exit_code = state->terminate_code;
    else if (r < 0) state->exit_code = 1;
    else if (WIFEXITED(status)) state->exit_code = static_cast<DWORD>(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) state->exit_code = 128u + static_cast<DWORD>(WTERMSIG(status));
    else state->exit_code = 1;
    state->ended = true;
  }
  machine::NoteEnded(static_cast<DWORD>(state->pid));
  wait::NotifyAll();
}

}  // namespace

// A quoted program name is taken as it stands, while an unquoted one may contain blanks and has to
// be found by trial. `error` is written only when nothing is found.
std::optional<ResolvedCommand> ResolveCommandLine(std::u16string_view line, DWORD* error) {
  DWORD err = ERROR_FILE_NOT_FOUND;
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  std::u16string_view text = line.substr(i);
  ResolvedCommand out;
  if (!text.empty() && text[0] == u'"') {
    auto parts = program::SplitCommandLine(std::u16string(text));
    out.program = parts.empty() ? std::u16string() : parts[0];
    out.args = parts;
    if (auto host = HostProgram(out.program, err)) {
      out.host_file = *host;
      return out;
    }
  } else if (!text.empty()) {
    // Windows tries the growing prefixes; the longest that names a file wins.
    std::vector<std::size_t> ends;
    // Collects the offsets where a word ends; a run of blanks counts once. For "C:\My App\run a b"
    // these are 5, 13, 15 and, added below, 17. The trial goes 17, 15, 13, and if "C:\My
    // App\run.exe" exists, it stops at 13 and leaves "a" and "b" as arguments.
    for (std::size_t k = 1; k < text.size(); ++k)
      if (IsBlank(text[k]) && !IsBlank(text[k - 1])) ends.push_back(k);
    ends.push_back(text.size());
    DWORD first_error = ERROR_FILE_NOT_FOUND;
    for (std::size_t n = ends.size(); n-- > 0;) {
      std::u16string candidate(text.substr(0, ends[n]));
      DWORD e;
      if (auto host = HostProgram(candidate, e)) {
        out.program = candidate;
        out.host_file = *host;
        out.args.push_back(candidate);
        for (auto& a : SplitArguments(text.substr(ends[n]))) out.args.push_back(a);
        return out;
      }
      // When no prefix fits, the error reported is that of the shortest one, the first word alone.
      if (n == 0) first_error = e;
    }
    err = first_error;
  }
  if (error) *error = err;
  return std::nullopt;
}

std::vector<StartRecord> StartJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  return j.records;
}

void ClearStartJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.records.clear();
}

// The main thread's handle is the same kind of object, so only its `thread` flag tells the two
// apart.
bool IsProcessHandle(HANDLE handle) {
  if (handle == kCurrentProcess) return true;
  auto obj = GetKernelObject<ChildObject>(handle);
  return obj && !obj->thread;
}

}  // namespace plat::process

using plat::process::ChildObject;
using plat::process::ChildState;

BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD flags, LPVOID environment, LPCWSTR current_folder, STARTUPINFOW*,
                    PROCESS_INFORMATION* process_info) {
  plat::process::StartRecord rec;
  rec.command_line = command_line ? command_line : u"";
  rec.current_folder = current_folder ? current_folder : u"";
  rec.flags = flags;
  // Each failed start leaves through here, so it is journaled with its error. `program` stays
  // empty in the record if the failure came before the file was found.
  auto fail = [&](DWORD e) {
    rec.error = e;
    plat::process::Record(rec);
    SetLastError(e);
    return FALSE;
  };
  // A suspended start and a caller's own environment block are refused, not ignored, since the
  // child would otherwise run at once or with this process's environment.
  if ((!application && !command_line) || (flags & CREATE_SUSPENDED) || environment || !process_info)
    return fail(ERROR_INVALID_PARAMETER);
  if (auto e = plat::fail::Check("CreateProcess")) return fail(*e);

  plat::process::ResolvedCommand cmd;
  if (application) {
    DWORD e;
    auto host = plat::process::HostProgram(application, e);
    if (!host) return fail(e);
    cmd.program = application;
    cmd.host_file = *host;
    // With an application given, the command line only supplies the arguments: its first part
    // becomes argv[0] even if it names something else. If it is empty, the application path stands
    // in.
    cmd.args = plat::program::SplitCommandLine(rec.command_line);
    if (cmd.args.empty()) cmd.args.push_back(application);
  } else {
    DWORD e = ERROR_FILE_NOT_FOUND;
    auto r = plat::process::ResolveCommandLine(rec.command_line, &e);
    if (!r) return fail(e);
    cmd = std::move(*r);
  }
  rec.program = cmd.program;

  std::optional<std::string> cwd;
  if (current_folder && *current_folder) {
    cwd = plat::sys::HostPath(current_folder);
    if (!cwd || !plat::process::IsFolder(*cwd)) return fail(ERROR_DIRECTORY);
  }

  auto state = std::make_shared<ChildState>();
  pid_t pid = 0;
  // This may change the file's mode, so it comes after the other checks; a start refused for its
  // folder leaves the file untouched.
  if (DWORD e = plat::process::PrepareImage(cmd.host_file)) return fail(e);
  if (DWORD e = plat::process::Spawn(cmd.host_file, cmd.args, cwd ? &*cwd : nullptr, pid)) return fail(e);
  // The pid must be stored before the thread starts, because Reap reads it without the lock.
  state->pid = pid;
  try {
    std::thread(plat::process::Reap, state).detach();
  } catch (const std::system_error&) {
    // Without a reaper the program runs on; its handle never signals.
  }
  rec.started = true;
  plat::process::Record(rec);
  plat::process::machine::NoteStarted(static_cast<DWORD>(pid), cmd.program, rec.command_line);
  process_info->hProcess = plat::AddKernelObject(std::make_shared<ChildObject>(state, false));
  process_info->hThread = plat::AddKernelObject(std::make_shared<ChildObject>(state, true));
  process_info->dwProcessId = static_cast<DWORD>(pid);
  // The main thread has no number of its own here; it shares the process id, as the first thread
  // of a Linux process does.
  process_info->dwThreadId = static_cast<DWORD>(pid);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  if (process == plat::process::kCurrentProcess) {
    if (exit_code) *exit_code = STILL_ACTIVE;
    return exit_code ? TRUE : FALSE;
  }
  auto obj = plat::GetKernelObject<ChildObject>(process);
  if (!obj || !exit_code) {
    SetLastError(obj ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The reaper writes the code from another thread, hence the lock. Until then the caller reads
  // STILL_ACTIVE and still gets TRUE.
  std::lock_guard lock(plat::wait::Mutex());
  *exit_code = obj->state->exit_code;
  return TRUE;
}

// Only asks for the end: the call returns without waiting, and the handle signals once the reaper
// has seen the child go. A child already marked as ended gives ERROR_ACCESS_DENIED.
BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto obj = plat::GetKernelObject<ChildObject>(process);
  if (!obj || obj->thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(plat::wait::Mutex());
  if (obj->state->ended) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The first call fixes the exit code. After calls with 5 and then 7 the child reports 5, though
  // both return TRUE.
  if (!obj->state->terminated) {
    obj->state->terminated = true;
    obj->state->terminate_code = exit_code;
  }
  kill(obj->state->pid, SIGKILL);
  return TRUE;
}

HANDLE GetCurrentProcess() { return plat::process::kCurrentProcess; }
HANDLE GetCurrentThread() { return plat::process::kCurrentThread; }

DWORD GetProcessId(HANDLE process) {
  if (process == plat::process::kCurrentProcess) return GetCurrentProcessId();
  auto obj = plat::GetKernelObject<ChildObject>(process);
  if (!obj || obj->thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The state keeps the pid, so the id is still given after the program has ended.
  return static_cast<DWORD>(obj->state->pid);
}
