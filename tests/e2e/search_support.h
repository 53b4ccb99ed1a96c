// Whole runs of the search pages: the search flow fixture, snmpd printers on
// loopback that the program's engine reaches through the simulated machine's
// port map, the USB fixture tree and the stand-in IP-setting library.
#pragma once

#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/peers/snmp/snmp_peers.h"

namespace e2e {

class SearchRun : public Run {
 protected:
  void SetUp() override {
    Run::SetUp();
    UseFixture("SearchFlow.xml", "Flow.xml");
    plvtest::snmp::ConfineToLoopback(peers_.port());
    plat::sys::SetMachine("snmp", "timeout_ms", "300");
    plat::sys::SetMachine("snmp", "retries", "0");
    // One adapter on a documentation network: the range fields are filled
    // from it, and nothing is ever sent there (the engine keeps to "lo").
    plat::sys::SetMachine("net", "adapters", "eth0 020000000001 192.0.2.7 255.255.255.0");
    usb_ = root_.scratch() + "/usb";
    fs::create_directories(usb_);
    plat::sys::SetMachine("devices", "usb_root", usb_);
  }

  // A printer of the maker on 127.0.0.n.
  void AddPrinter(int n, const std::string& community = "public") {
    plvtest::snmp::Printer p;
    p.address = plvtest::snmp::Loopback(n);
    p.community = community;
    p.device_id = "MFG:Korvane;MDL:XY-" + std::to_string(n) + ";CMD:PCL;";
    p.mac = "0011223344" + std::to_string(n % 90 + 10);
    ASSERT_TRUE(peers_.AddPrinter(p).running()) << peers_.agents().back()->Log();
  }
  // The automatic search's targets on the loopback interface.
  static void Targets(const std::string& range) { plat::sys::SetMachine("snmp", "targets.lo", range); }
  // The fixture's USB printer in the device tree.
  void PlugUsbPrinter() {
    fs::copy(PLV_USBTREE_FIXTURE, usb_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  static constexpr const char* kUsbPrinter =
      "\\\\?\\USB#VID_2E1A&PID_0101#KV0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

  // Starts the run and waits for the start page.
  void StartAtStartPage() {
    pid_ = Start();
    ASSERT_TRUE(WaitReady(pid_));
    ASSERT_TRUE(WaitPage("START"));
  }
  // The log once the program is idle and the line is there (bounded).
  bool WaitLogged(const std::string& line, int n = 1) {
    for (int i = 0; i < 1000; ++i) {
      if (Count(Log(), line) >= n) return true;
      usleep(10000);
    }
    return false;
  }
  std::string Boxes() { return Auto("boxes"); }
  // The product key's value under the installing state, as plvreg prints it.
  std::string Value(const std::string& subkey, const std::string& name) {
    return Reg("query " + Quote(std::string("HKLM\\Software\\Korvane\\Pellavo Setup\\") + subkey) + " /v " +
               Quote(name) + " /reg:32")
        .out;
  }

  plvtest::snmp::PeerSet peers_;
  std::string usb_;
  pid_t pid_ = -1;
};

}  // namespace e2e
