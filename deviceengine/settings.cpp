/*
 * Decides which addresses the engine may send to. LoadSettings takes a snapshot of the machine's
 * settings and of the interfaces that are up; the target functions test against its networks,
 * while Destination and AutomaticTargets also look up machine.ini entries as they run. Allowed is
 * the common gate for a single target, each address of a range and a port-map destination that
 * names another host. Address holds an IPv4 or IPv6 socket address, and Bytes gives the
 * comparisons one view of both.
 */
#include "deviceengine/settings.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/base/ini.h"
#include "platform/sys/sys.h"

namespace velk {
namespace {

// The comma added to the text flushes the last item. Empty pieces are dropped, so "lo, eth0" gives
// "lo" and "eth0".
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

// The pointer leads into the caller's Address and is valid no longer than that object. The bytes
// are in network order, so index 0 is the leading byte of the address.
const unsigned char* Bytes(const Address& a, std::size_t& n) {
  if (a.family() == AF_INET) {
    n = 4;
    return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(&a.sa)->sin_addr);
  }
  n = 16;
  return reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(&a.sa)->sin6_addr);
}

bool InNetwork(const Network& net, const Address& a) {
  if (net.address.family() != a.family()) return false;
  std::size_t n = 0, m = 0, k = 0;
  const unsigned char* x = Bytes(a, n);
  const unsigned char* y = Bytes(net.address, m);
  const unsigned char* mask = Bytes(net.netmask, k);
  for (std::size_t i = 0; i < n; ++i)
    if ((x[i] & mask[i]) != (y[i] & mask[i])) return false;
  return true;
}

// The network's own address or (for IPv4) its broadcast address.
bool IsNetworkOrBroadcast(const Network& net, const Address& a) {
  // A /31 or /32 has no host bits to spare for these two addresses, so both ends of a /31 remain
  // usable as hosts.
  if (a.family() != AF_INET || net.prefix >= 31) return false;
  std::size_t n = 0, k = 0;
  const unsigned char* x = Bytes(a, n);
  const unsigned char* mask = Bytes(net.netmask, k);
  bool all_zero = true, all_one = true;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char host = static_cast<unsigned char>(x[i] & ~mask[i]);
    unsigned char full = static_cast<unsigned char>(~mask[i]);
    if (host != 0) all_zero = false;
    if (host != full) all_one = false;
  }
  return all_zero || all_one;
}

// Never a unicast target, whatever an interface's mask says: "this" network
// 0.0.0.0/8, multicast 224.0.0.0/4 and the limited broadcast; for IPv6 the
// unspecified address and multicast ff00::/8.
bool NeverUnicast(const Address& a) {
  std::size_t n = 0;
  const unsigned char* b = Bytes(a, n);
  if (a.family() == AF_INET) {
    const bool limited = b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255;
    return b[0] == 0 || (b[0] & 0xF0) == 0xE0 || limited;
  }
  if (b[0] == 0xFF) return true;
  for (std::size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

int Prefix(const Address& mask) {
  std::size_t n = 0;
  const unsigned char* b = Bytes(mask, n);
  int bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits += __builtin_popcount(b[i]);
  return bits;
}

std::string EnterpriseArc() {
  Dl_info info{};
  // Looking up the address of this very function yields the path of the library that contains it,
  // so the ini file is found beside the library whatever the working directory is.
  if (!dladdr(reinterpret_cast<void*>(&EnterpriseArc), &info) || !info.dli_fname) return {};
  std::string lib = info.dli_fname;
  auto slash = lib.rfind('/');
  std::string path = (slash == std::string::npos ? std::string(".") : lib.substr(0, slash)) + "/VELKEngine.ini";
  std::ifstream f(path);
  std::ostringstream text;
  text << f.rdbuf();
  for (const auto& e : plat::ini::Parse(text.str())) {
    std::string key = e.key;
    // Keys are compared without regard to case, and leading dots are taken off the value, so
    // ".1.3.6" is returned as "1.3.6". The first matching entry wins.
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    if (key == "enterprisearc") {
      std::string v = e.value;
      while (!v.empty() && v.front() == '.') v.erase(0, 1);
      return v;
    }
  }
  return {};
}

}  // namespace

std::string Address::Text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&sa)->sin_addr, buf, sizeof buf);
  else if (family() == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_addr, buf, sizeof buf);
  return buf;
}

std::uint16_t Address::Port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port);
  return 0;
}

