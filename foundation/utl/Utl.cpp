/*
 * Gives the setup its basic helpers: Windows version checks, starting and waiting for programs,
 * parsing numbers and coordinates, editing text in place, comparing versions and reading an
 * identifier from an installed printer driver. The parsing methods cut their input with Tokens and
 * TrimSet and convert the pieces with StringToDword or ParseLong. RunExecute first has
 * IsProcessInARPJob loosen the job limits, then starts the child and hands its handle to
 * WaitForProcess. Apart from WaitForProcess, the public methods catch exceptions, log them and
 * return a fallback value, so callers see a result code and no exception. The screen factors are
 * the one state kept here between calls.
 */
#include "foundation/utl/Utl.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/fs/fs.h"
#include "platform/process/job.h"
#include "platform/process/process.h"
#include "platform/process/sync.h"
#include "platform/sys/sys.h"

namespace {

constexpr const WCHAR* kBlanks = u" \t";
constexpr const WCHAR* kBlanksAndQuotes = u" \t\"";

std::u16string_view View(const WCHAR* s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// Cuts characters of the set from both ends only; a text made of nothing else becomes empty.
std::u16string TrimSet(std::u16string_view s, std::u16string_view set) {
  std::size_t b = s.find_first_not_of(set);
  if (b == std::u16string_view::npos) return {};
  std::size_t e = s.find_last_not_of(set);
  return std::u16string(s.substr(b, e - b + 1));
}

// The non-empty pieces between separators, as a wcstok loop gives them.
std::vector<std::u16string> Tokens(std::u16string_view s, std::u16string_view separators) {
  // The pieces are copies, so they outlive the text they were cut from. Because empty pieces
  // vanish, "1,,2" gives two pieces, and a piece's index does not count the separators before it.
  std::vector<std::u16string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t b = s.find_first_not_of(separators, pos);
    if (b == std::u16string_view::npos) break;
    std::size_t e = s.find_first_of(separators, b);
    if (e == std::u16string_view::npos) e = s.size();
    out.emplace_back(s.substr(b, e - b));
    pos = e;
  }
  return out;
}

// A C integer parse (leading blanks, optional sign, digits), clamped to a 32-bit long.
long ParseLong(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n' || s[i] == u'\r' || s[i] == u'\v' || s[i] == u'\f')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  std::int64_t v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i] - u'0');
    // The cap lies beyond the 32-bit range, so the 64-bit value cannot overflow on a long run of
    // digits, and the checks below still clamp it correctly with either sign.
    if (v > std::int64_t{1} << 32) v = std::int64_t{1} << 32;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<long>(v);
}

// While known is false the factors stay 1.0 and StringToXY passes its numbers through unscaled.
struct DpiFactors {
  bool known = false;
  double x = 1.0, y = 1.0;
};

// Asked once per process: later changes of the screen do not reach the scaling.
const DpiFactors& ScreenFactors() {
  static const DpiFactors f = [] {
    DpiFactors d;
    const int dx = plat::sys::DpiX(), dy = plat::sys::DpiY();
    if (dx > 0 && dy > 0) {
      d.known = true;
      // 96 DPI is the Windows baseline of 100 %, so 120 DPI gives a factor of 1.25.
      d.x = dx / 96.0;
      d.y = dy / 96.0;
    }
    return d;
  }();
  return f;
}

// The step through LONG brings back the sign that StringToDword folded into a DWORD: 0xFFFFFFF6 is
// -10 again, and at 1.25 gives -12, as the cast cuts towards zero.
int Scale(DWORD v, double factor) { return static_cast<int>(static_cast<double>(static_cast<LONG>(v)) * factor); }

// Fields past the tenth are dropped and so do not affect a comparison.
std::vector<long> VersionFields(const std::u16string& main) {
  std::vector<long> fields;
  for (auto& piece : Tokens(main, u".")) {
    if (fields.size() == 10) break;
    fields.push_back(ParseLong(piece));
  }
  return fields;
}

// 0 equal, 1 the first is higher, 2 the second.
DWORD CompareFields(const std::u16string& a, const std::u16string& b) {
  // Fields compare as numbers, so 1.10 is higher than 1.9. When all shared fields are equal the
  // longer version wins, even if the extra field is zero: 1.2 against 1.2.0 gives 2.
  auto fa = VersionFields(a), fb = VersionFields(b);
  for (std::size_t i = 0;; ++i) {
    const bool ha = i < fa.size(), hb = i < fb.size();
    if (!ha && !hb) return 0;
    if (!hb) return 1;
    if (!ha) return 2;
    if (fa[i] != fb[i]) return fa[i] > fb[i] ? 1 : 2;
  }
}

// Removes blanks anywhere but a "v" only before the first kept character, so " V 1.2" becomes
// "1.2". The result is cut at 255 characters.
std::u16string CleanVersion(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t') continue;
    if ((c == u'v' || c == u'V') && out.empty()) continue;
    if (out.size() < 255) out.push_back(c);
  }
  return out;
}

}  // namespace

