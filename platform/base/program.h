// The running program: its host file (settable by tests, so that the folder
// beside it can be a fixture), its command line as Windows would give it, and
// its own version, which the build sets in place of a version resource.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace plat::program {

// Host path of the program file: the override, else PLV_PROGRAM_PATH, else
// /proc/self/exe. Empty when it cannot be read, or when made to fail by the
// failure switch "GetModuleFileName".
std::string HostPath();
void SetHostPath(std::optional<std::string> host_path);

// Records argv for CommandLineTail.
void SetArgs(int argc, char** argv);
void SetArgs(const std::vector<std::string>& args);
// The arguments without the program part, joined with the Windows quoting
// rules, as GetCommandLine shows them after the program name.
std::u16string CommandLineTail();

// Quotes one argument by the Windows rules (only when it needs quotes).
std::u16string QuoteArgument(const std::u16string& arg);
// Splits a command line by the Windows rules (CommandLineToArgvW).
std::vector<std::u16string> SplitCommandLine(const std::u16string& line);

// The program's four version numbers (the file version of its resource on
// Windows): the one a test set, else the environment's PLV_PROGRAM_VERSION
// when it is valid, else the build's PLV_PROGRAM_VERSION "a.b.c.d".
struct Version {
  WORD major = 0, minor = 0, build = 0, revision = 0;
  bool operator==(const Version&) const = default;
  // The most and least significant halves of VS_FIXEDFILEINFO's file version.
  DWORD Ms() const { return (static_cast<DWORD>(major) << 16) | minor; }
  DWORD Ls() const { return (static_cast<DWORD>(build) << 16) | revision; }
};
Version OwnVersion();
// nullopt restores the built-in version.
void SetOwnVersion(std::optional<Version> version);
// "a.b.c.d" with each number at most 65535; nullopt for anything else.
std::optional<Version> ParseVersion(std::string_view text);

}  // namespace plat::program
