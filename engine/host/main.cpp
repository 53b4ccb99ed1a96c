// PLVSetup: the setup wizard. The application object runs the start-up, the
// wizard's message loop on this (the UI) thread, and the exit clean-up.
#include <cstdio>
#include <cstring>

#include "engine/flow/MainInstApp.h"
#include "platform/base/program.h"
#include "platform/display/display.h"
#include "platform/ui/ui.h"

namespace {

void PrintHelp() {
  std::puts(
      "Usage: PLVSetup [/NAME [value] ...]\n"
      "The setup wizard; its pages and flows come from the Data folder beside the program.\n"
      "  /UPDATE                   the update flow\n"
      "  /REGISTERONLY             register only (started by the PC agent)\n"
      "  /CHANGEMODEL              change the printer model (started by the PC agent)\n"
      "  /PHONE <n> /COUNTRY <c>   a run started by the PC agent for a known user\n"
      "  /UNINSTALL                report the agent's uninstallation; no window\n"
      "  /PARENT <window>          the owner window of an agent-started run\n"
      "Environment: PLV_SYSROOT (the simulated machine), PLV_DISPLAY=headless|sdl,\n"
      "PLV_AUTOMATION=<socket> (drive the program with plvauto), PLV_CLOCK=virtual.");
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for among all arguments before anything starts, so it works without a display.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "/?")) {
      PrintHelp();
      return 0;
    }
  }
  // InitInstance reads the command line back through the same layer, so the arguments have to be
  // stored first.
  plat::program::SetArgs(argc, argv);
  // Has to succeed before InitInstance, which creates windows.
  if (!plat::display::Start()) {
    std::fputs("PLVSetup: the display or the automation socket could not be started\n", stderr);
    return 1;
  }
  CMainInstApp app;
  // A FALSE start skips only the loop; ExitInstance runs either way and decides how much to clean
  // up. It returns 0 on both of its paths, so a refused start also ends with exit code 0, and 1 is
  // left for a display that did not start.
  if (app.InitInstance()) plat::ui::RunMessageLoop();
  return app.ExitInstance();
}