// Maps the reported version to an OS_ constant, with 0 for a failed query or an unlisted version.
// The numbers go to the out pointers before the mapping, so they are set even when the result is
// 0.
DWORD CUtl::MyGetOSVersion(DWORD* pdwMinor, DWORD* pdwMajor) {
  try {
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    bool extended = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)) != FALSE;
    // The plain structure is the fallback when the extended one is refused. It has no product
    // type, so ex.wProductType must not be relied on unless extended is true.
    if (!extended) {
      OSVERSIONINFOW plain{};
      plain.dwOSVersionInfoSize = sizeof plain;
      if (!GetVersionExW(&plain)) return 0;
      ex.dwMajorVersion = plain.dwMajorVersion;
      ex.dwMinorVersion = plain.dwMinorVersion;
      ex.dwBuildNumber = plain.dwBuildNumber;
      ex.dwPlatformId = plain.dwPlatformId;
      plat::CopyTruncate(ex.szCSDVersion, 128, plat::BufferView(plain.szCSDVersion, 128));
    }
    if (pdwMinor) *pdwMinor = ex.dwMinorVersion;
    if (pdwMajor) *pdwMajor = ex.dwMajorVersion;
    const std::u16string csd = TrimSet(plat::BufferView(ex.szCSDVersion, 128), kBlanks);
    const DWORD major = ex.dwMajorVersion, minor = ex.dwMinorVersion;
    if (ex.dwPlatformId == 1) {
      if (minor == 0) return (plat::EqualsNoCase(csd, u"B") || plat::EqualsNoCase(csd, u"C")) ? OS_WIN95_OSR2 : OS_WIN95;
      if (minor == 10) return plat::EqualsNoCase(csd, u"A") ? OS_WIN98_SE : OS_WIN98;
      if (minor == 90) return OS_WINME;
      return OS_WIN9X;
    }
    if (ex.dwPlatformId != 2) return 0;
    if (major == 3) return OS_WINNT3;
    if (major == 4) return OS_WINNT4;
    if (major == 5) {
      if (minor == 0) return OS_WIN2000;
      if (minor == 1) return OS_WINXP;
      // The 64-bit edition of Windows XP reports 5.2 just like Server 2003; product type 1, a
      // workstation, is what sets it apart.
      if (minor == 2) return (extended && ex.wProductType == 1 && g_Wow64.IsWow64) ? OS_WINXP : OS_WIN2003;
      return 0;
    }
    // Any 6.x above 6.0 counts as OS_WIN7, so 6.2 and 6.3 land here as well.
    if (major == 6) return minor == 0 ? OS_VISTA : OS_WIN7;
    if (major > 6) return OS_VISTA;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::MyGetOSVersion");
    return 0;
  }
}

BOOL CUtl::IsWindowTerminalServer() {
  try {
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    // There is no fallback to the plain structure here, because only the extended one carries the
    // product type and suite mask tested below.
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex))) return FALSE;
    return (ex.dwPlatformId == 2 && ex.wProductType == 3 && (ex.wSuiteMask & 0x10)) ? TRUE : FALSE;
  } catch (...) {
    g_LogWriter.Write(u"Fail!!! CSystemVariable : GPF in IsWindowTerminalServer !!!!!!!");
    return FALSE;
  }
}

