/*
 * Lays out the program's files in the scratch folder of a test's TempSysroot. The host path is set
 * first, then the sample data, the overlay and the engine are copied over whatever a former call
 * left there.
 */
#include "tests/support/installed_program.h"

#include <filesystem>

#include "platform/base/program.h"

namespace plvtest {

std::string InstallProgram(const TempSysroot& root, const ProgramOptions& options) {
  namespace fs = std::filesystem;
  const std::string program = root.scratch();
  plat::program::SetHostPath(program + "/PLVSetup");
  constexpr auto kCopy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
  fs::copy(PLV_SOURCE_DIR "/data", program + "/Data", kCopy);
  if (options.data_overlay) {
    // No trailing slash here: filename() would be empty and the folder's contents would land
    // directly in Data.
    const fs::path from = fs::path(PLV_SOURCE_DIR) / options.data_overlay;
    fs::copy(from, fs::path(program) / "Data" / from.filename(), kCopy);
  }
  if (options.engine_file) {
    fs::create_directories(program + "/bin");
    fs::copy_file(options.engine_file, program + "/bin/libVELKEngine.so", fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(options.engine_file).parent_path() / "VELKEngine.ini", program + "/bin/VELKEngine.ini",
                  fs::copy_options::overwrite_existing);
  }
  return program;
}

}  // namespace plvtest
