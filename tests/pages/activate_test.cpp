// The cloud activation page against real peers: AUTO mode to the bound state
// with both state rows, the printer's login page on the activation thread,
// Retry after a failed binding with states of the old run ignored, the USER
// and AGENT modes bound by Next, the printer and help links, and printers that
// time out, refuse or answer nonsense.
#include "cloud/PLVPrinter.h"
#include "pages/ActivatePLVDlg.h"
#include "tests/pages/activation_fixture.h"

namespace {

using namespace acttest;

// Adds to the activation fixture what this page needs: opening it in a mode, waiting for its
// worker thread and reading its list of state rows.
class ActivatePage : public ActivationTest {
 protected:
  // The mode comes first because tests vary it most; Show takes the number before the mode.
  CActivatePLVDlg& ShowActivate(const char16_t* mode = u"AUTO", DWORD number = 0) {
    return Show<CActivatePLVDlg>(u"ACTIVATE", number, mode);
  }
  static HWND List(CActivatePLVDlg& page) { return page.GetDlgItem(1169); }
  // Waits until the run has ended with Back usable again.
  bool WaitEnd(CActivatePLVDlg& page) {
    // Both conditions are needed: Busy is also false while no thread has been made, and Back alone
    // doesn't show that the thread has ended.
    return Pump([&] { return NaviEnabled(u"BACK_BTN") && !Busy(page); });
  }
  static bool Busy(CActivatePLVDlg& page) {
    // A zero timeout only polls the handle, so the caller's message loop is never blocked.
    return page.m_hThread && WaitForSingleObject(page.m_hThread, 0) != WAIT_OBJECT_0;
  }
  // The expected texts come from the page's own fields, so the check doesn't depend on the wording
  // of the strings.
  static std::vector<Row> Done(const CActivatePLVDlg& page) {
    return {{std::u16string(page.m_szStateCompleteActivate), PLV_ICON_DONE},
            {std::u16string(page.m_szStateCompleteConnectServer), PLV_ICON_DONE}};
  }
};

TEST_F(ActivatePage, AnEnabledPrinterIsBoundWithoutAWebRequest) {
  StartPrinter(PrinterPeer::Kind::GV);
  SelectPrinter(u"127.0.0.10", true);
  CActivatePLVDlg& page = ShowActivate(u"auto");  // the mode ignores case
  ASSERT_TRUE(WaitEnd(page));
  EXPECT_EQ(Rows(List(page)), Done(page));
  EXPECT_TRUE(NaviEnabled(u"NEXT_BTN"));
  EXPECT_TRUE(Shown(u"ACTIVATE/STATIC_ERROR_DESC"));
  EXPECT_FALSE(Shown(u"ACTIVATE/BTN_RETRY"));
  // The printer is already enabled, so it gets no request at all and the only traffic is the
  // single binding at the cloud.
  EXPECT_EQ(printer_->http().RequestCount(), 0u);
  const auto binds = cloud_->Requests(Route::Bind);
  ASSERT_EQ(binds.size(), 1u);
  // The body is compared as exact text, so spacing and key order count.
  EXPECT_EQ(binds[0].body, R"({"agentMacAddress": "00C0FFEE0010", "agentAlias": "PX-510"})");
  EXPECT_TRUE(Logged(u"PLV Enabled and Activated !!!!!"));
  EXPECT_TRUE(Logged(u"Success to binding phone !!!"));
  WCHAR desc[256] = {};
  page.m_stcDesc.GetText(desc);
  EXPECT_EQ(std::u16string(desc), u"Selected printer: Korvane PX-510");
  EXPECT_EQ(page.End(TRUE), 0u);
}

TEST_F(ActivatePage, TheLoginPageRunsOnTheActivationThreadUntilThePrinterTakesTheLogin) {
  ServeState(1);
  StartGVAskingLogin();
  SelectPrinter();
  CActivatePLVDlg& page = ShowActivate();
  HWND login = 0;
  // The handle is stored inside the condition for use below. Waiting for visibility as well
  // matters because a window can exist before it is shown.
  ASSERT_TRUE(Pump([&] { return (login = Find(u"PRINTER_LOGIN")) != 0 && ::IsWindowVisible(login); }));
  // Different thread ids show that the login window belongs to the worker and not to the page's
  // own thread.
  EXPECT_NE(GetWindowThreadProcessId(login, nullptr), GetWindowThreadProcessId(page.GetSafeHwnd(), nullptr));
  // Leaving the page is blocked in every direction while the worker waits for a login.
  EXPECT_FALSE(NaviEnabled(u"NEXT_BTN"));
  EXPECT_FALSE(NaviEnabled(u"BACK_BTN"));
  EXPECT_FALSE(NaviEnabled(u"CANCEL_BTN"));
  // Both rows are there from the start, in progress.
  EXPECT_EQ(Rows(List(page)), (std::vector<Row>{{std::u16string(page.m_szStateActivate), PLV_ICON_BUSY},
                                                {std::u16string(page.m_szStateConnectServer), PLV_ICON_BUSY}}));
  LogIn(login, u"admin", u"wrong");
  ASSERT_TRUE(Pump([&] { return Shown(u"PRINTER_LOGIN/STATIC_INVALID_LOGIN"); }));
  // The button has to be enabled again before the second attempt, or that click could be lost.
  ASSERT_TRUE(Pump([&] { return ::IsWindowEnabled(Find(u"PRINTER_LOGIN/BTN_LOGIN")); }));
  LogIn(login, u"admin", plat::Utf8ToUtf16(kAdminPassword).c_str());
  ASSERT_TRUE(WaitEnd(page));
  EXPECT_EQ(Rows(List(page)), Done(page));
  const std::string right = std::string("admin:") + kAdminPassword;
  // The order tells the flow. The first activation is refused, each typed login is tried with a
  // GET, and the activation is repeated only once a GET has been accepted. The wrong password
  // therefore never reaches the POST.
  EXPECT_EQ(PrinterRequests(), (std::vector<std::string>{
                                   "POST /jxp/app/settings/network/plv/ActivatePLV.jsp admin:Gv3m9Rtz",
                                   "GET /jxp/app/settings/network/plv/plv.json admin:wrong",
                                   "GET /jxp/app/settings/network/plv/plv.json " + right,
                                   "POST /jxp/app/settings/network/plv/ActivatePLV.jsp " + right}));
  EXPECT_TRUE(Selected().bPLVEnabled);
  EXPECT_TRUE(Logged(u"Success to Enabled and Activated !!!!"));
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 1u);
}

