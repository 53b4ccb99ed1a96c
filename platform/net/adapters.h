// The PC's network adapters with their hardware addresses, the host name and
// the local IPv4 address, as the IP Helper and Winsock calls give them.
//
// The adapters are those of the simulated machine when machine.ini names them:
//   [net] adapters=<name> <MAC> [<IPv4> [<mask>]];<name> <MAC> ...
// in that order (the MAC as 12 hex digits, with or without ":" or "-" between
// bytes); an empty value means no adapter at all. Without the key they are
// the host's interfaces that have a hardware address, as the Windows adapter
// list has: no loopback, no all-zero address, ordered by interface index.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

inline constexpr int MAX_ADAPTER_NAME_LENGTH = 256;
inline constexpr int MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
inline constexpr int MAX_ADAPTER_ADDRESS_LENGTH = 8;
inline constexpr UINT MIB_IF_TYPE_ETHERNET = 6;

struct IP_ADDRESS_STRING {
  char String[16];
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_MASK_STRING IpMask;
  DWORD Context;
};

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;
  UINT Type;
  UINT DhcpEnabled;
  IP_ADDR_STRING* CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;
  IP_ADDR_STRING GatewayList;
  IP_ADDR_STRING DhcpServer;
  BOOL HaveWins;
  IP_ADDR_STRING PrimaryWinsServer;
  IP_ADDR_STRING SecondaryWinsServer;
  std::int64_t LeaseObtained;
  std::int64_t LeaseExpires;
};

// Fills the buffer (its size in bytes in *size) with the linked adapter
// records. 0 on success; 111 (ERROR_BUFFER_OVERFLOW) with the needed size
// when the buffer is short or null; 232 (ERROR_NO_DATA) without adapters;
// 87 for a null size. Each record holds one IPv4 address ("0.0.0.0" when none).
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size);

namespace plat::net {

struct Adapter {
  std::string name;
  std::vector<BYTE> address;  // the hardware address
  std::string ipv4, mask;     // empty when the adapter has none
  DWORD index = 0;
};
std::vector<Adapter> Adapters();

// machine.ini [net] host_name, else the host's name.
std::string HostName();

// The first IPv4 address of the adapters that is not loopback, first octet
// most significant; 0 when there is none.
DWORD GetLocalIPv4Address();

}  // namespace plat::net
