// The INSTALL flow's other routes on the demo world: USB, the MAC address,
// the search by address (found and not found), the SNMP community chosen on
// the start page, and the EV printer.
#include "tests/e2e/flows_support.h"

namespace {

using plvpeer::CloudPeer;
using Pages = std::vector<std::string>;

constexpr const char* kUsbPrinter = "\\\\?\\USB#VID_2E1A&PID_0101#KV0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr const char* kGvAddress = "127.0.0.10";
constexpr const char* kGvMac = "0011A0C00010";

class RouteFlow : public e2e::FlowRun {
 protected:
  std::string Boxes() { return Auto("boxes"); }
  // The pages walked, each showing once: less the waiting page of a printer
  // check or a binding, which is often gone before it can be seen (the log
  // tells), and less the page seen again under it or under the sign-in page,
  // when the walk happened to look before the flow moved on.
  // The MAC address typed field by field, two digits each.
  void TypeMac(const std::string& digits) {
    for (int i = 0; i < 6; ++i) {
      Click("MAC_ADDRESS/EDIT_MACADDRESS" + std::to_string(i + 1));
      Auto("type " + digits.substr(2 * i, 2));
      Auto("idle");
    }
  }
  // The data of a value as plvreg prints it ("<name>    <type>    <data>"),
  // HKLM in the 32-bit view the program writes; empty when absent.
  std::string Data(const std::string& key, const std::string& name) const {
    const std::string view = key.rfind("HKLM", 0) == 0 ? " /reg:32" : "";
    const e2e::Reply r = Reg("query " + e2e::Quote(key) + " /v " + e2e::Quote(name) + view);
    if (r.code != 0) return {};
    const std::string head = "    " + name + "    ";
    const auto at = r.out.find(head);
    if (at == std::string::npos) return {};
    const auto type_end = r.out.find("    ", at + head.size());
    if (type_end == std::string::npos) return {};
    const auto end = r.out.find('\n', type_end);
    return r.out.substr(type_end + 4, end == std::string::npos ? std::string::npos : end - type_end - 4);
  }
  static constexpr const char* kAgentKey = "HKLM\\Software\\Korvane\\Pellavo PC Agent";
  // The start page's link under its ADVANCE section.
  void ChooseStartLink(const std::string& link) {
    Click("START/ADVANCE");
    Click("START/ADVANCE_DLG/" + link);
  }
};

// ---- USB ----

class UsbInstallFlow : public RouteFlow {};

TEST_F(UsbInstallFlow, APluggedPrinterMovesTheUsbPageOnAndTheAgentActivatesIt) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Actions actions = InstallActions("");
  actions["CONNECTION"] = [this] { Auto("check CONNECTION/RADIO_0"); };
  actions["USB_CONNECT"] = [this] {
    EXPECT_EQ(Auto(std::string("usb-arrival ") + e2e::Quote(kUsbPrinter)), "sent 1\n");
  };
  const Pages seen = WalkPages(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (Pages{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT", "CONNECTION",
                         "USB_CONNECT", "INSTALLING", "ACTIVATE", "TEST_PAGE", "FINISH"}))
      << log;
  // The hand-over to the agent names the USB printer and the bound user.
  const std::string printer = "HKCU\\Software\\Korvane\\Pellavo PC Agent\\Printer";
  EXPECT_EQ(Data(printer, "ConnType"), "USB");
  EXPECT_EQ(Data(printer, "TargetPrinterIO"), "USB");
  EXPECT_EQ(Data(printer, "TargetPrinterDevicePath"), kUsbPrinter);
  EXPECT_EQ(Data(printer, "TargetPrinterBoundUsers"), std::string("1*") + kPhone + "*");
  EXPECT_EQ(Data(printer, "defaultAgentID"), CloudPeer::kAgentId);
  EXPECT_EQ(Data(kAgentKey, "Version"), "2.1.0") << "the stand-in agent was installed";
  EXPECT_EQ(Count(log, "Device change - Connected message has been received!"), 1) << log;
  EXPECT_EQ(Count(log, "The <USB_CONNECT> dialog result is [0]"), 1) << log;
  EXPECT_EQ(Count(log, "Start to bind PhoneNumber With Agent ..........."), 1) << log;
  EXPECT_EQ(Count(log, "[KW3Sample] print_test_page handled"), 1) << log;
  EXPECT_EQ(Count(log, "USB connection : PLV_CONNECT_USB !!"), 1) << log;
  EXPECT_EQ(Count(log, "COMMAND : cmd = [set_variable] param0 = [ACT_MODE] param1 = [AGENT]"), 1) << log;
  // No network search on this route, no network printer asked, and the cloud
  // bound the agent it registered.
  EXPECT_EQ(Count(log, "The <SEARCHING> dialog result is"), 0) << log;
  EXPECT_TRUE(world_.printer(0).http().Requests().empty());
  EXPECT_TRUE(world_.printer(1).http().Requests().empty());
  const auto registered = world_.cloud().Requests(CloudPeer::Route::Register);
  const auto binds = world_.cloud().Requests(CloudPeer::Route::Bind);
  ASSERT_FALSE(registered.empty());
  ASSERT_FALSE(binds.empty());
  const std::string id = registered.back().body;
  const std::string mac = id.substr(id.rfind('_') + 1, 12);
  EXPECT_NE(binds.back().body.find("\"agentMacAddress\": \"" + mac + "\""), std::string::npos)
      << id << " / " << binds.back().body;
  ExpectNoSecretInLog(log);
}

