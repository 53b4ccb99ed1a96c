/*
 * Answers the service calls from a text file that is read again for each query or start, so a
 * handle never holds a service's state. Opening gives a handle to an ScObject that keeps the
 * granted rights and, for a service, its name; later calls look up the handle, check those rights
 * and find the service again by that name. Changes load, edit and save the whole list under one
 * StateLock. The start journal is separate: it lives in this process's memory under its own mutex.
 */
#include "platform/services/services.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/base/ini.h"
#include "platform/base/text.h"
#include "platform/sys/state_file.h"
#include "platform/sys/sys.h"

namespace plat::services {
namespace {

// Stands in until a state file exists. The first save writes it out along with the change, so
// installing another service keeps the spooler.
const char* kDefaultServices = "[Spooler]\ndisplay=Print Spooler\nstate=4\nstart=2\n";

std::string StatePath() { return sys::RootHost() + "/services.ini"; }

// Holds the machine-wide lock of the services' state while alive.
class StateLock : public sys::StateFileLock {
 public:
  StateLock() : sys::StateFileLock("services.lock") {}
};

// Takes no lock itself, so the caller must hold a StateLock, and keep it until Save when it
// changes the list. Consecutive entries with the same section name, compared without case, fill
// one Service.
std::vector<Service> Load() {
  std::string text = kDefaultServices;
  // A readable file replaces the default text entirely; the two are never merged.
  if (::access(StatePath().c_str(), R_OK) == 0) text = sys::ReadStateFile(StatePath());
  std::vector<Service> out;
  for (const auto& e : ini::Parse(text)) {
    if (e.section.empty()) continue;
    const std::u16string name = Utf8ToUtf16(e.section);
    if (out.empty() || !EqualsNoCase(out.back().name, name)) {
      Service s;
      s.name = name;
      // Shown when the section has no "display" key. A missing "state" or "start" likewise leaves
      // the struct's defaults, running and automatic.
      s.display_name = name;
      out.push_back(s);
    }
    Service& s = out.back();
    const std::string key = e.key;
    // Keys compare without case and unknown ones are skipped. Numbers are read as decimal, and
    // text without leading digits gives 0.
    if (EqualsNoCase(Utf8ToUtf16(key), u"display")) s.display_name = Utf8ToUtf16(e.value);
    else if (EqualsNoCase(Utf8ToUtf16(key), u"state")) s.state = static_cast<DWORD>(std::strtoul(e.value.c_str(), nullptr, 10));
    else if (EqualsNoCase(Utf8ToUtf16(key), u"start")) s.start_type = static_cast<DWORD>(std::strtoul(e.value.c_str(), nullptr, 10));
  }
  return out;
}

// Written to a new file and renamed over the old one, so no reader sees half of it.
bool Save(const std::vector<Service>& services) {
  // The whole file is rebuilt from the list, so other keys or comments in it do not survive a
  // save.
  std::string text;
  for (const auto& s : services)
    text += "[" + Utf16ToUtf8(s.name) + "]\ndisplay=" + Utf16ToUtf8(s.display_name) + "\nstate=" +
            std::to_string(s.state) + "\nstart=" + std::to_string(s.start_type) + "\n";
  return sys::WriteStateFile(StatePath(), text);
}

struct JournalState {
  std::mutex m;
  std::vector<StartRecord> records;
};
JournalState& TheJournal() {
  // Never freed, so it stays usable while other statics are destroyed at exit.
  static auto* j = new JournalState;
  return *j;
}

void RecordStart(const std::u16string& name, DWORD error) {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.records.push_back({name, error});
}

// What a handle stands for, either the manager or one service; "manager" tells which, as both
// share one table.
struct ScObject {
  bool manager = false;
  DWORD access = 0;
  std::u16string name;  // a service's
};

HandleTable<ScObject>& Handles() {
  static auto* t = new HandleTable<ScObject>(0xC000);
  return *t;
}

}  // namespace

// A snapshot: the lock is released on return, so another process may change the state right after.
// Code that edits needs its own lock around Load and Save instead.
std::vector<Service> Services() {
  StateLock lock;
  return Load();
}

std::optional<Service> Find(std::u16string_view name) {
  for (auto& s : Services())
    if (EqualsNoCase(s.name, name)) return s;
  return std::nullopt;
}

// Refuses the characters that have a meaning in the file's syntax, as such a name would not read
// back as the same section. A match is overwritten whole, spelling included: setting "spooler"
// replaces "Spooler".
DWORD SetService(const Service& service) {
  if (service.name.empty() || service.name.find_first_of(u"[]=\r\n") != std::u16string::npos)
    return ERROR_INVALID_PARAMETER;
  // Held from the load to the save, so a change by another process in between cannot be lost.
  StateLock lock;
  auto all = Load();
  bool replaced = false;
  for (auto& s : all)
    if (EqualsNoCase(s.name, service.name)) {
      s = service;
      replaced = true;
    }
  if (!replaced) all.push_back(service);
  return Save(all) ? 0 : ERROR_ACCESS_DENIED;
}

std::vector<StartRecord> StartJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  return j.records;
}

