/*
 * Answers what the running program is: its path, arguments and version. Path and version are
 * looked up in order, from the value set in-process, through the environment, to a built-in
 * source. The set values and the arguments share one mutex, held just while they are read or
 * changed. QuoteArgument and SplitCommandLine apply matching rules, so an argument quoted by one
 * is read back unchanged by the other when it follows a program name.
 */
#include "platform/base/program.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/base/failpoint.h"
#include "platform/base/text.h"

namespace plat::program {
namespace {

std::mutex g_m;
std::optional<std::string> g_override;
std::vector<std::string> g_args;
std::optional<Version> g_version;

}  // namespace

std::string HostPath() {
  // Tested before the override, so the simulated failure works even when a path is set.
  if (fail::Check("GetModuleFileName")) return {};
  {
    std::lock_guard lock(g_m);
    if (g_override) return *g_override;
  }
  if (const char* env = std::getenv("PLV_PROGRAM_PATH"); env && *env) return env;
  char buf[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

void SetHostPath(std::optional<std::string> host_path) {
  std::lock_guard lock(g_m);
  g_override = std::move(host_path);
}

void SetArgs(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  SetArgs(args);
}

void SetArgs(const std::vector<std::string>& args) {
  std::lock_guard lock(g_m);
  g_args = args;
}

std::u16string QuoteArgument(const std::u16string& arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string::npos) return arg;
  std::u16string out = u"\"";
  // Backslashes are held back until the next character shows whether they must be doubled. One
  // backslash before a quote becomes three and the quote; before a letter it stays one.
  std::size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') out.append(backslashes * 2 + 1, u'\\');
    else out.append(backslashes, u'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // A trailing run is doubled so that it can't escape the closing quote.
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  return out;
}

std::u16string CommandLineTail() {
  std::lock_guard lock(g_m);
  std::u16string out;
  for (std::size_t i = 1; i < g_args.size(); ++i) {
    // An empty argument is written as two quotes, so `out` is empty just before the first one.
    if (!out.empty()) out.push_back(u' ');
    out += QuoteArgument(Utf8ToUtf16(g_args[i]));
  }
  return out;
}

std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> out;
  std::size_t i = 0;
  const std::size_t n = line.size();
  bool first = true;
  while (i < n) {
    while (i < n && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= n) break;
    std::u16string arg;
    if (first) {
      // The program name: quotes group, backslashes are literal.
      if (line[i] == u'"') {
        ++i;
        while (i < n && line[i] != u'"') arg.push_back(line[i++]);
        if (i < n) ++i;
      } else {
        while (i < n && line[i] != u' ' && line[i] != u'\t') arg.push_back(line[i++]);
      }
      first = false;
      out.push_back(arg);
      continue;
    }
    bool in_quotes = false;
    while (i < n) {
      char16_t c = line[i];
      if (c == u'\\') {
        std::size_t bs = 0;
        while (i < n && line[i] == u'\\') {
          ++bs;
          ++i;
        }
        // Three backslashes and a quote give one backslash and a literal quote. Two give one
        // backslash, and the quote is left for the next turn, where it opens or closes quoting.
        if (i < n && line[i] == u'"') {
          arg.append(bs / 2, u'\\');
          if (bs % 2) {
            arg.push_back(u'"');
            ++i;
          }
        } else {
          arg.append(bs, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        // A doubled quote inside quotes is one literal quote, and quoting goes on.
        if (in_quotes && i + 1 < n && line[i + 1] == u'"') {
          arg.push_back(u'"');
          i += 2;
          continue;
        }
        in_quotes = !in_quotes;
        ++i;
        continue;
      }
      if (!in_quotes && (c == u' ' || c == u'\t')) break;
      arg.push_back(c);
      ++i;
    }
    out.push_back(arg);
  }
  return out;
}

std::optional<Version> ParseVersion(std::string_view text) {
  WORD parts[4] = {};
  std::size_t at = 0;
  // Five digits at most are read per part, so n can't overflow. A sixth digit fails the test for a
  // dot or for the end of the text, and 65536 fails the range test.
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    std::size_t start = at;
    unsigned long n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5) n = n * 10 + (text[at++] - '0');
    if (at == start || n > 0xFFFF) return std::nullopt;
    parts[i] = static_cast<WORD>(n);
  }
  if (at != text.size()) return std::nullopt;
  return Version{parts[0], parts[1], parts[2], parts[3]};
}

Version OwnVersion() {
  {
    std::lock_guard lock(g_m);
    if (g_version) return *g_version;
  }
  // A started program under test takes its version from the environment.
  if (const char* env = std::getenv("PLV_PROGRAM_VERSION"); env && *env)
    if (auto v = ParseVersion(env)) return *v;
  // Parsed once, on the first call that gets here; text that isn't a valid version gives 0.0.0.0.
  static const Version built = ParseVersion(PLV_PROGRAM_VERSION).value_or(Version{});
  return built;
}

void SetOwnVersion(std::optional<Version> version) {
  std::lock_guard lock(g_m);
  g_version = version;
}

}  // namespace plat::program