// ---- The MAC address ----

class MacInstallFlow : public RouteFlow {};

TEST_F(MacInstallFlow, TheStartPagesLinkBindsThePrinterByItsMacThenInstallsTheDriverOnly) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Actions actions = InstallActions("");
  actions["START"] = [this] { ChooseStartLink("BY_MAC"); };
  actions["MAC_ADDRESS"] = [this] {
    // The user switched the printer's cloud function on at its panel first.
    world_.EnableAtPanel(0);
    TypeMac(kGvMac);
    ASSERT_TRUE(Enabled("MAC_ADDRESS/EDIT_PRINTERNAME"));
    Auto("type " + e2e::Quote("Front desk"));
    ASSERT_TRUE(WaitFor([this] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
  };
  const Pages seen = WalkPages(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (Pages{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT", "MAC_ADDRESS",
                         "INSTALLING", "FINISH"}))
      << log;
  EXPECT_EQ(Count(log, "COMMAND : cmd = [add_reg] param0 = [INSTALL_SW_ONLY]"), 1) << log;
  EXPECT_EQ(Data(kAgentKey, "Version"), "2.1.0") << "the driver-only installation still brings the agent";
  const auto binds = world_.cloud().Requests(CloudPeer::Route::Bind);
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0].body, std::string(R"({"agentMacAddress": ")") + kGvMac + R"(", "agentAlias": "Front desk"})");
  // Neither a search nor an activation page on this route.
  EXPECT_EQ(Count(log, "The <SEARCHING> dialog result is"), 0) << log;
  EXPECT_EQ(Count(log, "Selected Dialog Node = [DIALOGS/ACTIVATE["), 0) << log;
  ExpectNoSecretInLog(log);
}