TEST_F(ActivatePage, ACancelledLoginEndsWithBothRowsFailedAndBackUsable) {
  ServeState(1);
  StartGVAskingLogin();
  SelectPrinter();
  CActivatePLVDlg& page = ShowActivate();
  HWND login = 0;
  ASSERT_TRUE(Pump([&] { return (login = Find(u"PRINTER_LOGIN")) != 0 && ::IsWindowVisible(login); }));
  // Control ids belong to their window: 1143 cancels the login here, but opens the help address on
  // the activation page.
  Click(login, 1143);
  ASSERT_TRUE(WaitEnd(page));
  EXPECT_EQ(Rows(List(page)), (std::vector<Row>{{std::u16string(page.m_szStateNotActivate), PLV_ICON_FAILED},
                                                {std::u16string(page.m_szStateNotConnectServer), PLV_ICON_FAILED}}));
  EXPECT_FALSE(NaviEnabled(u"NEXT_BTN"));
  EXPECT_TRUE(NaviEnabled(u"CANCEL_BTN"));
  EXPECT_TRUE(Shown(u"ACTIVATE/BTN_RETRY"));
  // Without an activated printer the run stops before the binding.
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 0u);
  EXPECT_EQ(Count(u"Start to EnablePLV"), 1) << "no second enabling without a login";
}

TEST_F(ActivatePage, APageThatGoesWhileItsThreadWaitsInTheLoginPageCancelsItAndJoins) {
  ServeState(1);
  StartGVAskingLogin();
  SelectPrinter();
  // The returned reference is dropped on purpose, since the page is destroyed further down.
  ShowActivate();
  HWND login = 0;
  ASSERT_TRUE(Pump([&] { return (login = Find(u"PRINTER_LOGIN")) != 0 && ::IsWindowVisible(login); }));
  // The wizard's end destroys its pages.
  const int index = wizard_.m_nCurrentPage;
  // The index was saved first because it is overwritten here. Both current-page marks are cleared
  // before the page is destroyed, so neither refers to a page that is gone.
  wizard_.m_nCurrentPage = -1;
  g_pCurrentPage = nullptr;
  wizard_.m_Pages[index].reset();
  // No messages are pumped between the reset and this check, so destroying the page must itself
  // have closed the login window.
  EXPECT_FALSE(::IsWindow(login));
  // A cancelled login leaves no password behind in the selected printer.
  EXPECT_TRUE(Selected().szAdminPassword[0] == 0);
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 0u);
}

