/*
 * Answers Windows-style questions on a Unix host from machine.ini and the host's file system. One
 * State, guarded by its mutex, caches the root and the parsed settings; EnsureLoaded fills it on
 * first use, Reset marks it stale, and SetMachine rewrites the file and loads it again. A Windows
 * path is normalised, its drive is turned into a host folder by DriveHost, and its components are
 * then matched one by one against the disk. The Win32-shaped functions at the end turn these
 * results into buffers, return codes and last-error values.
 */
#include "platform/sys/sys.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/ini.h"
#include "platform/base/program.h"
#include "platform/base/text.h"

namespace plat::sys {
namespace {

struct Ini {
  // section -> key -> value, names folded to lower case
  std::map<std::string, std::map<std::string, std::string>> values;
};

struct State {
  std::recursive_mutex m;
  std::string root;
  // While this is false, root and ini may be empty or stale, so they are read only after
  // EnsureLoaded.
  bool loaded = false;
  Ini ini;
};

// Never destroyed at exit (threads may still ask); FreeState gives it back.
State*& Slot() {
  static State* s = new State;
  // Returned as a reference to the pointer, so that FreeState can clear the slot as well as delete
  // the state.
  return s;
}

State& St() { return *Slot(); }

// Folds ASCII letters only, so the bytes of UTF-8 names pass unchanged and the locale plays no
// part.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Carriage returns are trimmed too, because getline leaves one at the end of each line of a CRLF
// file.
std::string TrimA(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// Creates each missing parent in turn: "/a/b" makes "/a", then "/a/b". The search starts one past
// the last slash, which also skips the leading one. A folder that exists is no error, and `mode`
// applies to parents created on the way.
bool MakeDirs(const std::string& path, mode_t mode) {
  std::string cur;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A variable that is set but empty counts as unset. PLV_SYSROOT is taken as it stands, while the
// other bases get the subfolder appended.
std::string DefaultRoot() {
  if (const char* env = std::getenv("PLV_SYSROOT"); env && *env) return env;
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.local/share";
  else base = "/tmp";
  return base + "/pellavo-setup/sysroot";
}

const char* kDefaultMachineIni =
    "; The simulated Windows machine. Every key has a default; remove a line to get it back.\n"
    "[os]\n"
    "major=10\nminor=0\nbuild=19045\nplatform_id=2\nsp_major=0\nsp_minor=0\nproduct_type=1\nsuite_mask=256\n"
    "csd=\n64bit=1\n"
    "[user]\nname=user\nadmin=1\n"
    "[display]\n; dpi_x and dpi_y fix the DPI; without them it is the monitor's on a display, else 96.\n";

const char* kDriveCFolders[] = {
    "Windows/System32", "Windows/SysWOW64", "Windows/Inf", "Program Files", "Program Files (x86)",
    "ProgramData/Microsoft/Windows/Start Menu/Programs", "Users/Public/Desktop",
    "Users/%USER%/Desktop", "Users/%USER%/AppData/Roaming/Microsoft/Windows/Start Menu/Programs",
    "Users/%USER%/AppData/Local/Temp",
};

// Later entries of a repeated key win.
void ParseIni(const std::string& text, Ini& ini) {
  for (const auto& e : ini::Parse(text)) ini.values[Lower(e.section)][Lower(e.key)] = e.value;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Loads the root and machine.ini once; caller holds the state lock.
void EnsureLoaded(State& s) {
  if (s.loaded) return;
  s.root = DefaultRoot();
  MakeDirs(s.root, 0700);
  // mkdir leaves the mode of an existing folder alone, so the mode is set again here.
  chmod(s.root.c_str(), 0700);
  std::string ini_path = s.root + "/machine.ini";
  // The defaults are written only when there is no file, so edits are kept. The rename puts the
  // file in place under its real name in one step.
  if (access(ini_path.c_str(), F_OK) != 0) {
    std::string tmp = ini_path + ".tmp";
    {
      std::ofstream f(tmp, std::ios::binary);
      f << kDefaultMachineIni;
    }
    rename(tmp.c_str(), ini_path.c_str());
  }
  s.ini = Ini{};
  ParseIni(ReadFile(ini_path), s.ini);
  s.loaded = true;
  // The folders come after parsing because some contain the user's name from the settings.
  std::string user = "user";
  if (auto it = s.ini.values.find("user"); it != s.ini.values.end())
    if (auto k = it->second.find("name"); k != it->second.end() && !k->second.empty()) user = k->second;
  for (const char* f : kDriveCFolders) {
    std::string rel = f;
    // With the name "ann", "Users/%USER%/Desktop" becomes "Users/ann/Desktop"; 6 is the length of
    // the placeholder.
    if (auto p = rel.find("%USER%"); p != std::string::npos) rel.replace(p, 6, user);
    MakeDirs(s.root + "/drive_c/" + rel, 0755);
  }
}

// The caller holds s.m. A missing entry gives nullopt, but an entry with an empty value gives an
// empty string, and callers treat the two differently.
std::optional<std::string> MachineLocked(State& s, std::string_view section, std::string_view key) {
  EnsureLoaded(s);
  auto it = s.ini.values.find(Lower(section));
  if (it == s.ini.values.end()) return std::nullopt;
  auto k = it->second.find(Lower(key));
  if (k == it->second.end()) return std::nullopt;
  return k->second;
}

std::string ProgramFolderHost() {
  std::string p = program::HostPath();
  auto slash = p.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/x/setup" gives "/opt/x"; a program directly in the host's root keeps the "/" instead of
  // yielding an empty string.
  return p.substr(0, slash == 0 ? 1 : slash);
}

// Finds a child of `dir` named `name` without case; the exact name when it exists.
std::string MatchComponent(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as an exact match.
  if (lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::u16string want = Utf8ToUtf16(name);
  // Without a match the requested spelling is returned, so the path of a file still to be created
  // keeps the caller's case. If several entries differ only in case, the first one readdir
  // delivers is taken.
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (EqualsNoCase(Utf8ToUtf16(e->d_name), want)) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// Stored as "disabled" so that each new thread starts with redirection on.
thread_local bool t_redirect_disabled = false;

std::u16string UserProfile() { return u"C:\\Users\\" + UserName(); }

}  // namespace

std::string RootHost() {
  auto& s = St();
  std::lock_guard lock(s.m);
  EnsureLoaded(s);
  return s.root;
}

void FreeState() {
  // The static in Slot is not initialised a second time, so a later St() would dereference null.
  delete Slot();
  Slot() = nullptr;
}

void Reset() {
  auto& s = St();
  std::lock_guard lock(s.m);
  // The root is looked up again along with the settings at the next load, so a changed environment
  // takes effect then.
  s.loaded = false;
  s.ini = Ini{};
}

std::optional<std::string> Machine(std::string_view section, std::string_view key) {
  auto& s = St();
  std::lock_guard lock(s.m);
  return MachineLocked(s, section, key);
}

std::string MachineString(std::string_view section, std::string_view key, std::string_view fallback) {
  auto v = Machine(section, key);
  return v ? *v : std::string(fallback);
}

long MachineInt(std::string_view section, std::string_view key, long fallback) {
  auto v = Machine(section, key);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  // Base 0 accepts C prefixes: "0x100" is 256 and "010" is 8. Text after the number, as in
  // "96dpi", gives the fallback.
  long n = std::strtol(v->c_str(), &end, 0);
  return (end && *end == 0) ? n : fallback;
}

bool MachineBool(std::string_view section, std::string_view key, bool fallback) {
  auto v = Machine(section, key);
  if (!v || v->empty()) return fallback;
  std::string l = Lower(*v);
  if (l == "1" || l == "true" || l == "yes" || l == "on") return true;
  if (l == "0" || l == "false" || l == "no" || l == "off") return false;
  // An unknown word gives the fallback and not false.
  return fallback;
}

// Edits the file's lines, not the parsed values, so comments, order and unrelated entries survive.
// The entry is replaced where it stands, added at the end of its section, or appended with a new
// section header.
void SetMachine(std::string_view section, std::string_view key, std::string_view value) {
  auto& s = St();
  std::lock_guard lock(s.m);
  EnsureLoaded(s);
  std::string path = s.root + "/machine.ini";
  std::istringstream in(ReadFile(path));
  std::vector<std::string> lines;
  std::string line, cur;
  bool done = false;
  int section_end = -1;
  const std::string want_sec = Lower(section), want_key = Lower(key);
  while (std::getline(in, line)) {
    std::string t = TrimA(line);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      // `cur` still names the section that ends here, and this header's index is where a new entry
      // for it belongs. With "[user]" at 0, "name=x" at 1 and "[display]" at 2, section_end is 2,
      // so the insertion lands just before "[display]".
      if (cur == want_sec && !done) section_end = static_cast<int>(lines.size());
      cur = Lower(TrimA(std::string_view(t).substr(1, t.size() - 2)));
    } else if (!done && cur == want_sec) {
      std::size_t eq = t.find('=');
      if (eq != std::string::npos && Lower(TrimA(std::string_view(t).substr(0, eq))) == want_key) {
        line = std::string(key) + "=" + std::string(value);
        done = true;
      }
    }
    lines.push_back(line);
  }
  if (!done) {
    std::string entry = std::string(key) + "=" + std::string(value);
    // A section that runs to the end of the file has no following header to set section_end for
    // it, so this case is tested first.
    if (cur == want_sec) lines.push_back(entry);
    else if (section_end >= 0) lines.insert(lines.begin() + section_end, entry);
    else {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    }
  }
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    for (auto& l : lines) f << l << "\n";
  }
  rename(tmp.c_str(), path.c_str());
  // Loading again brings the cache in line with the file and creates the profile folders if the
  // user name changed.
  s.loaded = false;
  EnsureLoaded(s);
}

// Works on the text alone, without looking at the disk: "C:/a/./b/../c" becomes "C:\a\c". Repeated
// and trailing separators vanish because empty parts are skipped. A single leading backslash is
// lost as well, so "\a" becomes "a", which HostPathNoRedirect then refuses as not absolute.
std::u16string NormalizePath(std::u16string_view p) {
  std::u16string s(p);
  for (auto& c : s)
    if (c == u'/') c = u'\\';
  bool unc = s.size() >= 2 && s[0] == u'\\' && s[1] == u'\\';
  std::u16string head;
  std::size_t pos = 0;
  if (unc) {
    head = u"\\\\";
    pos = 2;
  } else if (s.size() >= 2 && s[1] == u':') {
    head = s.substr(0, 2);
    pos = 2;
  }
  std::vector<std::u16string> parts;
  while (pos <= s.size()) {
    std::size_t next = s.find(u'\\', pos);
    std::u16string part = s.substr(pos, next == std::u16string::npos ? std::u16string::npos : next - pos);
    // A ".." with nothing left to remove is dropped: "C:\.." stays "C:\", and "\\srv\share\..\x"
    // becomes "\\srv\share\x".
    if (part == u"..") {
      // UNC keeps server and share as one piece.
      if (!parts.empty() && !(unc && parts.size() <= 2)) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    if (next == std::u16string::npos) break;
    pos = next + 1;
  }
  std::u16string out = head;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A drive head needs a backslash before its first part, while the UNC head already ends in one
    // and a relative path must not gain one. As a result "C:a" comes out as "C:\a".
    if (i > 0 || (!head.empty() && !unc)) out.push_back(u'\\');
    out += parts[i];
  }
  // A bare "C:" becomes "C:\", the form HostPathNoRedirect recognises as a drive's root.
  if (!unc && head.size() == 2 && parts.empty()) out.push_back(u'\\');
  return out;
}

// An entry in [drives] wins for any letter, C included. After it come the built-in folder for C
// and the program's folder for the medium's letter; other letters are unmapped.
std::optional<std::string> DriveHost(char16_t letter) {
  letter = ToUpper(letter);
  if (letter < u'A' || letter > u'Z') return std::nullopt;
  std::string key(1, static_cast<char>(letter));
  auto& s = St();
  std::lock_guard lock(s.m);
  // This lookup also loads the state, so s.root is filled in by the time the next line uses it.
  if (auto v = MachineLocked(s, "drives", key); v && !v->empty()) return *v;
  if (letter == u'C') return s.root + "/drive_c";
  char medium = 'D';
  // Only a one-character value replaces the default letter D.
  if (auto v = MachineLocked(s, "drives", "medium"); v && v->size() == 1) medium = static_cast<char>(ToUpper((*v)[0]));
  if (static_cast<char>(letter) == medium) {
    std::string f = ProgramFolderHost();
    if (!f.empty()) return f;
  }
  return std::nullopt;
}

std::optional<std::string> HostPathNoRedirect(std::u16string_view windows_path) {
  std::u16string p = NormalizePath(windows_path);
  std::string base;
  std::size_t pos;
  if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    base = RootHost() + "/unc";
    // Skipping the two backslashes makes the server name the first component below "unc".
    pos = 2;
  } else if (p.size() >= 3 && p[1] == u':' && p[2] == u'\\') {
    auto d = DriveHost(p[0]);
    if (!d) return std::nullopt;
    base = *d;
    pos = 3;
  } else if (p.size() == 2 && p[1] == u':') {
    return DriveHost(p[0]);
  } else {
    return std::nullopt;
  }
  std::string out = base;
  while (pos < p.size()) {
    std::size_t next = p.find(u'\\', pos);
    std::u16string comp = p.substr(pos, next == std::u16string::npos ? std::u16string::npos : next - pos);
    // Each component is matched inside the folder resolved so far, so the case is corrected from
    // left to right: "C:\WINDOWS\inf" ends in "drive_c/Windows/Inf" when those folders exist. The
    // order matters, since a wrong parent would leave nothing to list.
    if (!comp.empty()) out += "/" + MatchComponent(out, Utf16ToUtf8(comp));
    if (next == std::u16string::npos) break;
    pos = next + 1;
  }
  return out;
}

std::optional<std::string> HostPath(std::u16string_view windows_path) {
  if (FsRedirectionEnabled()) {
    // Normalising first lets a path with forward slashes or ".." parts be recognised as lying in
    // System32.
    std::u16string p = NormalizePath(windows_path);
    std::u16string sys32 = WindowsDir() + u"\\System32";
    // The character after the prefix must be a separator or the end: "C:\Windows\System32\a.dll"
    // is redirected, "C:\Windows\System32x" is not.
    if (StartsWithNoCase(p, sys32) && (p.size() == sys32.size() || p[sys32.size()] == u'\\'))
      return HostPathNoRedirect(WindowsDir() + u"\\SysWOW64" + p.substr(sys32.size()));
  }
  return HostPathNoRedirect(windows_path);
}

std::optional<std::u16string> WindowsPath(std::string_view host_path) {
  std::string hp(host_path);
  auto under = [&](const std::string& base) {
    // Requires a whole component to match, so "/r/drive_c2" does not count as inside "/r/drive_c".
    // The comparison is exact in case.
    return !base.empty() && hp.compare(0, base.size(), base) == 0 && (hp.size() == base.size() || hp[base.size()] == '/');
  };
  // Letters are tried from C upwards, so when mapped folders overlap the lowest letter wins.
  for (char16_t l = u'C'; l <= u'Z'; ++l) {
    auto d = DriveHost(l);
    if (d && under(*d)) {
      std::u16string rest = Utf8ToUtf16(hp.substr(d->size()));
      for (auto& c : rest)
        if (c == u'/') c = u'\\';
      std::u16string out = std::u16string(1, l) + u":" + rest;
      // The drive's own folder leaves an empty rest and must come out as "C:\", not "C:".
      if (rest.empty()) out += u"\\";
      return out;
    }
  }
  return std::nullopt;
}

// The host folder is dropped, since the medium's root stands for it: "/opt/x/setup" becomes
// "D:\setup.exe". The letter is read from the same setting as in DriveHost, so the two agree on
// the medium.
std::u16string ModuleFileName() {
  std::string host = program::HostPath();
  if (host.empty()) return {};
  auto slash = host.rfind('/');
  std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
  if (name.find('.') == std::string::npos) name += ".exe";
  auto& s = St();
  char16_t medium = u'D';
  {
    std::lock_guard lock(s.m);
    if (auto v = MachineLocked(s, "drives", "medium"); v && v->size() == 1) medium = ToUpper(static_cast<char16_t>((*v)[0]));
  }
  return std::u16string(1, medium) + u":\\" + Utf8ToUtf16(name);
}

std::u16string UserName() { return Utf8ToUtf16(MachineString("user", "name", "user")); }
std::u16string WindowsDir() { return u"C:\\Windows"; }
// Names System32 even while redirection is on; HostPath swaps in SysWOW64 when the path is
// resolved.
std::u16string SystemDir() { return WindowsDir() + u"\\System32"; }
// GetSystemWow64DirectoryW relies on the empty result to report failure on a 32-bit system.
std::u16string SysWow64Dir() { return Is64BitOs() ? WindowsDir() + u"\\SysWOW64" : std::u16string(); }
std::u16string InfDir() { return WindowsDir() + u"\\Inf"; }
// Like the other per-user folders, this is built from the [user] name at each call and so follows
// a change made by SetMachine.
std::u16string TempDir() { return LocalAppDataDir() + u"\\Temp"; }
std::u16string ProgramFilesDir() { return Is64BitOs() ? u"C:\\Program Files (x86)" : u"C:\\Program Files"; }
std::u16string ProgramFiles64Dir() { return u"C:\\Program Files"; }
std::u16string CommonAppDataDir() { return u"C:\\ProgramData"; }
std::u16string CommonDesktopDir() { return u"C:\\Users\\Public\\Desktop"; }
std::u16string DesktopDir() { return UserProfile() + u"\\Desktop"; }
std::u16string AppDataDir() { return UserProfile() + u"\\AppData\\Roaming"; }
std::u16string LocalAppDataDir() { return UserProfile() + u"\\AppData\\Local"; }
std::u16string StartMenuProgramsDir() { return AppDataDir() + u"\\Microsoft\\Windows\\Start Menu\\Programs"; }
std::u16string CommonStartMenuProgramsDir() { return CommonAppDataDir() + u"\\Microsoft\\Windows\\Start Menu\\Programs"; }

// The fallbacks repeat the values of the default machine.ini, so deleting a line there changes
// nothing; 0x100 here is its suite_mask=256.
OsInfo Os() {
  OsInfo o;
  o.major = static_cast<DWORD>(MachineInt("os", "major", 10));
  o.minor = static_cast<DWORD>(MachineInt("os", "minor", 0));
  o.build = static_cast<DWORD>(MachineInt("os", "build", 19045));
  o.platform_id = static_cast<DWORD>(MachineInt("os", "platform_id", 2));
  o.sp_major = static_cast<WORD>(MachineInt("os", "sp_major", 0));
  o.sp_minor = static_cast<WORD>(MachineInt("os", "sp_minor", 0));
  o.suite_mask = static_cast<WORD>(MachineInt("os", "suite_mask", 0x100));
  o.product_type = static_cast<BYTE>(MachineInt("os", "product_type", 1));
  o.csd = Utf8ToUtf16(MachineString("os", "csd", ""));
  o.is64 = MachineBool("os", "64bit", true);
  return o;
}

bool Is64BitOs() { return MachineBool("os", "64bit", true); }
// On a 32-bit system redirection stays off whatever the thread's flag says.
bool FsRedirectionEnabled() { return Is64BitOs() && !t_redirect_disabled; }
void SetFsRedirection(bool enabled) { t_redirect_disabled = !enabled; }
namespace {
// Atomic because they are set and read outside the state lock. An entry in machine.ini takes
// precedence, since DpiX and DpiY pass these only as the fallback.
std::atomic<int> g_display_dpi_x{96}, g_display_dpi_y{96};
}  // namespace

int DpiX() { return static_cast<int>(MachineInt("display", "dpi_x", g_display_dpi_x.load())); }
int DpiY() { return static_cast<int>(MachineInt("display", "dpi_y", g_display_dpi_y.load())); }
void SetDisplayDpi(int x, int y) {
  g_display_dpi_x = x;
  g_display_dpi_y = y;
}
bool IsAdmin() { return MachineBool("user", "admin", true); }

std::optional<ULONGLONG> DiskFreeBytes(char16_t letter) {
  // The mapping is checked first, so a free-space entry for an unmapped letter has no effect.
  auto host = DriveHost(letter);
  if (!host) return std::nullopt;
  const std::string key = std::string(1, static_cast<char>(ToUpper(letter))) + "_free_mb";
  if (auto mb = Machine("disk", key); mb && !mb->empty()) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(mb->c_str(), &end, 10);
    // A value of 50 gives 52428800 bytes. Text that is not wholly a number falls through to the
    // host's figures.
    if (end && *end == 0) return static_cast<ULONGLONG>(v) * 1024ull * 1024ull;
  }
  struct statvfs st {};
  if (::statvfs(host->c_str(), &st) != 0) return std::nullopt;
  return static_cast<ULONGLONG>(st.f_bavail) * static_cast<ULONGLONG>(st.f_frsize);
}

}  // namespace plat::sys

namespace {

// Success returns the length without the terminator, and a buffer that is too small returns the
// size with it and is left untouched. "C:\Windows" has 10 characters: a size of 10 returns 11, a
// size of 11 copies and returns 10. A caller detects the second case by a result not below its
// size.
UINT CopyOut(const std::u16string& s, WCHAR* buffer, UINT size) {
  if (s.empty()) return 0;
  if (!buffer || size <= s.size()) return static_cast<UINT>(s.size() + 1);
  s.copy(buffer, s.size());
  buffer[s.size()] = 0;
  return static_cast<UINT>(s.size());
}

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) &&
                info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto o = plat::sys::Os();
  info->dwMajorVersion = o.major;
  info->dwMinorVersion = o.minor;
  info->dwBuildNumber = o.build;
  info->dwPlatformId = o.platform_id;
  plat::CopyTruncate(info->szCSDVersion, 128, o.csd);
  // Both records begin with the same fields, so the common part is filled through the plain type.
  // The extended fields may be written only when the caller's size says there is room for them.
  if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<OSVERSIONINFOEXW*>(info);
    ex->wServicePackMajor = o.sp_major;
    ex->wServicePackMinor = o.sp_minor;
    ex->wSuiteMask = o.suite_mask;
    ex->wProductType = o.product_type;
    ex->wReserved = 0;
  }
  return TRUE;
}

