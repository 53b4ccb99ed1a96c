// Job objects of the simulated machine.
//
// No job exists unless a test (or a tool) creates one: it is a file in the
// system root (<root>/objects/job), so it is seen by every process of the
// machine. Of a job's limits the layer keeps the limit flags; the other
// fields read as 0 and are not stored. Programs are not put into jobs.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/types.h"

inline constexpr DWORD JOB_OBJECT_QUERY = 0x0004;
inline constexpr DWORD JOB_OBJECT_SET_ATTRIBUTES = 0x0002;
inline constexpr DWORD JOB_OBJECT_ALL_ACCESS = 0x1F001F;
inline constexpr DWORD JOB_OBJECT_LIMIT_BREAKAWAY_OK = 0x00000800;

enum JOBOBJECTINFOCLASS : int {
  JobObjectBasicLimitInformation = 2,
  JobObjectExtendedLimitInformation = 9,
};

struct JOBOBJECT_BASIC_LIMIT_INFORMATION {
  LONGLONG PerProcessUserTimeLimit;
  LONGLONG PerJobUserTimeLimit;
  DWORD LimitFlags;
  SIZE_T MinimumWorkingSetSize;
  SIZE_T MaximumWorkingSetSize;
  DWORD ActiveProcessLimit;
  ULONG_PTR Affinity;
  DWORD PriorityClass;
  DWORD SchedulingClass;
};

struct IO_COUNTERS {
  ULONGLONG ReadOperationCount;
  ULONGLONG WriteOperationCount;
  ULONGLONG OtherOperationCount;
  ULONGLONG ReadTransferCount;
  ULONGLONG WriteTransferCount;
  ULONGLONG OtherTransferCount;
};

struct JOBOBJECT_EXTENDED_LIMIT_INFORMATION {
  JOBOBJECT_BASIC_LIMIT_INFORMATION BasicLimitInformation;
  IO_COUNTERS IoInfo;
  SIZE_T ProcessMemoryLimit;
  SIZE_T JobMemoryLimit;
  SIZE_T PeakProcessMemoryUsed;
  SIZE_T PeakJobMemoryUsed;
};

namespace plat::process {

// Creates (or replaces) a job with the given limit flags.
void CreateJob(std::u16string_view name, DWORD limit_flags = 0);
void RemoveJob(std::u16string_view name);
// The job's limit flags, or nothing when there is no such job.
std::optional<DWORD> JobLimitFlags(std::u16string_view name);

}  // namespace plat::process

// A job by name: 0 with 2 when it does not exist, 87 without a name.
// Failure switch "OpenJobObject".
HANDLE OpenJobObjectW(DWORD access, BOOL inherit, LPCWSTR name);
// The basic or extended limit record; 24 for a short buffer, 87 for another
// class. Failure switches "QueryInformationJobObject", "SetInformationJobObject".
BOOL QueryInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info, DWORD length,
                               LPDWORD return_length);
BOOL SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info, DWORD length);
