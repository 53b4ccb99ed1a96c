// The kernel32 entries of WOW64 and the system information, over plat::sys.
// The program is a 32-bit process: on a 64-bit simulated OS it runs under WOW64.
// The program looks them up through GetProcAddress("kernel32.dll", ...).
#pragma once

#include "platform/base/types.h"

inline constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

// TRUE for the calling process (GetCurrentProcess()) or a started program on
// a 64-bit OS; FALSE on a 32-bit one. 6 for another handle, 87 without output.
BOOL IsWow64Process(HANDLE process, PBOOL wow64);
// The machine's processor architecture (AMD64 on a 64-bit OS, x86 otherwise).
void GetNativeSystemInfo(SYSTEM_INFO* info);
// As a 32-bit process sees it: always x86.
void GetSystemInfo(SYSTEM_INFO* info);
// Switches the calling thread's file-system redirection off, or back to the
// state `old_value` holds. On a 32-bit OS both fail with 1, as on Windows.
BOOL Wow64DisableWow64FsRedirection(PVOID* old_value);
BOOL Wow64RevertWow64FsRedirection(PVOID old_value);
