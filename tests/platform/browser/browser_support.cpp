#include "tests/platform/browser/browser_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // A display number of this process's own, so parallel tests never share one.
  std::string display = ":" + std::to_string(100 + getpid() % 20000);
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-displayfd",
           fd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  xvfb_pid_ = pid;
  // Xvfb writes its display number once it accepts connections.
  char buf[32] = {};
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  if (n > 0) setenv("DISPLAY", (":" + std::string(buf, static_cast<std::size_t>(n)).substr(0, std::string(buf).find('\n'))).c_str(), 1);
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
  auto type = [&](const std::string& text) {
    for (char16_t c : plat::Utf8ToUtf16(text)) SendMessageW(control, WM_CHAR, c, 0);
  };
  type(id);
  type("\t");
  type(password);
  type("\r");
}

}  // namespace browsertest
