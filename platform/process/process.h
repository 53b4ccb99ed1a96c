// Programs started from one Windows command line, and their handles.
//
// The command line is split by the Windows rules, never by a shell. Its first
// part names the program: quoted, it is taken as it stands; unquoted, it is
// the longest blank-separated prefix that names an existing file (the rest is
// the argument text), else its first word. Only absolute Windows paths are
// started (no search path). A name without an extension gains ".exe", as on
// Windows; the Windows path maps to a host file through plat::sys::HostPath
// (the calling thread's WOW64 redirection applies), and when "X.exe" has no
// host file, the host file "X" beside it stands in for it. The program file
// must be a native image (a script or other file gives 193, never reaching an
// interpreter or shell); one without the owner's execute bit, as downloaded
// or copied files are, gains that bit alone, so any image on the simulated
// drives runs as on Windows. The started
// program gets the arguments as argv (argv[0] the program as written), the
// caller's environment and the given current folder (or the caller's); none
// of the caller's descriptors is inherited. Its exit code is its exit
// status, or 128 + the signal that ended it (the code TerminateProcess gave,
// when that ended it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/process/thread.h"

inline constexpr DWORD DEBUG_PROCESS = 0x00000001;
inline constexpr DWORD DETACHED_PROCESS = 0x00000008;
inline constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
inline constexpr DWORD CREATE_BREAKAWAY_FROM_JOB = 0x01000000;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

namespace plat::process {

// How a command line is understood: the program's Windows path, its host
// file and the arguments. Nothing when the program cannot be found; `error`
// then holds 2 (no such file) or 3 (no such folder or drive).
struct ResolvedCommand {
  std::u16string program;
  std::string host_file;
  std::vector<std::u16string> args;  // args[0] is the program as written
};
std::optional<ResolvedCommand> ResolveCommandLine(std::u16string_view command_line, DWORD* error);

// A program start as the layer saw it (also appended, as UTF-8 lines
// "<command line>", to <root>/journal/programs.log).
struct StartRecord {
  std::u16string command_line;
  std::u16string program;
  std::u16string current_folder;  // empty: the caller's
  DWORD flags = 0;
  bool started = false;
  DWORD error = 0;
};
std::vector<StartRecord> StartJournal();
void ClearStartJournal();

// True for GetCurrentProcess() and for the handles of started programs.
bool IsProcessHandle(HANDLE handle);

}  // namespace plat::process

// Starts a program (see above). With `application` given, it is the program
// and `command_line` only the arguments' text (its first part is argv[0]).
// Handle inheritance, the start-up record and the flags above are accepted;
// CREATE_SUSPENDED and an environment block are not (87). An unusable current
// folder gives 267. Made to fail by the failure switch "CreateProcess".
BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD flags, LPVOID environment,
                    LPCWSTR current_folder, STARTUPINFOW* startup_info, PROCESS_INFORMATION* process_info);
// STILL_ACTIVE (259) while it runs.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// Kills the program; its exit code becomes `exit_code`.
BOOL TerminateProcess(HANDLE process, UINT exit_code);
// The pseudo-handles of the calling process and thread (not closed, not waitable).
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
// The process id behind a process handle, 0 with 6 for another handle.
DWORD GetProcessId(HANDLE process);
