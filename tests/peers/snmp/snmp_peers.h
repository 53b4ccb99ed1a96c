// SNMP test peers: fake printers served by real snmpd instances, and silent
// hosts, all on 127.0.0.0/8.
//
// Every agent of one test listens on the same UDP port, chosen per test by
// PeerSet, each on its own loopback address; the engine reaches them through
// the simulated machine's port map (MapSnmpPort). An agent runs in the
// foreground with a generated configuration and a private state folder, and
// leaves out the modules that would serve this host's own interface tables.
// A silent host is a bound UDP socket that reads every request, counts it and
// never answers.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plvtest::snmp {

// Standard objects the fake printers serve.
inline constexpr const char* kOidDeviceId = ".1.3.6.1.4.1.2699.1.2.1.2.1.1.3.1";
inline constexpr const char* kOidDeviceType = ".1.3.6.1.2.1.25.3.2.1.2.1";
inline constexpr const char* kOidDeviceDescr = ".1.3.6.1.2.1.25.3.2.1.3.1";
inline constexpr const char* kOidDeviceStatus = ".1.3.6.1.2.1.25.3.2.1.5.1";
inline constexpr const char* kOidSerial = ".1.3.6.1.2.1.43.5.1.1.17.1";
inline constexpr const char* kOidPhysAddress = ".1.3.6.1.2.1.2.2.1.6.1";
inline constexpr const char* kPrinterType = ".1.3.6.1.2.1.25.3.1.5";

// One object of the agent's "override" directive: type as snmpd names it
// (octet_str, integer, uinteger, counter, object_id) and its value token.
struct Object {
  std::string oid;
  std::string type;
  std::string value;
};
Object Text(std::string oid, std::string text);    // OCTET STRING of the text
Object Bytes(std::string oid, const std::vector<std::uint8_t>& bytes);
Object Integer(std::string oid, long value);
Object Counter(std::string oid, unsigned long value);
Object ObjectId(std::string oid, std::string value);

struct Printer {
  std::string address;  // 127.0.0.N
  std::string community = "public";
  std::string sys_name;
  std::string sys_location;
  std::string sys_descr = "Test printer";
  std::optional<std::string> device_id;  // ppmPrinterIEEE1284DeviceId.1
  std::optional<std::string> serial;
  std::optional<std::string> mac;  // twelve hex digits; none: the agent has no MAC
  std::optional<long> status = 2;  // hrDeviceStatus.1
  bool printer_type = true;        // hrDeviceType.1 = hrDevicePrinter
  std::optional<std::string> descr;  // hrDeviceDescr.1
  std::vector<Object> extra;
};

// The sample data's printer at 127.0.0.<n> (10 to 16) as its snmpd serves
// it: a Korvane device ID (15's lists "PLV" in its MODE, 14 is the excluded
// model "XK-100"), a MAC address, its picture name and, for 10, the cloud
// state "not enabled".
Printer SamplePrinter(int n);

// A running snmpd for one printer; stopped (by its pid) when destroyed, and
// killed by the kernel when the thread that started it ends.
class Agent {
 public:
  Agent(const Printer& printer, std::uint16_t port);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;
  // False when snmpd did not come up; Log() then says why.
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const Printer& printer() const { return printer_; }
  std::string Log() const;
  void Stop();

 private:
  Printer printer_;
  std::uint16_t port_;
  std::string dir_;
  pid_t pid_ = -1;
};

// Keeps one agent that can be replaced at any time from any thread (a peer's
// handler changing what the printer serves): the agents are started on a
// thread of the keeper's own, so they do not die with the thread that asked.
class AgentKeeper {
 public:
  AgentKeeper();
  ~AgentKeeper();
  AgentKeeper(const AgentKeeper&) = delete;
  AgentKeeper& operator=(const AgentKeeper&) = delete;
  // Replaces the agent with one serving `printer`; true once it is up.
  bool Serve(const Printer& printer, std::uint16_t port);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A UDP socket bound to address:port that reads and never answers.
class SilentHost {
 public:
  SilentHost(std::string address, std::uint16_t port);
  ~SilentHost();
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;
  bool bound() const { return fd_ >= 0; }
  const std::string& address() const { return address_; }
  // Datagrams received so far.
  int requests() const { return requests_.load(); }

 private:
  std::string address_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> requests_{0};
  std::thread reader_;
};

// The peers of one test, on one port chosen for it.
class PeerSet {
 public:
  PeerSet();
  ~PeerSet();
  std::uint16_t port() const { return port_; }
  // Starts an agent; the test should ASSERT_TRUE(agent.running()).
  Agent& AddPrinter(const Printer& printer);
  SilentHost& AddSilent(const std::string& address);
  // Silent hosts on every address from first to last (127.0.0.x texts) not used yet.
  void AddSilentRange(const std::string& first, const std::string& last);
  const std::vector<std::unique_ptr<Agent>>& agents() const { return agents_; }
  const std::vector<std::unique_ptr<SilentHost>>& silent() const { return silent_; }
  bool AllUp() const;

 private:
  bool Used(const std::string& address) const;
  std::uint16_t port_;
  std::vector<std::unique_ptr<Agent>> agents_;
  std::vector<std::unique_ptr<SilentHost>> silent_;
};

// A UDP port in 10000-32767 with no socket bound to it on any address.
std::uint16_t FreeUdpPort();

// Points the simulated machine's SNMP port 161 at `port` for every host and
// allows the engine only the loopback interface ("lo").
void ConfineToLoopback(std::uint16_t port);

// "127.0.0.N" for N.
std::string Loopback(int n);

}  // namespace plvtest::snmp