void Address::SetPort(std::uint16_t port) {
  if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&sa)->sin_port = htons(port);
  if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port = htons(port);
}

bool Address::SameHost(const Address& o) const {
  if (family() != o.family()) return false;
  std::size_t n = 0, m = 0;
  const unsigned char* a = Bytes(*this, n);
  const unsigned char* b = Bytes(o, m);
  // Only the address bytes count here: neither the port nor an IPv6 zone makes two hosts differ.
  return std::memcmp(a, b, n) == 0;
}

bool Address::operator==(const Address& o) const { return SameHost(o) && Port() == o.Port(); }

std::optional<Address> ParseAddress(const std::string& text, std::uint16_t port) {
  Address a;
  std::string t = text;
  // Port-map hosts arrive in brackets when they are IPv6, so "[::1]" becomes "::1" before parsing.
  if (t.size() > 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.sa);
  if (inet_pton(AF_INET, t.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.len = sizeof(sockaddr_in);
    return a;
  }
  // IPv6, with an optional "%zone".
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  // Restricts the call to literal addresses: a host name fails here instead of causing a name
  // lookup.
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(t.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  std::memcpy(&a.sa, res->ai_addr, res->ai_addrlen);
  a.len = static_cast<socklen_t>(res->ai_addrlen);
  freeaddrinfo(res);
  a.SetPort(port);
  return a;
}

Address FromIPv4(std::uint32_t host_order, std::uint16_t port) {
  Address a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.sa);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  v4->sin_addr.s_addr = htonl(host_order);
  a.len = sizeof(sockaddr_in);
  return a;
}

std::optional<std::uint32_t> ParseIPv4(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

Settings LoadSettings() {
  // The engine keeps its own copy of the machine's state: read machine.ini again.
  plat::sys::Reset();
  Settings s;
  // Out-of-range values are pulled to the nearest limit, not refused: a time-out of 0 becomes 1
  // ms, and 1000 requests in flight become 256.
  s.timeout_ms = static_cast<int>(std::clamp(plat::sys::MachineInt("snmp", "timeout_ms", 3000), 1L, 600000L));
  s.retries = static_cast<int>(std::clamp(plat::sys::MachineInt("snmp", "retries", 1), 0L, 10L));
  s.max_in_flight = static_cast<int>(std::clamp(plat::sys::MachineInt("snmp", "max_in_flight", 256), 1L, 256L));
  s.timeout_max_ms = static_cast<int>(std::clamp(plat::sys::MachineInt("snmp", "timeout_max_ms", 0), 0L, 600000L));
  s.enterprise_arc = EnterpriseArc();
  std::set<std::string> allowed;
  auto names = plat::sys::Machine("snmp", "interfaces");
  // A missing entry admits every interface that is up. An entry that is present but lists nothing
  // leaves the set empty, and then no interface passes the test below.
  if (names)
    for (auto& n : SplitList(*names)) allowed.insert(n);
  ifaddrs* list = nullptr;
  // Without the interface list there are no networks, so Allowed refuses every target.
  if (getifaddrs(&list) != 0) return s;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_netmask || !(i->ifa_flags & IFF_UP)) continue;
    int fam = i->ifa_addr->sa_family;
    if (fam != AF_INET && fam != AF_INET6) continue;
    if (names && !allowed.count(i->ifa_name)) continue;
    Network n;
    n.interface_name = i->ifa_name;
    socklen_t len = fam == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::memcpy(&n.address.sa, i->ifa_addr, len);
    n.address.len = len;
    std::memcpy(&n.netmask.sa, i->ifa_netmask, len);
    // Bytes chooses the layout by family, so the mask is given its address's family whatever the
    // system stored there.
    n.netmask.sa.ss_family = static_cast<sa_family_t>(fam);
    n.netmask.len = len;
    n.prefix = Prefix(n.netmask);
    if (n.prefix == 0) continue;  // refused as a search network
    // The broadcast address shares its storage with the peer address of a point-to-point link, so
    // it is read only when the interface flag says it is a broadcast address.
    if (fam == AF_INET && (i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
      Address b;
      std::memcpy(&b.sa, i->ifa_broadaddr, len);
      b.len = len;
      n.broadcast = b;
    }
    s.networks.push_back(n);
  }
  freeifaddrs(list);
  return s;
}

bool Allowed(const Settings& s, const Address& target, Use use) {
  if (use == Use::Unicast && NeverUnicast(target)) return false;
  for (const auto& n : s.networks) {
    // A mask of /0 would make every address "local".
    if (n.prefix == 0) continue;
    if (use == Use::Broadcast) {
      if (n.broadcast && n.broadcast->SameHost(target)) return true;
    } else if (InNetwork(n, target) && !IsNetworkOrBroadcast(n, target)) {
      return true;
    }
  }
  return false;
}

std::optional<Address> Destination(const Settings& s, const Address& target, Use use) {
  if (!Allowed(s, target, use)) return std::nullopt;
  // IPv6 text contains colons itself, so the brackets keep the port apart in the lookup key, as in
  // "[fe80::1]:161".
  const std::string host = target.family() == AF_INET6 ? "[" + target.Text() + "]" : target.Text();
  const std::string port = std::to_string(target.Port());
  std::optional<std::string> mapped = plat::sys::Machine("ports", host + ":" + port);
  // An entry for the exact host takes precedence over the wildcard. With neither, the target is
  // used unchanged.
  if (!mapped) mapped = plat::sys::Machine("ports", "*:" + port);
  if (!mapped) return target;
  // The last colon separates the port, since an IPv6 host has colons of its own.
  auto colon = mapped->rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string to_host = mapped->substr(0, colon);
  long to_port = std::strtol(mapped->c_str() + colon + 1, nullptr, 10);
  // Text that does not start with a number converts to 0 and is refused here too.
  if (to_port <= 0 || to_port > 65535) return std::nullopt;
  std::optional<Address> dest;
  if (to_host == "*") {
    dest = target;
    dest->SetPort(static_cast<std::uint16_t>(to_port));
  } else {
    dest = ParseAddress(to_host, static_cast<std::uint16_t>(to_port));
    if (!dest || !Allowed(s, *dest, use)) return std::nullopt;
  }
  return dest;
}

std::optional<std::vector<Address>> RangeTargets(const Settings& s, std::uint32_t first, std::uint32_t last) {
  // The number of addresses is last - first + 1, so a difference of 65535 is the largest accepted
  // and gives exactly 65536.
  if (first > last || static_cast<std::uint64_t>(last) - first >= kMaxRange) return std::nullopt;
  std::vector<Address> out;
  for (std::uint64_t v = first; v <= last; ++v) {
    Address t = FromIPv4(static_cast<std::uint32_t>(v), 161);
    if (Allowed(s, t, Use::Unicast)) {
      out.push_back(t);
      continue;
    }
    bool inside = false;
    for (const auto& n : s.networks) inside = inside || InNetwork(n, t);
    if (!inside) return std::nullopt;
  }
  return out;
}

std::optional<SearchTargets> AutomaticTargets(const Settings& s) {
  SearchTargets out;
  std::set<std::string> seen_if;
  auto add_unicast = [&](const Address& a) {
    for (const auto& u : out.unicast)
      if (u.SameHost(a)) return;
    out.unicast.push_back(a);
  };
  for (const auto& n : s.networks) {
    // An interface with several addresses has several entries in networks, but its target list is
    // read once, at the first of them.
    if (!seen_if.insert(n.interface_name).second) continue;
    auto list = plat::sys::Machine("snmp", "targets." + n.interface_name);
    std::vector<std::string> items = list ? SplitList(*list) : std::vector<std::string>{"broadcast"};
    for (const auto& item : items) {
      if (item == "broadcast") {
        // Goes over all the networks again because the outer loop stops only at the interface's
        // first entry, and each of its addresses may have its own broadcast address.
        for (const auto& m : s.networks)
          if (m.interface_name == n.interface_name && m.broadcast) {
            bool dup = false;
            for (const auto& b : out.broadcast) dup = dup || b.SameHost(*m.broadcast);
            if (!dup) out.broadcast.push_back(*m.broadcast);
          }
        continue;
      }
      auto dash = item.find('-');
      if (dash != std::string::npos) {
        auto a = ParseIPv4(item.substr(0, dash)), b = ParseIPv4(item.substr(dash + 1));
        if (!a || !b || *a > *b) return std::nullopt;
        auto range = RangeTargets(s, *a, *b);
        if (!range) return std::nullopt;
        for (const auto& t : *range) add_unicast(t);
        continue;
      }
      auto t = ParseAddress(item, 161);
      if (!t || !Allowed(s, *t, Use::Unicast)) return std::nullopt;
      add_unicast(*t);
    }
  }
  return out;
}

}  // namespace velk
