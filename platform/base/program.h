// The running program: its host file (settable by tests, so that the folder
// beside it can be a fixture) and its command line as Windows would give it.
#pragma once

#include <optional>
#include <string>
#include <vector>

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

}  // namespace plat::program
