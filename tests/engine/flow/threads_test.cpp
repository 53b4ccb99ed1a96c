// The threads of the flow engine and the command processor: the flow
// thread's start and end, the command thread, and the wait-for-process thread
// on real programs.
#include <mutex>

#include "tests/engine/flow/flow_test_support.h"

#include "platform/base/handles.h"
#include "platform/process/sync.h"

#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/process/process.h"
#include "platform/process/sync.h"
#include "tests/fixtures/stub_program/stub_fixture.h"

namespace {

using namespace flowtest;

// What reached the plug-in host: commands the table does not handle yet.
struct PluginCall {
  std::u16string cmd;
  std::u16string param0;
  // The thread the handler ran on, compared with the test thread to prove that a command ran in
  // the background.
  DWORD thread;
};
// Guards g_calls, which engine threads append to while the test thread polls it.
std::mutex g_callsLock;
std::vector<PluginCall> g_calls;

// Claims every command that reaches it, so a flow does not stop at a name without a built-in
// handler. It writes no out value.
bool RecordPlugin(HKEY, __COMMAND_INFO* pCmd, LONG*, const WCHAR* pszParam0, const WCHAR*, const WCHAR*, const WCHAR*,
                  const WCHAR*, const WCHAR*, DWORD, HWND, HWND) {
  std::lock_guard lock(g_callsLock);
  g_calls.push_back({pCmd->cmd, pszParam0, plat::ui::CurrentThreadId()});
  return true;
}

// Returns copies made under the lock, so the caller can examine them while other threads go on
// appending.
std::vector<PluginCall> Calls(const char16_t* cmd) {
  std::lock_guard lock(g_callsLock);
  std::vector<PluginCall> out;
  for (const auto& c : g_calls)
    if (c.cmd == cmd) out.push_back(c);
  return out;
}

class Threads : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    {
      std::lock_guard lock(g_callsLock);
      g_calls.clear();
    }
    CCmdProcessor::SetPluginCommandHandler(&RecordPlugin);
  }
};

// Two command threads run here, one for SUB and one for FLOW_INIT, and each reports through
// sub_done with its own value of ROUTE. Distinct values show that the threads do not share
// variables, and the thread ids show that neither ran on the test thread.
TEST_F(Threads, TheCommandThreadRunsItsFlowToTheEndWithoutPagesOnItsOwnProcessor) {
  LoadFlowFixture("requests.xml");
  StartFlow(u"CMD_THREAD");
  PumpUntil([] { return Calls(u"sub_done").size() == 2; });
  RunUntilIdle();
  auto done = Calls(u"sub_done");
  std::vector<std::u16string> params = {done[0].param0, done[1].param0};
  // The two threads may finish in either order, so the values are sorted before they are compared.
  std::sort(params.begin(), params.end());
  // "#ROUTE#" took the command thread's own variable.
  EXPECT_EQ(params, (std::vector<std::u16string>{u"from_sub", u"init"}));
  for (const auto& c : done) EXPECT_NE(c.thread, plat::ui::CurrentThreadId());
  EXPECT_TRUE(Logged(u"[Command Thread] Init Flow Manager Succes ==> [SUB]"));
  EXPECT_TRUE(Logged(u"[Command Thread] Init Flow Manager Succes ==> [FLOW_INIT]"));
  // Its page and its terminate ran, showed nothing and did not stop it.
  auto commands = Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), u"open_dlg SUB_PAGE"), commands.end());
  EXPECT_EQ(std::count(commands.begin(), commands.end(), u"terminate"), 1);
  EXPECT_TRUE(wizard_.requests.empty());
  EXPECT_FALSE(quit_);
  // The shared processor's variables are its own.
  __COMMAND_INFO check{};
  // param1 stays empty, so the answer 1 means that ROUTE is unset in the application's processor.
  // A value leaking from a command thread would give 0.
  plat::CopyTruncate(check.cmd, 256, u"check_variable");
  plat::CopyTruncate(check.param0, 1024, u"ROUTE");
  LONG out = -1;
  EXPECT_EQ(app_->m_CmdProcessor.ExecuteCmd(&check, &out), 0u);
  EXPECT_EQ(out, 1);
}

class WaitForProcess : public Threads {
 protected:
  void SetUp() override {
    Threads::SetUp();
    // drive_c/Tools is C:\Tools to the program, so the stub must be installed here before Start
    // can launch it.
    plvtest::InstallStub(root_.path() + "/drive_c/Tools/stub");
    LoadFlowFixture("requests.xml");
    processor_.Init(g_ScriptManager.GetProductKey().m_hKey, nullptr);
  }
  // The command line is a local array because CreateProcessW may write to it, so a literal must
  // not be passed. The thread handle is closed at once; the process handle goes to the caller,
  // which needs it both for the wait thread and to end the program.
  HANDLE Start() {
    WCHAR line[] = u"C:\\Tools\\stub.exe sleep=60000";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    return pi.hProcess;
  }
  // Keeps the entries that begin with "add_reg " and cuts off those eight characters, space
  // included: "add_reg FIRST" gives "FIRST". The order is that of the log, which the tests rely
  // on.
  std::vector<std::u16string> Registered() {
    std::vector<std::u16string> items;
    // "add_reg" has a handler of its own: its COMMAND lines tell what ran.
    for (const auto& c : Commands())
      if (c.rfind(u"add_reg ", 0) == 0) items.push_back(c.substr(8));
    return items;
  }
  CCmdProcessor processor_;
};

