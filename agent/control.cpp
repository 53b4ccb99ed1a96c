/*
 * Reads and writes small section/key/value scripts, and keeps a log of calls as lines of
 * tab-separated fields. ReadScript lower-cases section and key names and the lookups lower-case
 * what they are asked for, so the two sides meet without regard to case. AppendCall escapes each
 * field before joining them, and ReadCalls splits at the raw tabs before it unescapes, so the text
 * of a field cannot be taken for a separator. The functions share no state in memory: what passes
 * between calls and processes lies in the files. Two path helpers give callers the folder in which
 * to look for them.
 */
#include "agent/control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plvagent {
namespace {

std::string Lower(std::string s) {
  // The cast matters because tolower is undefined for negative values, which bytes of UTF-8 above
  // 0x7F would be where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  // The carriage return is in the set so that files with CRLF line ends read the same as those
  // with LF.
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char n = s[++i];
    // After a backslash, t and n become a tab and a line end; any other character stands for
    // itself, which also turns a doubled backslash back into one.
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
  }
  return out;
}

}  // namespace

Script ReadScript(const std::string& path) {
  Script script;
  std::ifstream in(path, std::ios::binary);
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      // Creates the section even when no key follows, so an empty section is still present in the
      // result.
      script[section];
      continue;
    }
    // Only the first "=" divides the line: "text=a=b" gives the key "text" and the value "a=b".
    // Lines without one are skipped.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // A repeated key keeps its last value. Keys ahead of the first header land in the section with
    // the empty name.
    script[section][Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
  }
  return script;
}

bool WriteScript(const std::string& path, const Script& script) {
  std::ostringstream out;
  for (const auto& [section, keys] : script) {
    out << "[" << section << "]\n";
    for (const auto& [key, value] : keys) out << key << "=" << value << "\n";
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << out.str();
  return static_cast<bool>(f);
}

// Only the names asked for are lower-cased here, so a Script built by hand must already have
// lower-case names to be found.
std::optional<std::string> Value(const Script& script, const std::string& section, const std::string& key) {
  auto s = script.find(Lower(section));
  if (s == script.end()) return std::nullopt;
  auto k = s->second.find(Lower(key));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

long Number(const Script& script, const std::string& section, const std::string& key, long fallback) {
  auto v = Value(script, section, key);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  // The whole value must be consumed: "12" gives 12, while "12x" gives the fallback. Numbers
  // beyond the range of long come back as strtol's limits.
  return end && *end == 0 ? n : fallback;
}

bool AppendCall(const std::string& path, const Call& call) {
  std::string line = Escape(call.name);
  for (const auto& f : call.fields) line += "\t" + Escape(f);
  line += "\n";
  // One write per line, so calls from several processes never interleave.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A write that takes only part of the line counts as a failure.
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

// A file that cannot be opened gives an empty list. The first field of a line is the name, so a
// line without tabs is a call without fields, and a trailing tab yields one empty field.
std::vector<Call> ReadCalls(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    Call call;
    std::size_t pos = 0;
    bool first = true;
    for (;;) {
      std::size_t tab = line.find('\t', pos);
      std::string field = Unescape(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
      if (first) call.name = field;
      else call.fields.push_back(field);
      first = false;
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    calls.push_back(call);
  }
  return calls;
}

std::string SelfPath() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string FolderOf(const std::string& host_file) {
  // "/a/b.so" gives "/a", "/b.so" gives "/", and a bare "b.so" gives ".".
  std::size_t slash = host_file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host_file.substr(0, slash);
}

}  // namespace plvagent
