// How the stand-in agent is steered and what it records, shared by its
// library, its programs and the tests that drive them.
//
// Each part reads a script file beside its own file and appends what it was
// asked to a record file there, so a test that knows where the agent lives
// can set its answers and check every call:
//   PLV_IF.ini / PLV_IF.calls   beside the interface library
//   plvd2.ini  / plvd2.calls    beside the user-data export program
// Scripts are "[section]" and "key=value" lines (UTF-8, names without case)
// and are read afresh on every call. Records are one call per line, UTF-8,
// its fields separated by tabs (a tab, a line end or a backslash inside a
// field is written as \t, \n or \\).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plvagent {

inline constexpr const char* kLibraryScript = "PLV_IF.ini";
inline constexpr const char* kLibraryRecord = "PLV_IF.calls";
inline constexpr const char* kExportScript = "plvd2.ini";
inline constexpr const char* kExportRecord = "plvd2.calls";

// A script: section -> key -> value, names lower-cased.
using Script = std::map<std::string, std::map<std::string, std::string>>;

// The file's script; empty when it cannot be read.
Script ReadScript(const std::string& path);
// Writes the script (replacing the file).
bool WriteScript(const std::string& path, const Script& script);
// A value of the script, or nothing.
std::optional<std::string> Value(const Script& script, const std::string& section, const std::string& key);
// A decimal value, or the fallback when missing or not a number.
long Number(const Script& script, const std::string& section, const std::string& key, long fallback);

// One recorded call: its name and its fields.
struct Call {
  std::string name;
  std::vector<std::string> fields;
};
bool AppendCall(const std::string& path, const Call& call);
std::vector<Call> ReadCalls(const std::string& path);

// The folder of a host file path (without the trailing slash).
std::string FolderOf(const std::string& host_file);
// The running program's own host file, whatever the program it was started
// by pretends to be.
std::string SelfPath();

}  // namespace plvagent