TEST_F(MacInstallFlow, APrinterTheCloudDoesNotKnowKeepsTheMacPage) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Actions actions = InstallActions("");
  actions["START"] = [this] { ChooseStartLink("BY_MAC"); };
  bool refused = false;
  actions["MAC_ADDRESS"] = [&, this] {
    TypeMac(kGvMac);
    Auto("type " + e2e::Quote("Front desk"));
    ASSERT_TRUE(WaitFor([this] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
    Auto("unanswered stay");
    Next();
    ASSERT_TRUE(WaitFor([this] { return Boxes().find("open=1") != std::string::npos; })) << Log();
    refused = true;
    Auto("answer-open ok");
    Auto("unanswered default");
    Auto("idle");
    EXPECT_TRUE(Visible("MAC_ADDRESS")) << "the page stays for another address";
    // Now enabled at the panel: the second Next binds it.
    world_.EnableAtPanel(0);
  };
  const Pages seen = WalkPages(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_TRUE(refused);
  const std::string log = Log();
  EXPECT_EQ(seen.back(), "FINISH") << log;
  EXPECT_EQ(world_.cloud().Requests(CloudPeer::Route::Bind).size(), 2u);
  EXPECT_EQ(Count(log, "Bind success  AgentID : [agent-3F9A-0001]"), 1) << log;
  ExpectNoSecretInLog(log);
}

// ---- The search by address ----

class ManualInstallFlow : public RouteFlow {};

TEST_F(ManualInstallFlow, TheTypedAddressFindsTheGvPrinterWhichIsChosenFromTheDirectList) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Actions actions = InstallActions("PLV-G200");
  actions["START"] = [this] { ChooseStartLink("BY_ADDRESS"); };
  actions["MANUAL_SEARCH"] = [this] {
    Auto("check MANUAL_SEARCH/RADIO_SEARCH_IPADDRESS");
    TypeInto("MANUAL_SEARCH/EDIT_IPADDRESS", kGvAddress);
  };
  const Pages seen = WalkPages(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (Pages{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT", "MANUAL_SEARCH",
                         "SELECT_PRINTER", "INSTALLING", "ACTIVATE", "TEST_PAGE", "FINISH"}))
      << log;
  EXPECT_EQ(Count(log, "The <MANUAL_SEARCH> dialog result is [1]"), 1) << log;
  EXPECT_EQ(Count(log, "COMMAND : cmd = [open_dlg] param0 = [SELECT_PRINTER] param1 = [DIRECT_INPUT]"), 1) << log;
  EXPECT_EQ(Count(log, "The <SELECT_PRINTER> dialog result is [202]"), 1) << log;
  // The list came from the address search alone: no sweep of the network,
  // and only the typed printer was checked.
  EXPECT_EQ(Count(log, "The <SEARCHING> dialog result is"), 0) << log;
  bool checked = false;
  for (const auto& r : world_.printer(0).http().Requests()) checked |= r.path == plvpeer::PrinterPeer::kPlvJson;
  EXPECT_TRUE(checked);
  EXPECT_TRUE(world_.printer(1).http().Requests().empty());
  EXPECT_FALSE(world_.cloud().Requests(CloudPeer::Route::Bind).empty());
  ExpectNoSecretInLog(log);
}

TEST_F(ManualInstallFlow, AnEmptyRangeLeadsToNotFoundAndTheSoftwareAloneIsInstalled) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Actions actions = InstallActions("");
  actions["START"] = [this] { ChooseStartLink("BY_ADDRESS"); };
  actions["MANUAL_SEARCH"] = [this] {
    Auto("check MANUAL_SEARCH/RADIO_SEARCH_RANGE");
    // No printer answers in this range of the loopback net.
    Auto("address MANUAL_SEARCH/STATIC_IPADDRESS_FROM 127.0.0.20");
    Auto("address MANUAL_SEARCH/STATIC_IPADDRESS_TO 127.0.0.21");
  };
  actions["NOT_FOUND"] = [this] { Auto("check NOT_FOUND/1102"); };  // the last choice: no connection now
  const Pages seen = WalkPages(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (Pages{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT", "MANUAL_SEARCH",
                         "SEARCHING", "NOT_FOUND", "INSTALLING", "FINISH"}))
      << log;
  EXPECT_EQ(Count(log, "The <MANUAL_SEARCH> dialog result is [100]"), 1) << log;
  EXPECT_EQ(Count(log, "The <SEARCHING> dialog result is [0]"), 1) << log;
  EXPECT_EQ(Count(log, "The <NOT_FOUND> dialog result is [4]"), 1) << log;
  EXPECT_TRUE(world_.cloud().Requests(CloudPeer::Route::Bind).empty());
  ExpectNoSecretInLog(log);
}

// ---- The SNMP community ----

class SnmpInstallFlow : public RouteFlow {
 protected:
  void SetUp() override {
    world_.UseCommunity("plv-demo");
    RouteFlow::SetUp();
  }
};

