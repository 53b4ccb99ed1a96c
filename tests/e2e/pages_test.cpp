// The generic pages in a run: the start page's panels, the connection choice
// with its "no connection" box, the not-found choices, a step naming a layout
// that does not exist or a class no page has, and the medium's removal.
#include "tests/e2e/e2e_support.h"

namespace {

// Drives the generic pages through automation commands and compares what the controls show with
// what the log records. SetUp lays down the page flow and adds a layout whose class no page has;
// tests that need more patch the files or the simulated machine before Start. Events and clicks
// are followed by an idle or a wait for a page, so that the state is read after the wizard has
// dealt with them. Several counts rest on exact log lines, so the moment at which the log is read
// matters.
class Pages : public e2e::Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    UseFixture("PagesFlow.xml", "Flow.xml");
    // Gives the flow step that names ODD_CLASS a layout to find, so that this step fails on the
    // class, while NO_SUCH_LAYOUT fails on the layout.
    Patch("UI.xml", "  </DIALOGS>", "    <ODD_CLASS class=\"NO_SUCH_CLASS\" base_dialog_name=\"PAGE_BASE\"/>\n");
  }
  // Every window line under a page, without its state of the moment.
  std::string Layout(const std::string& page) {
    std::string out;
    const std::string list = Auto("list");
    // A line starts with "window " (7 characters) and the next 10 are the window's id. The page
    // has to exist: on a line shorter than 7 characters substr throws.
    const std::string id = Find(page).substr(7, 10);
    std::size_t at = 0;
    while ((at = list.find("window ", at)) != std::string::npos) {
      const std::size_t end = list.find('\n', at);
      const std::string line = list.substr(at, end - at);
      // Only direct children of the page count. The cut at " focus=" drops the focus and what
      // follows it, so two listings can be compared after clicks have moved the focus.
      if (line.find("parent=" + id) != std::string::npos) out += line.substr(0, line.find(" focus=")) + "\n";
      // The next search starts at the line's end. After a last line without a line break this is
      // npos, the search finds nothing and the loop stops.
      at = end;
    }
    return out;
  }
};

TEST_F(Pages, TheStartPagePanelsOpenAndCloseLeavingEveryControlInPlace) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("START"));
  EXPECT_FALSE(Visible("START/ADVANCE_DLG"));
  const std::string before = Layout("START");
  const std::string admin = Find("START/ADMIN");
  // The second round catches a shift that adds up, or one that appears only when a panel is opened
  // again.
  for (int round = 0; round < 2; ++round) {
    Click("START/ADVANCE");
    Auto("idle");
    EXPECT_TRUE(Visible("START/ADVANCE_DLG"));
    EXPECT_NE(Find("START/ADMIN"), admin) << "the button below moves down";
    Click("START/ADMIN");
    Auto("idle");
    EXPECT_TRUE(Visible("START/ADMIN_DLG"));
    // The panels close in the reverse order of opening, the lower one first.
    Click("START/ADMIN");
    Click("START/ADVANCE");
    Auto("idle");
    EXPECT_EQ(Layout("START"), before) << "round " << round;
  }
  // A panel's button hands its number to the page: Next goes on with it.
  Click("START/ADVANCE");
  Click("START/ADVANCE_DLG/BY_MAC");
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  // The number 3 comes from the button BY_MAC and becomes the page's result when Next is clicked.
  EXPECT_NE(Log().find("The <START> dialog result is [3]"), std::string::npos);
}

TEST_F(Pages, NoConnectionGivesTenAndMissingPagesLeaveThePageUsable) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("START"));
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  // "network" preselects the second choice, so Next can be used at once.
  EXPECT_TRUE(Checked("CONNECTION/RADIO_1"));
  EXPECT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));
  // Control 1086 is the "no connection" box. The test clicks it three times: on, off to see the
  // earlier choice return, and on again for the steps that follow.
  Click("CONNECTION/1086");
  Auto("idle");
  EXPECT_FALSE(Checked("CONNECTION/RADIO_1"));
  EXPECT_FALSE(Enabled("CONNECTION/RADIO_0"));
  EXPECT_TRUE(Visible("CONNECTION/NO_CONNECT_IMAGE"));
  Click("CONNECTION/1086");
  Auto("idle");
  EXPECT_TRUE(Checked("CONNECTION/RADIO_1")) << "unchecking brings the earlier choice back";
  EXPECT_FALSE(Visible("CONNECTION/NO_CONNECT_IMAGE"));
  // Leaves the box checked, which makes the page's result 10 for the next clicks on Next.
  Click("CONNECTION/1086");

  // The next two steps name a layout that does not exist and a class no page has.
  Next();
  Auto("idle");
  Next();
  Auto("idle");
  std::string log = Log();
  // Two clicks on Next, two results of 10, one for each step that fails to open. The log is read
  // before the third click, which would add another.
  EXPECT_EQ(Count(log, "The <CONNECTION> dialog result is [10]"), 2) << log;
  EXPECT_EQ(Count(log, "Find or Create Dialog [NO_SUCH_LAYOUT] fail!!"), 1);
  EXPECT_EQ(Count(log, "Find or Create Dialog [ODD_CLASS] fail!!"), 1);
  ASSERT_TRUE(WaitPage("CONNECTION")) << "the page and its panel take input again";
  EXPECT_TRUE(Enabled("NAVI_MAIN"));
  // Failed steps are not repeated: the third Next goes on to the step after them.
  Next();
  ASSERT_TRUE(WaitPage("NOT_FOUND"));
  EXPECT_TRUE(Checked("NOT_FOUND/1098"));
  Next();
  ASSERT_TRUE(WaitPage("FINISH"));
  EXPECT_NE(Log().find("The <NOT_FOUND> dialog result is [0]"), std::string::npos);
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
  // The log is read again after the exit, because the home page is opened only on the way out.
  log = Log();
  EXPECT_EQ(Count(log, "COMMAND : cmd = [open_url] param0 = [https://127.0.0.5:8443/home]"), 1)
      << "the checked box opens the home page on the way out";
}