TEST_F(ActivatePage, RetryAfterAFailedBindingWaitsForTheOldRunAndIgnoresItsStates) {
  StartPrinter(PrinterPeer::Kind::GV);
  SelectPrinter(u"127.0.0.10", true);
  cloud_->Set(Route::Bind, CloudPeer::F(1003));
  CActivatePLVDlg& page = ShowActivate();
  ASSERT_TRUE(WaitEnd(page));
  // Only the second row is checked: the printer was fine and the cloud refused the binding.
  EXPECT_EQ(Rows(List(page))[1], (Row{std::u16string(page.m_szStateNotConnectServer), PLV_ICON_FAILED}));
  EXPECT_TRUE(Shown(u"ACTIVATE/BTN_RETRY"));
  EXPECT_TRUE(Shown(u"ACTIVATE/CAUTION_BITMAP"));
  EXPECT_FALSE(NaviEnabled(u"NEXT_BTN"));
  EXPECT_EQ(plat::ui::automation::MessageBoxes().size(), 0u) << "AUTO shows the failure on the page";

  // The number is taken before Retry so that the late message below can carry the run it belongs
  // to.
  const int old_run = page.m_nRun;
  // The cloud must accept bindings before the click, because Retry starts the new run at once.
  cloud_->Set(Route::Bind, CloudPeer::T());
  Click(page.GetSafeHwnd(), 1142);
  EXPECT_TRUE(Logged(u"Start to retry PLV activation !! "));
  EXPECT_FALSE(Shown(u"ACTIVATE/BTN_RETRY"));
  // A late state of the failed run changes nothing.
  ::PostMessage(page.GetSafeHwnd(), WM_USER_PLV_REGISTERING, PLV_STATE_BIND_FAILED, old_run);
  ASSERT_TRUE(WaitEnd(page));
  EXPECT_EQ(Rows(List(page)), Done(page));
  EXPECT_FALSE(Shown(u"ACTIVATE/BTN_RETRY"));
  EXPECT_TRUE(NaviEnabled(u"NEXT_BTN"));
  // State and run number are logged together; the number is what sets a message of the old run
  // apart from one of the current run.
  EXPECT_TRUE(Logged(plat::Format(u"OnUserPLVRegistering : 5, %d", old_run)));
}

TEST_F(ActivatePage, AStateAfterTheRunHasEndedReachesNoPage) {
  StartPrinter(PrinterPeer::Kind::GV);
  SelectPrinter(u"127.0.0.10", true);
  CActivatePLVDlg& page = ShowActivate();
  ASSERT_TRUE(WaitEnd(page));
  // TRUE stands for leaving by Next, and 0 lets the wizard go on.
  ASSERT_EQ(page.End(TRUE), 0u);
  EXPECT_EQ(page.m_hThread, 0u) << "End waits for the activation thread";
  // The same run's failure, arriving after Next, leaves the page and the panel alone.
  ::PostMessage(page.GetSafeHwnd(), WM_USER_PLV_REGISTERING, PLV_STATE_BIND_FAILED, page.m_nRun);
  // The condition is never true, so this pumps for its whole limit and gives the posted message
  // time to arrive. Without it the checks below would pass before the message was handled.
  Pump([] { return false; }, 50);
  EXPECT_EQ(Rows(List(page)), Done(page));
  EXPECT_FALSE(Shown(u"ACTIVATE/BTN_RETRY"));
}