UINT GetWindowsDirectoryW(WCHAR* buffer, UINT size) { return CopyOut(plat::sys::WindowsDir(), buffer, size); }
UINT GetSystemDirectoryW(WCHAR* buffer, UINT size) { return CopyOut(plat::sys::SystemDir(), buffer, size); }
UINT GetSystemWow64DirectoryW(WCHAR* buffer, UINT size) {
  auto d = plat::sys::SysWow64Dir();
  if (d.empty()) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return 0;
  }
  return CopyOut(d, buffer, size);
}
// The backslash is added before copying, so it counts towards the length and the needed size.
DWORD GetTempPathW(DWORD size, WCHAR* buffer) { return CopyOut(plat::sys::TempDir() + u"\\", buffer, size); }
DWORD GetCurrentDirectoryW(DWORD size, WCHAR* buffer) {
  char host[PATH_MAX];
  std::optional<std::u16string> path;
  // If getcwd fails, `path` stays empty and the call ends with the same error as a folder on no
  // drive.
  if (getcwd(host, sizeof host)) path = plat::sys::WindowsPath(host);
  if (!path || path->empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyOut(*path, buffer, size);
}
DWORD GetModuleFileNameW(HMODULE module, WCHAR* buffer, DWORD size) {
  // Only the program itself, module 0, has a known name here.
  if (module != 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  auto p = plat::sys::ModuleFileName();
  if (p.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // As Windows: a truncated path fills the buffer and sets 122.
  std::size_t n = p.size() < size ? p.size() : size - 1;
  // Unlike CopyOut, this copies what fits. For "D:\setup.exe", 12 characters, a size of 5 leaves n
  // at 4: the buffer gets "D:\s" with its terminator, and the call returns 5.
  p.copy(buffer, n);
  buffer[n] = 0;
  if (n < p.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(n);
}

BOOL IsUserAnAdmin() { return plat::sys::IsAdmin() ? TRUE : FALSE; }

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULONGLONG* free_to_caller, ULONGLONG* total, ULONGLONG* total_free) {
  if (!directory || !*directory) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string_view d(directory);
  // Only a path with a drive letter has a volume here, so relative and UNC paths end in
  // ERROR_PATH_NOT_FOUND.
  auto host = d.size() >= 2 && d[1] == u':' ? plat::sys::DriveHost(d[0]) : std::nullopt;
  auto free_bytes = host ? plat::sys::DiskFreeBytes(d[0]) : std::nullopt;
  if (!free_bytes) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct statvfs st {};
  const ULONGLONG size =
      ::statvfs(host->c_str(), &st) == 0 ? static_cast<ULONGLONG>(st.f_blocks) * static_cast<ULONGLONG>(st.f_frsize) : 0;
  if (free_to_caller) *free_to_caller = *free_bytes;
  // The free figure may come from machine.ini and exceed the host's disk, or statvfs may have
  // failed and left size at 0. Taking the larger value keeps the total from falling below the free
  // bytes.
  if (total) *total = size > *free_bytes ? size : *free_bytes;
  if (total_free) *total_free = *free_bytes;
  return TRUE;
}