// Tests whether the file can be opened for reading, not merely whether it exists. A file that
// another process holds open for writing, or a folder, therefore gives FALSE.
BOOL CUtl::CheckFile(const WCHAR* path) {
  try {
    if (!path || !*path) return FALSE;
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (h == INVALID_HANDLE_VALUE || h == 0) return FALSE;
    CloseHandle(h);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::CheckFile");
    return FALSE;
  }
}

// Does more than its name says: it looks for a job object named "ARP Job" and changes it so that
// child processes may leave it. TRUE means that change was made, and RunExecute may then ask for a
// breakaway. It does not check that this process belongs to the job.
BOOL CUtl::IsProcessInARPJob() {
  HANDLE job = 0;
  try {
    job = OpenJobObjectW(JOB_OBJECT_QUERY | JOB_OBJECT_SET_ATTRIBUTES, FALSE, u"ARP Job");
    if (!job) return FALSE;
    g_LogWriter.Write(u"Modify Add / Remove Program Job!!!");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    DWORD length = 0;
    // The limits are read first because setting them replaces the whole structure; writing only
    // the new flag would wipe the job's other limits.
    if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info, &length)) {
      g_LogWriter.WriteError(GetLastError(), u"QueryInformationJobOjbect");
      CloseHandle(job);
      return FALSE;
    }
    info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info)) {
      g_LogWriter.WriteError(GetLastError(), u"SetInformationJobObject");
      CloseHandle(job);
      return FALSE;
    }
    CloseHandle(job);
    return TRUE;
  } catch (...) {
    // The handle starts as 0 outside the try block so that it can be closed here if something
    // throws after the open.
    if (job) CloseHandle(job);
    g_LogWriter.Write(u"GPF in CInstall::IsProcessInARPJob !!!!!!!!!!!");
    return FALSE;
  }
}

// Waits in slices of 100 ms and returns 0 once the process has ended, whatever its exit code.
// After a timeout the process keeps running, and the handle still belongs to the caller. If the
// exit code cannot be read, the result is still 0 and *exit_code keeps its old value.
DWORD CUtl::WaitForProcess(HANDLE process, DWORD limit, DWORD* exit_code) {
  if (!process) return ERROR_INVALID_PARAMETER;
  for (DWORD k = 0;; ++k) {
    const DWORD r = WaitForSingleObject(process, 100);
    if (r == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (GetExitCodeProcess(process, &code)) {
        if (exit_code) *exit_code = code;
        g_LogWriter.Write(u"[RunExecute] Process Exit Code = %d", code);
      } else {
        g_LogWriter.WriteError(GetLastError(), u"[RunExecute] Get ExitCode from Process FAIL!!!!");
      }
      return 0;
    }
    if (r != WAIT_TIMEOUT) return GetLastError();
    // The slice counter is checked after the wait, so the real time runs somewhat past the limit:
    // with 250, k reaches 3 (300 > 250) after four slices, about 400 ms. The 64-bit product keeps
    // large limits from wrapping.
    if (limit != INFINITE && static_cast<std::uint64_t>(k) * 100 > limit) return WAIT_TIMEOUT;
  }
}

