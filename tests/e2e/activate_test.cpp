// The cloud activation pages as a user meets them, in the real program driven
// through plvauto against real peers: a GV printer activated and bound in
// AUTO mode with both state rows; the same printer asking for its
// administrator's login on the activation thread (refused, then accepted);
// the selection page's check opening the login page from the waiting page's
// job thread; USER mode with both links and AGENT mode through the stand-in
// agent; Retry after a refused binding; a printer that stops answering; the
// MAC-address page; and the cloud application downloaded, uploaded and
// started on an EV printer, or its download cancelled.
#include "tests/e2e/activate_support.h"

namespace {

using plvpeer::CloudPeer;
using plvpeer::PrinterPeer;
using plvpeer::Reply;
using Route = CloudPeer::Route;
using e2e::Quote;
using e2e::StateRow;
using e2e::kEvDefault;
using e2e::kGvDefault;

constexpr const char* kList = "ACTIVATE/LIST_STATE";
// Differs from the GV default login, so a printer set to this password refuses the default one.
// Its spelling is also searched for in the log, so it must not be a word the log could hold for
// another reason.
constexpr const char* kAdminPassword = "Lab-Admin-31";

// The service's answer to a binding it takes.
Reply BindOk() { return CloudPeer::T(std::string("\"agentId\": \"") + CloudPeer::kAgentId + "\""); }

// A row matches on both text and image. Image 1 goes with a step that succeeded; the failure rows
// expected further down carry image 2. States() leaves -1 where a row lists no image, so such a
// row can't match either constant.
const StateRow kActivated{"Pellavo is on in the printer", 1};
const StateRow kBound{"The printer is registered with Pellavo", 1};

class Activate : public e2e::ActivateRun {
 protected:
  // A GV printer whose settings page takes the default login (the check gives 202).
  PrinterPeer& StartGV() {
    // printer_ owns the peer, so the returned reference is good until the next StartPrinter call
    // or TearDown.
    PrinterPeer& p = StartPrinter(PrinterPeer::Kind::GV, kGvDefault);
    p.Set("GET", PrinterPeer::kPlvJson, Reply::Json(R"({"model": "PX-510"})"), PrinterPeer::Auth::IfGiven);
    return p;
  }
  // Reads the list again on each poll and compares it whole, so a missing row, an extra row or a
  // different order keeps it waiting until Until gives up.
  bool WaitRows(const std::string& list, const std::vector<StateRow>& rows) {
    return Until([&] { return States(list) == rows; });
  }
};

TEST_F(Activate, AutoModeEnablesAndBindsThePrinterWithBothRows) {
  // Enable state 1 is the printer before activation; ServeState(2) stands for the enabled one. The
  // agent has to be serving before StartAndSelect, which waits for the search to list exactly one
  // printer.
  ServeState(1);
  PrinterPeer& p = StartGV();
  p.Set("POST", PrinterPeer::kActivate, [this](const plvpeer::Request&) {
    // The SNMP state changes before the web answer is returned, so a program that reads the state
    // after the answer finds the printer enabled.
    ServeState(2);
    return Reply::Json(R"({"success": "TRUE"})");
  });
  // The check's binding probe is refused (not bound yet); the activation's binding is taken.
  cloud_->SetSequence(Route::Bind, {CloudPeer::F(1003), BindOk()});
  const pid_t pid = StartAndSelect();
  ASSERT_TRUE(WaitPage("ACTIVATE")) << Log();
  ASSERT_TRUE(WaitRows(kList, {kActivated, kBound})) << Plvauto("items " + Quote(kList)).out << Log();
  ASSERT_TRUE(Until([&] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
  EXPECT_TRUE(Visible("ACTIVATE/STATIC_ERROR_DESC"));
  EXPECT_FALSE(Visible("ACTIVATE/BTN_RETRY"));
  const std::string log = Log();
  // The comma closes the number, so a code such as 30 would not be counted as 3.
  EXPECT_EQ(Count(log, "OnUserPLVRegistering : 0,"), 1) << log;
  EXPECT_EQ(Count(log, "OnUserPLVRegistering : 3,"), 1) << log;
  EXPECT_EQ(Count(log, "Success to Enabled and Activated !!!!"), 1) << log;
  EXPECT_NE(log.find("Set PLV Enable status : (127.0.0.10 : 1)"), std::string::npos) << log;
  const auto binds = cloud_->Requests(Route::Bind);
  // The first request is the check's probe and the second the activation's own binding, which is
  // why the body is read from index 1.
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_EQ(binds[1].body, R"({"agentMacAddress": "00C0FFEE0010", "agentAlias": "PX-510"})");
  Next();
  ASSERT_TRUE(WaitPage("FINISH")) << Log();
  EXPECT_EQ(Count(Log(), "GPF"), 0) << Log();
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(Activate, ThePrinterAsksForItsLoginOnTheActivationThread) {
  ServeState(1);
  PrinterPeer& p = StartGV();
  const std::string right = std::string("admin:") + kAdminPassword;
  // With Auth::None the handler judges the login itself. The default login gets authRequired,
  // which brings up the login page; the administrator's login switches the printer to state 2.
  p.Set("POST", PrinterPeer::kActivate,
        [this, right](const plvpeer::Request& r) {
          if (plvpeer::CredentialsOf(r).user_password != right) return Reply::Json(R"({"authRequired": "TRUE"})");
          ServeState(2);
          return Reply::Json(R"({"success": "TRUE"})");
        },
        PrinterPeer::Auth::None);
  // The settings page takes the default login and a request without one, so the selection page's
  // check passes and the login page first appears during activation. A typed "admin:wrong" matches
  // none of the three accepted forms and is refused.
  p.Set("GET", PrinterPeer::kPlvJson,
        [right](const plvpeer::Request& r) {
          const std::string given = plvpeer::CredentialsOf(r).user_password;
          if (given == right || given == std::string("admin:") + kGvDefault || given.empty())
            return Reply::Json(R"({"model": "PX-510"})");
          return Reply::Json(R"({"authRequired": "TRUE"})");
        },
        PrinterPeer::Auth::None);
  cloud_->SetSequence(Route::Bind, {CloudPeer::F(1003), BindOk()});
  StartAndSelect();
  // Reaching ACTIVATE before the login page shows that the check did not open it.
  ASSERT_TRUE(WaitPage("ACTIVATE")) << Log();
  ASSERT_TRUE(Until([&] { return Visible("PRINTER_LOGIN"); })) << Log();
  EXPECT_FALSE(Enabled("NAVI_MAIN/BACK_BTN"));
  EXPECT_FALSE(Enabled("NAVI_MAIN/CANCEL_BTN"));
  EXPECT_NE(ThreadOf("PRINTER_LOGIN"), ThreadOf("ACTIVATE")) << "the page runs on the activation thread";

  Click("PRINTER_LOGIN/EDIT_ID");
  Auto("type admin");
  Click("PRINTER_LOGIN/EDIT_PASSWORD");
  Auto("type wrong");
  Click("PRINTER_LOGIN/BTN_LOGIN");
  ASSERT_TRUE(Until([&] { return Visible("PRINTER_LOGIN/STATIC_INVALID_LOGIN"); })) << Log();
  // The label can show before the page takes input again, so the second try waits for the button
  // as well.
  ASSERT_TRUE(Until([&] { return Enabled("PRINTER_LOGIN/BTN_LOGIN"); }));
  Click("PRINTER_LOGIN/EDIT_PASSWORD");
  EXPECT_FALSE(Visible("PRINTER_LOGIN/STATIC_INVALID_LOGIN")) << "the edit's focus hides the label";
  // One backspace for each of the five letters of "wrong"; a leftover letter would spoil the
  // second password.
  for (int i = 0; i < 5; ++i) Auto("key back");
  Auto(std::string("type ") + kAdminPassword);
  Click("PRINTER_LOGIN/BTN_LOGIN");
  ASSERT_TRUE(WaitRows(kList, {kActivated, kBound})) << Plvauto("items " + Quote(kList)).out << Log();
  EXPECT_FALSE(Visible("PRINTER_LOGIN"));
  const std::string log = Log();
  EXPECT_NE(log.find("LogIn: IP=(127.0.0.10), ID=(admin), PW=(********)"), std::string::npos) << log;
  // The whole log is searched, so this covers the refused and the accepted attempt as well as the
  // masked LogIn line above.
  EXPECT_EQ(log.find(kAdminPassword), std::string::npos) << "the password never reaches the log";
  ASSERT_TRUE(Until([&] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
}

TEST_F(Activate, TheChecksLoginPageFromTheWaitingPageThenUserModeWithBothLinks) {
  ServeState(1);
  // The peer's password is the administrator's, not the GV default that StartGV uses, so the
  // default login does not fit here.
  PrinterPeer& p = StartPrinter(PrinterPeer::Kind::GV, kAdminPassword);
  // plv.json asks for authentication whatever the login.
  p.Set("GET", PrinterPeer::kPlvJson, Reply::Json(R"({"authRequired": "TRUE"})"), PrinterPeer::Auth::None);
  // The refusal answers the check's probe; the accepted answer is left for the binding that Next
  // sends.
  cloud_->SetSequence(Route::Bind, {CloudPeer::F(1003), BindOk()});
  const pid_t pid = StartAndSelect();
  ASSERT_TRUE(Until([&] { return Visible("PRINTER_LOGIN"); })) << Log();
  EXPECT_TRUE(Visible("MAIN_WAIT")) << "the check runs in the waiting page";
  // On the waiting page's job thread: neither the page's nor the wizard's.
  EXPECT_NE(ThreadOf("PRINTER_LOGIN"), ThreadOf("MAIN_WAIT"));
  EXPECT_NE(ThreadOf("PRINTER_LOGIN"), ThreadOf("SELECT_PRINTER"));
  // Cancelling the login does not stop the wizard: the check ends with result 200 and the
  // activation page opens, now in USER mode.
  Click("PRINTER_LOGIN/BTN_CANCEL");
  ASSERT_TRUE(WaitPage("ACTIVATE")) << Log();
  EXPECT_NE(Log().find("The <SELECT_PRINTER> dialog result is [200]"), std::string::npos) << Log();

  // USER mode: nothing runs; the agent radio is chosen and the links are off.
  Auto("idle");
  // An empty list proves something only after the idle above; read at once, it could simply be too
  // early for a row.
  EXPECT_TRUE(States(kList).empty());
  EXPECT_TRUE(Checked("ACTIVATE/BTN_RADIO_AGENT"));
  EXPECT_FALSE(Enabled("ACTIVATE/BTN_OPEN_JXP"));
  // The link button depends on this radio, so it has to be chosen before the click on BTN_OPEN_JXP
  // can do anything.
  Auto("check ACTIVATE/BTN_RADIO_JXP");
  Auto("idle");
  ASSERT_TRUE(Enabled("ACTIVATE/BTN_OPEN_JXP"));
  Click("ACTIVATE/BTN_OPEN_JXP");
  Click("ACTIVATE/BTN_OPEN_JXP_HELP");
  Auto("idle");
  // Read after the idle, so that both clicks have been handled and the two addresses can be in the
  // journal.
  const std::string shell = ShellJournal();
  EXPECT_NE(shell.find("http://127.0.0.10"), std::string::npos) << shell;
  EXPECT_NE(shell.find("https://127.0.0.5:8443/help"), std::string::npos) << shell;
  // Next binds the printer itself.
  Next();
  ASSERT_TRUE(WaitPage("FINISH")) << Log();
  EXPECT_NE(Log().find("Start to bind PhoneNumber With Printer ..........."), std::string::npos);
  // The probe and Next's binding make two, so neither opening the page nor following the links
  // sent one.
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 2u);
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(Activate, AgentModeBindsThroughThePCAgent) {
  // Must come before StartAndSelect, since the program is started there on this flow.
  Replace("Flow.xml", "param1=\"USER\"", "param1=\"AGENT\"");
  // Started by the agent: it is there already, in the medium's agent folder.
  ASSERT_EQ(Reg("add 'HKLM\\Software\\Korvane\\Pellavo PC Agent' /v Path /d 'D:\\agent' /f /reg:32").code, 0);
  ServeState(1);
  // No web service: the check answers 200 and the stand-in agent takes the printer.
  cloud_->Set(Route::Bind, CloudPeer::F(1003));
  StartAndSelect();
  ASSERT_TRUE(WaitPage("ACTIVATE")) << Log();
  // The answer is swapped once the activation page is up, so every probe of the check was refused
  // however many there were, and the binding after Next is taken.
  cloud_->Set(Route::Bind, BindOk());
  Next();
  ASSERT_TRUE(WaitPage("FINISH")) << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("Start to bind PhoneNumber With Agent ..........."), std::string::npos) << log;
  EXPECT_NE(log.find("Success to binding phone !!!"), std::string::npos) << log;
}

TEST_F(Activate, RetryAfterARefusedBindingBindsThePrinter) {
  // The printer is enabled from the start, so the first row succeeds without a handler for the
  // activation request and the binding alone can fail.
  ServeState(2);
  StartGV();
  // Three answers in order: the check's probe, the page's own binding, which fails, and the one
  // sent by Retry.
  cloud_->SetSequence(Route::Bind, {CloudPeer::F(1003), CloudPeer::F(1003), BindOk()});
  StartAndSelect();
  ASSERT_TRUE(WaitPage("ACTIVATE")) << Log();
  ASSERT_TRUE(WaitRows(kList, {kActivated, {"The printer could not be registered with Pellavo", 2}})) << Log();
  ASSERT_TRUE(Until([&] { return Visible("ACTIVATE/BTN_RETRY") && Enabled("NAVI_MAIN/BACK_BTN"); }));
  EXPECT_TRUE(Visible("ACTIVATE/CAUTION_BITMAP"));
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Click("ACTIVATE/BTN_RETRY");
  ASSERT_TRUE(WaitRows(kList, {kActivated, kBound})) << Log();
  ASSERT_TRUE(Until([&] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
  EXPECT_FALSE(Visible("ACTIVATE/BTN_RETRY"));
  EXPECT_NE(Log().find("Start to retry PLV activation !! "), std::string::npos);
  // Exactly three means that Retry sent a single binding and that none followed the accepted one.
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 3u);
}

TEST_F(Activate, APrinterThatStopsAnsweringLeavesBackAndCancelUsable) {
  ServeState(1);
  PrinterPeer& p = StartGV();
  Reply stalled = Reply::Json(R"({"success": "TRUE"})");
  // The body says success, but the stalled reply keeps the program waiting for it, so the step has
  // to end by the receive timeout set below.
  stalled.stall = true;
  p.Set("POST", PrinterPeer::kActivate, stalled, PrinterPeer::Auth::None);
  plat::sys::SetMachine("net", "receive_timeout_max_ms", "300");
  // A fixed answer rather than a sequence: each binding is refused, so the second row fails
  // regardless of how many requests are made.
  cloud_->Set(Route::Bind, CloudPeer::F(1003));
  StartAndSelect();
  ASSERT_TRUE(WaitPage("ACTIVATE")) << Log();
  ASSERT_TRUE(WaitRows(kList, {{"Pellavo could not be turned on in the printer", 2},
                               {"The printer could not be registered with Pellavo", 2}}))
      << Log();
  ASSERT_TRUE(Until([&] { return Enabled("NAVI_MAIN/BACK_BTN") && Enabled("NAVI_MAIN/CANCEL_BTN"); }));
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
  // Going back for real shows that the button works after the timeout and is not merely drawn as
  // enabled.
  Back();
  ASSERT_TRUE(WaitPage("SELECT_PRINTER")) << Log();
}

class MacAddress : public e2e::ActivateRun {};

TEST_F(MacAddress, TheTypedAddressAndNameBindThePrinter) {
  // Replaces the activation flow that SetUp put in place. No printer or SNMP agent is started, as
  // the address is typed by hand.
  UseFixture("MacFlow.xml", "Flow.xml");
  const pid_t pid = Start({"/PHONE", "01012345678", "/COUNTRY", "82", "/ACCESSTOKEN", "agent-token-Q1w2"});
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("MAC_ADDRESS")) << Log();
  EXPECT_FALSE(Enabled("MAC_ADDRESS/EDIT_PRINTERNAME"));
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Click("MAC_ADDRESS/EDIT_MACADDRESS1");
  // Letters that are no hexadecimal digits are dropped; full fields hand the focus on.
  Auto("type g00x1a2B33445f");
  Auto("idle");
  // Without g and x the typed text is 001a2B33445f, twelve digits that fill six fields of two: 00,
  // 1A, 2B, 33, 44, 5F. The second and the last field show that the focus moved on each time and
  // that letters become capitals.
  EXPECT_EQ(TextOf("MAC_ADDRESS/EDIT_MACADDRESS2"), "1A");
  EXPECT_EQ(TextOf("MAC_ADDRESS/EDIT_MACADDRESS6"), "5F");
  ASSERT_TRUE(Enabled("MAC_ADDRESS/EDIT_PRINTERNAME"));
  // Nothing clicks the name field first, so the text lands there only if the full sixth field
  // handed the focus to it.
  Auto("type Office printer");
  ASSERT_TRUE(Until([&] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
  Next();
  ASSERT_TRUE(WaitPage("FINISH")) << Log();
  const auto binds = cloud_->Requests(Route::Bind);
  // One binding and no probe before it, because this flow does not pass through the selection
  // page's check.
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0].body, R"({"agentMacAddress": "001A2B33445F", "agentAlias": "Office printer"})");
}

class InstallActivate : public e2e::ActivateRun {
 protected:
  // The base comes first: it creates ca_, which signs the download service, and prepares the data
  // files that are edited here.
  void SetUp() override {
    ActivateRun::SetUp();
    download_ = std::make_unique<plvpeer::DownloadPeer>(plvpeer::Server::Options{.address = "127.0.0.24", .ca = ca_.get()});
    download_->Start();
    const std::string root = download_->Url("/");
    // The data file names the service without a trailing slash, so the one from Url("/") is cut
    // off.
    Replace("Data.xml", "https://127.0.0.4:8443", root.substr(0, root.size() - 1));
    // 65539 bytes, three more than 64 KiB, so a transfer that handled whole blocks only would lose
    // the tail and fail the upload comparison.
    package_ = plvpeer::PatternBytes(64 * 1024 + 3);
    // The list gives the package's address and true size but does not serve the file. Each test
    // adds it, whole or stalled, before the program starts.
    download_->server().On(
        "GET", "/TS/GetDownloadList.aspx",
        Reply::Xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?><LIST><SALE_MODEL>PX-510</SALE_MODEL><DRIVERS/>"
                   "<APPLICATIONS><APPLICATION><OSINFO type=\"WIN\">ALL</OSINFO><TYPE>PLV Agent</TYPE><LOCATION>" +
                   download_->Url("/TS/Files/plvapp.par") + "</LOCATION><VERSION>2.0</VERSION><SIZE>" +
                   std::to_string(package_.size()) + "</SIZE></APPLICATION></APPLICATIONS></LIST>"));
    ServeState(1);
    // An EV printer without the cloud application.
    PrinterPeer& p = StartPrinter(PrinterPeer::Kind::EV, kEvDefault);
    // The printer reports one application, id 7, which is not the cloud application, so the wizard
    // goes to the installing page instead of ACTIVATE.
    p.Set("GET", PrinterPeer::kApplications, Reply::Xml("<applications><application id=\"7\"/></applications>"));
    // Keeps the raw body for the tests; upload_ staying empty therefore means that nothing was
    // posted.
    p.Set("POST", PrinterPeer::kApplications, [this](const plvpeer::Request& r) {
      upload_ = r.body;
      return Reply::Text(200, "");
    });
    cloud_->SetSequence(Route::Bind, {CloudPeer::F(1003), BindOk()});
  }
  void TearDown() override {
    // download_ holds a plain pointer to ca_. That member belongs to the base object and is not
    // reset in TearDown, so it outlives the service released below.
    ActivateRun::TearDown();
    download_.reset();
  }
  std::unique_ptr<plvpeer::DownloadPeer> download_;
  std::string package_;
  std::string upload_;
};

TEST_F(InstallActivate, TheApplicationIsDownloadedUploadedStartedAndActivated) {
  download_->AddFile("/TS/Files/plvapp.par", package_);
  StartAndSelect();
  ASSERT_TRUE(WaitPage("INSTALL_ACTIVATE")) << Log();
  const std::string list = "INSTALL_ACTIVATE/LIST_STATE";
  ASSERT_TRUE(Until([&] {
    // The installation adds its row ahead of the two from plain activation, and all three must
    // have succeeded.
    return States(list) == std::vector<StateRow>{{"The printer application is installed", 1}, kActivated, kBound};
  })) << Plvauto("items " + Quote(list)).out << Log();
  ASSERT_TRUE(Until([&] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
  EXPECT_FALSE(Visible("INSTALL_ACTIVATE/STATIC_PROGRESS"));
  // The upload is one multipart part holding exactly the downloaded package.
  const std::string boundary = "AgentKitFormBoundaryE19zNvXGzXaLvS5C";
  // The match runs from the part's header through the package to the closing boundary, so a
  // changed, cut or extended package is not found.
  EXPECT_NE(upload_.find("name=\"package.par\"\r\n\r\n" + package_ + "\r\n--" + boundary + "--\r\n"), std::string::npos)
      << upload_.size();
  std::vector<std::string> seen;
  for (const auto& r : printer_->http().Requests()) seen.push_back(r.method + " " + r.path);
  // These two checks ask whether the requests were made, not in which order.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "POST /era/applications"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "PUT /era/applications/10000_55"), seen.end());
  Next();
  ASSERT_TRUE(WaitPage("FINISH")) << Log();
}

TEST_F(InstallActivate, ACancelledDownloadOffersRetryAndBack) {
  // The file stalls at 8192 of its 65539 bytes, which keeps the download unfinished while the test
  // reaches the Cancel button.
  download_->AddStalled("/TS/Files/plvapp.par", package_, 8192);
  plat::sys::SetMachine("net", "receive_timeout_max_ms", "300");
  StartAndSelect();
  ASSERT_TRUE(WaitPage("INSTALL_ACTIVATE")) << Log();
  ASSERT_TRUE(Until([&] { return Visible("INSTALL_ACTIVATE/BTN_DOWNLOAD_CANCEL"); })) << Log();
  EXPECT_TRUE(Visible("INSTALL_ACTIVATE/STATIC_PROGRESS"));
  // The answer is set before the click because the click itself raises the question box.
  Auto("answer yes");
  Click("INSTALL_ACTIVATE/BTN_DOWNLOAD_CANCEL");
  const std::string list = "INSTALL_ACTIVATE/LIST_STATE";
  ASSERT_TRUE(Until([&] {
    // A single row: the activation and binding steps were not started after the stopped download.
    return States(list) == std::vector<StateRow>{{"The download of the printer application was stopped", 2}};
  })) << Plvauto("items " + Quote(list)).out << Log();
  ASSERT_TRUE(Until([&] { return Enabled("NAVI_MAIN/BACK_BTN") && Visible("INSTALL_ACTIVATE/BTN_RETRY"); }));
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
  // Confirms that the user was really asked, and that the download did not just end by the
  // timeout.
  EXPECT_NE(Auto("boxes").find("Do you want to stop the download"), std::string::npos);
  EXPECT_TRUE(upload_.empty());
}

}  // namespace
