// plvreg: looks into and changes the simulated registry of the system root
// that PLV_SYSROOT names, the way the Windows "reg" command does.
//
//   plvreg query  <key> [/v name | /ve] [/s]
//   plvreg add    <key> [/v name | /ve] [/t type] [/d data] [/s separator] [/f]
//   plvreg delete <key> [/v name | /ve | /va] [/f]
//   plvreg export <key>          a readable dump of the key and all below it
//   plvreg journal               the registry's journal of writes
//
// Keys are written "HKLM\Software\...", with HKLM, HKCU, HKCR, HKU or the full
// root names. /reg:64 (the default, as for the native tool) and /reg:32 choose
// the registry view. Exit code 0 on success, 1 on failure.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace {

using plat::Utf16ToUtf8;
using plat::Utf8ToUtf16;

constexpr const char* kUsage =
    "usage: plvreg query <key> [/v name | /ve] [/s] [/reg:32 | /reg:64]\n"
    "       plvreg add <key> [/v name | /ve] [/t type] [/d data] [/s separator] [/f] [/reg:32 | /reg:64]\n"
    "       plvreg delete <key> [/v name | /ve | /va] [/f] [/reg:32 | /reg:64]\n"
    "       plvreg export <key> [/reg:32 | /reg:64]\n"
    "       plvreg journal\n"
    "       plvreg help | --help | /?\n"
    "Exit codes: 0 done, 1 the registry refused it or a key name or data is bad, 2 a wrong command line.\n";

void Out(const std::u16string& text) { std::fputs(Utf16ToUtf8(text).c_str(), stdout); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "ERROR: %s\n", message.c_str());
  return 1;
}

// Turns a registry status into a message and exit code 1. A missing key or value gets its own
// text; otherwise a problem reported by CheckStore takes precedence over the text of the code
// itself.
int FailCode(LSTATUS code) {
  if (code == ERROR_FILE_NOT_FOUND) return Fail("The system was unable to find the specified registry key or value.");
  if (auto p = plat::registry::CheckStore()) return Fail(p->message);
  // ErrorText may have no text for a code, and then the message falls back to "the call failed"
  // with the number. Trailing line ends are cut off below so that the number stays on the same
  // line.
  std::string text = Utf16ToUtf8(plat::ErrorText(static_cast<DWORD>(code)).value_or(u""));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return Fail(plat::FormatA("%s (%d)", text.empty() ? "the call failed" : text.c_str(), static_cast<int>(code)));
}

struct Args {
  std::u16string command;
  std::u16string key;  // as written
  // Parse splits the written key at its first backslash into root and sub. The journal command
  // takes no key and leaves both unset.
  HKEY root = 0;
  std::u16string sub;
  // No value at all means that the command concerns the key itself, which differs from an empty
  // name, the key's default value.
  std::optional<std::u16string> value;  // a name; empty for /ve
  bool all_values = false;
  bool recursive = false;
  std::u16string type = u"REG_SZ";
  std::u16string data;
  // Two characters, a backslash and the digit 0, not a zero character. QueryText joins the texts
  // of a REG_MULTI_SZ with the same pair.
  std::u16string separator = u"\\0";
  bool separator_set = false;
  REGSAM sam = KEY_WOW64_64KEY;
  bool help = false;
};

// A refused command line: the message and the exit code (2 for a usage
// fault, printed with the usage; 1 for a bad key name).
struct ParseError {
  std::string message;
  int code;
};

bool IsHelp(const std::u16string& a) {
  const std::u16string l = plat::ToLower(a);
  return l == u"/?" || l == u"-?" || l == u"--help" || l == u"-h" || l == u"help";
}

// A single "/" or "-" is not a switch, so it can stand as an ordinary argument.
bool IsSwitch(const std::u16string& a) { return a.size() > 1 && (a[0] == u'/' || a[0] == u'-'); }

