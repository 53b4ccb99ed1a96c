/*
 * Answers questions about running processes from a list built afresh for each request: this
 * program first, then the live programs noted by the layer. The process-status calls and
 * OpenProcess read it directly. An opened handle keeps its own copy of one entry, which
 * GetModuleFileNameExW reads, so it still answers after that process has ended. The management
 * query reaches the same entries through a chain of objects: CreateLocator, ConnectServer,
 * ExecQuery, Next, then the property getters.
 */
#include "platform/process/process_list.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/base/com.h"
#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/module/module.h"
#include "platform/process/machine_processes.h"
#include "platform/sys/sys.h"

namespace plat::process {
namespace {

constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x800401F0);  // CO_E_NOTINITIALIZED
// The handle of every process's first module, as the process-status calls give it.
constexpr HMODULE kImageModule = 0x00400000u;

std::u16string FileName(const std::u16string& path) {
  // Both separators count, and a path without one is its own name: "C:\Apps\tool.exe" gives
  // "tool.exe", and "tool.exe" stays as it is.
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// An opened process: the entry as it was when opened.
class ProcessQueryObject : public KernelObject {
 public:
  explicit ProcessQueryObject(ProcessEntry e) : entry(std::move(e)) {}
  ProcessEntry entry;
};

// When the call's failure switch is on, the last error is already set on return, so the caller
// only has to give back its failure value.
bool Failed(const char* call) {
  if (auto e = fail::Check(call)) {
    SetLastError(*e);
    return true;
  }
  return false;
}

// The process-status library is built in; this object is linked by every
// user of OpenProcess, so its entries are there before they load it.
const bool kRegistered = [] {
  module::RegisterBuiltin(u"PSAPI.DLL", "EnumProcesses", reinterpret_cast<void*>(&EnumProcesses));
  module::RegisterBuiltin(u"PSAPI.DLL", "EnumProcessModules", reinterpret_cast<void*>(&EnumProcessModules));
  module::RegisterBuiltin(u"PSAPI.DLL", "GetModuleFileNameExW", reinterpret_cast<void*>(&GetModuleFileNameExW));
  return true;
}();

std::atomic<bool> g_security_set{false};

}  // namespace

std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> out;
  ProcessEntry self;
  self.pid = static_cast<DWORD>(getpid());
  self.image = sys::ModuleFileName();
  self.name = FileName(self.image);
  // Quoted so that blanks in the path do not split the program's name from its arguments.
  self.command_line = u"\"" + self.image + u"\"";
  if (const std::u16string tail = program::CommandLineTail(); !tail.empty()) self.command_line += u" " + tail;
  out.push_back(self);
  auto notes = machine::LiveNotes();
  std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  for (const auto& n : notes) {
    // This program may have a note of its own when another program of the layer started it;
    // without the skip it would be listed twice.
    if (n.pid == self.pid) continue;
    // Filled by position: three of the four fields are strings, so reordering ProcessEntry would
    // still compile but mix them up.
    out.push_back({n.pid, n.image, FileName(n.image), n.command_line});
  }
  return out;
}

}  // namespace plat::process

using plat::process::ProcessEntry;
using plat::process::ProcessQueryObject;

