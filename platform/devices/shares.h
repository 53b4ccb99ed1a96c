// Print servers of the network neighbourhood and connections to their
// shared printers.
//
// The servers and their shares are those machine.ini names in [print_shares]:
// one key "<server>\<share>" per shared printer, its value
// "<driver>|<location>|<port>" (location and port may be left out; the port
// defaults to the share's name). WNetAddConnection2W connects a print share
// by its path "\\server\share": the driver is installed from the server when
// the machine lacks it, and the connection becomes a printer of the spooler
// named by that path (network attribute, the share's location and port), so
// OpenPrinter and GetPrinter serve it like a local printer.
//
// Results as Windows gives them: 0; 53 (the network path was not found) for
// an unknown server; 67 (the network name cannot be found) for an unknown
// share or a path that is no share path (not "\\server\share", or with ".",
// ".." or a drive letter in it); 85 when the share is connected already; 87
// for a missing record or a resource type other than print. What differs:
// only print shares are served; user, password and local names are
// refused (87); "remembered in the profile" is the spooler's own persistence.
// Made to fail with the failure switch "WNetAddConnection2". Connections are
// recorded in a journal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/types.h"

inline constexpr DWORD RESOURCE_GLOBALNET = 0x00000002;
inline constexpr DWORD RESOURCETYPE_ANY = 0x00000000;
inline constexpr DWORD RESOURCETYPE_DISK = 0x00000001;
inline constexpr DWORD RESOURCETYPE_PRINT = 0x00000002;
inline constexpr DWORD RESOURCEDISPLAYTYPE_SHARE = 0x00000003;
inline constexpr DWORD RESOURCEUSAGE_CONNECTABLE = 0x00000001;
inline constexpr DWORD CONNECT_UPDATE_PROFILE = 0x00000001;
inline constexpr DWORD CONNECT_INTERACTIVE = 0x00000008;

struct NETRESOURCEW {
  DWORD dwScope;
  DWORD dwType;
  DWORD dwDisplayType;
  DWORD dwUsage;
  LPWSTR lpLocalName;
  LPWSTR lpRemoteName;
  LPWSTR lpComment;
  LPWSTR lpProvider;
};

namespace plat::shares {

struct PrintShare {
  std::u16string server;
  std::u16string share;
  std::u16string driver;
  std::u16string location;
  std::u16string port;
};

// The shared printers machine.ini names, in file order.
std::vector<PrintShare> PrintShares();
// Splits "\\server\share" into its two names; nothing for any other text.
std::optional<std::pair<std::u16string, std::u16string>> SplitSharePath(std::u16string_view path);

// One connection request and the error it answered.
struct ConnectRecord {
  std::u16string remote_name;
  DWORD flags = 0;
  DWORD error = 0;
};
std::vector<ConnectRecord> ConnectJournal();
void ClearConnectJournal();

}  // namespace plat::shares

DWORD WNetAddConnection2W(NETRESOURCEW* resource, LPCWSTR password, LPCWSTR user, DWORD flags);
