// The process list of the simulated machine: this program and every program
// the layer started on the machine (from any of its programs) while it runs,
// each with its id, its image (the program's Windows path), its name (the
// image's file name) and its command line.
//
// It is read the ways the program reads it on Windows: the process-status
// library "PSAPI.DLL" (EnumProcesses, EnumProcessModules, and
// GetModuleFileNameExW for the first module, the image), OpenProcess, and a
// management query ("SELECT * FROM Win32_Process WHERE Name = '<name>'" in the
// namespace "ROOT\CIMV2", the name without case) whose objects carry
// "ProcessId", "Name" and "CommandLine". Processes of the host that the layer
// did not start are not listed. OpenProcess of an id not in the list gives
// 87; every call fails with the failure switch of its name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.h"

inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_VM_READ = 0x0010;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

// COM security levels and the management query's flags.
inline constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
inline constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr DWORD RPC_C_AUTHN_WINNT = 10;
inline constexpr DWORD RPC_C_AUTHZ_NONE = 0;
inline constexpr DWORD EOAC_NONE = 0;
inline constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
inline constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
inline constexpr LONG WBEM_INFINITE = -1;
inline constexpr HRESULT WBEM_S_FALSE = 1;
inline constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100E);
inline constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017);
inline constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119);
inline constexpr HRESULT E_FAIL_HRESULT = static_cast<HRESULT>(0x80004005);

namespace plat::process {

struct ProcessEntry {
  DWORD pid = 0;
  std::u16string image;
  std::u16string name;
  std::u16string command_line;
};
// This program first, then the others by id.
std::vector<ProcessEntry> Processes();

}  // namespace plat::process

// The process-status calls, also the entries of the built-in "PSAPI.DLL".
BOOL EnumProcesses(DWORD* pids, DWORD bytes, DWORD* needed);
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD pid);
// The first (and only) module of a process is its image.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed);
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size);

// The process's COM security: once per process (later calls RPC_E_TOO_LATE).
HRESULT CoInitializeSecurity(void* descriptor, LONG auth_services, void* services, void* reserved, DWORD authn_level,
                             DWORD imp_level, void* auth_list, DWORD capabilities, void* reserved3);

namespace plat::wmi {

// One object of a query's answer.
class ClassObject {
 public:
  // A text property ("Name", "CommandLine") or a number ("ProcessId");
  // WBEM_E_NOT_FOUND for another name.
  HRESULT GetText(const WCHAR* name, std::u16string* value) const;
  HRESULT GetNumber(const WCHAR* name, DWORD* value) const;
  plat::process::ProcessEntry entry;
};

class Enumerator {
 public:
  // Up to `count` objects (the wait is not needed: the answer is complete);
  // S_OK when `count` came, WBEM_S_FALSE at the end.
  HRESULT Next(LONG timeout_ms, ULONG count, std::vector<std::shared_ptr<ClassObject>>* objects);
  std::vector<std::shared_ptr<ClassObject>> objects;
  std::size_t next = 0;
};

class Services {
 public:
  // WQL only, the one query form above; WBEM_E_INVALID_QUERY otherwise.
  HRESULT ExecQuery(const WCHAR* language, const WCHAR* query, LONG flags, std::shared_ptr<Enumerator>* out);
  HRESULT SetProxyBlanket(DWORD authn_service, DWORD authz_service, DWORD authn_level, DWORD imp_level);
};

class Locator {
 public:
  // "ROOT\CIMV2" (without case) only.
  HRESULT ConnectServer(const WCHAR* name_space, std::shared_ptr<Services>* out);
};

// The locator; needs COM on the calling thread (CO_E_NOTINITIALIZED otherwise).
HRESULT CreateLocator(std::shared_ptr<Locator>* out);

}  // namespace plat::wmi
