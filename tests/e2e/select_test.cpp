// The printer selection page as a user meets it, against real peers: two
// snmpd printers on loopback found by the page's own network search, listed
// sorted and filtered with their pictures from each printer's web service,
// Enter doing nothing while Next is off, and Next running the printer check
// in the waiting page, which ignores Esc and its close box until the check
// returns; the stand-in agent first calls the printer too old, then accepts it.
#include <cstdlib>
#include <fstream>
#include <ostream>

#include "tests/e2e/select_support.h"
#include "tests/fixtures/agent/agent_fixture.h"
#include "tests/peers/peers.h"
#include "tests/peers/snmp/snmp_peers.h"

namespace {

namespace snmp = plvtest::snmp;
using plvpeer::Reply;
using plvpeer::Server;
using e2e::Quote;

constexpr const char* kArc = ".1.3.6.1.4.1.32473";
constexpr const char* kPlvJson = "/jxp/app/settings/network/plv/plv.json";

snmp::Printer Printer(int n, const std::string& model, const std::string& location, const std::string& picture) {
  snmp::Printer p;
  p.address = snmp::Loopback(n);
  p.sys_name = "printer-" + std::to_string(n);
  p.sys_location = location;
  p.device_id = "MFG:Korvane;MDL:" + model + ";CMD:PCL;";
  p.serial = "SER" + std::to_string(n);
  p.mac = "0011223344" + std::to_string(n);
  p.extra.push_back(snmp::Text(std::string(kArc) + ".11.5.11.64.1.2.1.999.1", picture));
  return p;
}

void WriteAgentScript(const std::string& folder, int reason) {
  std::ofstream(folder + "/PLV_IF.ini") << "[RegisterToVexaro]\nreason=" << reason << "\n";
}

class SelectPrinter : public e2e::SelectRun {};

TEST_F(SelectPrinter, FindsListsChecksAndGoesOn) {
  // Two printers; the system's sysLocation is what the location column shows.
  snmp::PeerSet peers;
  snmp::Printer lab = Printer(73, "PX-510", "Print Lab", "px510.png");
  lab.extra.push_back(snmp::Integer(std::string(kArc) + ".11.5.11.53.51.58.1.1.0", 2));
  ASSERT_TRUE(peers.AddPrinter(lab).running());
  ASSERT_TRUE(peers.AddPrinter(Printer(74, "AB-200", "Office", "ab200.png")).running());
  snmp::ConfineToLoopback(peers.port());
  plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.72-127.0.0.75");
  plat::sys::SetMachine("snmp", "timeout_ms", "300");
  plat::sys::SetMachine("snmp", "timeout_max_ms", "300");
  plat::sys::SetMachine("snmp", "retries", "0");

  // Each printer's web service: a real picture and one that does not decode.
  // The lab printer holds its settings page until the test lets it go.
  Server labWeb({.address = lab.address});
  labWeb.On("GET", "/images/px510.png",
            Reply::Text(200, plvtest::ReadHostFile(PLV_SOURCE_DIR "/data/Images/logo.png"), "image/png"));
  Reply hold;
  hold.stall = true;
  labWeb.On("GET", kPlvJson, hold);
  labWeb.Start();
  plvpeer::MapPort(lab.address + ":80", labWeb);
  Server officeWeb({.address = snmp::Loopback(74)});
  officeWeb.On("GET", "/images/ab200.png", Reply::Text(200, "these bytes are no picture", "image/png"));
  officeWeb.Start();
  plvpeer::MapPort(snmp::Loopback(74) + ":80", officeWeb);

  plvtest::PlaceAgentMedium(folder_);
  WriteAgentScript(folder_ + "/agent", 71282);
  UseFixture("SelectFlow.xml", "Flow.xml");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("SELECT_PRINTER"));
  const std::string list = "SELECT_PRINTER/IDC_LIST";

