/*
 * Looks up the WOW64 functions of Kernel32.dll by name while the global g_Wow64 is constructed. A
 * Windows without them leaves the pointers null, and the redirection calls then return FALSE
 * instead of the program failing to start.
 */
#include "foundation/utl/Wow64.h"

#include "platform/module/module.h"
#include "platform/process/process.h"

CWow64 g_Wow64;

CWow64::CWow64() {
  m_hKernel32 = LoadLibraryW(u"Kernel32.dll");
  if (!m_hKernel32) return;
  m_pfnIsWow64Process = reinterpret_cast<LPFN_ISWOW64PROCESS>(GetProcAddress(m_hKernel32, "IsWow64Process"));
  m_pfnGetNativeSystemInfo =
      reinterpret_cast<LPFN_GETNATIVESYSTEMINFO>(GetProcAddress(m_hKernel32, "GetNativeSystemInfo"));
  m_pfnWow64DisableWow64FsRedirection = reinterpret_cast<LPFN_WOW64DISABLEWOW64FSREDIRECTION>(
      GetProcAddress(m_hKernel32, "Wow64DisableWow64FsRedirection"));
  m_pfnWow64RevertWow64FsRedirection = reinterpret_cast<LPFN_WOW64REVERTWOW64FSREDIRECTION>(
      GetProcAddress(m_hKernel32, "Wow64RevertWow64FsRedirection"));
  BOOL wow64 = FALSE;
  // IsWow64 stays FALSE when the lookup or the query fails.
  if (m_pfnIsWow64Process && m_pfnIsWow64Process(GetCurrentProcess(), &wow64) && wow64) IsWow64 = TRUE;
}

CWow64::~CWow64() {
  if (m_hKernel32) FreeLibrary(m_hKernel32);
  m_hKernel32 = 0;
}

// Keep the value stored in old_value: RevertFsRedirection needs it, on the same thread.
BOOL CWow64::DisableFsRedirection(PVOID* old_value) {
  if (!m_pfnWow64DisableWow64FsRedirection) return FALSE;
  return m_pfnWow64DisableWow64FsRedirection(old_value);
}

BOOL CWow64::RevertFsRedirection(PVOID old_value) {
  if (!m_pfnWow64RevertWow64FsRedirection) return FALSE;
  return m_pfnWow64RevertWow64FsRedirection(old_value);
}