// Starts a program and optionally waits for it. The return value tells whether the start and the
// wait worked; the child's own result arrives only through exit_code. With wait 0 the method
// returns right after the start and leaves exit_code untouched, while INFINITE waits without
// limit.
DWORD CUtl::RunExecute(const WCHAR* program, const WCHAR* parameters, DWORD* exit_code, DWORD wait) {
  try {
    if (!program || !*program) {
      g_LogWriter.Write(u"Fail !!! Invalid Parameter in RunExecute !!!");
      return ERROR_INVALID_PARAMETER;
    }
    const std::u16string_view prog = View(program).substr(0, 1023);
    const std::u16string_view params = View(parameters).substr(0, 4095);
    std::u16string line;
    // With parameters the program is stripped of quotes and quoted anew, so C:\My App\a.exe and /s
    // give "C:\My App\a.exe" /s. Without them the text is used as given, so it may bring its own
    // quotes and arguments.
    if (!params.empty()) {
      line = u"\"" + TrimSet(prog, kBlanksAndQuotes) + u"\" " + TrimSet(params, kBlanks);
    } else {
      line = TrimSet(prog, kBlanks);
    }

    // The working folder: the text before ".EXE" up to its last backslash, quotes removed.
    std::u16string unquoted;
    for (char16_t c : line)
      if (c != u'"') unquoted.push_back(c);
    std::u16string folder;
    bool has_folder = false;
    // For "C:\My App\a.exe" /s the folder is C:\My App. Searching backwards from ".EXE" keeps
    // backslashes in the arguments out of it. Without ".EXE" or a backslash before it, the child
    // inherits the current folder.
    if (std::size_t exe = plat::FindNoCase(unquoted, u".EXE"); exe != std::u16string::npos) {
      std::size_t slash = unquoted.rfind(u'\\', exe);
      if (slash != std::u16string::npos) {
        folder = unquoted.substr(0, slash);
        has_folder = true;
      }
    }

    // Has to come before CreateProcessW: a job that does not permit breakaway makes a start with
    // that flag fail.
    const BOOL breakaway = IsProcessInARPJob();
    g_LogWriter.Write(u"[RunExecute] Command Line = [%s] , wait time = %d, Working Directory = [%s]", line, wait,
                      has_folder ? folder : std::u16string(u"NULL"));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD flags = NORMAL_PRIORITY_CLASS | (breakaway ? CREATE_BREAKAWAY_FROM_JOB : 0);
    // CreateProcessW may write into the command line, so it gets the string's own writable buffer.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        has_folder ? folder.c_str() : nullptr, &si, &pi))
      return GetLastError();
    DWORD result = 0;
    if (wait != 0) result = WaitForProcess(pi.hProcess, wait, exit_code);
    // Closing the handles does not end the child; it only gives up this process's access, which is
    // why the wait comes first.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF !!! CInstall::Installation !!!");
    return 1;
  }
}

// Reads hexadecimal after "0x" and decimal otherwise. Empty or null text gives 0, as does text
// without a leading number, so a caller cannot tell these from a real zero.
DWORD CUtl::StringToDword(const WCHAR* text) {
  try {
    std::u16string_view s = View(text);
    if (s.empty()) return 0;
    if (s.size() >= 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
      std::u16string_view digits = s.substr(2);
      // Only the last eight digits fit into 32 bits, so 0x123456789 gives 0x23456789.
      if (digits.size() > 8) digits = digits.substr(digits.size() - 8);
      DWORD v = 0;
      for (char16_t c : digits) {
        DWORD d = 0;
        if (c >= u'a' && c <= u'f') d = 10u + (c - u'a');
        else if (c >= u'A' && c <= u'F') d = 10u + (c - u'A');
        else if (c >= u'0' && c <= u'9') d = static_cast<DWORD>(c - u'0');
        // A character that is no hex digit still takes a place, with the value 0: 0x1G gives 0x10.
        v = (v << 4) | d;
      }
      return v;
    }
    // A C integer parse; a negative number gives its two's complement.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
    std::uint64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
      v = v * 10 + (s[i] - u'0');
      // Clamping after each digit keeps the 64-bit value from overflowing, however long the number
      // is.
      if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    }
    // "-1" gives 0xFFFFFFFF, which StringToXY turns back into -1.
    return static_cast<DWORD>(neg ? 0u - v : v);
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::StringToDword");
    return 0;
  }
}

// Reads a pair such as "10,20" and scales it to the screen: at 120 DPI it gives 12 and 25. A
// missing second number counts as 0. Text with no pieces at all, such as ",", returns 0 and leaves
// both outputs unchanged.
DWORD CUtl::StringToXY(int* x, const WCHAR* text, int* y) {
  try {
    if (!text || !*text) return ERROR_INVALID_PARAMETER;
    auto pieces = Tokens(TrimSet(View(text), kBlanksAndQuotes), u",");
    if (pieces.empty()) return 0;
    const DWORD vx = StringToDword(pieces[0].c_str());
    const DWORD vy = pieces.size() > 1 ? StringToDword(pieces[1].c_str()) : 0;
    const DpiFactors& f = ScreenFactors();
    if (x) *x = f.known ? Scale(vx, f.x) : static_cast<int>(static_cast<LONG>(vx));
    if (y) *y = f.known ? Scale(vy, f.y) : static_cast<int>(static_cast<LONG>(vy));
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::StringToXY");
    return 1;
  }
}

