#include "tests/engine/flow/flow_test_support.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/sys/sys.h"
#include "tests/support/log_environment.h"

namespace flowtest {

namespace {

// The window's own message for writing a queued reaction; it must differ from WM_USER_WIZARD and
// the other messages handled here.
constexpr UINT kReact = WM_APP + 0x2A0;

using plvtest::LogEnvironment;

// Idle counts these as whole lines, including the trailing space of the first. If the flow
// thread's text changes, this list must follow, or RunUntilIdle will not see the flow as idle.
const char16_t* const kWaitPoints[] = {
    u"[Flow Thread]Wait Command result ... ",
    u"[Flow Thread]Get Next command fail!!!",
    u"[Flow Thread] FLOW_CMD_BACK.. Get back command fail!!!",
    u"[Flow Thread]Get Back command fail!!!",
};

// The text between "<key> = [" and the next "]".
std::u16string Field(const std::u16string& line, std::u16string_view key) {
  std::u16string open = std::u16string(key) + u" = [";
  std::size_t at = line.find(open);
  if (at == std::u16string::npos) return {};
  at += open.size();
  // A value ends at its first closing bracket, so "param0 = [P1]" gives P1. Without a closing
  // bracket the rest of the line is returned.
  return line.substr(at, line.find(u']', at) - at);
}

// Builds the short form the tests compare: open_dlg, P1 and back become "open_dlg P1 <back>".
// Empty parts leave no space or brackets behind.
std::u16string Describe(std::u16string cmd, std::u16string_view param0, std::u16string_view option) {
  if (!param0.empty()) cmd += u" " + std::u16string(param0);
  if (!option.empty()) cmd += u" <" + std::u16string(option) + u">";
  return cmd;
}

}  // namespace

std::string FixturePath(const std::string& file) { return std::string(PLV_SOURCE_DIR) + "/tests/fixtures/flows/" + file; }

BOOL WizardStandIn::Create() { return CreateEx(0, uitest::PlainClass(), u"wizard", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, 0); }

LRESULT WizardStandIn::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER_WIZARD) {
    // Copied first, as the wizard does: commands it runs meanwhile reuse the record.
    auto* record = reinterpret_cast<const __COMMAND_INFO*>(lp);
    Request r;
    r.type = wp;
    if (record) r.record = *record;
    r.thread = plat::ui::CurrentThreadId();
    requests.push_back(r);
    // The callback gets the stored copy, so commands it runs cannot change what it is looking at.
    if (onRequest) onRequest(wp, &requests.back().record);
    // Other requests take no reaction from the queue, so a test lists one per page and ignores
    // steps such as update_history.
    if ((wp == WIZARD_OPEN_DLG || wp == WIZARD_DO_MODAL) && !reactions.empty()) {
      posted_.push_back(reactions.front());
      reactions.pop_front();
      ++pendingReactions;
      // Posted rather than written here, so this handler returns to its caller before the answer
      // goes out. The index picks the matching entry even when several are waiting.
      PostMessage(kReact, posted_.size() - 1, 0);
    }
    return TRUE;
  }
  if (msg == kReact) {
    const Reaction& r = posted_[wp];
    EXPECT_EQ(WriteFlowPipeData(pipe, r.type, r.value, r.count), 0u);
    // Lowered after the write, so Idle cannot report rest while an answer is still on its way to
    // the pipe.
    --pendingReactions;
    return 0;
  }
  if (msg == WM_ENABLE || msg == WM_SHOWWINDOW) others.push_back({msg, wp, lp, plat::ui::CurrentThreadId()});
  return Window::WindowProc(msg, wp, lp);
}

void FlowTest::SetUp() {
  UiTest::SetUp();
  log_start_ = LogEnvironment::Read().size();
  plat::program::SetHostPath(root_.scratch() + "/PLVSetup");
  // The script manager outlives a test when the cases share one process.
  g_ScriptManager.m_ProductKey.Close();
  // The key's fields are cleared by hand as well, so that the next InitRegistry starts from a key
  // that was not opened.
  g_ScriptManager.m_ProductKey.m_hKey = 0;
  g_ScriptManager.m_ProductKey.m_bOpened = 0;
  CCmdProcessor::SetPluginCommandHandler(nullptr);
}

void FlowTest::TearDown() {
  // A thread still running is stopped first, because it uses the window and the application that
  // are destroyed next.
  if (app_ && app_->m_hFlowThread && !FlowThreadEnded()) StopFlow();
  if (IsWindow(wizard_.GetSafeHwnd())) wizard_.DestroyWindow();
  app_.reset();
  CCmdProcessor::SetPluginCommandHandler(nullptr);
  UiTest::TearDown();
}

// Setup.xml and Data.xml come from the fixtures and only Flow.xml varies. The files must be in
// place before Load reads them.
void FlowTest::LoadFlowText(const std::string& xml) {
  const std::string data = root_.scratch() + "/Data/";
  plvtest::WriteHostFile(data + "Setup.xml", plvtest::ReadHostFile(FixturePath("Setup.xml")));
  plvtest::WriteHostFile(data + "Data.xml", plvtest::ReadHostFile(FixturePath("Data.xml")));
  plvtest::WriteHostFile(data + "Flow.xml", xml);
  ASSERT_EQ(g_ScriptManager.Load(), 0u);
  ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
}

