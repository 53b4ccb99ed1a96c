// Shared set-up of the flow engine and command processor tests: the process's
// one log, a fresh machine per test whose Data folder holds the test's
// Flow.xml (loaded through the script manager), the application object with
// its real flow thread and pipe, and a stand-in for the wizard window on the
// test thread that answers pages the way a user would.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/flow/CmdProcessor.h"
#include "engine/flow/FlowPipe.h"
#include "engine/flow/MainInstApp.h"
#include "foundation/script/ScriptManager.h"
#include "foundation/shared/UserMessages.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/sysroot.h"

namespace flowtest {

// What the user does on a page: the record the wizard writes for it.
struct Reaction {
  DWORD type;
  LONG value;
  DWORD count;
};
inline Reaction Next(LONG value) { return {FLOW_CMD_NEXT, value, 1}; }
inline Reaction Back(DWORD count) { return {FLOW_CMD_BACK, 0, count}; }

// One WM_USER_WIZARD request as the window received it.
struct Request {
  WPARAM type = 0;
  __COMMAND_INFO record{};
  DWORD thread = 0;
};

// The wizard window's stand-in. It records every WM_USER_WIZARD request and
// answers each page (requests 1 and 4) with the next reaction, written to the
// flow pipe later from a posted message, as a user's click would be.
class WizardStandIn : public plat::ui::Window {
 public:
  BOOL Create();
  HANDLE pipe = 0;
  std::deque<Reaction> reactions;
  // Called for each request once it is recorded, with the copy of its record.
  std::function<void(WPARAM, const __COMMAND_INFO*)> onRequest;
  std::vector<Request> requests;
  // Messages other than WM_USER_WIZARD, with the thread that handled them.
  std::vector<uitest::Received> others;
  int pendingReactions = 0;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  std::vector<Reaction> posted_;
};

class FlowTest : public uitest::UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The Data folder gets the fixtures' Setup.xml and Data.xml and the given
  // flow as Flow.xml; the script manager loads them and opens its product key.
  void LoadFlowFixture(const std::string& file);
  void LoadFlowText(const std::string& xml);
  // Starts the flow thread with the stand-in as the processor's owner and
  // writes the start record, as the wizard does once it runs.
  // `owner` replaces the stand-in as the processor's owner window.
  void StartFlow(const char16_t* name, std::deque<Reaction> reactions = {}, plat::ui::Window* owner = nullptr);
  void Write(Reaction reaction);
  // Handles the test thread's messages until the flow thread waits for a
  // record it has not got, or has ended.
  void RunUntilIdle();
  // The terminate record, then the end of the flow thread.
  void StopFlow();
  bool FlowThreadEnded() const;
  // Handles the test thread's messages until `done` holds.
  void PumpUntil(const std::function<bool()>& done);

  // The log since the test began, a line per entry, time stamps removed.
  std::vector<std::u16string> Lines() const;
  bool Logged(std::u16string_view line) const;
  std::size_t Count(std::u16string_view line) const;
  // Whether the lines appear in this order (others may come between).
  bool LoggedInOrder(const std::vector<std::u16string>& lines) const;
  // The commands run since the test began, from their COMMAND lines:
  // "name param0", with " <option>" when the option is set.
  std::vector<std::u16string> Commands() const;
  // The same for the requests the stand-in received.
  std::vector<std::u16string> Requests() const;

  plvtest::TempSysroot root_;
  std::unique_ptr<CMainInstApp> app_;
  WizardStandIn wizard_;
  bool quit_ = false;

 private:
  void Pump();
  bool Idle() const;
  std::size_t log_start_ = 0;
};

// The fixture folder of the flows.
std::string FixturePath(const std::string& file);

}  // namespace flowtest