TEST_F(ActivatePage, UserModeBindsByTheRadioChoiceWhenNextIsPressed) {
  StartPrinter(PrinterPeer::Kind::GV);
  SelectPrinter();
  CActivatePLVDlg& page = ShowActivate(u"USER");
  // Pumping for a while gives a wrongly started thread the chance to fill the list.
  Pump([] { return false; }, 20);
  EXPECT_TRUE(Rows(List(page)).empty()) << "no thread in USER mode";
  EXPECT_EQ(std::u16string(page.m_szJxpURL), u"http://127.0.0.10");
  EXPECT_EQ(std::u16string(page.m_szJxpHelpURL), u"https://127.0.0.5:8443/help");
  // 1186 is the agent choice, set at first, and 1187 the web-page choice.
  const HWND agent = page.GetDlgItem(1186), jxp = page.GetDlgItem(1187);
  EXPECT_EQ(::SendMessage(agent, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(::IsWindowEnabled(page.m_btnOpenJxp.GetSafeHwnd()));

  // The web-page choice enables both links; Next binds the printer itself.
  ::SendMessage(jxp, BM_SETCHECK, BST_CHECKED, 0);
  ::SendMessage(agent, BM_SETCHECK, 0, 0);
  // BM_SETCHECK changes only the button's state and sends the parent no click notification. The
  // click is what makes the page update m_nRadio and the links.
  Click(page.GetSafeHwnd(), 1187);
  EXPECT_EQ(page.m_nRadio, 1);
  EXPECT_TRUE(::IsWindowEnabled(page.m_btnOpenJxp.GetSafeHwnd()));
  // 1141 opens the printer's own page and 1143 the help page, as the two log lines confirm.
  Click(page.GetSafeHwnd(), 1141);
  Click(page.GetSafeHwnd(), 1143);
  EXPECT_TRUE(Logged(u"Success to open (http://127.0.0.10)"));
  EXPECT_TRUE(Logged(u"Success to open (https://127.0.0.5:8443/help)"));
  EXPECT_EQ(page.End(TRUE), 0u);
  EXPECT_TRUE(Logged(u"Start to bind PhoneNumber With Printer ..........."));
  // Opening the links binds nothing; the one request comes from Next.
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 1u);

  // The agent choice binds through the PC agent; without one the binding
  // fails, a box tells why and the page stays.
  page.Start(0, u"USER");
  EXPECT_EQ(page.m_nRadio, 1) << "a forward entry keeps the choice";
  ::SendMessage(agent, BM_SETCHECK, BST_CHECKED, 0);
  ::SendMessage(jxp, BM_SETCHECK, 0, 0);
  Click(page.GetSafeHwnd(), 1186);
  EXPECT_FALSE(::IsWindowEnabled(page.m_btnOpenJxp.GetSafeHwnd()));
  EXPECT_EQ(page.m_nRadio, 0);
  // A result other than 0 keeps the wizard on this page.
  EXPECT_NE(page.End(TRUE), 0u);
  EXPECT_TRUE(Logged(u"Start to bind PhoneNumber With Agent ..........."));
  EXPECT_TRUE(Logged(u"Fail to binding phone !!!"));
  const auto boxes = plat::ui::automation::MessageBoxes();
  // One box in the whole test means that the earlier successful binding showed none.
  ASSERT_EQ(boxes.size(), 1u);
  // The mask picks out the warning icon, since the flags can also hold the choice of buttons.
  EXPECT_EQ(boxes[0].flags & MB_ICONWARNING, MB_ICONWARNING);
}

TEST_F(ActivatePage, AgentModeBindsThroughTheAgentAndShowsItsFailure) {
  SelectPrinter();
  CActivatePLVDlg& page = ShowActivate(u"Agent");
  // No printer peer is started, as this mode goes through the agent. The mixed case of the mode is
  // accepted too.
  EXPECT_NE(page.End(TRUE), 0u);
  EXPECT_TRUE(Logged(u"Start to bind PhoneNumber With Agent ..........."));
  EXPECT_EQ(plat::ui::automation::MessageBoxes().size(), 1u);
  // The agent step fails first, so the cloud never hears of the binding.
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 0u);
  EXPECT_EQ(page.End(FALSE), 0u) << "Back binds nothing";
  // The count is still 1, so going Back added no second box.
  EXPECT_EQ(plat::ui::automation::MessageBoxes().size(), 1u);
}

TEST_F(ActivatePage, AnIPv6PrinterAddressIsBracketedInItsPageAddress) {
  SelectPrinter(u"fe80::1");
  CActivatePLVDlg& page = ShowActivate(u"USER");
  // The colons of an IPv6 address would otherwise be read as the separator before a port.
  EXPECT_EQ(std::u16string(page.m_szJxpURL), u"http://[fe80::1]");
}

// A printer fault with its test name; script puts the fault into a peer that is already running.
struct BadPrinter {
  const char* name;
  std::function<void(PrinterPeer&)> script;
};

class ABadPrinter : public ActivatePage, public ::testing::WithParamInterface<BadPrinter> {};

