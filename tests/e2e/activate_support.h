// Helpers of the cloud activation stories: the program started by the agent
// (phone and country on its command line, so the cloud session is set up at
// start) on a flow that selects a printer and activates it, against the fake
// cloud service over HTTPS, a printer's web service and its snmpd agent on
// 127.0.0.10, the stand-in PC agent, and the state rows as plvauto lists them.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/select_support.h"
#include "tests/fixtures/agent/agent_fixture.h"
#include "tests/peers/cloud/cloud_peers.h"
#include "tests/peers/peers.h"
#include "tests/peers/snmp/snmp_peers.h"

namespace e2e {

namespace snmp = plvtest::snmp;

inline constexpr const char* kPrinterAddress = "127.0.0.10";
inline constexpr const char* kPrinterMac = "00C0FFEE0010";
inline constexpr const char* kEnableOid = ".1.3.6.1.4.1.32473.11.5.11.53.51.58.1.1.0";
inline constexpr const char* kGvDefault = "Gv3m9Rtz";
inline constexpr const char* kEvDefault = "Ev7k2Qpx";

struct StateRow {
  std::string text;
  int image = -1;
  bool operator==(const StateRow&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const StateRow& r) { return os << "{" << r.text << ", " << r.image << "}"; }

class ActivateRun : public SelectRun {
 protected:
  void SetUp() override {
    SelectRun::SetUp();
    std::filesystem::create_directories(root_.scratch() + "/ca");
    ca_ = std::make_unique<plvpeer::TestCa>(root_.scratch() + "/ca");
    plvpeer::TrustCa(*ca_);
    cloud_ = std::make_unique<plvpeer::CloudPeer>(plvpeer::CloudPeer::Options{.address = "127.0.0.21", .ca = ca_.get()});
    cloud_->Start();
    Replace("Data.xml", "https://127.0.0.2:8443", cloud_->LookupUrl());
    plat::sys::SetMachine("net", "adapters", "eth0 02:AB:00:00:00:01");
    snmp_port_ = snmp::FreeUdpPort();
    snmp::ConfineToLoopback(snmp_port_);
    plat::sys::SetMachine("snmp", "targets.lo", "127.0.0.10-127.0.0.10");
    plat::sys::SetMachine("snmp", "timeout_ms", "300");
    plat::sys::SetMachine("snmp", "timeout_max_ms", "300");
    plat::sys::SetMachine("snmp", "retries", "0");
    plvtest::PlaceAgentMedium(folder_);
    std::ofstream(folder_ + "/agent/PLV_IF.ini") << "[RegisterToVexaro]\nreason=0\n";
    UseFixture("ActivateFlow.xml", "Flow.xml");
  }
  void TearDown() override {
    Run::TearDown();
    printer_.reset();
    keeper_.reset();
    cloud_.reset();
  }

  // Replaces every `from` of a data file of the program's Data folder.
  void Replace(const std::string& file, const std::string& from, const std::string& to) {
    const std::string path = folder_ + "/Data/" + file;
    std::string body = plvtest::ReadHostFile(path);
    std::size_t at = body.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    for (; at != std::string::npos; at = body.find(from, at + to.size())) body.replace(at, from.size(), to);
    plvtest::WriteHostFile(path, body);
  }

  // The printer's snmpd agent with its cloud enable state (INTEGER).
  void ServeState(long enable) {
    if (!keeper_) keeper_ = std::make_unique<snmp::AgentKeeper>();
    snmp::Printer p;
    p.address = kPrinterAddress;
    p.sys_name = "px510";
    p.sys_location = "Print Lab";
    p.device_id = "MFG:Korvane;MDL:PX-510;CMD:PCL;";
    p.mac = kPrinterMac;
    p.extra.push_back(snmp::Integer(kEnableOid, enable));
    p.extra.push_back(snmp::Integer(".1.3.6.1.4.1.32473.11.5.11.53.51.58.1.2.0", enable == 2 ? 5 : 1));
    ASSERT_TRUE(keeper_->Serve(p, snmp_port_));
  }
  plvpeer::PrinterPeer& StartPrinter(plvpeer::PrinterPeer::Kind kind, const std::string& password) {
    printer_ = std::make_unique<plvpeer::PrinterPeer>(
        plvpeer::PrinterPeer::Options{.address = kPrinterAddress, .kind = kind, .password = password, .ca = ca_.get()});
    printer_->Start();
    return *printer_;
  }

  // Starts the program as the agent does and chooses the printer on the
  // selection page; Next runs the printer check.
  pid_t StartAndSelect() {
    const pid_t pid = Start({"/PHONE", "01012345678", "/COUNTRY", "82", "/ACCESSTOKEN", "agent-token-Q1w2"});
    EXPECT_TRUE(WaitReady(pid));
    EXPECT_TRUE(WaitPage("SELECT_PRINTER")) << Log();
    const std::string list = "SELECT_PRINTER/IDC_LIST";
    EXPECT_TRUE(Until([&] { return !Visible("SELECT_PRINTER/IDC_BUTTON_STOP_SEARCH") && Rows(list).size() == 1; }))
        << Plvauto("items " + Quote(list)).out << Log();
    Auto("choose " + Quote(list) + " PX-510");
    EXPECT_TRUE(Until([&] { return Enabled("NAVI_MAIN/NEXT_BTN"); }));
    Next();
    return pid;
  }

  std::vector<StateRow> States(const std::string& list) {
    std::vector<StateRow> rows;
    for (const Row& row : Rows(list)) rows.push_back({row.texts.empty() ? "" : row.texts[0], -1});
    const Reply r = Plvauto("items " + Quote(list));
    std::size_t i = 0, start = 0;
    while (start < r.out.size() && i < rows.size()) {
      std::size_t end = r.out.find('\n', start);
      if (end == std::string::npos) end = r.out.size();
      const std::string line = r.out.substr(start, end - start);
      const std::size_t at = line.find(" image=");
      if (line.rfind("item ", 0) == 0 && at != std::string::npos) rows[i++].image = std::stoi(line.substr(at + 7));
      start = end + 1;
    }
    return rows;
  }
  // The text of a window as plvauto lists it.
  std::string TextOf(const std::string& path) {
    const std::string line = Find(path);
    const std::size_t at = line.find(" text=\"");
    if (at == std::string::npos) return {};
    return QuotedValues(line.substr(at))[0];
  }
  // The thread a window belongs to, as plvauto lists it.
  std::string ThreadOf(const std::string& path) {
    const std::string line = Find(path);
    const std::size_t from = line.find(" thread=");
    if (from == std::string::npos) return "none:" + path;
    return line.substr(from + 8, line.find_first_of(" \n", from + 8) - from - 8);
  }
  std::string ShellJournal() const { return plvtest::ReadHostFile(root_.path() + "/journal/shell.log"); }

  std::unique_ptr<plvpeer::TestCa> ca_;
  std::unique_ptr<plvpeer::CloudPeer> cloud_;
  std::uint16_t snmp_port_ = 0;
  std::unique_ptr<snmp::AgentKeeper> keeper_;
  std::unique_ptr<plvpeer::PrinterPeer> printer_;
};

}  // namespace e2e