// Fills the Args from the command, then the key, then switches in any order. An empty result means
// success or a request for help, so the caller must look at a.help before using the rest. The root
// name is resolved last, which means a bad switch is reported ahead of a bad key.
std::optional<ParseError> Parse(int argc, char** argv, Args& a) {
  auto usage = [](std::string message) { return ParseError{std::move(message), 2}; };
  if (argc < 2) return usage("no command");
  if (IsHelp(Utf8ToUtf16(argv[1]))) {
    a.help = true;
    return std::nullopt;
  }
  a.command = plat::ToLower(Utf8ToUtf16(argv[1]));
  if (a.command != u"query" && a.command != u"add" && a.command != u"delete" && a.command != u"export" &&
      a.command != u"journal")
    return usage(std::string("unknown command ") + argv[1]);
  int i = 2;
  if (a.command != u"journal") {
    // Must come before the switch test below, since "/?" also looks like a switch and would be
    // answered with "no key".
    if (argc >= 3 && IsHelp(Utf8ToUtf16(argv[2]))) {
      a.help = true;
      return std::nullopt;
    }
    if (argc < 3 || IsSwitch(Utf8ToUtf16(argv[2]))) return usage("no key");
    a.key = Utf8ToUtf16(argv[2]);
    i = 3;
  }
  for (; i < argc; ++i) {
    std::u16string s = Utf8ToUtf16(argv[i]);
    std::u16string sw = plat::ToLower(s);
    // Lets "-v" work as "/v". Only the first character changes, so "--help" becomes "/-help", the
    // form tested below. The original spelling stays in s for the error message.
    if (!sw.empty() && sw[0] == u'-') sw[0] = u'/';
    // Takes the following argument as it stands, even if it looks like a switch, so "/d -v" gives
    // the data "-v". It advances i, which keeps the loop from reading that argument again as a
    // switch.
    auto next = [&]() -> std::optional<std::u16string> {
      if (i + 1 >= argc) return std::nullopt;
      return Utf8ToUtf16(argv[++i]);
    };
    if (sw == u"/?" || sw == u"/-help" || sw == u"/h") {
      a.help = true;
      return std::nullopt;
    } else if (sw == u"/v") {
      auto v = next();
      if (!v) return usage("/v needs a value name");
      a.value = *v;
    } else if (sw == u"/ve") {
      a.value = u"";
    } else if (sw == u"/va") {
      a.all_values = true;
    } else if (sw == u"/t") {
      auto v = next();
      if (!v) return usage("/t needs a type");
      // Upper case here because TypeFromName compares exactly; "reg_dword" is thus accepted.
      a.type = plat::ToUpperAscii(*v);
    } else if (sw == u"/d") {
      auto v = next();
      if (!v) return usage("/d needs data");
      a.data = *v;
    } else if (sw == u"/s") {
      // The same switch has two meanings: with add it takes a separator, with the other commands
      // it takes no argument and asks for recursion, which only Query acts on.
      if (a.command == u"add") {
        auto v = next();
        if (!v) return usage("/s needs a separator");
        a.separator = *v;
        a.separator_set = true;
      } else {
        a.recursive = true;
      }
    } else if (sw == u"/f") {
    } else if (sw == u"/reg:32") {
      // If both view switches are given, the later one wins.
      a.sam = KEY_WOW64_32KEY;
    } else if (sw == u"/reg:64") {
      a.sam = KEY_WOW64_64KEY;
    } else {
      return usage("unknown switch " + Utf16ToUtf8(s));
    }
  }
  if (a.command != u"journal") {
    std::u16string_view k = a.key;
    // "HKLM\Software\X" splits into the root "HKLM" and the subkey "Software\X". Without a
    // backslash, find gives npos, the whole text is the root name and sub stays empty, which
    // addresses the root key itself.
    std::size_t bs = k.find(u'\\');
    auto root = plat::registry::RootFromName(k.substr(0, bs));
    if (!root) return ParseError{"Invalid key name.", 1};
    a.root = *root;
    if (bs != std::u16string_view::npos) a.sub = std::u16string(k.substr(bs + 1));
  }
  return std::nullopt;
}

// Rebuilds the path from the resolved root instead of the text as typed, and drops trailing
// backslashes so that appending "\" and a subkey name does not double them.
std::u16string DisplayPath(const Args& a) {
  std::u16string p = plat::registry::RootName(a.root);
  std::u16string sub = a.sub;
  while (!sub.empty() && sub.back() == u'\\') sub.pop_back();
  if (!sub.empty()) p += u"\\" + sub;
  return p;
}

// Unlisted types keep their number, for example REG_TYPE_8, so a dump still tells them apart.
std::u16string TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return u"REG_NONE";
    case REG_SZ: return u"REG_SZ";
    case REG_EXPAND_SZ: return u"REG_EXPAND_SZ";
    case REG_BINARY: return u"REG_BINARY";
    case REG_DWORD: return u"REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return u"REG_DWORD_BIG_ENDIAN";
    case REG_MULTI_SZ: return u"REG_MULTI_SZ";
    case REG_QWORD: return u"REG_QWORD";
    default: return plat::Format(u"REG_TYPE_%u", type);
  }
}

