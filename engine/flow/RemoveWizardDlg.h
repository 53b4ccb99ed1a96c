// CRemoveWizardDlg: closes the windows of the system's new-hardware wizard,
// the pop-ups of "RUNDLL32.EXE" processes started with "newdev.dll". It has
// no window of its own; each call sets COM up and down on its own thread.
#pragma once

#include "platform/base/types.h"

// One process of the management query: id, name and command line.
struct __WIZARD_PROCESS_INFO {
  DWORD dwProcessID;
  WCHAR szProcessName[260];
  WCHAR szCommandLine[1024];
};

class CRemoveWizardDlg {
 public:
  // Closes the new-hardware wizard's windows: true unless the window walk had to stop.
  bool RemoveWizardDlg();
  // The number of "RUNDLL32.EXE" processes; fills up to nCapacity records
  // when pRecords is given (without records the count has no limit). 0 on any failure.
  int MyGetProcessInfo(__WIZARD_PROCESS_INFO* pRecords, int nCapacity);
  // True when the window's process is one of the records and its command line names "newdev.dll".
  bool IsNewDevProcess(HWND hWnd, const __WIZARD_PROCESS_INFO* pRecords, int nCount);
  // The file of the window's process into pszFile (260 characters): 0, 6 for
  // no window or a missing library, 1 for a missing entry, or the Win32 error.
  DWORD GetWindowFileName(HWND hWnd, WCHAR* pszFile);
};