// Unlike StringToXY this applies no screen scaling, and outputs without a piece are set to 0:
// "3,4" gives 3, 4 and 0. Null outputs are skipped.
DWORD CUtl::StringToXYZ(DWORD* first, const WCHAR* text, DWORD* second, DWORD* third) {
  try {
    if (!text || !*text) return ERROR_INVALID_PARAMETER;
    auto pieces = Tokens(TrimSet(View(text), kBlanksAndQuotes), u",");
    DWORD* outs[3] = {first, second, third};
    for (std::size_t i = 0; i < 3; ++i)
      if (outs[i]) *outs[i] = i < pieces.size() ? StringToDword(pieces[i].c_str()) : 0;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::StringToXYZ");
    return 1;
  }
}

// Replaces every occurrence of find in the buffer, matching case. The size counts characters
// including the terminator. The result is built apart and copied back only if it fits, so the
// buffer is unchanged on ERROR_INSUFFICIENT_BUFFER.
DWORD CUtl::ChangeString(WCHAR* buffer, const WCHAR* find, const WCHAR* replace, DWORD size) {
  try {
    if (!buffer || !*buffer || !find || !*find || !replace) return ERROR_INVALID_PARAMETER;
    if (size == 0) return ERROR_INSUFFICIENT_BUFFER;
    const std::u16string text(plat::BufferView(buffer, size));
    const std::u16string_view f(find), r(replace);
    std::u16string out;
    std::size_t pos = 0;
    bool found = false;
    for (std::size_t at = text.find(f); at != std::u16string::npos; at = text.find(f, pos)) {
      out.append(text, pos, at - pos);
      out.append(r);
      // The search goes on behind the match in the old text, so inserted text is never searched
      // again and a replacement that contains find cannot loop.
      pos = at + f.size();
      found = true;
    }
    if (!found) return 0;
    out.append(text, pos, std::u16string::npos);
    if (out.size() + 1 > size) {
      g_LogWriter.WriteError(ERROR_INSUFFICIENT_BUFFER, u"CUtl::ChangeString");
      return ERROR_INSUFFICIENT_BUFFER;
    }
    out.copy(buffer, out.size());
    buffer[out.size()] = 0;
    return 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CUtl::ChangeString!!!!");
    return 1;
  }
}

void CUtl::TrimLeft(const WCHAR* set, WCHAR* text) {
  try {
    if (!set || !*set || !text || !*text) return;
    const std::u16string_view s(text), chars(set);
    const std::size_t b = s.find_first_not_of(chars);
    if (b == std::u16string_view::npos || b == 0) return;  // only such characters: left as it is
    const std::size_t n = s.size() - b;
    // The text moves towards the front of the same buffer, so it must be copied in ascending
    // order; the other way would overwrite characters not yet read.
    for (std::size_t i = 0; i < n; ++i) text[i] = text[b + i];
    text[n] = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::TrimLeft");
  }
}

void CUtl::TrimRight(const WCHAR* set, WCHAR* text) {
  try {
    if (!set || !*set || !text || !*text) return;
    const std::u16string_view s(text), chars(set);
    const std::size_t e = s.find_last_not_of(chars);
    // Text made only of such characters becomes empty here, whereas TrimLeft leaves it alone.
    text[e == std::u16string_view::npos ? 0 : e + 1] = 0;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::TrimRight");
  }
}

// Compares whole entries without regard to case, so "XP" is found in "Vista, XP" but not in
// "XP64". Blanks and quotes are trimmed from the entries only; an item that carries them itself
// never matches.
BOOL CUtl::IsStringIncluded(const WCHAR* item, const WCHAR* list, const WCHAR* separators) {
  try {
    if (!item || !*item || !list || !*list || !separators || !*separators) return FALSE;
    for (auto& piece : Tokens(list, separators))
      if (plat::EqualsNoCase(TrimSet(piece, kBlanksAndQuotes), item)) return TRUE;
    return FALSE;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::IsStringIncluded");
    return FALSE;
  }
}