void FlowTest::LoadFlowFixture(const std::string& file) { LoadFlowText(plvtest::ReadHostFile(FixturePath(file))); }

void FlowTest::StartFlow(const char16_t* name, std::deque<Reaction> reactions, plat::ui::Window* owner) {
  app_ = std::make_unique<CMainInstApp>();
  if (!owner) {
    if (!IsWindow(wizard_.GetSafeHwnd())) {
      ASSERT_TRUE(wizard_.Create());
    }
    owner = &wizard_;
  }
  wizard_.reactions = std::move(reactions);
  app_->m_CmdProcessor.Init(g_ScriptManager.GetProductKey().m_hKey, owner);
  ASSERT_EQ(app_->StartFlowThread(name), 0u);
  // The wizard needs the pipe before START is written, since it answers the first page through it.
  wizard_.pipe = app_->m_hFlowPipe;
  // A thread that could not start its flow may have closed its end already.
  if (WriteFlowPipeData(app_->m_hFlowPipe, FLOW_CMD_START, 0, 0) != 0) {
    EXPECT_TRUE(FlowThreadEnded());
  }
}

void FlowTest::Write(Reaction reaction) {
  ASSERT_EQ(WriteFlowPipeData(app_->m_hFlowPipe, reaction.type, reaction.value, reaction.count), 0u);
}

bool FlowTest::FlowThreadEnded() const { return WaitForSingleObject(app_->m_hFlowThread, 0) == WAIT_OBJECT_0; }

void FlowTest::Pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // WM_QUIT is remembered and the loop goes on, so messages behind it are still delivered.
      quit_ = true;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// At rest, everything written has been read and each read has led to one wait line. After START
// and three Nexts that is 4 written, 4 read and 4 waits; with only 3 waits the thread is still
// working on the last one. An ended thread counts as idle whatever the numbers are.
bool FlowTest::Idle() const {
  if (wizard_.pendingReactions > 0) return false;
  if (FlowThreadEnded()) return true;
  std::size_t written = 0, read = 0;
  for (const auto& e : plat::ui::journal::PipeRecords())
    (e.direction == plat::ui::journal::PipeDirection::Written ? written : read)++;
  if (read != written) return false;
  std::size_t waits = 0;
  for (const auto& line : Lines())
    for (const char16_t* w : kWaitPoints)
      if (line == w) ++waits;
  return waits == read;
}

void FlowTest::RunUntilIdle() {
  for (;;) {
    Pump();
    if (Idle()) {
      // What the flow thread posted before it came to wait.
      Pump();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FlowTest::PumpUntil(const std::function<bool()>& done) {
  for (;;) {
    Pump();
    if (done()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void FlowTest::StopFlow() {
  Write({FLOW_CMD_TERMINATE, 0, 0});
  // Messages are pumped while waiting, because the flow thread may need the wizard's reply before
  // it can end, and this thread gives it.
  while (!FlowThreadEnded()) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::u16string> FlowTest::Lines() const {
  std::u16string text = LogEnvironment::Read().substr(log_start_);
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) break;  // a line still being written
    std::u16string line = text.substr(start, end - start);
    // "[HH:mm:ss]  " in front of each written line.
    if (line.size() >= 12 && line[0] == u'[' && line[9] == u']' && line.compare(10, 2, u"  ") == 0) line.erase(0, 12);
    lines.push_back(line);
    // Skips the two characters of the line break.
    start = end + 2;
  }
  return lines;
}

// Compares whole lines without their time stamp; part of a line is no match.
bool FlowTest::Logged(std::u16string_view line) const {
  for (const auto& l : Lines())
    if (l == line) return true;
  return false;
}

std::size_t FlowTest::Count(std::u16string_view line) const {
  std::size_t n = 0;
  for (const auto& l : Lines())
    if (l == line) ++n;
  return n;
}

// The wanted lines must appear in this order, but other lines may stand between them.
bool FlowTest::LoggedInOrder(const std::vector<std::u16string>& wanted) const {
  std::size_t i = 0;
  for (const auto& l : Lines())
    if (i < wanted.size() && l == wanted[i]) ++i;
  return i == wanted.size();
}

// Read from the log and not from the wizard, so commands that send it no request are listed too.
std::vector<std::u16string> FlowTest::Commands() const {
  std::vector<std::u16string> out;
  for (const auto& l : Lines())
    if (l.rfind(u"COMMAND : cmd = [", 0) == 0) out.push_back(Describe(Field(l, u"cmd"), Field(l, u"param0"), Field(l, u"option")));
  return out;
}

// Puts the request type as a number in front of the short form, to tell apart requests with the
// same command.
std::vector<std::u16string> FlowTest::Requests() const {
  std::vector<std::u16string> out;
  for (const auto& r : wizard_.requests)
    out.push_back(plat::Format(u"%d ", static_cast<int>(r.type)) +
                  Describe(r.record.cmd, plat::BufferView(r.record.param0, 1024), plat::BufferView(r.record.option, 1024)));
  return out;
}

}  // namespace flowtest
