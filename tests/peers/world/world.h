// The whole world the sample wizard talks to, on one machine: the cloud and
// account services, the download server, two network printers of the two
// kinds (web service and snmpd each) and a USB printer in a device tree.
//
// A World configures the current simulated machine (PLV_SYSROOT) for its
// peers: it trusts their test CA, maps the sample data's fixed addresses and
// ports (127.0.0.2-4:8443, the printers' 80, 443 and 161) to the ports the
// system picked, names the addresses the automatic search sweeps and the USB
// tree, and gives it the .NET Framework 4 key the sample requires. Peers are
// started by Start and stopped by Stop or the destructor.
//
// Enabling a printer's cloud function through its web service (the GV
// printer's activation, or reading or enabling the EV printer's running
// application) changes what its snmpd reports (enabled and activated) and
// lets the cloud bind it: the cloud refuses to bind any other printer, so the
// printer check, which asks first, finds none already bound. A PC agent that
// registered for a printer may be bound too.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "tests/peers/cloud/cloud_peers.h"
#include "tests/peers/peers.h"
#include "tests/peers/snmp/snmp_peers.h"

namespace plvworld {

struct Options {
  std::string state_dir;     // host folder for the CA, snmpd state and the USB tree (must exist)
  std::string download_dir;  // the download server's content: GetDownloadList.xml and Files/
  std::string pictures_dir;  // model pictures the printers serve under /images/
  std::string usb_fixture;   // a device tree to copy as the machine's USB tree; empty: none
  int snmp_timeout_ms = 300; // the engine's wait for a silent address of the sweep
  bool old_model = false;    // adds the XK-100 (127.0.0.12), a GV printer the sample's data does not support
};

struct NetworkPrinter {
  std::string address, model, mac, picture;
  plvpeer::PrinterPeer::Kind kind;
};

class World {
 public:
  explicit World(Options options);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // False with the reason when a peer did not come up.
  bool Start(std::string* error);
  void Stop();
  // The options, to change before Start.
  Options& options() { return options_; }

  // Before Start: the printers' snmpd answer only this community (else "public").
  void UseCommunity(std::string community) { community_ = std::move(community); }
  // The printer's cloud function switched on at its own panel: as after
  // enabling it through its web service, SNMP reports it and the cloud binds it.
  void EnableAtPanel(std::size_t index) { Enabled(index); }

  plvpeer::CloudPeer& cloud() { return *cloud_; }
  plvpeer::AccountPeer& account() { return *account_; }
  plvpeer::DownloadPeer& download() { return *download_; }
  plvpeer::PrinterPeer& printer(std::size_t i) { return *printers_[i]; }
  const std::vector<NetworkPrinter>& network_printers() const { return network_; }
  // The UDP port every printer's snmpd listens on (the machine maps 161 to it).
  std::uint16_t snmp_port() const { return snmp_->port(); }
  // What printer `index`'s cloud function being enabled changes: its snmpd's
  // state (served before this returns) and the cloud's binding. For a test's
  // own scripted enabling answer.
  void Enabled(std::size_t index);
  // One line per peer: what the program calls and where it really goes.
  std::vector<std::string> Describe() const;

 private:
  plvpeer::Reply Bind(const plvpeer::Request& request);
  plvpeer::Reply Register(const plvpeer::Request& request);
  // snmpd dies with the thread that started it: one thread of the world's own starts them all.
  void RunOnAgentThread(std::function<void()> job);
  void AgentThread();

  Options options_;
  std::string community_ = "public";
  std::unique_ptr<plvpeer::TestCa> ca_;
  std::unique_ptr<plvpeer::CloudPeer> cloud_;
  std::unique_ptr<plvpeer::AccountPeer> account_;
  std::unique_ptr<plvpeer::DownloadPeer> download_;
  std::vector<NetworkPrinter> network_;
  std::vector<std::unique_ptr<plvpeer::PrinterPeer>> printers_;
  std::unique_ptr<plvtest::snmp::PeerSet> snmp_;
  std::mutex m_;
  std::set<std::string> bindable_;  // MACs (upper-case hex digits only) the cloud binds
  std::vector<plvtest::snmp::Agent*> agents_;  // per network printer, the running one; agent thread only
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread agent_thread_;
};

// Upper-case hex digits of a MAC address in any notation.
std::string MacDigits(const std::string& mac);

}  // namespace plvworld
