// The program as installed on a test's simulated machine: PLVSetup in the
// scratch folder beside a copy of the repository's sample Data folder, with
// the device engine in bin\ when a test asks for it.
#pragma once

#include <string>

#include "tests/support/sysroot.h"

namespace plvtest {

struct ProgramOptions {
  // A folder of the repository copied into Data\ under its own name
  // (for example "tests/fixtures/swlist" gives Data\swlist).
  const char* data_overlay = nullptr;
  // The device engine's library, copied to bin\ with the VELKEngine.ini beside it.
  const char* engine_file = nullptr;
};

// Sets the program's path and copies its files; returns the program's host folder.
std::string InstallProgram(const TempSysroot& root, const ProgramOptions& options = {});

}  // namespace plvtest
