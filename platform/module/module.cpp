/*
 * Hands out Windows-style module handles and entry points for two kinds of library: built-in
 * modules, which are tables of registered addresses, and host shared objects opened with dlopen.
 * One mutex-guarded state holds both, and both draw handles from the same counter, so a handle
 * identifies one kind at most. Loading picks the kind from the name or path; later calls tell it
 * from the handle alone. The kernel32 entries are registered on the first load or lookup, before
 * the mutex is taken.
 */
#include "platform/module/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/module/module_internal.h"
#include "platform/sys/sys.h"

namespace plat::module {
namespace {

// The system's libraries that exist even before a layer module registers an entry.
const char16_t* const kSystemModules[] = {
    u"kernel32.dll", u"advapi32.dll", u"user32.dll",  u"gdi32.dll",    u"shell32.dll", u"ole32.dll",
    u"setupapi.dll", u"cfgmgr32.dll", u"psapi.dll",   u"vdmdbg.dll",   u"winspool.drv", u"newdev.dll", u"comctl32.dll",
};

// `missing` holds entry names and "#<n>" ordinal tags apart from the addresses, so an entry can be
// hidden and restored without being registered again. A handle of 0 means none has been assigned
// yet.
struct Builtin {
  HMODULE handle = 0;
  std::map<std::string, void*, std::less<>> entries;
  std::map<WORD, void*> ordinals;
  std::set<std::string, std::less<>> missing;
  bool module_missing = false;
};

// `host` identifies the library when it is loaded again; `windows_path` keeps the normalised path
// of the first load. `refs` counts successful loads not yet matched by FreeLibrary.
struct Library {
  void* dl = nullptr;
  std::string host;
  std::u16string windows_path;
  int refs = 0;
};

// Everything here is read and changed with `m` held. Map nodes stay in place on insertion, so a
// Builtin pointer survives the adding of other modules.
struct State {
  std::mutex m;
  std::map<std::u16string, Builtin> builtins;  // by lower-case name
  std::map<HMODULE, std::u16string> builtin_by_handle;
  std::map<HMODULE, Library> libraries;
  std::uint32_t next = 0x10000;  // module handles step by 0x10000, like load addresses, never reused