// Inverts TypeName by trying each listed type, so a new type must be added both here and in the
// switch above. Forms such as REG_TYPE_8 are not accepted.
std::optional<DWORD> TypeFromName(const std::u16string& name) {
  for (DWORD t : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_MULTI_SZ, REG_QWORD})
    if (TypeName(t) == name) return t;
  return std::nullopt;
}

struct Value {
  std::u16string name;
  DWORD type = 0;
  std::string data;
};

// A null sep runs the digits together: the bytes 0A FF give "0AFF", or "0A FF" with a space as
// sep.
std::u16string Hex(const std::string& data, const char16_t* sep) {
  std::u16string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i && sep) out += sep;
    // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended, which would
    // print FF as FFFFFFFF.
    out += plat::Format(u"%02X", static_cast<unsigned>(static_cast<unsigned char>(data[i])));
  }
  return out;
}

// Texts of a string value, or nothing when the bytes are not whole terminated texts.
std::optional<std::vector<std::u16string>> Texts(const Value& v) {
  if (v.data.size() % 2) return std::nullopt;
  std::u16string units = plat::FromUtf16LeBytes(v.data);
  // The terminator is required, not assumed; a value without one goes back to the callers, which
  // show it as hex.
  if (units.empty() || units.back() != 0) return std::nullopt;
  units.pop_back();
  std::vector<std::u16string> out;
  // A list ends with one more zero after the last text's own terminator. For a,0,b,0,0 the two
  // removals leave a,0,b, which splits into "a" and "b". A single zero is the empty list.
  if (v.type == REG_MULTI_SZ) {
    if (units.empty()) return out;
    if (units.back() != 0) return std::nullopt;
    units.pop_back();
    std::size_t start = 0;
    for (;;) {
      std::size_t z = units.find(u'\0', start);
      out.push_back(units.substr(start, z == std::u16string::npos ? std::u16string::npos : z - start));
      if (z == std::u16string::npos) break;
      start = z + 1;
    }
    return out;
  }
  // A zero inside a single string refuses the value, so the callers show all its bytes as hex
  // rather than a text that looks cut short.
  if (units.find(u'\0') != std::u16string::npos) return std::nullopt;
  out.push_back(units);
  return out;
}

// Reads little-endian bytes from the last to the first: 34 12 gives 0x12, then 0x1234. Callers
// check the size first, as more than 8 bytes would push the upper ones out.
std::uint64_t Number(const std::string& data) {
  std::uint64_t n = 0;
  for (std::size_t i = data.size(); i-- > 0;) n = (n << 8) | static_cast<unsigned char>(data[i]);
  return n;
}

// The data as the native tool's query shows it.
std::u16string QueryText(const Value& v) {
  // A number is shown only when the data has the exact size of its type. Any other length falls
  // through to the hex form at the end.
  if (v.type == REG_DWORD && v.data.size() == 4) return plat::Format(u"0x%x", static_cast<DWORD>(Number(v.data)));
  if (v.type == REG_QWORD && v.data.size() == 8) return plat::Format(u"0x%I64x", Number(v.data));
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
    if (auto t = Texts(v)) {
      std::u16string out;
      for (std::size_t i = 0; i < t->size(); ++i) out += (i ? u"\\0" : u"") + (*t)[i];
      return out;
    }
  }
  return Hex(v.data, nullptr);
}

// Escapes quotes and control characters, so a line feed becomes \x0A and the value stays on one
// line of the dump. Backslashes are left single.
std::u16string Quote(const std::u16string& s) {
  std::u16string out = u"\"";
  for (char16_t c : s) {
    if (c == u'"') out += u"\\\"";
    else if (c < 0x20) out += plat::Format(u"\\x%02X", static_cast<unsigned>(c));
    else out += c;
  }
  return out + u"\"";
}

