// The flow thread and the wizard window: requests sent across threads while
// the flow thread blocks, the end of the program by "terminate", and the
// sends between threads that the flow's commands rely on.
#include <atomic>

#include "tests/engine/flow/flow_test_support.h"

#include "platform/base/text.h"

namespace {

using namespace flowtest;

using WizardRequests = FlowTest;

TEST_F(WizardRequests, OpenDlgReachesTheUiThreadWhileTheFlowThreadIsBlocked) {
  LoadFlowFixture("requests.xml");
  bool senderBlocked = false;
  DWORD sender = 0;
  wizard_.onRequest = [&](WPARAM type, const __COMMAND_INFO*) {
    if (type != WIZARD_OPEN_DLG) return;
    // The flow thread logs this as soon as its send returns.
    senderBlocked = Logged(u"COMMAND : cmd = [open_dlg] param0 = [P1] param1 = [] param2 = [] param3 = [] param4 = [] "
                           u"option = [] dwParam = [0]") &&
                    !Logged(u"[Flow Thread]Wait Command result ... ");
    for (const auto& e : plat::ui::journal::Messages())
      if (e.kind == plat::ui::journal::Kind::Sent && e.msg == WM_USER_WIZARD) sender = e.thread;
  };
  StartFlow(u"PAGE_THEN");
  RunUntilIdle();
  EXPECT_TRUE(senderBlocked);
  EXPECT_EQ(Requests(), (std::vector<std::u16string>{u"1 open_dlg P1"}));
  ASSERT_EQ(wizard_.requests.size(), 1u);
  EXPECT_EQ(wizard_.requests[0].thread, plat::ui::CurrentThreadId());
  EXPECT_NE(sender, 0u);
  EXPECT_NE(sender, plat::ui::CurrentThreadId());

  // No record, no move: the flow ends where it waited.
  StopFlow();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"open_dlg P1"}));
}

TEST_F(WizardRequests, TheNextRecordMovesTheFlowOnAndTerminateEndsTheWizardsLoop) {
  LoadFlowFixture("requests.xml");
  StartFlow(u"PAGE_THEN", {Next(0)});
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"open_dlg P1", u"update_result after", u"terminate"}));
  EXPECT_TRUE(quit_);
  EXPECT_FALSE(IsWindowVisible(wizard_));
  // The hide from the flow thread was handled on the window's own thread.
  ASSERT_FALSE(wizard_.others.empty());
  EXPECT_EQ(wizard_.others.back().msg, static_cast<UINT>(WM_SHOWWINDOW));
  EXPECT_EQ(wizard_.others.back().thread, plat::ui::CurrentThreadId());
}

TEST_F(WizardRequests, EachWizardCommandSendsItsRequestWithTheRecord) {
  LoadFlowFixture("requests.xml");
  StartFlow(u"REQUESTS", {Next(0), Next(0)});
  RunUntilIdle();
  EXPECT_EQ(Requests(), (std::vector<std::u16string>{u"8 set_history H", u"11 set_history_section S",
                                                     u"9 update_history U", u"12 stop_pnp_thread", u"2 cancel",
                                                     u"4 do_modal M", u"1 OPEN_DLG P"}));
  EXPECT_EQ(Commands().back(), u"terminate");
}

TEST_F(WizardRequests, VariablesAndOptionsSteerTheFlowAndFillItsTexts) {
  LoadFlowFixture("requests.xml");
  StartFlow(u"VARIABLES", {Next(0)});
  RunUntilIdle();
  EXPECT_EQ(Requests(), (std::vector<std::u16string>{u"1 open_dlg PAGE_manual"}));
  EXPECT_TRUE(Logged(u"Next Command [open_dlg,PAGE_#ROUTE#,,,,,0]"));
  EXPECT_NE(std::find(Commands().begin(), Commands().end(), u"update_result option_on"), Commands().end());
}

