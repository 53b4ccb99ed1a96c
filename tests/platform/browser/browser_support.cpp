#include "tests/platform/browser/browser_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/base/text.h"
#include "platform/ui/ui.h"

namespace browsertest {

void Recorder::BeforeNavigate2(const plat::browser::NavigateArgs& args, bool& cancel) {
  befores.push_back(args);
  if (!cancel_if.empty() && plat::Utf16ToUtf8(args.url).find(cancel_if) != std::string::npos) cancel = true;
}

const plat::browser::NavigateArgs* Recorder::First(const std::string& part) const {
  for (const auto& b : befores)
    if (plat::Utf16ToUtf8(b.url).find(part) != std::string::npos) return &b;
  return nullptr;
}

EngineScope::EngineScope(plat::browser::Engine engine) : engine_(engine) {
  setenv("PLV_BROWSER", engine == plat::browser::Engine::WebKit ? "webkit" : "standin", 1);
  if (engine != plat::browser::Engine::WebKit) {
    unsetenv("DISPLAY");
    return;
  }
  // Xvfb takes the first free display number and writes it back, so parallel tests never share one.
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-displayfd", fd.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  xvfb_pid_ = pid;
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  char c;
  for (;;) {
    ssize_t n = read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) setenv("DISPLAY", (":" + number).c_str(), 1);
}

EngineScope::~EngineScope() {
  unsetenv("PLV_BROWSER");
  if (xvfb_pid_ > 0) {
    kill(xvfb_pid_, SIGTERM);
    waitpid(xvfb_pid_, nullptr, 0);
    unsetenv("DISPLAY");
  }
}

std::unique_ptr<EngineScope> UseEngine(plat::browser::Engine engine) { return std::make_unique<EngineScope>(engine); }

std::vector<plat::browser::Engine> Engines() { return {plat::browser::Engine::StandIn, plat::browser::Engine::WebKit}; }

std::string EngineName(plat::browser::Engine engine) {
  return engine == plat::browser::Engine::WebKit ? "WebKit" : "StandIn";
}

void FillSignInForm(HWND control, const EngineScope*, const std::string& id, const std::string& password) {
  // Through the automation's input path: a click gives the control the focus, the keys go through the
  // dialog keys and TranslateMessage of the test's own pump.
  HWND top = GetAncestor(control, GA_ROOT);
  plat::ui::automation::Click(control);
  plat::ui::automation::TypeText(plat::Utf8ToUtf16(id), top);
  plat::ui::automation::PressKey(VK_TAB, false, top);
  plat::ui::automation::TypeText(plat::Utf8ToUtf16(password), top);
  plat::ui::automation::PressKey(VK_RETURN, false, top);
}

}  // namespace browsertest