void ClearStartJournal() {
  auto& j = TheJournal();
  std::lock_guard lock(j.m);
  j.records.clear();
}

}  // namespace plat::services

namespace {

using plat::services::ScObject;

// For calls that simply stop on a forced failure. StartServiceW asks the failure switch directly,
// because it must also journal the error.
bool Failed(const char* call) {
  if (auto error = plat::fail::Check(call)) {
    SetLastError(*error);
    return true;
  }
  return false;
}

// Null for an unknown handle and for one of the wrong kind, so callers answer both with
// ERROR_INVALID_HANDLE. The shared pointer keeps the object alive if another thread closes the
// handle meanwhile.
std::shared_ptr<ScObject> Object(SC_HANDLE h, bool manager) {
  auto obj = plat::services::Handles().Get(h);
  if (!obj || obj->manager != manager) return nullptr;
  return obj;
}

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access) {
  if (Failed("OpenSCManager")) return 0;
  if (machine && machine[0]) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return 0;
  }
  if (database && database[0] && !plat::EqualsNoCase(database, u"ServicesActive")) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Only an administrator may change the manager's own configuration.
  if ((access & ~(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | 0x10 | 0x20000)) && !plat::sys::IsAdmin()) {
    // For example, SC_MANAGER_ALL_ACCESS is 0xF003F; without the freely granted bits 0x20015 it
    // leaves 0xD002A, so it needs an administrator. SC_MANAGER_CONNECT alone leaves 0 and passes.
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  auto obj = std::make_shared<ScObject>();
  obj->manager = true;
  obj->access = access;
  SetLastError(0);
  return plat::services::Handles().Add(obj);
}

// The manager handle is needed only during this call; the new object does not refer to it, so it
// may be closed first.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) {
  if (!Object(manager, true)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!name || !name[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (Failed("OpenService")) return 0;
  auto service = plat::services::Find(name);
  if (!service) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return 0;
  }
  // Asking only for SERVICE_QUERY_STATUS needs no administrator. As the service was looked up
  // first, an unknown name gives ERROR_SERVICE_DOES_NOT_EXIST whoever asks.
  if ((access & (SERVICE_START | SERVICE_STOP | 0xF0000)) && !plat::sys::IsAdmin()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  auto obj = std::make_shared<ScObject>();
  obj->access = access;
  // The stored spelling, not the caller's, and so the one the start journal shows.
  obj->name = service->name;
  SetLastError(0);
  return plat::services::Handles().Add(obj);
}

BOOL QueryServiceStatus(SC_HANDLE h, SERVICE_STATUS* status) {
  auto obj = Object(h, false);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!(obj->access & SERVICE_QUERY_STATUS)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (Failed("QueryServiceStatus")) return FALSE;
  // Read afresh, so the answer includes changes made since the handle was opened, and a service
  // gone from the file is reported as missing.
  auto service = plat::services::Find(obj->name);
  if (!service) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return FALSE;
  }
  *status = SERVICE_STATUS{};
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = service->state;
  status->dwControlsAccepted = service->state == SERVICE_RUNNING ? 1u : 0u;
  status->dwWin32ExitCode = service->state == SERVICE_STOPPED ? ERROR_SERVICE_NOT_ACTIVE : 0u;
  return TRUE;
}

// A bad handle or missing right returns before the journal; from then on each outcome is recorded,
// forced failures included.
BOOL StartServiceW(SC_HANDLE h, DWORD, LPCWSTR*) {
  auto obj = Object(h, false);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!(obj->access & SERVICE_START)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  DWORD error = 0;
  if (auto e = plat::fail::Check("StartService")) {
    error = *e;
  } else {
    // Covers both the test and the change, so two processes cannot both find the service stopped
    // and start it. It is released before the journal entry is made.
    plat::services::StateLock lock;
    auto all = plat::services::Load();
    // Points into "all", which must not grow or shrink before the save.
    plat::services::Service* found = nullptr;
    for (auto& s : all)
      if (plat::EqualsNoCase(s.name, obj->name)) found = &s;
    // The order decides the answer: a disabled service that is running gives
    // ERROR_SERVICE_DISABLED. Any state but stopped counts as running, SERVICE_START_PENDING too.
    if (!found) error = ERROR_SERVICE_DOES_NOT_EXIST;
    else if (found->start_type == SERVICE_DISABLED) error = ERROR_SERVICE_DISABLED;
    else if (found->state != SERVICE_STOPPED) error = ERROR_SERVICE_ALREADY_RUNNING;
    else {
      found->state = SERVICE_RUNNING;
      if (!plat::services::Save(all)) error = ERROR_ACCESS_DENIED;
    }
  }
  plat::services::RecordStart(obj->name, error);
  // Set after the recording, so nothing done there can replace the error the caller reads.
  SetLastError(error);
  return error == 0 ? TRUE : FALSE;
}

// Closes manager and service handles alike.
BOOL CloseServiceHandle(SC_HANDLE h) {
  if (!plat::services::Handles().Remove(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