TEST_F(SnmpInstallFlow, TheCommunitySavedOnTheStartPageIsTheOneTheSearchSends) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Actions actions = InstallActions("PLV-G200");
  actions["START"] = [this] {
    Click("START/ADMIN");
    Click("START/ADMIN_DLG/SNMP_BTN");
    Auto("idle");
    ASSERT_TRUE(Visible("SNMP"));
    EXPECT_NE(Find("SNMP/SNMP_COMMUNITY_NAME").find("text=\"public\""), std::string::npos);
    Click("SNMP/SNMP_COMMUNITY_NAME");
    Auto("key end");
    for (int i = 0; i < 6; ++i) Auto("key back");
    Auto("type plv-demo");
    Click("SNMP/SNMP_COMMUNITY_OK");
    Auto("idle");
    EXPECT_FALSE(Visible("SNMP"));
    EXPECT_EQ(Data("HKLM\\Software\\Korvane\\Pellavo Setup\\KXInst_Installing\\Setup", "Community_Name"), "plv-demo");
  };
  const Pages seen = WalkPages(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  // The printers answer "plv-demo" only: the list shows them because the engine sent it.
  EXPECT_EQ(seen, (Pages{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT", "CONNECTION",
                         "SEARCHING", "SELECT_PRINTER", "INSTALLING", "ACTIVATE", "TEST_PAGE", "FINISH"}))
      << log;
  EXPECT_EQ(Count(log, "The <SEARCHING> dialog result is [2]"), 1) << log;
  EXPECT_EQ(Count(log, "The <SELECT_PRINTER> dialog result is [202]"), 1) << log;
  ExpectNoSecretInLog(log);
  EXPECT_EQ(log.find("plv-demo"), std::string::npos) << "the community is the printers' password";
}

TEST_F(SnmpInstallFlow, WithoutTheCommunityTheSearchFindsNone) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Actions actions = InstallActions("");
  actions["NOT_FOUND"] = [this] { Auto("check NOT_FOUND/1102"); };  // the last choice: no connection now
  const Pages seen = WalkPages(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (Pages{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT", "CONNECTION",
                         "SEARCHING", "NOT_FOUND", "INSTALLING", "FINISH"}))
      << log;
  EXPECT_EQ(Count(log, "The <SEARCHING> dialog result is [0]"), 1) << log;
  ExpectNoSecretInLog(log);
}

// ---- The EV printer ----

class EvInstallFlow : public RouteFlow {};

TEST_F(EvInstallFlow, TheRunningApplicationIsActivatedWithoutADownload) {
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  Actions actions = InstallActions("PLV-E500");
  std::string rows;
  actions["INSTALL_ACTIVATE"] = [&, this] {
    ASSERT_TRUE(WaitFor([this] { return Enabled("NAVI_MAIN/NEXT_BTN"); })) << Log();
    rows = Plvauto("items INSTALL_ACTIVATE/LIST_STATE").out;
  };
  const Pages seen = WalkPages(pid, actions);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(seen, (Pages{"WELCOME", "LICENSE", "START", "VERIFY_PHONE", "KA_GUIDE", "WEB_KACCOUNT", "CONNECTION",
                         "SEARCHING", "SELECT_PRINTER", "INSTALLING", "INSTALL_ACTIVATE", "TEST_PAGE", "FINISH"}))
      << log;
  EXPECT_EQ(Count(log, "The <SELECT_PRINTER> dialog result is [204]"), 1) << log;
  // Two rows, turned on and registered; no row for installing the application.
  EXPECT_NE(rows.find("Pellavo is on in the printer"), std::string::npos) << rows;
  EXPECT_NE(rows.find("The printer is registered with Pellavo"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("The printer application is installed"), std::string::npos) << rows;
  EXPECT_FALSE(world_.cloud().Requests(CloudPeer::Route::Bind).empty());
  // The application runs already: its record is read, nothing is uploaded.
  bool read = false;
  for (const auto& r : world_.printer(1).http().Requests()) {
    EXPECT_NE(r.method + " " + r.path, "POST /era/applications") << "an upload";
    read |= r.method == "GET" && r.path == plvpeer::PrinterPeer::kApplication;
  }
  EXPECT_TRUE(read);
  ExpectNoSecretInLog(log);
}

}  // namespace
