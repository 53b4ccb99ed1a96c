// What the simulated machine lets the engine do, read afresh at each call.
//
// machine.ini:
//   [snmp] interfaces=lo,eth0     interfaces whose networks may be reached
//                                 (default: every interface that is up)
//   [snmp] targets.<interface>=   what the automatic search sends to on that
//                                 interface: addresses, ranges "a-b" and the
//                                 word "broadcast" (the default, for
//                                 interfaces that have a broadcast address)
//   [snmp] timeout_ms=3000, retries=1, max_in_flight=256
//   [ports] <host>:161=<host>:<port>, or *:161=*:<port> for every host
// A unicast target must lie in the network of an allowed interface and be
// neither that network's own address nor its broadcast address, and never a
// multicast, 0.0.0.0/8 or limited broadcast address; an interface with a mask
// of /0 is no search network. A broadcast
// target must be an allowed interface's broadcast address. The port map's
// destination is checked the same way.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk {

struct Address {
  sockaddr_storage sa{};
  socklen_t len = 0;
  int family() const { return sa.ss_family; }
  std::string Text() const;  // without the port
  std::uint16_t Port() const;
  void SetPort(std::uint16_t port);
  bool SameHost(const Address& other) const;
  bool operator==(const Address& other) const;
};
std::optional<Address> ParseAddress(const std::string& text, std::uint16_t port);
Address FromIPv4(std::uint32_t host_order, std::uint16_t port);
std::optional<std::uint32_t> ParseIPv4(const std::string& text);

struct Network {
  std::string interface_name;
  Address address;
  Address netmask;
  std::optional<Address> broadcast;
  int prefix = 0;
};

struct Settings {
  std::vector<Network> networks;  // of the allowed interfaces
  int timeout_ms = 3000;
  int retries = 1;
  int max_in_flight = 256;
  // A cap on the time-out a caller asks of a single read (0: none), so tests
  // of silent printers stay short.
  int timeout_max_ms = 0;
  std::string enterprise_arc;  // from VELKEngine.ini beside the library; may be empty
};

Settings LoadSettings();

enum class Use { Unicast, Broadcast };
bool Allowed(const Settings& s, const Address& target, Use use);

// Where a request to target:161 goes, by the port map; nothing when the
// destination is not allowed.
std::optional<Address> Destination(const Settings& s, const Address& target, Use use);

// The unicast targets of an IPv4 range (host order, first <= last, at most
// kMaxRange addresses): a network's own and broadcast addresses are skipped;
// nothing when an address lies outside every allowed network.
inline constexpr std::uint64_t kMaxRange = 65536;
std::optional<std::vector<Address>> RangeTargets(const Settings& s, std::uint32_t first, std::uint32_t last);

// The automatic search's targets of every allowed interface, deduplicated:
// unicast addresses and broadcast addresses apart.
struct SearchTargets {
  std::vector<Address> unicast;
  std::vector<Address> broadcast;
};
// Nothing when a named target is not allowed: the search then sends nothing.
std::optional<SearchTargets> AutomaticTargets(const Settings& s);

}  // namespace velk
