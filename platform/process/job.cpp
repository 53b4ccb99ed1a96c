/*
 * Keeps each named job as a small text file and puts the Win32 job calls on top of it. A handle's
 * object carries just the job's name, so each query reads the file again and each set replaces it,
 * and a change made by another process shows at the next query. Open, query and set first ask
 * their failure switch, then check arguments, and touch the file last.
 */
#include "platform/process/job.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/process/object_files.h"

namespace plat::process {
namespace {

class JobObject : public KernelObject {
 public:
  explicit JobObject(std::u16string n) : name(std::move(n)) {}
  const std::u16string name;
};

std::string JobFile(std::u16string_view name) { return detail::ObjectFolder("job") + "/" + detail::EscapeName(name); }

// The text goes to a temporary file that is then renamed over the job's file, so a reader finds
// the old line or the new one, not a part. Flags 0x800 are stored as "limit_flags=0x00000800".
bool WriteFlags(std::u16string_view name, DWORD flags) {
  const std::string path = JobFile(name);
  const std::string tmp = path + ".tmp";
  char text[40];
  std::snprintf(text, sizeof text, "limit_flags=0x%08X\n", flags);
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    // A write that fails, as on a full disk, ends here, before the rename, and leaves the job's
    // former file as it was.
    if (!f.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

void CreateJob(std::u16string_view name, DWORD limit_flags) { WriteFlags(name, limit_flags); }

void RemoveJob(std::u16string_view name) { unlink(JobFile(name).c_str()); }

// Nothing means the file could not be opened. A file that opens but has no flags line counts as a
// job with flags 0.
std::optional<DWORD> JobLimitFlags(std::u16string_view name) {
  std::ifstream f(JobFile(name), std::ios::binary);
  if (!f) return std::nullopt;
  std::string line;
  while (std::getline(f, line)) {
    // 12 is the length of "limit_flags=". Base 0 lets strtoul take the 0x prefix, so "0x00000800"
    // gives 2048.
    if (line.rfind("limit_flags=", 0) == 0) return static_cast<DWORD>(std::strtoul(line.c_str() + 12, nullptr, 0));
  }
  return 0;
}

}  // namespace plat::process

using plat::process::JobObject;

HANDLE OpenJobObjectW(DWORD, BOOL, LPCWSTR name) {
  if (auto e = plat::fail::Check("OpenJobObject")) {
    SetLastError(*e);
    return 0;
  }
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!plat::process::JobLimitFlags(name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return plat::AddKernelObject(std::make_shared<JobObject>(name));
}

namespace {

// Size 0 marks a class that is not supported; query and set both turn it into
// ERROR_INVALID_PARAMETER.
DWORD RecordSize(JOBOBJECTINFOCLASS c) {
  if (c == JobObjectBasicLimitInformation) return sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION);
  if (c == JobObjectExtendedLimitInformation) return sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION);
  return 0;
}

}  // namespace

BOOL QueryInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info, DWORD length,
                               LPDWORD return_length) {
  if (auto e = plat::fail::Check("QueryInformationJobObject")) {
    SetLastError(*e);
    return FALSE;
  }
  auto obj = plat::GetKernelObject<JobObject>(job);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD size = RecordSize(info_class);
  if (size == 0 || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A query takes a larger buffer and reports the size it used, whereas a set demands the exact
  // size.
  if (length < size) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  // The job may have been removed since the handle was opened; the handle is then reported as
  // invalid.
  auto flags = plat::process::JobLimitFlags(obj->name);
  if (!flags) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::memset(info, 0, size);
  // Both records begin with the basic limits.
  static_cast<JOBOBJECT_BASIC_LIMIT_INFORMATION*>(info)->LimitFlags = *flags;
  if (return_length) *return_length = size;
  return TRUE;
}

BOOL SetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS info_class, LPVOID info, DWORD length) {
  if (auto e = plat::fail::Check("SetInformationJobObject")) {
    SetLastError(*e);
    return FALSE;
  }
  auto obj = plat::GetKernelObject<JobObject>(job);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD size = RecordSize(info_class);
  if (size == 0 || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (length != size) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  // The cast holds for the extended record too, since its first member is the basic one.
  if (!plat::process::WriteFlags(obj->name, static_cast<const JOBOBJECT_BASIC_LIMIT_INFORMATION*>(info)->LimitFlags)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