TEST_F(Pages, RemovingTheMediumShowsTheWarningModally) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("START"));
  // The question whether the medium may go is refused; the removal sent next happens all the same
  // and brings up the warning.
  EXPECT_EQ(Auto("query-remove D"), "answer denied\n");
  Auto("media-removal D");
  Auto("idle");
  ASSERT_TRUE(Visible("CD_REMOVAL_WARNING_DLG"));
  EXPECT_FALSE(Enabled("WIZARD")) << "the warning is modal";
  Click("CD_REMOVAL_WARNING_DLG/OK_BTN");
  Auto("idle");
  EXPECT_FALSE(Visible("CD_REMOVAL_WARNING_DLG"));
  EXPECT_TRUE(Enabled("WIZARD"));
  // The page was asked to cancel and then told nobody did: Next still works.
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  const std::string log = Log();
  EXPECT_EQ(Count(log, "block cd removal!!!!"), 1) << log;
}

}  // namespace

namespace {

// A device interface path in the form Windows reports: vendor and product ids, the serial KV0001
// and the interface class GUID of USB printers.
constexpr const char* kPrinter = "\\\\?\\USB#VID_2E1A&PID_0101#KV0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

TEST_F(Pages, APluggedInPrinterRunsThePageDeviceListAndItsRemovalIsLogged) {
  const std::string tree = root_.scratch() + "/usb";
  // The run gets its own copy of the device tree, named to the simulated machine before Start.
  e2e::fs::copy(PLV_USBTREE_FIXTURE, tree, e2e::fs::copy_options::recursive);
  plat::sys::SetMachine("devices", "usb_root", tree);
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("START"));
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  // The network choice has to be active first; otherwise the switch to USB below would prove
  // nothing.
  ASSERT_TRUE(Checked("CONNECTION/RADIO_1"));

  EXPECT_EQ(Auto(std::string("usb-arrival ") + e2e::Quote(kPrinter)), "sent 1\n");
  Auto("idle");
  EXPECT_TRUE(Checked("CONNECTION/RADIO_0")) << "the page's DEVICE_CONNECT list chose USB";
  EXPECT_FALSE(Checked("CONNECTION/RADIO_1"));
  Auto(std::string("usb-removal ") + e2e::Quote(kPrinter));
  Auto("idle");

  // While a page runs modally, the arrival goes to it instead.
  Auto("media-removal D");
  Auto("idle");
  ASSERT_TRUE(Visible("CD_REMOVAL_WARNING_DLG"));
  EXPECT_EQ(Auto(std::string("usb-arrival ") + e2e::Quote(kPrinter)), "sent 1\n");
  Auto("idle");
  Click("CD_REMOVAL_WARNING_DLG/OK_BTN");
  const std::string log = Log();
  // Two arrivals were sent, one to the open page and one during the warning, so the connect line
  // appears twice and each target line once.
  EXPECT_EQ(Count(log, "Device is being connected!!"), 2) << log;
  EXPECT_EQ(Count(log, "Send EVENT_DEVICE_CONNECTING to the current dialog!!!!"), 1) << log;
  EXPECT_EQ(Count(log, "Send EVENT_DEVICE_CONNECTING to the modal dialog!!!!"), 1) << log;
  EXPECT_EQ(Count(log, "Device was disconnected!!"), 1);
}

TEST_F(Pages, ANavigationEntryLastsOnePage) {
  // The added entry hides Back and shows Help; the page after START has to show both buttons the
  // other way round again.
  Patch("UI.xml", "      <INFORMATION>",
        "      <NAVI_INFO><BACK_BTN>hide</BACK_BTN><HELP_BTN>show</HELP_BTN></NAVI_INFO>\n");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("START"));
  EXPECT_FALSE(Visible("NAVI_MAIN/BACK_BTN"));
  EXPECT_TRUE(Visible("NAVI_MAIN/HELP_BTN"));
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  EXPECT_TRUE(Visible("NAVI_MAIN/BACK_BTN"));
  EXPECT_FALSE(Visible("NAVI_MAIN/HELP_BTN"));
}

}  // namespace