// Writes exactly six bytes as twelve upper-case hex digits without separators, so 00 1A FF begins
// "001AFF". The output is taken to hold 260 characters.
BOOL CUtl::ByteToString(const BYTE* bytes, WCHAR* out) {
  try {
    if (!bytes || !out) return FALSE;
    out[0] = 0;
    std::u16string text;
    for (int i = 0; i < 6; ++i) text += plat::Format(u"%02X", bytes[i]);
    plat::CopyTruncate(out, 260, text);
    return TRUE;
  } catch (...) {
    g_LogWriter.Write(u"GPF occurred in CUtl::ByteToString");
    return FALSE;
  }
}

// Returns 0 for equal, 1 if the first version is higher, 2 if the second is, and 3 if either is
// null or empty. The part before ":" decides first. The part after it counts only on a tie, where
// having one beats having none: "v1.2:3" against "1.2" gives 1. Anything after a second ":" is
// ignored.
DWORD CUtl::CompareVersions(const WCHAR* first, const WCHAR* second) {
  DWORD result = 3;
  try {
    if (!first || !*first || !second || !*second) return 3;
    const auto a = Tokens(CleanVersion(first), u":");
    const auto b = Tokens(CleanVersion(second), u":");
    const std::u16string main_a = a.empty() ? std::u16string() : a[0];
    const std::u16string main_b = b.empty() ? std::u16string() : b[0];
    result = CompareFields(main_a, main_b);
    if (result != 0) return result;
    const bool sa = a.size() > 1, sb = b.size() > 1;
    if (!sa && !sb) return 0;
    if (!sb) return 1;
    if (!sa) return 2;
    result = CompareFields(a[1], b[1]);
    return result;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CUtl::CompareVersions!!");
    return result;
  }
}

// Takes the data file name of the first driver with the expected name and reduces it to an
// identifier. The output is taken to hold 256 characters and is written only on success; no
// matching driver gives ERROR_INVALID_DATA.
DWORD CUtl::GetOEMID(WCHAR* out) {
  try {
    if (!out) return ERROR_INVALID_PARAMETER;
    DWORD needed = 0, returned = 0;
    // The call without a buffer only asks for the size, so ERROR_INSUFFICIENT_BUFFER is the
    // expected answer. With no drivers installed it may succeed and leave needed at 0, which is
    // caught below.
    if (!EnumPrinterDriversW(nullptr, nullptr, 2, nullptr, 0, &needed, &returned)) {
      const DWORD error = GetLastError();
      if (error != ERROR_INSUFFICIENT_BUFFER) {
        g_LogWriter.WriteError(error, u"Fail to EnumPrinterDrivers");
        return error;
      }
    }
    if (needed == 0) return ERROR_INVALID_DATA;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrinterDriversW(nullptr, nullptr, 2, buffer.data(), needed, &needed, &returned)) {
      const DWORD error = GetLastError();
      g_LogWriter.WriteError(error, u"Fail to EnumPrinterDrivers");
      return error;
    }
    // The strings that the records point to lie in the same buffer, so it must stay alive while
    // they are read.
    const auto* drivers = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < returned; ++i) {
      const DRIVER_INFO_2W& d = drivers[i];
      if (!d.pName || !plat::EqualsNoCase(d.pName, u"Pellavo") || !d.pDataFile || !d.pDataFile[0]) continue;
      std::u16string file(d.pDataFile);
      if (std::size_t slash = file.rfind(u'\\'); slash != std::u16string::npos) file.erase(0, slash + 1);
      // For a name such as ab12pp.dll the ending is taken off character by character, which leaves
      // ab12. Other names lose only their extension. The test matches case.
      if (file.find(u"pp.dll") != std::u16string::npos) {
        while (!file.empty() && std::u16string_view(u"p.dl").find(file.back()) != std::u16string_view::npos)
          file.pop_back();
      } else if (std::size_t dot = file.rfind(u'.'); dot != std::u16string::npos) {
        file.erase(dot);
      }
      plat::CopyTruncate(out, 256, file);
      return 0;
    }
    return ERROR_INVALID_DATA;
  } catch (...) {
    g_LogWriter.Write(u"GPF in CSetPrinterDlg::GetOEMID");
    return 1;
  }
}
