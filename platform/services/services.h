// The service control manager of the simulated machine and its services.
//
// Services and their state live in "<root>/services.ini", one section per
// service ("state" 1 stopped or 4 running, "start" 2 automatic, 3 on demand
// or 4 disabled, "display" its display name), read and written under a lock
// file, so every process of the machine sees one state and tests can set it.
// A machine starts with the print spooler "Spooler", running and automatic.
//
// What is kept from Windows: handles are opened with access rights and
// checked against them (5 otherwise); the manager's all-access needs an
// administrator; a name compares without case; an unknown service gives 1060,
// starting a disabled one 1058 and a running one 1056. What differs: only the
// local machine is served (another machine name gives 1722), a start takes
// effect at once (no start-pending state), and no service program runs.
// Every call can be made to fail with the failure switch of its name without
// the W ("OpenSCManager", "OpenService", "QueryServiceStatus", "StartService").
// Starts are recorded in a journal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/types.h"

using SC_HANDLE = std::uint32_t;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_RUNNING = 4;

inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};

namespace plat::services {

struct Service {
  std::u16string name;
  std::u16string display_name;
  DWORD state = SERVICE_RUNNING;
  DWORD start_type = SERVICE_AUTO_START;
};

// The installed services, by name without case.
std::vector<Service> Services();
std::optional<Service> Find(std::u16string_view name);
// Installs or replaces a service (for tests and tools); 87 for an empty name.
[[nodiscard]] DWORD SetService(const Service& service);

// One start request as the manager carried it out: the service and the
// error it answered (0 when it started).
struct StartRecord {
  std::u16string name;
  DWORD error = 0;
};
std::vector<StartRecord> StartJournal();
void ClearStartJournal();

}  // namespace plat::services

// Local machine only (machine null or empty) and the active database (null
// or "ServicesActive"); 0 with the error set on failure.
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// Arguments are accepted and not passed on, as no service program runs.
BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
BOOL CloseServiceHandle(SC_HANDLE handle);