namespace {

TEST_F(Pages, TheMessagePageRunsModallyAndItsLinkOpensTheAddress) {
  // Adds a link to the start page whose click runs do_modal, which gives the test a way to open
  // the message page.
  Patch("UI.xml", "        <FOOT class=\"STATIC\" position=\"20,340\"",
        "        <HELP_MSG class=\"BUTTON\" position=\"300,156\" size=\"200,26\" style=\"LINK\">"
        "<STRING value=\"Help\"/><MOUSE_CLICK_COMMANDS><COMMAND cmd=\"do_modal\" param0=\"MESSAGEBOX_DLG\"/>"
        "</MOUSE_CLICK_COMMANDS></HELP_MSG>\n");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("START"));
  Click("START/HELP_MSG");
  Auto("idle");
  ASSERT_TRUE(Visible("MESSAGEBOX_DLG"));
  EXPECT_FALSE(Enabled("WIZARD")) << "the message page is modal";
  EXPECT_NE(Find("MESSAGEBOX_DLG").find("text=\"Pellavo Setup\""), std::string::npos) << "its caption";
  // The link must not close the message page, since its OK button is clicked right after.
  Click("MESSAGEBOX_DLG/BTN_LINK");
  Click("MESSAGEBOX_DLG/BTN_OK");
  Auto("idle");
  EXPECT_FALSE(Visible("MESSAGEBOX_DLG"));
  EXPECT_TRUE(Enabled("WIZARD"));
  EXPECT_EQ(Count(Log(), "COMMAND : cmd = [open_url] param0 = [https://127.0.0.5:8443/support]"), 1) << Log();
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION")) << "the flow goes on after the modal page";
}

TEST_F(Pages, ASecondStartWhileAModalPageRunsLeavesItRunning) {
  const pid_t first = Start();
  ASSERT_TRUE(WaitReady(first));
  ASSERT_TRUE(WaitPage("START"));
  Auto("media-removal D");
  Auto("idle");
  ASSERT_TRUE(Visible("CD_REMOVAL_WARNING_DLG"));
  // The second start gets a socket of its own, so it does not take over the one of the running
  // wizard.
  const pid_t second = Start({}, "second.sock");
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_EQ(Count(Log("PLVSetup.exe_0.log"), "This program is already running.!!"), 1);
  // Points the automation commands back at the first wizard; the second has already exited.
  socket_ = root_.scratch() + "/auto.sock";
  EXPECT_TRUE(Visible("CD_REMOVAL_WARNING_DLG"));
  Click("CD_REMOVAL_WARNING_DLG/OK_BTN");
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
}

}  // namespace

namespace {

TEST_F(Pages, NoDeviceEventReachesThePageWhileItsPanelIsDisabled) {
  const std::string tree = root_.scratch() + "/usb";
  e2e::fs::copy(PLV_USBTREE_FIXTURE, tree, e2e::fs::copy_options::recursive);
  plat::sys::SetMachine("devices", "usb_root", tree);
  // The flow names this file as D:\stub.exe, so the copy has to lie in the run's folder under that
  // name.
  e2e::fs::copy_file(PLV_STUB_PROGRAM, folder_ + "/stub.exe");
  // After the connection page the flow waits for a program: the panel stays disabled meanwhile.
  Patch("Flow.xml", "    <COMMAND cmd=\"open_dlg\" param0=\"NO_SUCH_LAYOUT\"",
        "    <COMMAND cmd=\"execute_file\" param0=\"D:\\stub.exe\" param1=\"sleep=3000\" dwparam=\"1\"/>\n");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("START"));
  Next();
  ASSERT_TRUE(WaitPage("CONNECTION"));
  Next();
  // Waits up to 200 times 10 ms, about 2 seconds, for the program to be started. The arrival has
  // to be sent while it still runs, as the panel is disabled only for that time.
  for (int i = 0; i < 200 && Count(Log(), "Execute File : [") == 0; ++i) usleep(10000);
  ASSERT_FALSE(Enabled("NAVI_MAIN")) << Log();
  EXPECT_EQ(Auto(std::string("usb-arrival ") + e2e::Quote(kPrinter)), "sent 1\n");
  Auto("idle");
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Device is being connected!!"), 1) << log;
  // The text stops before the target's name, so it matches the lines for the current and for the
  // modal dialog; neither may appear.
  EXPECT_EQ(Count(log, "Send EVENT_DEVICE_CONNECTING"), 0) << log;
  EXPECT_TRUE(Checked("CONNECTION/RADIO_1")) << "the page's device list did not run";
}

}  // namespace
