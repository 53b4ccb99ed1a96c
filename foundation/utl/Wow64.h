// The one process-wide object that knows whether the program runs as a 32-bit
// process on 64-bit Windows, and switches the calling thread's WOW64
// file-system redirection off and back.
#pragma once

#include "platform/base/types.h"
#include "platform/module/kernel32.h"

class CWow64 {
 public:
  using LPFN_ISWOW64PROCESS = BOOL (*)(HANDLE, PBOOL);
  using LPFN_GETNATIVESYSTEMINFO = void (*)(SYSTEM_INFO*);
  using LPFN_WOW64DISABLEWOW64FSREDIRECTION = BOOL (*)(PVOID*);
  using LPFN_WOW64REVERTWOW64FSREDIRECTION = BOOL (*)(PVOID);

  // Loads "Kernel32.dll", looks up the four entry points and sets IsWow64
  // when "IsWow64Process" exists and reports true for this process.
  CWow64();
  virtual ~CWow64();
  CWow64(const CWow64&) = delete;
  CWow64& operator=(const CWow64&) = delete;

  // Switches the redirection off for the calling thread; false when the entry point is missing.
  BOOL DisableFsRedirection(PVOID* old_value);
  // Switches it back; false when the entry point is missing.
  BOOL RevertFsRedirection(PVOID old_value);

  HMODULE m_hKernel32 = 0;
  LPFN_ISWOW64PROCESS m_pfnIsWow64Process = nullptr;
  LPFN_GETNATIVESYSTEMINFO m_pfnGetNativeSystemInfo = nullptr;
  LPFN_WOW64DISABLEWOW64FSREDIRECTION m_pfnWow64DisableWow64FsRedirection = nullptr;
  LPFN_WOW64REVERTWOW64FSREDIRECTION m_pfnWow64RevertWow64FsRedirection = nullptr;
  // Read directly by the file operations, the OS identification, the software list and the agent loader.
  BOOL IsWow64 = FALSE;
};

extern CWow64 g_Wow64;