  // The page searches by itself and lists both printers by model name.
  ASSERT_TRUE(Until([&] { return !Visible("SELECT_PRINTER/IDC_BUTTON_STOP_SEARCH") && Rows(list).size() == 2; }))
      << Find("SELECT_PRINTER/IDC_BUTTON_STOP_SEARCH") << Plvauto("items " + Quote(list)).out;
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"AB-200", "PX-510"}));
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"127.0.0.74", "127.0.0.73"}));
  EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"Office", "Print Lab"}));
  EXPECT_TRUE(Visible("SELECT_PRINTER/IDC_STATIC_FOUND"));
  EXPECT_TRUE(Enabled("SELECT_PRINTER/IDC_BUTTON_SEARCH_AGAIN"));

  // Nothing is chosen yet: Enter does nothing.
  EXPECT_FALSE(Enabled("NAVI_MAIN/NEXT_BTN"));
  Auto("key enter");
  Auto("idle");
  EXPECT_EQ(Count(Log(), "OnUserEvent [2]"), 1) << "the page got the Enter key";
  EXPECT_EQ(Count(Log(), "call End function for next"), 0);
  EXPECT_TRUE(Visible("SELECT_PRINTER"));

  // Sorting by address, both ways, and filtering by any column.
  Auto("header " + Quote(list) + " 1");
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"127.0.0.73", "127.0.0.74"}));
  EXPECT_NE(Find(list).find("arrows=\"none,up,none\""), std::string::npos) << Find(list);
  Auto("header " + Quote(list) + " 1");
  EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"127.0.0.74", "127.0.0.73"}));
  EXPECT_NE(Find(list).find("arrows=\"none,down,none\""), std::string::npos) << Find(list);
  Click("SELECT_PRINTER/IDC_EDIT_FILTERING");
  Auto("type LAB");
  Auto("idle");
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"PX-510"}));
  Auto("key back");
  Auto("key back");
  Auto("key back");
  Auto("idle");
  EXPECT_EQ(Rows(list).size(), 2u);

  // Search again: the list empties, the search runs and both come back.
  Click("SELECT_PRINTER/IDC_BUTTON_SEARCH_AGAIN");
  ASSERT_TRUE(Until([&] { return !Visible("SELECT_PRINTER/IDC_BUTTON_STOP_SEARCH") && Rows(list).size() == 2; }));
  EXPECT_EQ(Count(Log(), "CSelectPrinterKW3Dlg::StartSearching() start!!"), 2);

  // The office printer's picture does not decode: the default one shows.
  Auto("choose " + Quote(list) + " AB-200");
  ASSERT_TRUE(Until([&] { return Log().find("001122334474.png] does not load, the default picture shows") != std::string::npos; }))
      << Log();
  ASSERT_EQ(officeWeb.RequestCount(), 1u);
  EXPECT_EQ(officeWeb.Requests()[0].path, "/images/ab200.png");
  // The lab printer's picture arrives and shows.
  Auto("choose " + Quote(list) + " PX-510");
  ASSERT_TRUE(Until([&] { return labWeb.RequestCount() >= 1; }));
  Auto("idle");
  EXPECT_EQ(labWeb.Requests()[0].path, "/images/px510.png");
  EXPECT_EQ(Count(Log(), "001122334473.png] does not load"), 0);
  EXPECT_NE(Find("SELECT_PRINTER/IDC_STATIC_PRINT_INFO").find("MAC address: 00:11:22:33:44:73"), std::string::npos)
      << Find("SELECT_PRINTER/IDC_STATIC_PRINT_INFO");
  Auto("snapshot SELECT_PRINTER " + Quote(root_.scratch() + "/select.png") + " window");
  ASSERT_TRUE(Enabled("NAVI_MAIN/NEXT_BTN"));

  // Next: the cloud state is read, then the check runs in the waiting page,
  // which stays through Esc and its close box while the printer holds on.
  Auto("answer ok");
  Next();
  ASSERT_TRUE(Until([&] { return Visible("MAIN_WAIT"); })) << Log();
  ASSERT_TRUE(Until([&] { return labWeb.RequestCount() >= 2; }));
  Auto("key esc");
  Plvauto("close MAIN_WAIT");
  Auto("idle");
  EXPECT_TRUE(Visible("MAIN_WAIT"));
  labWeb.Stop();
  // The agent calls the printer too old: the message, and the page stays.
  ASSERT_TRUE(Until([&] { return !Visible("MAIN_WAIT") && Auto("boxes").find("does not support") != std::string::npos; }))
      << Auto("boxes");
  Auto("idle");
  EXPECT_TRUE(Visible("SELECT_PRINTER"));
  const std::string afterFirst = Log();
  EXPECT_NE(afterFirst.find("Set PLV Enable status : (127.0.0.73 : 1)"), std::string::npos) << afterFirst;
  EXPECT_NE(afterFirst.find("COMMAND : cmd = [check_fw_support_plv_api]"), std::string::npos) << afterFirst;
  EXPECT_EQ(Count(afterFirst, "The Dialog End function resturns fail!!!"), 1) << afterFirst;

  // Accepted now: the check answers 200 and the flow goes on.
  const std::string installed = plvtest::InstalledAgentHost();
  ASSERT_FALSE(installed.empty());
  WriteAgentScript(installed, 0);
  Next();
  ASSERT_TRUE(WaitPage("FINISH")) << Log();
  const std::string log = Log();
  EXPECT_EQ(Count(log, "The <SELECT_PRINTER> dialog result is [200]"), 1) << log;
  EXPECT_EQ(Count(log, "GPF"), 0) << log;
  Click("NAVI_MAIN/FINISH_BTN");
  EXPECT_EQ(WaitExit(pid), 0);
}

}  // namespace

