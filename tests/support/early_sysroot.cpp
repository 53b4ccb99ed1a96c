// Linked into every test program. The program's globals (g_Wow64) read the
// simulated machine while they are constructed, before any test runs: point
// them at a scratch machine of this process instead of the user's default one.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct EarlySysroot {
  EarlySysroot() {
    char tmpl[] = "/tmp/plvtest-early.XXXXXX";
    if (mkdtemp(tmpl)) {
      dir = tmpl;
      setenv("PLV_SYSROOT", (dir + "/sysroot").c_str(), 1);
    }
    // Tests and the programs they start draw offscreen unless a test asks for a display.
    setenv("PLV_DISPLAY", "headless", 0);
  }
  ~EarlySysroot() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

EarlySysroot early __attribute__((init_priority(101)));

}  // namespace
