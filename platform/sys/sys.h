// The simulated Windows machine: its system root, machine.ini, drives and
// paths, special folders, operating-system identity, WOW64 and DPI.
//
// The system root is the folder PLV_SYSROOT names (default
// $XDG_DATA_HOME/pellavo-setup/sysroot, else ~/.local/share/pellavo-setup/sysroot).
// It is created on first use, mode 0700, with machine.ini and drive C's folders.
// Above the layer every path is a Windows path; HostPath maps one to the host:
// each drive letter to a host folder (C: to <root>/drive_c, the installation
// medium D: to the program's own folder), "\\server\share\..." to
// <root>/unc/server/share/..., and a component that does not exist with its
// exact case is matched without case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace plat::sys {

// Host path of the system root; created with defaults on first use.
std::string RootHost();
// Forgets the cached root and machine.ini, so a test can point PLV_SYSROOT elsewhere.
void Reset();
// Frees the cached root and machine.ini for good. Only for a library that
// carries its own copy of the layer, as it is unloaded: no call may follow.
void FreeState();

// machine.ini: "[section]" lines and "key=value" lines; names without case.
std::optional<std::string> Machine(std::string_view section, std::string_view key);
std::string MachineString(std::string_view section, std::string_view key, std::string_view fallback);
long MachineInt(std::string_view section, std::string_view key, long fallback);
bool MachineBool(std::string_view section, std::string_view key, bool fallback);
// Writes one entry into machine.ini (kept atomically); for tests and tools.
void SetMachine(std::string_view section, std::string_view key, std::string_view value);

// The host path for a Windows path, or nothing when it names no mapped drive
// or share, or is not absolute. WOW64 file-system redirection of the calling
// thread applies (<Windows>\System32 to <Windows>\SysWOW64).
std::optional<std::string> HostPath(std::u16string_view windows_path);
// The same without the redirection.
std::optional<std::string> HostPathNoRedirect(std::u16string_view windows_path);
// The Windows path of a host path inside a mapped drive, or nothing.
std::optional<std::u16string> WindowsPath(std::string_view host_path);
// The host folder a drive letter maps to, or nothing.
std::optional<std::string> DriveHost(char16_t letter);
// Normalises separators to backslashes and removes "." and ".." components.
std::u16string NormalizePath(std::u16string_view windows_path);

// The program's own Windows path: its file on the installation drive, ".exe"
// appended when the host file name has no extension. Empty when unreadable.
std::u16string ModuleFileName();

// Special folders, without a trailing backslash.
std::u16string WindowsDir();
std::u16string SystemDir();       // <Windows>\System32 (as a 32-bit process sees it on a 32-bit OS)
std::u16string SysWow64Dir();     // <Windows>\SysWOW64, empty on a 32-bit OS
std::u16string InfDir();
std::u16string TempDir();
std::u16string ProgramFilesDir();  // what a 32-bit program gets: "Program Files (x86)" on a 64-bit OS
std::u16string ProgramFiles64Dir();
std::u16string CommonAppDataDir();
std::u16string CommonDesktopDir();
std::u16string DesktopDir();
std::u16string AppDataDir();
std::u16string LocalAppDataDir();
std::u16string StartMenuProgramsDir();
std::u16string CommonStartMenuProgramsDir();
std::u16string UserName();

// Operating-system identity from machine.ini [os] (default Windows 10, 64-bit).
struct OsInfo {
  DWORD major = 10, minor = 0, build = 19045;
  DWORD platform_id = 2;
  WORD sp_major = 0, sp_minor = 0;
  WORD suite_mask = 0x100;
  BYTE product_type = 1;
  std::u16string csd;
  bool is64 = true;
};
OsInfo Os();
bool Is64BitOs();

// WOW64 file-system redirection of the calling thread (on while the program is WOW64).
bool FsRedirectionEnabled();
void SetFsRedirection(bool enabled);

// machine.ini [display] dpi_x and dpi_y, else the display's DPI when a
// display backend set one, else 96.
int DpiX();
int DpiY();
void SetDisplayDpi(int x, int y);
bool IsAdmin();

// Free bytes available to the caller on the volume of a drive letter:
// machine.ini [disk] "<letter>_free_mb" when set (for tests), else the host
// folder's statvfs f_bavail x f_frsize. Nothing for an unmapped drive.
std::optional<ULONGLONG> DiskFreeBytes(char16_t letter);

}  // namespace plat::sys

// Win32-shaped calls over the above.
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
// Fills the extended or the plain record by dwOSVersionInfoSize; FALSE with 87 otherwise.
BOOL GetVersionExW(OSVERSIONINFOW* info);
// Copies into the buffer (size in characters) and returns the length, or the
// needed size with the terminator when it does not fit, or 0 on failure.
UINT GetWindowsDirectoryW(WCHAR* buffer, UINT size);
UINT GetSystemDirectoryW(WCHAR* buffer, UINT size);
UINT GetSystemWow64DirectoryW(WCHAR* buffer, UINT size);
DWORD GetTempPathW(DWORD size, WCHAR* buffer);  // with a trailing backslash
DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size);
// The process's working folder as a Windows path, by GetWindowsDirectoryW's
// rules; 0 with 3 when the folder lies on no simulated drive.
DWORD GetCurrentDirectoryW(DWORD size, WCHAR* buffer);
// The shell's administrator test (shell32 ordinal 680): machine.ini [user] admin, default true.
BOOL IsUserAnAdmin();
// The volume of an absolute path ("X:\..."): the free bytes available to the
// caller, the total and the free bytes (any pointer may be null); the total
// is the host's. FALSE with 3 for a path on no mapped drive, 87 without a path.
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULONGLONG* free_to_caller, ULONGLONG* total, ULONGLONG* total_free);
