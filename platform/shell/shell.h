// The shell's open calls: ShellExecuteW "open" and ShellExecuteExW.
//
// "open" of a program (a file whose name ends in ".exe") starts it as a
// process of the simulated machine, found through the drive mapping (the
// program in double quotes, a blank and the parameters); a bare program name
// without a folder is looked up under HKLM "...\CurrentVersion\App Paths\<name>"
// (its default value), then in the System and Windows folders, as the shell
// does. A document, a folder or a URL goes to the desktop's opener
// ("xdg-open", one argument, never through a shell) only when machine.ini
// [shell] opener=1 allows it; otherwise the open is only recorded, and counts
// as done. Every call, done or not, is recorded in the journal, which
// tests read.
//
// Results as the shell gives them: above 32 on success, else one of the
// SE_ERR numbers (2 file not found, 3 path not found, 31 no association)
// with the Win32 error set; a path longer than 259 characters (a URL longer than
// 2083) gives 2 with 206. What differs: only "open" (or no verb) opens;
// "openas" (the Open With dialog) and any other verb fail with 1155, as
// there is no dialog here; parameters go to programs only (a document or
// folder opens without them, a URL with them is refused with 87). Made to
// fail by the failure switch "ShellExecute" (for both calls). The show state
// (the SW_ numbers of platform/ui) is accepted and not used.
#pragma once

#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/types.h"


inline constexpr UINT_PTR SE_ERR_FNF = 2;
inline constexpr UINT_PTR SE_ERR_PNF = 3;
inline constexpr UINT_PTR SE_ERR_NOASSOC = 31;

inline constexpr ULONG SEE_MASK_INVOKEIDLIST = 0x0000000C;
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr ULONG SEE_MASK_FLAG_DDEWAIT = 0x00000100;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;


struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
};

namespace plat::shell {

// One open as the shell saw it (also appended, as UTF-8 lines
// "<verb>\t<kind>\t<file>\t<parameters>\t<result>", to <root>/journal/shell.log).
struct OpenRecord {
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
  // "program", "document", "folder", "url", or "none" when nothing was found.
  std::string kind;
  // True when a process or the desktop's opener was started.
  bool started = false;
  UINT_PTR result = 0;
};
std::vector<OpenRecord> Journal();
void ClearJournal();

}  // namespace plat::shell

// The open of a file, folder, program or URL; the result as a number (above 32: success).
UINT_PTR ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);
// The same with a record; FALSE with the error set, hInstApp the result.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
