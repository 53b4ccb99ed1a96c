// How a run starts: the flow chosen from the command line, and a second
// start while the first runs.
#include <ostream>

#include "tests/e2e/e2e_support.h"

namespace {

// Starts the program with different command lines and checks which flow and first page come up,
// what is logged and what is left in the registry. The cases of Choice feed one parameterised
// test, and separate fixtures cover uninstalling, a second start beside a running one, and a page
// made by a plug-in. Fixture files and patches are put in place before Start, since the program
// works from them. The product key ties the tests together: it exists while a run goes on and is
// gone once the run has ended.
struct Choice {
  const char* name;
  std::vector<std::string> args;
  const char* flow;
  bool announced;       // "Setup Flow is [...]" in the log
  const char* page;     // the first page
  const char* caption;  // the wizard's title on it
};
// ctest names the case, not its bytes.
inline void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

class FlowChoice : public e2e::Run, public ::testing::WithParamInterface<Choice> {};

// Each case runs the program from start to exit, because the log and the removal of the key can
// only be judged after it has ended.
TEST_P(FlowChoice, TheCommandLineChoosesTheFlow) {
  const Choice& c = GetParam();
  UseFixture("Flow.xml");
  const pid_t pid = Start(c.args);
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage(c.page));
  EXPECT_NE(Find("WIZARD").find(std::string("text=\"") + c.caption + "\""), std::string::npos) << Find("WIZARD");
  // The query's exit code tells whether the key exists: 0 when it does, 1 when it does not.
  EXPECT_EQ(Reg(std::string("query ") + kProductKey).code, 0) << "the run keeps its state under the product key";
  // Closing the wizard raises a question, so its answer is set first.
  Auto("answer ok");
  Auto("close WIZARD");
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, std::string("[Flow Thread] Init Flow Manager Succes ==> [") + c.flow + "]"), 1) << log;
  EXPECT_EQ(Count(log, std::string("Setup Flow is [") + c.flow + "]"), c.announced ? 1 : 0);
  // Counts the announcement for whatever flow name, so a second one naming another flow would fail
  // here although the line above passes.
  EXPECT_EQ(Count(log, "Setup Flow is ["), c.announced ? 1 : 0);
  EXPECT_EQ(Reg(std::string("query ") + kProductKey).code, 1) << "the product key is deleted at exit";
}

// The cases also fix precedence: /REGISTERONLY wins although /UPDATE comes first, and /PHONE
// changes the flow only together with /COUNTRY. Without a choice INSTALL runs and is not
// announced.
INSTANTIATE_TEST_SUITE_P(
    Parameters, FlowChoice,
    ::testing::Values(
        Choice{"None", {}, "INSTALL", false, "TEST_PAGE", "Pellavo Setup"},
        Choice{"PhoneWithoutCountry", {"/PHONE", "5550100"}, "INSTALL", false, "TEST_PAGE", "Pellavo Setup"},
        Choice{"Update", {"/UPDATE"}, "UPDATE", true, "FINISH", "Pellavo Setup"},
        Choice{"RegisterOnlyBeforeUpdate", {"/UPDATE", "/REGISTERONLY"}, "REGISTERONLY_FROM_PLV", true,
               "REGISTER_DONE", "Pellavo Account Registration"},
        Choice{"ChangeModel", {"/CHANGEMODEL"}, "CHANGEMODEL_FROM_PLV", true, "CONFIRM", "Pellavo Printer Change"},
        Choice{"PhoneAndCountry", {"/PHONE", "5550100", "/COUNTRY", "1"}, "FLOW_FROM_PLV", true, "FINISH",
               "Pellavo Printer Registration"}),
    [](const auto& info) { return std::string(info.param.name); });

class Uninstall : public e2e::Run {};

// There is no wait for readiness or a page, as this run shows neither and ends by itself.
TEST_F(Uninstall, ReportsWithoutAWindowAndCleansUp) {
  UseFixture("Flow.xml");
  const pid_t pid = Start({"/UNINSTALL"});
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Init Flow Manager Succes"), 0) << "no flow runs";
  EXPECT_EQ(Count(log, "Delete Temp Directory =============="), 1) << log;
  EXPECT_EQ(Reg(std::string("query ") + kProductKey).code, 1);
}