// The data as the export dump shows it.
std::u16string ExportText(const Value& v) {
  std::u16string t = TypeName(v.type) + u" ";
  if (v.type == REG_DWORD && v.data.size() == 4) {
    DWORD n = static_cast<DWORD>(Number(v.data));
    // Shows both notations: the value 10 gives "REG_DWORD 0x0000000A (10)".
    return t + plat::Format(u"0x%08X (%u)", n, n);
  }
  if (v.type == REG_QWORD && v.data.size() == 8) {
    std::uint64_t n = Number(v.data);
    return t + plat::Format(u"0x%016I64X (%I64u)", n, n);
  }
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) {
    if (auto texts = Texts(v)) {
      std::u16string out;
      for (std::size_t i = 0; i < texts->size(); ++i) out += (i ? u", " : u"") + Quote((*texts)[i]);
      return t + out;
    }
    return t + u"hex: " + Hex(v.data, u" ");
  }
  return t + (v.data.empty() ? u"(empty)" : Hex(v.data, u" "));
}

std::u16string ValueLabel(const std::u16string& name, bool for_export) {
  // The default value has no name. In an export its "@" is unquoted, which tells it from a value
  // really named "@", shown in quotes.
  if (name.empty()) return for_export ? u"@" : u"(Default)";
  return for_export ? Quote(name) : name;
}

// Appends the key's values to out. The buffers are sized from the longest name and data at the
// start, and the loop runs until ERROR_NO_MORE_ITEMS rather than to count, since the key may
// change meanwhile.
LSTATUS ReadValues(HKEY h, std::vector<Value>& out) {
  DWORD count = 0, max_name = 0, max_data = 0;
  LSTATUS r = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &max_name, &max_data,
                               nullptr, nullptr);
  if (r != ERROR_SUCCESS) return r;
  for (DWORD i = 0;; ++i) {
    // The reported longest name does not include the terminating zero, so the buffer needs extra
    // room.
    std::vector<WCHAR> name(max_name + 2);
    std::string data(max_data, '\0');
    // Both sizes are passed in as capacities and come back as lengths, so they must be set again
    // for each value.
    DWORD cch = static_cast<DWORD>(name.size()), size = max_data, type = 0;
    r = RegEnumValueW(h, i, name.data(), &cch, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (r == ERROR_MORE_DATA) {  // a longer value was written meanwhile by another process
      // What was collected is dropped and the read starts over with fresh sizes; keeping it would
      // list the earlier values twice.
      out.clear();
      return ReadValues(h, out);
    }
    if (r != ERROR_SUCCESS) return r;
    data.resize(size);
    out.push_back({std::u16string(name.data(), cch), type, data});
  }
}

