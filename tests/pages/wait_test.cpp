// The waiting page: its job on a thread of its own, the page closing itself
// when the job returns and not before, the animation on the layer clock, and
// the direct run when the page cannot be shown.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/flow/MainInstApp.h"
#include "engine/host/wizard/UIPannelDlg.h"
#include "engine/host/wizard/Wizard.h"
#include "pages/GenericPages.h"
#include "pages/WaitDlg.h"
#include "platform/base/clock.h"
#include "platform/base/failpoint.h"
#include "platform/process/thread.h"
#include "platform/ui/automation.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/uitoolkit/support/toolkit_fixture.h"

namespace {

// Holds a job until the test lets it go.
class Gate {
 public:
  void Enter() {
    std::unique_lock lock(m_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void WaitEntered() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

class WaitPage : public tktest::ToolkitTest {
 protected:
  void SetUp() override {
    reaper_.emplace(60);
    ToolkitTest::SetUp();
    Load();
    RegisterFrameTemplates();
    RegisterPages();
    // The wizard keeps its own thread pumping, as the UI thread does while
    // a worker runs a modal page.
    bool made = false;
    ui_.Call([&] {
      wizard_ = std::make_unique<CWizard>();
      made = wizard_->Init(0, &app_.m_CmdProcessor, 0, u"caption");
    });
    ASSERT_TRUE(made);
  }
  void TearDown() override {
    plat::fail::ClearAll();
    plat::clock::UseReal();
    ui_.Call([&] { wizard_.reset(); });
    reaper_.reset();
  }
  HWND Wizard() const { return wizard_->GetSafeHwnd(); }

  CMainInstApp app_;
  uitest::LoopThread ui_;
  std::unique_ptr<CWizard> wizard_;
  std::optional<uitest::Reaper> reaper_;
};

TEST_F(WaitPage, TheJobRunsOnItsOwnThreadAndItsResultComesBack) {
  const DWORD caller = GetCurrentThreadId();
  std::atomic<DWORD> jobThread{0};
  std::atomic<INT_PTR> argument{0};
  const int result = CWaitDlg::RunJob(
      Wizard(), wizard_.get(),
      [&](INT_PTR param) {
        jobThread = GetCurrentThreadId();
        argument = param;
        return 212;
      },
      77);
  EXPECT_EQ(result, 212);
  EXPECT_EQ(argument.load(), 77);
  EXPECT_NE(jobThread.load(), 0u);
  EXPECT_NE(jobThread.load(), caller);
  EXPECT_FALSE(Logged(u"GPF"));
  EXPECT_FALSE(Logged(u"the job runs here"));
}

// Run on a worker thread, as the activation thread runs it: Esc, the close
// message, the cancel command and Enter all wait for the job; the job's
// return ends the page with the job's result. The animation runs meanwhile.
TEST_F(WaitPage, NothingEndsThePageBeforeItsJobReturns) {
  plat::clock::UseVirtual();
  Gate gate;
  CWaitDlg page(Wizard());
  page.SetJobFunction([&](INT_PTR) {
    gate.Enter();
    return 71282;
  });
  page.SetDescription(u"Checking the printer");
  ASSERT_EQ(page.Init(Wizard(), wizard_.get(), u"MAIN_WAIT", 0, nullptr), 0u);
  std::atomic<bool> ended{false};
  INT_PTR modal = 0;
  std::thread worker([&] {
    modal = page.DoModal();
    ended = true;
  });
  // The job is let go and the worker joined however the checks below end.
  struct Release {
    Gate& gate;
    std::thread& worker;
    ~Release() {
      gate.Open();
      if (worker.joinable()) worker.join();
    }
  } release{gate, worker};
  gate.WaitEntered();
  const HWND dlg = page.m_pJob->hDlg;
  ASSERT_TRUE(IsWindow(dlg));
  EXPECT_EQ(plat::ui::GetWindowName(dlg), u"MAIN_WAIT");
  EXPECT_EQ(GetWindowLongPtr(dlg, GWL_STYLE) & WS_SYSMENU, 0) << "block_cancel takes the close box away";
  WCHAR text[256] = {};
  page.m_stcDesc.GetText(text);
  EXPECT_EQ(std::u16string(text), u"Checking the printer");
  WCHAR shown[256] = {};
  ::GetWindowText(page.m_stcDesc.GetSafeHwnd(), shown, 256);
  EXPECT_EQ(std::u16string(shown), u"Checking the printer");

  // The animation: eight frames of 120 ms, round and round.
  EXPECT_EQ(page.m_Animation.m_nFrameCount, 8);
  EXPECT_EQ(page.m_Animation.m_nTime, 120u);
  ASSERT_TRUE(plat::ui::automation::WaitUntilIdle(2000));
  const int first = page.m_Animation.m_nFrame;
  for (int tick = 1; tick <= 9; ++tick) {
    plat::clock::Advance(120);
    ASSERT_TRUE(plat::ui::automation::WaitUntilIdle(2000));
    EXPECT_EQ(page.m_Animation.m_nFrame, (first + tick) % 8) << tick;
  }

  plat::ui::InjectKey(VK_ESCAPE, true, dlg);
  plat::ui::InjectKey(VK_ESCAPE, false, dlg);
  plat::ui::InjectKey(VK_RETURN, true, dlg);
  plat::ui::InjectKey(VK_RETURN, false, dlg);
  ::PostMessage(dlg, WM_CLOSE, 0, 0);
  ::PostMessage(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
  ::SendMessage(dlg, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), 0);
  ASSERT_TRUE(plat::ui::automation::WaitUntilIdle(2000));
  EXPECT_FALSE(ended.load());
  EXPECT_TRUE(IsWindow(dlg));
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_FALSE(page.HasJobReturned());

  gate.Open();
  worker.join();
  EXPECT_EQ(modal, IDOK);
  EXPECT_EQ(page.GetJobResult(), 71282);
  EXPECT_FALSE(IsWindow(dlg));
  // The job stopped the animation.
  const int last = page.m_Animation.m_nFrame;
  plat::clock::Advance(1200);
  EXPECT_EQ(page.m_Animation.m_nFrame, last);
}

// A page that cannot be made: the job runs on the calling thread under the
// wait cursor and its result is still the answer.
TEST_F(WaitPage, AJobWhosePageCannotBeShownRunsDirectly) {
  const DWORD caller = GetCurrentThreadId();
  DWORD jobThread = 0;
  HCURSOR during = 0;
  plat::fail::Set("CreateWindowEx", 8);
  const int result = CWaitDlg::RunJob(Wizard(), wizard_.get(), [&](INT_PTR) {
    jobThread = GetCurrentThreadId();
    during = plat::ui::CurrentCursor();
    return 200;
  }, 0);
  plat::fail::ClearAll();
  EXPECT_EQ(result, 200);
  EXPECT_EQ(jobThread, caller);
  EXPECT_EQ(during, LoadCursor(0, IDC_WAIT));
  EXPECT_NE(plat::ui::CurrentCursor(), LoadCursor(0, IDC_WAIT));
  EXPECT_TRUE(Logged(u"CWaitDlg : the waiting page did not run, the job runs here"));
}

}  // namespace
