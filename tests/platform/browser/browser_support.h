// Helpers of the browser tests: a recorder of the control's events, the
// engine a test runs (with its own virtual X server for the helper), and the
// user's typing into the sign-in form.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/browser.h"

namespace browsertest {

class Recorder : public plat::browser::Events {
 public:
  void BeforeNavigate2(const plat::browser::NavigateArgs& args, bool& cancel) override;
  void NavigateComplete2(const std::u16string& url) override { completes.push_back(url); }
  void NavigateError(const std::u16string& url, DWORD error) override { errors.emplace_back(url, error); }
  // The first BeforeNavigate2 whose address contains `part`, or nullptr.
  const plat::browser::NavigateArgs* First(const std::string& part) const;

  std::vector<plat::browser::NavigateArgs> befores;
  std::vector<std::u16string> completes;
  std::vector<std::pair<std::u16string, DWORD>> errors;
  std::string cancel_if;  // cancels navigations whose address contains it
};

// Sets PLV_BROWSER for the test; for the helper also starts a virtual X
// server of the test's own and names it in DISPLAY. Undone when destroyed.
class EngineScope {
 public:
  explicit EngineScope(plat::browser::Engine engine);
  ~EngineScope();
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;
  plat::browser::Engine engine() const { return engine_; }

 private:
  plat::browser::Engine engine_;
  int xvfb_pid_ = 0;
};
std::unique_ptr<EngineScope> UseEngine(plat::browser::Engine engine);

std::vector<plat::browser::Engine> Engines();
std::string EngineName(plat::browser::Engine engine);

// Clicks the control, then types the id, Tab, the password and Enter, as a user would.
void FillSignInForm(HWND control, const EngineScope* engine, const std::string& id, const std::string& password);

}  // namespace browsertest

namespace plat::browser {
// gtest prints a parameterized case's engine by its name, not its bytes.
inline void PrintTo(Engine engine, std::ostream* os) { *os << browsertest::EngineName(engine); }
}  // namespace plat::browser