// A page worker runs a command that sends to the wizard; the wizard, inside
// that send, sends back to the worker, which is itself blocked in its send.
TEST_F(WizardRequests, ASendBackToASenderThatIsBlockedInItsSendIsHandled) {
  LoadFlowFixture("requests.xml");
  ASSERT_TRUE(wizard_.Create());
  CCmdProcessor processor;
  processor.Init(g_ScriptManager.GetProductKey().m_hKey, &wizard_);
  uitest::LoopThread worker;
  DWORD ranOn = 0;
  wizard_.onRequest = [&](WPARAM, const __COMMAND_INFO*) { worker.Call([&] { ranOn = plat::ui::CurrentThreadId(); }); };
  std::atomic<bool> done{false};
  LONG out = 0;
  worker.Post([&] {
    ExecuteCmdWithParam(&processor, &out, u"open_dlg", u"FROM_WORKER", 0);
    done = true;
  });
  PumpUntil([&] { return done.load(); });
  EXPECT_EQ(ranOn, worker.id());
  EXPECT_EQ(out, CMD_RESULT_WAIT);
  EXPECT_EQ(Requests(), (std::vector<std::u16string>{u"1 open_dlg FROM_WORKER"}));
}

// A plug-in command on the flow thread runs a dialog modally, owned by the
// wizard on the UI thread.
std::atomic<HWND> g_modalDialog{0};
std::atomic<DWORD> g_modalThread{0};
std::atomic<INT_PTR> g_modalResult{0};

class ModalPage : public plat::ui::Dialog {
 protected:
  BOOL OnInitDialog() override {
    g_modalDialog = GetSafeHwnd();
    return TRUE;
  }
};

bool RunModalPlugin(HKEY, __COMMAND_INFO* pCmd, LONG*, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*,
                    const WCHAR*, const WCHAR*, DWORD, HWND hOwner, HWND) {
  if (!plat::EqualsNoCase(pCmd->cmd, u"run_modal")) return false;
  g_modalThread = plat::ui::CurrentThreadId();
  ModalPage page;
  g_modalResult = page.DoModal(hOwner);
  return true;
}

TEST_F(WizardRequests, AModalLoopOnTheFlowThreadIsOwnedByTheUiThreadsWindow) {
  LoadFlowFixture("requests.xml");
  CCmdProcessor::SetPluginCommandHandler(&RunModalPlugin);
  StartFlow(u"PLUGIN_MODAL");
  PumpUntil([&] { return g_modalDialog.load() != 0 && !IsWindowEnabled(wizard_); });
  EXPECT_NE(g_modalThread.load(), plat::ui::CurrentThreadId());
  PostMessage(g_modalDialog, WM_COMMAND, IDOK, 0);
  RunUntilIdle();
  EXPECT_EQ(g_modalResult.load(), IDOK);
  EXPECT_TRUE(IsWindowEnabled(wizard_));
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"run_modal", u"update_result after"}));
  // The owner was disabled and enabled again through its own thread.
  std::vector<WPARAM> enables;
  for (const auto& r : wizard_.others) {
    if (r.msg != WM_ENABLE) continue;
    enables.push_back(r.wp);
    EXPECT_EQ(r.thread, plat::ui::CurrentThreadId());
  }
  EXPECT_EQ(enables, (std::vector<WPARAM>{FALSE, TRUE}));
}

TEST_F(WizardRequests, ASendToAnOwnerWhoseThreadHasEndedReturns) {
  LoadFlowFixture("requests.xml");
  uitest::Probe owner;
  {
    uitest::LoopThread ownerThread;
    ownerThread.Call([&] { ASSERT_TRUE(owner.Create()); });
    ownerThread.Quit();
    ownerThread.Join();
  }
  StartFlow(u"PAGE_THEN", {}, &owner);
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"open_dlg P1"}));
  EXPECT_TRUE(Logged(u"[Flow Thread]Wait Command result ... "));
  EXPECT_FALSE(owner.Got(WM_USER_WIZARD));
}

}  // namespace