BOOL EnumProcesses(DWORD* pids, DWORD bytes, DWORD* needed) {
  (void)plat::process::kRegistered;
  if (plat::process::Failed("EnumProcesses")) return FALSE;
  if (!pids || !needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto all = plat::process::Processes();
  // A short buffer is not an error: with 3 processes and 10 bytes, 10 / 4 = 2 ids are written and
  // `needed` becomes 8. A caller that finds its buffer filled has to retry with a larger one.
  const DWORD fits = std::min<DWORD>(static_cast<DWORD>(all.size()), bytes / sizeof(DWORD));
  for (DWORD i = 0; i < fits; ++i) pids[i] = all[i].pid;
  *needed = fits * sizeof(DWORD);
  return TRUE;
}

HANDLE OpenProcess(DWORD access, BOOL, DWORD pid) {
  (void)plat::process::kRegistered;
  if (plat::process::Failed("OpenProcess")) return 0;
  // One of the three rights is enough, and the handle does not remember which was asked for.
  if (!(access & (PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  for (auto& e : plat::process::Processes())
    if (e.pid == pid) return plat::AddKernelObject(std::make_shared<ProcessQueryObject>(std::move(e)));
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed) {
  if (plat::process::Failed("EnumProcessModules")) return FALSE;
  if (!plat::GetKernelObject<ProcessQueryObject>(process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = sizeof(HMODULE);
  // The size is reported even when nothing is stored, so a null or too small array still gives
  // TRUE and serves to ask for the size.
  if (modules && bytes >= sizeof(HMODULE)) modules[0] = plat::process::kImageModule;
  return TRUE;
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size) {
  if (plat::process::Failed("GetModuleFileNameEx")) return 0;
  auto obj = plat::GetKernelObject<ProcessQueryObject>(process);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Module 0 stands for the image as well, so a caller can skip EnumProcessModules.
  if ((module != 0 && module != plat::process::kImageModule) || !buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string& image = obj->entry.image;
  // `size` counts characters, including the closing zero: with size 8, a 20-character path gives 7
  // characters and the zero, returns 7 and sets the last error to 122.
  const DWORD copied = std::min<DWORD>(static_cast<DWORD>(image.size()), size - 1);
  std::memcpy(buffer, image.data(), copied * sizeof(WCHAR));
  buffer[copied] = 0;
  if (copied < image.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return copied;
}

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
  if (auto e = plat::fail::Check("CoInitializeSecurity")) {
    SetLastError(*e);
    return E_FAIL_HRESULT;
  }
  // The exchange is atomic, so of several threads calling at once exactly one gets S_OK. A call
  // failed by its switch returns earlier and leaves the flag unset.
  return plat::process::g_security_set.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

namespace plat::wmi {

HRESULT ClassObject::GetText(const WCHAR* name, std::u16string* value) const {
  if (!name || !value) return WBEM_E_NOT_FOUND;
  if (EqualsNoCase(name, u"Name")) *value = entry.name;
  else if (EqualsNoCase(name, u"CommandLine")) *value = entry.command_line;
  else if (EqualsNoCase(name, u"ExecutablePath")) *value = entry.image;
  else return WBEM_E_NOT_FOUND;
  return S_OK;
}

// The id is served only here and the strings only by GetText; asking the wrong getter gives
// WBEM_E_NOT_FOUND and leaves `value` untouched.
HRESULT ClassObject::GetNumber(const WCHAR* name, DWORD* value) const {
  if (!name || !value || !EqualsNoCase(name, u"ProcessId")) return WBEM_E_NOT_FOUND;
  *value = entry.pid;
  return S_OK;
}

HRESULT Enumerator::Next(LONG, ULONG count, std::vector<std::shared_ptr<ClassObject>>* out) {
  if (!out) return WBEM_E_NOT_FOUND;
  out->clear();
  while (out->size() < count && next < objects.size()) out->push_back(objects[next++]);
  // The last batch can carry objects together with WBEM_S_FALSE: 3 objects read 2 at a time give 2
  // with S_OK, then 1 with WBEM_S_FALSE. Use the objects before stopping on the result.
  return out->size() == count ? S_OK : WBEM_S_FALSE;
}

HRESULT Services::ExecQuery(const WCHAR* language, const WCHAR* query, LONG, std::shared_ptr<Enumerator>* out) {
  if (fail::Check("ExecQuery")) return E_FAIL_HRESULT;
  if (!language || !EqualsNoCase(language, u"WQL") || !query || !out) return WBEM_E_INVALID_QUERY;
  // SELECT * FROM Win32_Process WHERE Name = '<name>'
  const std::u16string q(query);
  const std::u16string head = u"SELECT * FROM Win32_Process WHERE Name = '";
  // The length test comes first and demands at least one character between the quotes; it also
  // ensures that the closing quote is not the opening one.
  if (q.size() <= head.size() + 1 || !EqualsNoCase(std::u16string_view(q).substr(0, head.size()), head) ||
      q.back() != u'\'')
    return WBEM_E_INVALID_QUERY;
  // For the name "a.exe" the query has 42 + 5 + 1 = 48 characters, so 48 - 42 - 1 = 5 are taken.
  const std::u16string name = q.substr(head.size(), q.size() - head.size() - 1);
  // A quote inside the name means further conditions, as in "a' OR Name = 'b", which passes the
  // checks above but is not the supported form.
  if (name.find(u'\'') != std::u16string::npos) return WBEM_E_INVALID_QUERY;
  auto e = std::make_shared<Enumerator>();
  // No match is still S_OK, with an enumerator that is empty from the start.
  for (auto& p : process::Processes())
    if (EqualsNoCase(p.name, name)) {
      auto obj = std::make_shared<ClassObject>();
      obj->entry = std::move(p);
      e->objects.push_back(std::move(obj));
    }
  *out = std::move(e);
  return S_OK;
}

HRESULT Services::SetProxyBlanket(DWORD, DWORD, DWORD, DWORD) {
  return fail::Check("CoSetProxyBlanket") ? E_FAIL_HRESULT : S_OK;
}

HRESULT Locator::ConnectServer(const WCHAR* name_space, std::shared_ptr<Services>* out) {
  if (fail::Check("ConnectServer")) return E_FAIL_HRESULT;
  if (!name_space || !EqualsNoCase(name_space, u"ROOT\\CIMV2") || !out) return WBEM_E_INVALID_NAMESPACE;
  *out = std::make_shared<Services>();
  return S_OK;
}

HRESULT CreateLocator(std::shared_ptr<Locator>* out) {
  if (!out) return E_FAIL_HRESULT;
  // Tested before the failure switch, so a thread without COM gets this code even when the switch
  // is on.
  if (com::ThreadInitCount() == 0) return process::kNotInitialized;
  if (fail::Check("CoCreateInstance")) return E_FAIL_HRESULT;
  *out = std::make_shared<Locator>();
  return S_OK;
}

}  // namespace plat::wmi
