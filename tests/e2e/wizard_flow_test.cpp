// The wizard as a user meets it: a flow of generic pages walked forward and
// back, a yes/no page steering a SWITCH, and the finish page ending the run.
#include "platform/devices/firewall.h"
#include "tests/e2e/e2e_support.h"

namespace {

class WizardFlow : public e2e::Run {};

TEST_F(WizardFlow, PagesGoForwardAndBackAndTheFinishPageEndsTheRun) {
  UseFixture("Flow.xml");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));

  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  EXPECT_TRUE(Visible("HISTORY_MAIN"));
  EXPECT_TRUE(Visible("NAVI_MAIN/NEXT_BTN"));
  EXPECT_FALSE(Visible("NAVI_MAIN/FINISH_BTN"));
  EXPECT_NE(Find("WIZARD").find("text=\"Pellavo Setup\""), std::string::npos);

  Next();
  ASSERT_TRUE(WaitPage("CONFIRM"));
  EXPECT_FALSE(Visible("TEST_PAGE"));
  EXPECT_TRUE(Checked("CONFIRM/RADIO_YES"));

  // Back returns to the page before, and Next comes back here.
  Back();
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  EXPECT_FALSE(Visible("CONFIRM"));
  Next();
  ASSERT_TRUE(WaitPage("CONFIRM"));

  // Yes, preselected, leads to the update choice; Back returns with Yes still chosen.
  Next();
  ASSERT_TRUE(WaitPage("UPDATE_CHOICE"));
  EXPECT_TRUE(Checked("UPDATE_CHOICE/1072"));
  Back();
  ASSERT_TRUE(WaitPage("CONFIRM"));

  // "No" skips the update choice.
  Click("CONFIRM/RADIO_NO");
  Next();
  ASSERT_TRUE(WaitPage("FINISH"));
  EXPECT_FALSE(Visible("UPDATE_CHOICE"));
  EXPECT_FALSE(Visible("NAVI_MAIN/NEXT_BTN"));
  EXPECT_FALSE(Visible("NAVI_MAIN/BACK_BTN"));
  EXPECT_FALSE(Visible("NAVI_MAIN/CANCEL_BTN"));
  EXPECT_TRUE(Visible("NAVI_MAIN/FINISH_BTN"));

  // Unchecked, the box opens no home page on the way out.
  EXPECT_TRUE(Checked("FINISH/1138"));
  Click("FINISH/1138");
  EXPECT_FALSE(Checked("FINISH/1138"));

  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);

  const std::string log = Log();
  EXPECT_EQ(Count(log, "The <TEST_PAGE> dialog result is [0]"), 2) << log;
  EXPECT_EQ(Count(log, "The <CONFIRM> dialog result is [0]"), 1) << log;
  EXPECT_EQ(Count(log, "The <CONFIRM> dialog result is [1]"), 1) << log;
  EXPECT_EQ(Count(log, "Show [UPDATE_CHOICE] window success!!"), 1);
  EXPECT_EQ(Count(log, "COMMAND : cmd = [open_url]"), 0) << "the unchecked box opens nothing";
  EXPECT_EQ(Count(log, "Show [FINISH] window success!!"), 1);
  EXPECT_EQ(Count(log, "Setup Flow is ["), 0) << "INSTALL is not announced";
}

TEST_F(WizardFlow, AMissingRuntimeShowsTheMessagePageAndTheFlowGoesOnAfterIt) {
  UseFixture("Flow.xml");
  // The sample setup asks for a runtime key the fresh machine does not have;
  // its version entry, which would answer first with a box, is left out.
  const std::string setup = folder_ + "/Data/Setup.xml";
  std::string body = plvtest::ReadHostFile(setup);
  const auto reg = body.find("<REG ");
  ASSERT_NE(reg, std::string::npos);
  body.erase(reg, body.find("</REG>", reg) + 6 - reg);
  plvtest::WriteHostFile(setup, body);
  Patch("Flow.xml", "    <COMMAND cmd=\"open_dlg\" param0=\"TEST_PAGE\"",
        "    <COMMAND cmd=\"check_env\" param0=\"Install the runtime first.\"/>\n");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("MESSAGEBOX_DLG")) << Log();
  EXPECT_FALSE(Enabled("WIZARD")) << "the page is modal over the wizard";
  EXPECT_FALSE(Visible("TEST_PAGE")) << "the flow waits in the page";
  Click("MESSAGEBOX_DLG/BTN_OK");
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  EXPECT_FALSE(Visible("MESSAGEBOX_DLG"));
  EXPECT_TRUE(Enabled("WIZARD"));
  EXPECT_EQ(Count(Log(), "Fail to show the message page [MESSAGEBOX_DLG]"), 0) << Log();
}

TEST_F(WizardFlow, TheFirewallExceptionLastsAsLongAsTheRun) {
  UseFixture("Flow.xml");
  Patch("Flow.xml",
        "    <COMMAND cmd=\"open_dlg\" param0=\"FINISH\" step_dlg=\"TRUE\"/>\n"
        "    <COMMAND cmd=\"terminate\"/>\n  </UPDATE>",
        "    <COMMAND cmd=\"add_firewall_exception\"/>\n");
  const pid_t pid = Start({"/UPDATE"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("FINISH"));
  const auto rules = plat::firewall::Rules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].name, u"PLVSetup Installer");
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_TRUE(plat::firewall::Rules().empty()) << "the exit takes the exception away";
}

}  // namespace