  // The caller holds `m`. The first handles are 0x10000 and 0x20000, so 0 is free to mean failure.
  HMODULE NewHandle() {
    HMODULE h = next;
    next += 0x10000;
    return h;
  }
};

// Never deleted, so calls made during static destruction still find the state and its mutex.
State& St() {
  static auto* s = new State;
  return *s;
}

// Must run before the state's mutex is taken: registration locks that same non-recursive mutex and
// would deadlock.
void EnsureSystemEntries() {
  static std::once_flag once;
  std::call_once(once, [] { detail::RegisterKernel32Entries(); });
}

thread_local std::string t_load_error;

// "KERNEL32" -> "kernel32.dll".
std::u16string ModuleKey(std::u16string_view name) {
  std::u16string k = ToLower(name);
  // Any dot counts as an extension, so "winspool.drv" stays as it is.
  if (k.find(u'.') == std::u16string::npos) k += u".dll";
  return k;
}

// The comparison is exact, so the key must already be in the lower-case form ModuleKey gives.
bool IsSystemModule(const std::u16string& key) {
  for (auto* n : kSystemModules)
    if (key == n) return true;
  return false;
}

// The built-in for a key, made on first use; nullptr for a name that is no system library.
Builtin* FindBuiltin(State& s, const std::u16string& key, bool create) {
  auto it = s.builtins.find(key);
  if (it == s.builtins.end()) {
    // Registration and the missing switches pass `create`, which lets them add a module outside
    // the fixed list; later lookups then find it without `create`.
    if (!create && !IsSystemModule(key)) return nullptr;
    it = s.builtins.emplace(key, Builtin{}).first;
  }
  if (it->second.handle == 0) {
    it->second.handle = s.NewHandle();
    s.builtin_by_handle[it->second.handle] = key;
  }
  return &it->second;
}

std::string Narrow(std::u16string_view s) { return Utf16ToUtf8(s); }

// Looks up "kernel32.dll!GetSystemInfo" for an entry, or just "kernel32.dll" when `entry` is
// empty.
bool MissingByMachine(const std::u16string& key, std::string_view entry) {
  std::string name = Narrow(key);
  if (!entry.empty()) name += "!" + std::string(entry);
  return sys::MachineBool("missing", name, false);
}

// A name without separators comes back whole; callers compare lengths to recognise such a bare
// name.
std::u16string BaseName(std::u16string_view path) {
  std::size_t cut = path.find_last_of(u"\\/");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

// Accepts "C:\x" and "\\server\x", but neither "C:x" nor "\x", which depend on a current folder or
// drive.
bool IsAbsolute(std::u16string_view p) {
  return (p.size() >= 3 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/')) ||
         (p.size() >= 2 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/'));
}

bool IsRegularFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path in the System or SysWOW64 folder that names a system library.
bool IsSystemFolderPath(std::u16string_view path) {
  std::u16string folder = sys::NormalizePath(path);
  std::size_t cut = folder.rfind(u'\\');
  if (cut == std::u16string::npos) return false;
  folder.resize(cut);
  return EqualsNoCase(folder, sys::SystemDir()) ||
         (!sys::SysWow64Dir().empty() && EqualsNoCase(folder, sys::SysWow64Dir()));
}

// The host file for a library's Windows path: "libY.so", then "Y.so" beside "Y.dll", then the file itself.
std::optional<std::string> HostLibrary(const std::u16string& path) {
  const std::u16string base = BaseName(path);
  // The folder keeps its trailing separator: "C:\app\Y.dll" splits into "C:\app\" and "Y.dll", so
  // the candidates are formed by plain joining.
  const std::u16string folder = path.substr(0, path.size() - base.size());
  if (EndsWithNoCase(base, u".dll")) {
    const std::u16string stem = base.substr(0, base.size() - 4);
    for (const std::u16string& candidate : {folder + u"lib" + stem + u".so", folder + stem + u".so"}) {
      auto host = sys::HostPath(candidate);
      if (host && IsRegularFile(*host)) return host;
    }
  }
  auto host = sys::HostPath(path);
  if (host && IsRegularFile(*host)) return host;
  return std::nullopt;
}

HMODULE Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

void RegisterBuiltin(std::u16string_view module_name, std::string_view entry, void* address) {
  auto& s = St();
  std::lock_guard lock(s.m);
  // Registering the same entry again replaces its address.
  FindBuiltin(s, ModuleKey(module_name), true)->entries[std::string(entry)] = address;
}

void RegisterBuiltinOrdinal(std::u16string_view module_name, WORD ordinal, void* address) {
  auto& s = St();
  std::lock_guard lock(s.m);
  FindBuiltin(s, ModuleKey(module_name), true)->ordinals[ordinal] = address;
}

void SetBuiltinMissing(std::u16string_view module_name, std::string_view entry, bool missing) {
  auto& s = St();
  std::lock_guard lock(s.m);
  auto* b = FindBuiltin(s, ModuleKey(module_name), true);
  // A set, not a count: one restore undoes any number of earlier removals. The entry need not be
  // registered yet.
  if (missing) b->missing.insert(std::string(entry));
  else if (auto it = b->missing.find(entry); it != b->missing.end()) b->missing.erase(it);
}

void SetBuiltinModuleMissing(std::u16string_view module_name, bool missing) {
  auto& s = St();
  std::lock_guard lock(s.m);
  // Affects loading and lookup by name; a handle already given out still resolves its entries.
  FindBuiltin(s, ModuleKey(module_name), true)->module_missing = missing;
}

std::string LastLoadError() { return t_load_error; }

std::u16string FileNameOf(HMODULE module) {
  auto& s = St();
  std::lock_guard lock(s.m);
  if (auto it = s.builtin_by_handle.find(module); it != s.builtin_by_handle.end())
    return sys::SystemDir() + u"\\" + it->second;
  if (auto it = s.libraries.find(module); it != s.libraries.end()) return it->second.windows_path;
  return {};
}

}  // namespace plat::module

using namespace plat::module;

HMODULE LoadLibraryW(LPCWSTR path) {
  EnsureSystemEntries();
  if (!path || !*path) return Fail(ERROR_INVALID_PARAMETER);
  if (auto e = plat::fail::Check("LoadLibrary")) return Fail(*e);
  const std::u16string p(path);
  const std::u16string base = BaseName(p);
  const bool bare = base.size() == p.size();
  auto& s = St();
  if (bare || (IsAbsolute(p) && IsSystemFolderPath(p))) {
    const std::u16string key = ModuleKey(base);
    // The lock ends with this block, so the file checks and dlopen below run without it.
    std::lock_guard lock(s.m);
    if (Builtin* b = FindBuiltin(s, key, false)) {
      if (b->module_missing || MissingByMachine(key, {})) return Fail(ERROR_MOD_NOT_FOUND);
      return b->handle;
    }
    // A bare name can only mean a built-in module, while a system-folder path that names none goes
    // on to be tried as a file.
    if (bare) return Fail(ERROR_MOD_NOT_FOUND);
  }
  // No search path: a library is loaded only by its absolute path.
  if (!IsAbsolute(p)) return Fail(ERROR_INVALID_PARAMETER);
  auto host = HostLibrary(p);
  if (!host) {
    t_load_error = "no file for " + Narrow(p);
    return Fail(ERROR_MOD_NOT_FOUND);
  }
  {
    std::lock_guard lock(s.m);
    for (auto& [h, lib] : s.libraries) {
      // Comparing host files rather than Windows paths gives one handle to different spellings
      // that lead to the same file.
      if (lib.host == *host) {
        ++lib.refs;
        return h;
      }
    }
  }
  // The loader runs the library's initialisers, which may call back into the layer: no lock held.
  dlerror();
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols out of those loaded later. The dlerror call before it clears any stale
  // text.
  void* dl = dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    t_load_error = why ? why : "dlopen failed";
    return Fail(ERROR_MOD_NOT_FOUND);
  }
  std::lock_guard lock(s.m);
  for (auto& [h, lib] : s.libraries) {
    if (lib.host == *host) {  // another thread loaded it meanwhile
      ++lib.refs;
      // dlopen counts its opens, so this returns only the extra one made here; the table's own
      // keeps the library loaded.
      dlclose(dl);
      return h;
    }
  }
  HMODULE h = s.NewHandle();
  s.libraries[h] = Library{dl, *host, plat::sys::NormalizePath(p), 1};
  return h;
}

// Does not raise the reference count, so its result must not be balanced with FreeLibrary.
HMODULE GetModuleHandleW(LPCWSTR name) {
  EnsureSystemEntries();
  if (!name || !*name) return Fail(ERROR_MOD_NOT_FOUND);
  const std::u16string n(name);
  const std::u16string base = BaseName(n);
  auto& s = St();
  std::lock_guard lock(s.m);
  if (base.size() == n.size() || IsSystemFolderPath(n)) {
    const std::u16string key = ModuleKey(base);
    // A built-in module marked missing is passed over, and the search goes on through the loaded
    // libraries.
    if (Builtin* b = FindBuiltin(s, key, false); b && !b->module_missing && !MissingByMachine(key, {})) return b->handle;
  }
  const std::u16string want = IsAbsolute(n) ? plat::sys::NormalizePath(n) : n;
  for (auto& [h, lib] : s.libraries) {
    // Matches a full path or a base name: "y.dll" finds "C:\app\Y.dll". If several share a base
    // name, the lowest handle, thus the earliest loaded, wins.
    if (plat::EqualsNoCase(lib.windows_path, want) || plat::EqualsNoCase(BaseName(lib.windows_path), want)) return h;
  }
  return Fail(ERROR_MOD_NOT_FOUND);
}

namespace {

void* FailProc() {
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

}  // namespace

void* GetProcAddress(HMODULE module, const char* name) {
  // A value below 0x10000 in place of a name is an ordinal, as on Windows.
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000)
    return GetProcAddressOrdinal(module, static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name)));
  EnsureSystemEntries();
  auto& s = St();
  void* dl = nullptr;
  {
    std::lock_guard lock(s.m);
    if (auto it = s.builtin_by_handle.find(module); it != s.builtin_by_handle.end()) {
      Builtin& b = s.builtins[it->second];
      auto e = b.entries.find(std::string_view(name));
      // An unregistered entry, one removed by a test and one removed by the machine settings all
      // give the same error.
      if (e == b.entries.end() || b.missing.count(std::string_view(name)) || MissingByMachine(it->second, name))
        return FailProc();
      return e->second;
    }
    auto lib = s.libraries.find(module);
    if (lib == s.libraries.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // Only the pointer is copied under the lock; dlsym runs after its release.
    dl = lib->second.dl;
  }
  void* p = dlsym(dl, name);
  return p ? p : FailProc();
}

void* GetProcAddressOrdinal(HMODULE module, WORD ordinal) {
  EnsureSystemEntries();
  auto& s = St();
  std::lock_guard lock(s.m);
  if (auto it = s.builtin_by_handle.find(module); it != s.builtin_by_handle.end()) {
    Builtin& b = s.builtins[it->second];
    auto e = b.ordinals.find(ordinal);
    // Ordinal 12 becomes "#12", so names and ordinals share one `missing` set and one settings
    // section.
    const std::string tag = "#" + std::to_string(ordinal);
    if (e == b.ordinals.end() || b.missing.count(tag) || MissingByMachine(it->second, tag)) return FailProc();
    return e->second;
  }
  if (s.libraries.count(module)) return FailProc();  // shared objects have no ordinals
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  auto& s = St();
  void* to_close = nullptr;
  {
    std::lock_guard lock(s.m);
    // Built-in modules are not counted and never unload.
    if (s.builtin_by_handle.count(module)) return TRUE;
    auto it = s.libraries.find(module);
    if (it == s.libraries.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second.refs == 0) {
      to_close = it->second.dl;
      // Erased under the lock, so no other thread can find the library while it closes. A later
      // load gets a new handle.
      s.libraries.erase(it);
    }
  }
  // Closed without the lock, since the library's finalisers may call back into this layer.
  if (to_close) dlclose(to_close);
  return TRUE;
}
