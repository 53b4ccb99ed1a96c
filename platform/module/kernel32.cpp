/*
 * Answers system-information and WOW64 calls from the simulated OS's settings, and enters them in
 * the built-in module table. The 64-bit check decides both the reported native architecture and
 * whether the redirection calls work at all. The redirection pair passes its state through the
 * caller: disabling hands out the old state and reverting takes it back.
 */
#include "platform/module/kernel32.h"

#include <unistd.h>

#include <cstring>

#include "platform/base/error.h"
#include "platform/module/module.h"
#include "platform/module/module_internal.h"
#include "platform/process/process.h"
#include "platform/sys/lang.h"
#include "platform/sys/sys.h"

namespace {

void FillSystemInfo(SYSTEM_INFO* info, WORD arch) {
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = arch;
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(arch == PROCESSOR_ARCHITECTURE_AMD64 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFull);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; falling back to 1 keeps the processor mask below from being zero.
  info->dwNumberOfProcessors = n > 0 ? static_cast<DWORD>(n) : 1;
  // One bit per processor: 4 processors give (1 << 4) - 1 = 0xF. From 32 up all 32 bits are set
  // directly, since shifting a 32-bit value by its full width is undefined.
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 32 ? 0xFFFFFFFFu : ((DWORD_PTR{1} << info->dwNumberOfProcessors) - 1);
  info->dwProcessorType = arch == PROCESSOR_ARCHITECTURE_AMD64 ? 8664 : 586;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

}  // namespace

BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  // Checked before the handle, so a call with both arguments bad reports the parameter error.
  if (!wow64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!plat::process::IsProcessHandle(process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *wow64 = plat::sys::Is64BitOs() ? TRUE : FALSE;
  return TRUE;
}

void GetNativeSystemInfo(SYSTEM_INFO* info) {
  if (info) FillSystemInfo(info, plat::sys::Is64BitOs() ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL);
}

void GetSystemInfo(SYSTEM_INFO* info) {
  if (info) FillSystemInfo(info, PROCESSOR_ARCHITECTURE_INTEL);
}

BOOL Wow64DisableWow64FsRedirection(PVOID* old_value) {
  if (!plat::sys::Is64BitOs()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (!old_value) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The old value only says whether redirection was on.
  *old_value = plat::sys::FsRedirectionEnabled() ? nullptr : reinterpret_cast<PVOID>(1);
  // The old state must be read before this. In nested calls the first stores null (was on) and the
  // second 1 (was off), so reverting in reverse order first leaves redirection off and then turns
  // it on.
  plat::sys::SetFsRedirection(false);
  return TRUE;
}

BOOL Wow64RevertWow64FsRedirection(PVOID old_value) {
  if (!plat::sys::Is64BitOs()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // Null means redirection was on; any other value leaves it off.
  plat::sys::SetFsRedirection(old_value == nullptr);
  return TRUE;
}

namespace plat::module::detail {

// Each registration locks the module table, so the caller must not hold that lock.
void RegisterKernel32Entries() {
  const char16_t* k = u"kernel32.dll";
  RegisterBuiltin(k, "IsWow64Process", reinterpret_cast<void*>(&IsWow64Process));
  RegisterBuiltin(k, "GetNativeSystemInfo", reinterpret_cast<void*>(&GetNativeSystemInfo));
  RegisterBuiltin(k, "GetSystemInfo", reinterpret_cast<void*>(&GetSystemInfo));
  RegisterBuiltin(k, "Wow64DisableWow64FsRedirection", reinterpret_cast<void*>(&Wow64DisableWow64FsRedirection));
  RegisterBuiltin(k, "Wow64RevertWow64FsRedirection", reinterpret_cast<void*>(&Wow64RevertWow64FsRedirection));
  // The language entries newer systems have (plat::sys lang.h).
  RegisterBuiltin(k, "GetThreadPreferredUILanguages", reinterpret_cast<void*>(&GetThreadPreferredUILanguages));
  RegisterBuiltin(k, "GetUserPreferredUILanguages", reinterpret_cast<void*>(&GetUserPreferredUILanguages));
  RegisterBuiltin(k, "GetSystemPreferredUILanguages", reinterpret_cast<void*>(&GetSystemPreferredUILanguages));
  RegisterBuiltin(k, "LocaleNameToLCID", reinterpret_cast<void*>(&LocaleNameToLCID));
}

}  // namespace plat::module::detail