// The wait of 200 ms is on the program's own handle and serves as a pause: the program is still
// running, so nothing may be registered yet. Only after TerminateProcess may the command appear.
TEST_F(WaitForProcess, RegistersTheItemOnlyOnceTheProgramHasEnded) {
  HANDLE program = Start();
  ASSERT_EQ(processor_.StartWaitProcessThread(program, u"Install_VC"), 0u);
  // Give the wait thread a chance to act too early.
  WaitForSingleObject(program, 200);
  EXPECT_TRUE(Registered().empty());
  ASSERT_TRUE(TerminateProcess(program, 0));
  PumpUntil([&] { return !Registered().empty(); });
  EXPECT_EQ(Registered(), (std::vector<std::u16string>{u"Install_VC"}));
  EXPECT_TRUE(LoggedInOrder({u"COMMAND : cmd = [add_reg] param0 = [Install_VC] param1 = [] param2 = [] param3 = [] "
                             u"param4 = [] option = [] dwParam = [0]"}));
}

// The programs end in the reverse order of their start. If the second call replaced the first
// one's handle or item, the first registration would not be SECOND, or FIRST would be missing at
// the end.
TEST_F(WaitForProcess, TwoWaitsKeepTheirOwnProgramAndItem) {
  HANDLE first = Start();
  HANDLE second = Start();
  ASSERT_EQ(processor_.StartWaitProcessThread(first, u"FIRST"), 0u);
  ASSERT_EQ(processor_.StartWaitProcessThread(second, u"SECOND"), 0u);
  ASSERT_TRUE(TerminateProcess(second, 0));
  PumpUntil([&] { return Registered().size() == 1; });
  EXPECT_EQ(Registered(), (std::vector<std::u16string>{u"SECOND"}));
  ASSERT_TRUE(TerminateProcess(first, 0));
  PumpUntil([&] { return Registered().size() == 2; });
  EXPECT_EQ(Registered(), (std::vector<std::u16string>{u"SECOND", u"FIRST"}));
}

using FlowThread = FlowTest;

// The failpoint makes CreatePipe fail with error 8, which StartFlowThread must hand back
// unchanged. The thread handle stays 0, so later code can see that there is no thread to wait for.
TEST_F(FlowThread, AFailedPipeIsTheResultAndStartsNoThread) {
  LoadFlowFixture("walk.xml");
  CMainInstApp app;
  plat::fail::Set("CreatePipe", 8);
  EXPECT_EQ(app.StartFlowThread(u"IF_PLAIN"), 8u);
  EXPECT_EQ(app.m_hFlowThread, 0u);
  EXPECT_TRUE(Logged(u"Create Flow Pipe"));
}

TEST_F(FlowThread, AnEmptyNameRunsInstall) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"");
  RunUntilIdle();
  EXPECT_TRUE(Logged(u"[Flow Thread] Init Flow Manager Succes ==> [INSTALL]"));
  EXPECT_EQ(Commands().front(), u"update_result install");
}

// The thread function is called directly on the test thread. A null pointer and a zeroed block are
// both refused, each with its own log line, hence the count of 2.
TEST_F(FlowThread, AnInvalidParameterBlockEndsTheThreadAtOnce) {
  EXPECT_EQ(CMainInstApp::ProcessForFlow(nullptr), 0u);
  __FLOW_THREAD_PARAM param{};
  EXPECT_EQ(CMainInstApp::ProcessForFlow(&param), 0u);
  EXPECT_EQ(Count(u"[Flow Thread] Parameter is invalid!!!"), 2u);
}

// NO_TERMINATE runs out of commands and leaves the thread waiting in a pipe read. Closing the only
// write end breaks that read with error 109, and the thread must end instead of retrying.
TEST_F(FlowThread, ClosingTheWriteEndFailsTheReadAndEndsTheThread) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"NO_TERMINATE");
  RunUntilIdle();
  CloseHandle(app_->m_hFlowPipe);
  // Cleared so that the closed handle cannot be used or closed again through app_.
  app_->m_hFlowPipe = 0;
  EXPECT_EQ(WaitForSingleObject(app_->m_hFlowThread, 10000), WAIT_OBJECT_0);
  auto lines = Lines();
  auto at = std::find(lines.begin(), lines.end(), u"[Flow Thread]Read Pipe Flow data fail");
  ASSERT_NE(at, lines.end());
  // The error text is expected on the very next line, so that line must exist before it is read.
  ASSERT_NE(at + 1, lines.end());
  EXPECT_NE((at + 1)->find(u"Error Code = 109 :The pipe has been ended."), std::u16string::npos);
}

// StopFlow returns only once the thread has ended, so the read end is already closed when the last
// write is tried. Writing to a pipe without a reader gives 232.
TEST_F(FlowThread, TheTerminateRecordEndsTheThread) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"NO_TERMINATE");
  RunUntilIdle();
  StopFlow();
  EXPECT_TRUE(Logged(u"[Flow Thread]Flow Thread Terminated!!!"));
  // Its read end went with it: a later record cannot be written.
  EXPECT_EQ(WriteFlowPipeData(app_->m_hFlowPipe, FLOW_CMD_NEXT, 0, 1), 232u);
}

// The constructor registers the application and its processor, and the destructor withdraws them.
// The first check also shows that the fixture creates no application before a flow is started.
TEST_F(FlowThread, TheApplicationsProcessorIsTheSharedOne) {
  EXPECT_EQ(glGetCmdProcessor(), nullptr);
  {
    CMainInstApp app;
    EXPECT_EQ(glGetApp(), &app);
    EXPECT_EQ(glGetCmdProcessor(), &app.m_CmdProcessor);
  }
  EXPECT_EQ(glGetCmdProcessor(), nullptr);
}

}  // namespace