LSTATUS ReadSubkeys(HKEY h, std::vector<std::u16string>& out) {
  for (DWORD i = 0;; ++i) {
    // A registry key name has at most 255 characters, so 256 leaves room for the terminating zero.
    WCHAR name[256];
    DWORD cch = 256;
    LSTATUS r = RegEnumKeyExW(h, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (r != ERROR_SUCCESS) return r;
    out.emplace_back(name, cch);
  }
}

// Both lists are read before anything is printed, so a key that cannot be read leaves no
// half-written block. With recursive set, each subkey prints its own block after its parent's;
// otherwise only the subkeys' paths are listed.
LSTATUS PrintQuery(HKEY h, const std::u16string& path, bool recursive) {
  std::vector<Value> values;
  std::vector<std::u16string> subkeys;
  if (LSTATUS r = ReadValues(h, values)) return r;
  if (LSTATUS r = ReadSubkeys(h, subkeys)) return r;
  Out(u"\n" + path + u"\n");
  for (const Value& v : values) Out(u"    " + ValueLabel(v.name, false) + u"    " + TypeName(v.type) + u"    " + QueryText(v) + u"\n");
  if (!recursive) {
    if (!subkeys.empty()) Out(u"\n");
    for (const auto& s : subkeys) Out(path + u"\\" + s + u"\n");
    return ERROR_SUCCESS;
  }
  for (const auto& s : subkeys) {
    HKEY child = 0;
    if (RegOpenKeyExW(h, s.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;  // deleted meanwhile
    LSTATUS r = PrintQuery(child, path + u"\\" + s, true);
    RegCloseKey(child);
    // An error further down ends the whole walk, and the child's handle has been closed by then.
    if (r) return r;
  }
  return ERROR_SUCCESS;
}

// Follows the same pattern as PrintQuery, but it descends into the subkeys every time and writes
// the quoted export forms.
LSTATUS PrintExport(HKEY h, const std::u16string& path) {
  std::vector<Value> values;
  std::vector<std::u16string> subkeys;
  if (LSTATUS r = ReadValues(h, values)) return r;
  if (LSTATUS r = ReadSubkeys(h, subkeys)) return r;
  Out(u"[" + path + u"]\n");
  for (const Value& v : values) Out(ValueLabel(v.name, true) + u" = " + ExportText(v) + u"\n");
  Out(u"\n");
  for (const auto& s : subkeys) {
    HKEY child = 0;
    if (RegOpenKeyExW(h, s.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    LSTATUS r = PrintExport(child, path + u"\\" + s);
    RegCloseKey(child);
    if (r) return r;
  }
  return ERROR_SUCCESS;
}

// Accepts decimal, or hex after "0x", and only if the entire trimmed text is a number no greater
// than max. "0x" alone stays decimal and is refused at the "x".
std::optional<std::uint64_t> ParseNumber(const std::u16string& text, std::uint64_t max) {
  std::string s = Utf16ToUtf8(plat::Trim(text));
  if (s.empty()) return std::nullopt;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s = s.substr(2);
  }
  // strtoull would accept a sign and turn "-1" into the largest number, so signs are refused
  // first.
  if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a new one.
  errno = 0;
  unsigned long long n = std::strtoull(s.c_str(), &end, base);
  if (errno || *end || n > max) return std::nullopt;
  return n;
}

// Turns the text of /d into the bytes to store, or gives nothing when the text does not suit the
// type.
std::optional<std::string> Encode(DWORD type, const Args& a) {
  auto le = [](std::uint64_t n, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out;
  };
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return plat::ToUtf16LeBytes(a.data) + std::string(2, '\0');
    case REG_MULTI_SZ: {
      std::string out;
      std::u16string_view rest = a.data;
      while (!rest.empty()) {
        // With the default separator, "one\0two" is stored as one,0,two,0,0. A separator at the
        // very end adds no empty text, and empty data gives a single zero. An empty separator
        // keeps the data as one text; searching for it would match at once and never move on.
        std::size_t at = a.separator.empty() ? std::u16string_view::npos : rest.find(a.separator);
        out += plat::ToUtf16LeBytes(rest.substr(0, at)) + std::string(2, '\0');
        if (at == std::u16string_view::npos) break;
        rest.remove_prefix(at + a.separator.size());
      }
      return out + std::string(2, '\0');
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
      // Without /d the number is 0 instead of an error.
      auto n = ParseNumber(a.data.empty() ? u"0" : a.data, 0xFFFFFFFFull);
      if (!n) return std::nullopt;
      std::string bytes = le(*n, 4);
      // le puts the lowest byte first, so 0x12345678 is 78 56 34 12 and reversing it gives 12 34
      // 56 78.
      if (type == REG_DWORD_BIG_ENDIAN) bytes = std::string(bytes.rbegin(), bytes.rend());
      return bytes;
    }
    case REG_QWORD: {
      auto n = ParseNumber(a.data.empty() ? u"0" : a.data, ~0ull);
      if (!n) return std::nullopt;
      return le(*n, 8);
    }
    default: {
      // The remaining types, REG_BINARY and REG_NONE, take pairs of hex digits without spaces:
      // "0AFF" gives two bytes. An odd number of digits is refused.
      std::string hex = Utf16ToUtf8(a.data), out;
      if (hex.size() % 2) return std::nullopt;
      for (std::size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        std::string pair = hex.substr(i, 2);
        long b = std::strtol(pair.c_str(), &end, 16);
        // strtol skips a leading space and accepts a sign, so the first character is checked
        // separately; *end catches a bad second one.
        if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return std::nullopt;
        out += static_cast<char>(b);
      }
      return out;
    }
  }
}

int Query(const Args& a) {
  HKEY h = 0;
  if (LSTATUS r = RegOpenKeyExW(a.root, a.sub.c_str(), 0, KEY_READ | a.sam, &h)) return FailCode(r);
  LSTATUS r;
  if (a.value) {
    // Found by enumeration, so the name shows as it is stored.
    std::vector<Value> values;
    r = ReadValues(h, values);
    if (r == ERROR_SUCCESS) {
      // Names match without regard to case, and the empty name from /ve finds the default value.
      auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return plat::EqualsNoCase(v.name, *a.value); });
      if (it == values.end()) {
        r = ERROR_FILE_NOT_FOUND;
      } else {
        Out(u"\n" + DisplayPath(a) + u"\n    " + ValueLabel(it->name, false) + u"    " + TypeName(it->type) + u"    " +
            QueryText(*it) + u"\n");
      }
    }
  } else {
    r = PrintQuery(h, DisplayPath(a), a.recursive);
  }
  RegCloseKey(h);
  return r ? FailCode(r) : 0;
}

int Add(const Args& a) {
  std::optional<DWORD> type = TypeFromName(a.type);
  if (!type) return Fail("Invalid type " + Utf16ToUtf8(a.type) + ".");
  std::optional<std::string> bytes;
  // The data is encoded before the key is created, so bad data does not leave a new, empty key
  // behind. Without /v or /ve the command only creates the key, and any /d is ignored.
  if (a.value) {
    bytes = Encode(*type, a);
    if (!bytes) return Fail("Invalid data " + Utf16ToUtf8(a.data) + " for " + Utf16ToUtf8(a.type) + ".");
  }
  HKEY h = 0;
  // Opens the key if it exists and creates it otherwise, so adding to an existing key is not an
  // error.
  if (LSTATUS r = RegCreateKeyExW(a.root, a.sub.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | a.sam, nullptr, &h, nullptr))
    return FailCode(r);
  LSTATUS r = ERROR_SUCCESS;
  if (a.value)
    r = RegSetValueExW(h, a.value->c_str(), 0, *type, reinterpret_cast<const BYTE*>(bytes->data()), static_cast<DWORD>(bytes->size()));
  RegCloseKey(h);
  if (r) return FailCode(r);
  std::puts("The operation completed successfully.");
  return 0;
}

// Removes the most specific thing asked for: a named value first, then all values with /va, and
// otherwise the key with everything below it. It asks for no confirmation.
int Delete(const Args& a) {
  HKEY h = 0;
  if (LSTATUS r = RegOpenKeyExW(a.root, a.sub.c_str(), 0, KEY_ALL_ACCESS | a.sam, &h)) return FailCode(r);
  LSTATUS r = ERROR_SUCCESS;
  if (a.value) {
    r = RegDeleteValueW(h, a.value->c_str());
  } else if (a.all_values) {
    // The names are collected before the first deletion, because deleting during an enumeration
    // shifts the indexes and would skip values. After one failure the remaining values are left
    // alone.
    std::vector<Value> values;
    r = ReadValues(h, values);
    for (const Value& v : values)
      if (!r) r = RegDeleteValueW(h, v.name.c_str());
  } else {
    r = SHDeleteKeyW(h, u"");  // the handle's own key, in the view it was opened in
  }
  RegCloseKey(h);
  if (r) return FailCode(r);
  std::puts("The operation completed successfully.");
  return 0;
}

int Export(const Args& a) {
  HKEY h = 0;
  if (LSTATUS r = RegOpenKeyExW(a.root, a.sub.c_str(), 0, KEY_READ | a.sam, &h)) return FailCode(r);
  LSTATUS r = PrintExport(h, DisplayPath(a));
  RegCloseKey(h);
  return r ? FailCode(r) : 0;
}

int JournalCommand() {
  // Checked first, so a problem with the store gives an error and exit code 1 instead of a
  // listing.
  if (auto p = plat::registry::CheckStore()) return Fail(p->message);
  for (const auto& e : plat::registry::Journal()) {
    std::u16string line = plat::Format(u"%I64d %I64d %s %s", e.seq, e.pid, e.op, e.path);
    if (e.op == "set_value" || e.op == "delete_value") line += u" " + ValueLabel(e.name, true);
    // Borrows the export form by building a temporary Value, so a write reads like a line of the
    // dump after its sequence number, process id, operation and path.
    if (e.op == "set_value") line += u" = " + ExportText({e.name, e.type, e.data});
    if (e.op == "set_security") line += u" " + Utf8ToUtf16(e.data);
    Out(line + u"\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  if (auto err = Parse(argc, argv, a)) {
    // The usage follows only a wrong command line (code 2); a bad key name (code 1) gets just its
    // message.
    std::fprintf(stderr, "ERROR: %s\n%s", err->message.c_str(), err->code == 2 ? kUsage : "");
    return err->code;
  }
  if (a.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (a.command == u"query") return Query(a);
  if (a.command == u"add") return Add(a);
  if (a.command == u"delete") return Delete(a);
  if (a.command == u"export") return Export(a);
  // Parse lets through only five commands, so what is left here is "journal".
  return JournalCommand();
}
