// The commands in a real flow on the application's flow thread: the out
// values steer IF and SWITCH to marker commands, and the message page of
// "check_env" runs on the flow thread until the automation answers it.
#include <atomic>

#include "engine/discovery/DscPnt.h"
#include "platform/base/text.h"
#include "platform/process/thread.h"
#include "platform/services/services.h"
#include "platform/shell/shell.h"
#include "platform/ui/msgbox.h"
#include "tests/engine/flow/flow_test_support.h"

namespace {

using namespace flowtest;
namespace automation = plat::ui::automation;

constexpr const char* kFlow = R"(<?xml version="1.0" encoding="UTF-8"?>
<FLOW>
  <INSTALL>
    <COMMAND cmd="check_spooler"/>
    <COMMAND cmd="open_url" param0="http://127.0.0.1/help"/>
    <IF cmd="is_selected_printer_available">
      <TRUE><COMMAND cmd="update_result" param0="selected"/></TRUE>
      <FALSE><COMMAND cmd="update_result" param0="none selected"/></FALSE>
    </IF>
    <SWITCH cmd="check_env" param0="Install .NET first.">
      <CASE value="1"><COMMAND cmd="update_result" param0="env ok"/></CASE>
      <CASE value="0"><COMMAND cmd="update_result" param0="env missing"/></CASE>
    </SWITCH>
    <COMMAND cmd="refresh_system"/>
    <COMMAND cmd="removehwwizarddialog"/>
    <COMMAND cmd="update_result" param0="end"/>
    <COMMAND cmd="terminate"/>
  </INSTALL>
</FLOW>)";

std::atomic<DWORD> g_pageThread{0};
std::atomic<int> g_pageAnswer{0};

bool Page(HWND owner, const WCHAR* page, const WCHAR* text) {
  g_pageThread = GetCurrentThreadId();
  g_pageAnswer = MessageBox(owner, text, page, MB_OK);
  return true;
}

class SystemFlows : public FlowTest {
 protected:
  void TearDown() override {
    CCmdProcessor::SetMessagePage(nullptr);
    automation::ResetMessageBoxes();
    FlowTest::TearDown();
  }
  // The flows' fixtures with a .NET requirement the machine does not meet.
  void Load() {
    LoadFlowText(kFlow);
    std::string setup = plvtest::ReadHostFile(FixturePath("Setup.xml"));
    setup.insert(setup.find("</PROGRAM_INFO>"),
                 "<ENVIRONMENTS><DOTNET><KEY>Software\\NET\\v4</KEY></DOTNET></ENVIRONMENTS>");
    plvtest::WriteHostFile(root_.scratch() + "/Data/Setup.xml", setup);
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
  }
};

TEST_F(SystemFlows, TheOutValuesSteerTheFlowAndTheMessagePageRunsOnTheFlowThread) {
  Load();
  ASSERT_EQ(plat::services::SetService({u"Spooler", u"Print Spooler", SERVICE_STOPPED, SERVICE_AUTO_START}), 0u);
  plat::shell::ClearJournal();
  glGetIO().SetSelectPrinter(-1);
  CCmdProcessor::SetMessagePage(&Page);
  automation::SetUnscripted(automation::Unscripted::StayOpen);
  g_pageThread = 0;
  StartFlow(u"INSTALL");
  // The flow thread sits in the modal page while the test thread waits.
  ASSERT_TRUE(automation::WaitForOpenMessageBoxes(1, 20000));
  const auto boxes = automation::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Install .NET first.");
  EXPECT_EQ(boxes[0].caption, u"MESSAGEBOX_DLG");
  EXPECT_TRUE(automation::AnswerOpenMessageBox(IDOK));
  // "terminate" hides the wizard and ends its loop.
  PumpUntil([this] { return quit_; });
  EXPECT_EQ(g_pageThread.load(), boxes[0].thread);
  EXPECT_NE(g_pageThread.load(), GetCurrentThreadId());
  EXPECT_EQ(g_pageAnswer.load(), IDOK);
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{
                            u"check_spooler", u"open_url http://127.0.0.1/help", u"is_selected_printer_available",
                            u"update_result none selected", u"check_env Install .NET first.",
                            u"update_result env missing", u"refresh_system", u"removehwwizarddialog",
                            u"update_result end", u"terminate"}));
  EXPECT_EQ(plat::services::Find(u"Spooler")->state, SERVICE_RUNNING);
  ASSERT_EQ(plat::shell::Journal().size(), 2u);
  EXPECT_EQ(plat::shell::Journal()[1].kind, "url");
}

}  // namespace
