// The adapter list of the simulated machine, or of the host filtered to what
// the Windows adapter list would show.
#include "platform/net/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "platform/base/error.h"
#include "platform/sys/sys.h"

namespace plat::net {
namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "02:AB:00:00:00:01", "02-ab-00-00-00-01" or "02AB00000001".
std::optional<std::vector<BYTE>> ParseMac(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == ':' || c == '-') continue;
    if (HexDigit(c) < 0) return std::nullopt;
    digits += c;
  }
  // Whole bytes only, at most 8 of them (16 digits), which is what the address field of an adapter
  // record holds.
  if (digits.empty() || digits.size() % 2 != 0 || digits.size() / 2 > MAX_ADAPTER_ADDRESS_LENGTH) return std::nullopt;
  // Each pair of digits makes one byte: "AB" gives 10 * 16 + 11 = 171.
  std::vector<BYTE> mac;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    mac.push_back(static_cast<BYTE>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1])));
  return mac;
}

std::vector<Adapter> FromMachine(const std::string& value) {
  std::vector<Adapter> list;
  std::stringstream entries(value);
  std::string entry;
  DWORD index = 0;
  while (std::getline(entries, entry, ';')) {
    std::istringstream fields(entry);
    Adapter a;
    std::string mac;
    // An entry lacking a name or MAC is skipped without ending the list. Fields split at white
    // space, so a name cannot contain any.
    if (!(fields >> a.name >> mac)) continue;
    auto bytes = ParseMac(mac);
    if (!bytes) continue;
    a.address = *bytes;
    fields >> a.ipv4 >> a.mask;
    if (!a.ipv4.empty() && a.mask.empty()) a.mask = "255.255.255.0";
    // Counted only for accepted entries, so indexes run 1, 2, 3 without gaps even when a bad entry
    // stands between.
    a.index = ++index;
    list.push_back(std::move(a));
  }
  return list;
}

// getifaddrs reports an interface's hardware address and its IPv4 address as separate records.
// They are collected in two maps and joined by interface name afterwards.
std::vector<Adapter> FromHost() {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return {};
  std::map<std::string, Adapter> by_name;
  std::map<std::string, std::pair<std::string, std::string>> ipv4;
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    // The address pointer may be null for an interface without one, so it is tested before the
    // family is read.
    if (!i->ifa_addr || !i->ifa_name || (i->ifa_flags & IFF_LOOPBACK)) continue;
    if (i->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
      std::size_t len = std::min<std::size_t>(ll->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH);
      std::vector<BYTE> mac(ll->sll_addr, ll->sll_addr + len);
      if (mac.empty() || std::all_of(mac.begin(), mac.end(), [](BYTE b) { return b == 0; })) continue;
      Adapter a;
      a.name = i->ifa_name;
      a.address = std::move(mac);
      a.index = static_cast<DWORD>(ll->sll_ifindex);
      by_name[a.name] = std::move(a);
    } else if (i->ifa_addr->sa_family == AF_INET && !ipv4.count(i->ifa_name)) {
      // Only an interface's first IPv4 address gets here. The zeroed buffers leave the mask empty
      // when there is no netmask.
      char addr[INET_ADDRSTRLEN] = {}, mask[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, addr, sizeof addr);
      if (i->ifa_netmask)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr, mask, sizeof mask);
      ipv4[i->ifa_name] = {addr, mask};
    }
  }
  // Names and addresses have been copied by now, so nothing kept points into the freed list.
  freeifaddrs(all);
  std::vector<Adapter> list;
  // Driven by the hardware addresses, so an interface that has only an IPv4 address is left out.
  for (auto& [name, a] : by_name) {
    if (auto it = ipv4.find(name); it != ipv4.end()) {
      a.ipv4 = it->second.first;
      a.mask = it->second.second;
    }
    list.push_back(std::move(a));
  }
  std::sort(list.begin(), list.end(), [](const Adapter& x, const Adapter& y) { return x.index < y.index; });
  return list;
}

}  // namespace

// One address record of GetAdaptersInfo.
static void CopyAddress(IP_ADDR_STRING& dst, const std::string& ip, const std::string& mask) {
  std::memset(&dst, 0, sizeof dst);
  std::strncpy(dst.IpAddress.String, ip.empty() ? "0.0.0.0" : ip.c_str(), sizeof dst.IpAddress.String - 1);
  std::strncpy(dst.IpMask.String, mask.empty() ? "0.0.0.0" : mask.c_str(), sizeof dst.IpMask.String - 1);
}

std::vector<Adapter> Adapters() {
  // A key that is present but empty still counts as configured and gives no adapters, with no
  // fallback to the host.
  if (auto configured = sys::Machine("net", "adapters")) return FromMachine(*configured);
  return FromHost();
}

std::string HostName() {
  // Here, unlike the adapter list, an empty setting does fall back to the host.
  if (auto configured = sys::Machine("net", "host_name"); configured && !configured->empty()) return *configured;
  char name[256] = {};
  // The last byte is held back and stays zero, because a truncated name may come without a
  // terminator.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

DWORD GetLocalIPv4Address() {
  for (const Adapter& a : Adapters()) {
    in_addr addr{};
    if (a.ipv4.empty() || inet_pton(AF_INET, a.ipv4.c_str(), &addr) != 1) continue;
    DWORD value = ntohl(addr.s_addr);
    if (value == 0 || (value >> 24) == 127) continue;
    return value;
  }
  return 0;
}

}  // namespace plat::net

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size) {
  // Errors are returned directly and the thread's last error is not set here.
  if (!size) return ERROR_INVALID_PARAMETER;
  auto list = plat::net::Adapters();
  if (list.empty()) return ERROR_NO_DATA;
  // The list is read afresh on each call, so a size obtained earlier can be too small by the next
  // one; callers should be ready to repeat.
  ULONG needed = static_cast<ULONG>(list.size() * sizeof(IP_ADAPTER_INFO));
  if (!info || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  // Clears the fields not set below and supplies the terminators for the bounded name copies.
  std::memset(info, 0, needed);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& a = list[i];
    IP_ADAPTER_INFO& r = info[i];
    // The links point into the caller's own buffer, so they hold only while the records stay at
    // that address.
    r.Next = i + 1 < list.size() ? &info[i + 1] : nullptr;
    r.ComboIndex = a.index;
    std::strncpy(r.AdapterName, a.name.c_str(), sizeof r.AdapterName - 1);
    std::strncpy(r.Description, a.name.c_str(), sizeof r.Description - 1);
    r.AddressLength = static_cast<UINT>(a.address.size());
    std::copy(a.address.begin(), a.address.end(), r.Address);
    r.Index = a.index;
    r.Type = MIB_IF_TYPE_ETHERNET;
    plat::net::CopyAddress(r.IpAddressList, a.ipv4, a.mask);
    plat::net::CopyAddress(r.GatewayList, "", "");
    plat::net::CopyAddress(r.DhcpServer, "", "");
    plat::net::CopyAddress(r.PrimaryWinsServer, "", "");
    plat::net::CopyAddress(r.SecondaryWinsServer, "", "");
  }
  return ERROR_SUCCESS;
}