TEST_P(ABadPrinter, EndsWithBothRowsFailedAndBackUsable) {
  ServeState(1);
  PrinterPeer& p = StartPrinter(PrinterPeer::Kind::GV);
  // The fault is in place before the page opens, so the very first activation request meets it.
  GetParam().script(p);
  SelectPrinter();
  CActivatePLVDlg& page = ShowActivate();
  ASSERT_TRUE(WaitEnd(page));
  EXPECT_EQ(Rows(List(page)), (std::vector<Row>{{std::u16string(page.m_szStateNotActivate), PLV_ICON_FAILED},
                                                {std::u16string(page.m_szStateNotConnectServer), PLV_ICON_FAILED}}));
  EXPECT_TRUE(NaviEnabled(u"CANCEL_BTN"));
  // A failed activation must not leave the selected printer marked as enabled.
  EXPECT_FALSE(Selected().bPLVEnabled);
  EXPECT_FALSE(Find(u"PRINTER_LOGIN")) << "only 207 asks for a login";
  EXPECT_EQ(cloud_->Requests(Route::Bind).size(), 0u);
}

// The faults cover a refusal by status code, a truncated body, a well-formed answer that says
// FALSE, a service that is gone and an answer that never comes. All of them have to end in the
// same page state.
INSTANTIATE_TEST_SUITE_P(
    Activation, ABadPrinter,
    ::testing::Values(
        BadPrinter{"Refuses401", [](PrinterPeer& p) { p.Set("POST", PrinterPeer::kActivate, Reply::Text(401, "no")); }},
        BadPrinter{"BrokenJson",
                   [](PrinterPeer& p) { p.Set("POST", PrinterPeer::kActivate, Reply::Json("{\"success\": "), PrinterPeer::Auth::None); }},
        BadPrinter{"SaysNo",
                   [](PrinterPeer& p) { p.Set("POST", PrinterPeer::kActivate, Reply::Json(R"({"success": "FALSE"})"), PrinterPeer::Auth::None);
                   }},
        BadPrinter{"NoWebService", [](PrinterPeer& p) { p.Stop(); }},
        BadPrinter{"TimesOut",
                   [](PrinterPeer& p) {
                     // The body would mean success, so only the stall can make this case fail.
                     Reply r = Reply::Json(R"({"success": "TRUE"})");
                     r.stall = true;
                     p.Set("POST", PrinterPeer::kActivate, r, PrinterPeer::Auth::None);
                     // The shorter receive limit keeps the stalled request from holding up the
                     // test.
                     plat::sys::SetMachine("net", "receive_timeout_max_ms", "300");
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActivatePage, EnabledOnlyByAnIntegerTwoNotByAOneByteString) {
  // The enabling succeeds, but the printer's state decides: a one-byte OCTET STRING 0x02 is not enabled.
  ServeState(std::nullopt, 5, std::vector<std::uint8_t>{0x02});
  // The printer's web answer says TRUE, while the state served above has the right byte in the
  // wrong type.
  PrinterPeer& p = StartPrinter(PrinterPeer::Kind::GV);
  p.Set("POST", PrinterPeer::kActivate, Reply::Json(R"({"success": "TRUE"})"), PrinterPeer::Auth::None);
  SelectPrinter();
  CActivatePLVDlg& page = ShowActivate();
  ASSERT_TRUE(WaitEnd(page));
  // The row follows the state that is read back, not the answer to the POST, so it fails even
  // though the log reports a successful enabling.
  EXPECT_EQ(Rows(List(page))[0], (Row{std::u16string(page.m_szStateNotActivate), PLV_ICON_FAILED}));
  EXPECT_TRUE(Logged(u"Success to Enabled and Activated !!!!"));
  // The 0 after the address is the enable status taken from that state.
  EXPECT_TRUE(Logged(u"Set PLV Enable status : (127.0.0.10 : 0)"));
}

TEST_F(ActivatePage, AnEVPrinterIsEnabledOnlyByItsApplicationStatus) {
  PrinterPeer& p = StartPrinter(PrinterPeer::Kind::EV, "Ev7k2Qpx");
  // The start request fails, yet the status says ENABLED.
  p.Set("PUT", PrinterPeer::kApplication, Reply::Text(500, "busy"));
  SelectPrinter();
  CActivatePLVDlg& page = ShowActivate(u"AUTO", 1);
  ASSERT_TRUE(WaitEnd(page));
  EXPECT_EQ(Rows(List(page)), Done(page));
  // The PUT fails with 500 and the GET is still sent, so a failed start doesn't end the run; the
  // status in the second answer decides.
  EXPECT_EQ(PrinterRequests(), (std::vector<std::string>{"PUT /era/applications/10000_55 admin:Ev7k2Qpx",
                                                         "GET /era/applications/10000_55 admin:Ev7k2Qpx"}));
}

}  // namespace
