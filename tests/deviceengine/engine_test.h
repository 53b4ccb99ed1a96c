// The fixture of the engine's tests: a fresh machine confined to loopback,
// its SNMP port mapped to this test's peers, and an empty USB tree.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/sys/sys.h"
#include "tests/deviceengine/engine_api.h"
#include "tests/peers/snmp/snmp_peers.h"
#include "tests/support/sysroot.h"

namespace plvtest::engine {

// Gives the engine's tests a machine of their own and a matched pair: FullPrinter(n) describes a
// fake printer and FullDevice(n) is the element the engine must report for it, so a change to one
// usually needs a change to the other. Range runs a search and frees its text, and Addresses
// reduces devices to sorted strings for comparison.
inline constexpr const char* kArc = "1.3.6.1.4.1.32473";
inline constexpr int kRetries = 1;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Engine() gives null entry points when the library cannot be opened, so the test stops here
    // rather than calling through null.
    ASSERT_NE(Engine().range, nullptr) << dlerror();
    snmp::ConfineToLoopback(peers.port());
    plat::sys::SetMachine("snmp", "timeout_ms", "300");
    plat::sys::SetMachine("snmp", "retries", std::to_string(kRetries));
    usb_root = root.scratch() + "/usb";
    std::filesystem::create_directories(usb_root);
    plat::sys::SetMachine("devices", "usb_root", usb_root);
    Collected::Reset();
  }

  // A complete fake printer on 127.0.0.n.
  static snmp::Printer FullPrinter(int n) {
    snmp::Printer p;
    p.address = snmp::Loopback(n);
    p.sys_name = "prn" + std::to_string(n);
    p.sys_location = "Floor " + std::to_string(n);
    p.device_id = "MFG:Korvane;MDL:XY-" + std::to_string(n) + ";CMD:PCL,PS;MODE:PLV;";
    p.serial = "SN" + std::to_string(1000 + n);
    char mac[16];
    // Two hex digits fit n up to 255: n = 31 gives 00112233441F.
    std::snprintf(mac, sizeof mac, "0011223344%02X", n);
    p.mac = mac;
    p.status = 3;
    // The first three come back as ext, isScan and isFax in FullDevice, with 1 read as TRUE and 2
    // as FALSE; the file name has no child there.
    p.extra = {snmp::Text(std::string(".") + kArc + ".11.5.11.64.1.1.1.0", "EXT-" + std::to_string(n)),
               snmp::Integer(std::string(".") + kArc + ".11.5.11.64.1.1.2.0", 1),
               snmp::Integer(std::string(".") + kArc + ".11.5.11.64.1.1.3.0", 2),
               snmp::Text(std::string(".") + kArc + ".11.5.11.64.1.2.1.999.1", "xy" + std::to_string(n) + ".png")};
    return p;
  }

  // The element the engine must give for FullPrinter(n).
  static Device FullDevice(int n) {
    char mac[16];
    std::snprintf(mac, sizeof mac, "0011223344%02X", n);
    return {{"iotype", "Network"},
            {"ipaddress", snmp::Loopback(n)},
            {"macaddress", mac},
            {"deviceid", "MFG:Korvane;MDL:XY-" + std::to_string(n) + ";CMD:PCL,PS;MODE:PLV;"},
            {"ext", "EXT-" + std::to_string(n)},
            {"serialnumber", "SN" + std::to_string(1000 + n)},
            {"hostname", "prn" + std::to_string(n)},
            {"location", "Floor " + std::to_string(n)},
            {"vendor", "Korvane"},
            {"status", "Warning"},
            {"isScan", "TRUE"},
            {"isFax", "FALSE"}};
  }

  // Members are destroyed in reverse order, so declaring root first makes it outlive the peers.
  plvtest::TempSysroot root;
  snmp::PeerSet peers;
  std::string usb_root;
};

// Runs a range search and returns the list's devices; the callback's go to Collected.
inline int Range(const char16_t* first, const char16_t* last, const char16_t* community, bool callback,
                 std::vector<Device>& list) {
  char16_t* out = nullptr;
  int rc = Engine().range(&out, first, last, community, callback ? &Collected::Callback : nullptr);
  // A null out parses to an empty vector, so a refused search also clears what the caller's list
  // held.
  list = ParseDevices(out);
  if (out) Engine().free_list(&out);
  return rc;
}

inline std::vector<std::string> Addresses(const std::vector<Device>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.count("ipaddress") ? d.at("ipaddress") : d.at("port"));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace plvtest::engine