class SecondInstance : public e2e::Run {};

TEST_F(SecondInstance, BringsTheFirstToTheFrontAndWritesNothing) {
  UseFixture("Flow.xml");
  const pid_t first = Start();
  ASSERT_TRUE(WaitReady(first));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  const std::string before = Reg(std::string("export ") + kProductKey).out;
  // Guards the comparison further down: two empty exports would be equal too and prove nothing.
  ASSERT_NE(before.find("Script"), std::string::npos) << before;

  // The second one has parameters of its own, which it must not store.
  const pid_t second = Start({"/UPDATE", "/SECOND", "yes"}, "second.sock");
  EXPECT_EQ(WaitExit(second), 0);
  // An unchanged export shows that neither /UPDATE nor /SECOND was stored, and that the second
  // program's exit did not delete the key the first still uses.
  EXPECT_EQ(Reg(std::string("export ") + kProductKey).out, before);
  // The second program writes to a log of its own, so these counts cannot pick up lines of the
  // first.
  const std::string log = Log("PLVSetup.exe_0.log");
  EXPECT_EQ(Count(log, "This program is already running.!!"), 1) << log;
  EXPECT_EQ(Count(log, "There is a previous running instance of this application, so it is terminated."), 1);
  // The second start stops before a flow is chosen, although /UPDATE would have announced one.
  EXPECT_EQ(Count(log, "Setup Flow is"), 0);

  // The first goes on as if nothing happened.
  socket_ = root_.scratch() + "/auto.sock";
  EXPECT_TRUE(Visible("TEST_PAGE"));
  Next();
  ASSERT_TRUE(WaitPage("CONFIRM"));
}

}  // namespace

namespace {

class PluginPage : public e2e::Run {};

TEST_F(PluginPage, ALayoutOfAnUnknownClassIsMadeByTheUiPlugin) {
  UseFixture("Flow.xml");
  // Puts two commands ahead of the FINISH page in the UPDATE flow. load_dlls has to come first,
  // since the page's class is known only to the plug-in it loads.
  Patch("Flow.xml", "    <COMMAND cmd=\"open_dlg\" param0=\"FINISH\" step_dlg=\"TRUE\"/>\n    <COMMAND cmd=\"terminate\"/>\n  </UPDATE>",
        "    <COMMAND cmd=\"load_dlls\"/>\n    <COMMAND cmd=\"open_dlg\" param0=\"PLUGIN_PAGE\" step_dlg=\"TRUE\"/>\n");
  // The layout names a class of the plug-in but takes PAGE_BASE as its base dialog and describes
  // its controls like a built-in page.
  Patch("UI.xml", "  </DIALOGS>",
        "    <PLUGIN_PAGE class=\"SAMPLE_PLUGIN_PAGE\" base_dialog_name=\"PAGE_BASE\"><DYNAMIC_CONTROLS>"
        "<TITLE class=\"STATIC\" position=\"20,60\" size=\"520,30\"><STRING value=\"From the plug-in\"/></TITLE>"
        "</DYNAMIC_CONTROLS></PLUGIN_PAGE>\n");
  // The folder is created and filled before the start, so the library is there when the flow
  // reaches load_dlls.
  e2e::fs::create_directories(folder_ + "/plugins");
  e2e::fs::copy_file(PLV_E2E_PLUGIN, folder_ + "/plugins/libKW3Sample.so");
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("PLUGIN_PAGE"));
  // The shared navigation bar must serve the plug-in's page too, or the flow could not go on to
  // FINISH.
  EXPECT_TRUE(Visible("NAVI_MAIN/NEXT_BTN"));
  Next();
  ASSERT_TRUE(WaitPage("FINISH"));
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Show [PLUGIN_PAGE] window success!!"), 1) << log;
  EXPECT_EQ(Count(log, "Setup Flow is [UPDATE]"), 1);
}

}  // namespace