// The selection and waiting pages in the sample's three languages, with
// snapshots to look at (kept in $PLV_E2E_KEEP_SNAPSHOTS when set).
struct Language {
  const char* name;
  const char* locale;
  const char* column;  // the first column's title
  const char* dpi = "96";
};
void PrintTo(const Language& c, std::ostream* os) { *os << c.name; }

class SelectLanguages : public e2e::SelectRun, public ::testing::WithParamInterface<Language> {
 protected:
  void Keep(const std::string& png, const std::string& name) {
    EXPECT_GT(e2e::fs::file_size(png), 1000u);
    if (const char* keep = getenv("PLV_E2E_KEEP_SNAPSHOTS"))
      e2e::fs::copy_file(png, std::string(keep) + "/" + name + ".png", e2e::fs::copy_options::overwrite_existing);
  }
};

TEST_P(SelectLanguages, ThePagesShowInTheLanguageOfTheMachine) {
  const Language& l = GetParam();
  plat::sys::SetMachine("language", "user_preferred", l.locale);
  plat::sys::SetMachine("language", "user_default_ui", l.locale);
  plat::sys::SetMachine("display", "dpi_x", l.dpi);
  plat::sys::SetMachine("display", "dpi_y", l.dpi);
  snmp::PeerSet peers;
  const snmp::Printer lab = Printer(76, "PX-510", "Print Lab", "px510.png");
  ASSERT_TRUE(peers.AddPrinter(lab).running());
  snmp::ConfineToLoopback(peers.port());
  plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.76");
  plat::sys::SetMachine("snmp", "timeout_ms", "300");
  plat::sys::SetMachine("snmp", "timeout_max_ms", "300");
  plat::sys::SetMachine("snmp", "retries", "0");
  Server web({.address = lab.address});
  web.On("GET", "/images/px510.png",
         Reply::Text(200, plvtest::ReadHostFile(PLV_SOURCE_DIR "/data/Images/printer_default.png"), "image/png"));
  Reply hold;
  hold.stall = true;
  web.On("GET", kPlvJson, hold);
  web.Start();
  plvpeer::MapPort(lab.address + ":80", web);
  UseFixture("SelectFlow.xml", "Flow.xml");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("SELECT_PRINTER"));
  const std::string list = "SELECT_PRINTER/IDC_LIST";
  ASSERT_TRUE(Until([&] { return !Visible("SELECT_PRINTER/IDC_BUTTON_STOP_SEARCH") && Rows(list).size() == 1; }));
  EXPECT_NE(Find(list).find(std::string("columns=\"") + l.column + "|"), std::string::npos) << Find(list);
  Auto("select " + Quote(list) + " 0");
  ASSERT_TRUE(Until([&] { return web.RequestCount() >= 1; }));
  Auto("idle");
  const std::string page = root_.scratch() + "/select.png";
  Auto("snapshot WIZARD " + Quote(page));
  Keep(page, std::string("select_") + l.name);

  Next();
  ASSERT_TRUE(Until([&] { return Visible("MAIN_WAIT") && web.RequestCount() >= 2; }));
  const std::string wait = root_.scratch() + "/wait.png";
  Auto("snapshot MAIN_WAIT " + Quote(wait) + " window");
  Keep(wait, std::string("wait_") + l.name);
  web.Stop();
  ASSERT_TRUE(Until([&] { return !Visible("MAIN_WAIT"); }));
}

INSTANTIATE_TEST_SUITE_P(Sample, SelectLanguages,
                         ::testing::Values(Language{"English", "en-US", "Printer"},
                                           Language{"Korean", "ko-KR", "프린터"},
                                           Language{"Arabic", "ar-SA", "الطابعة"},
                                           Language{"EnglishAt144Dpi", "en-US", "Printer", "144"}),
                         [](const auto& info) { return std::string(info.param.name); });
