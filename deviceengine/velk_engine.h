// The device engine's C interface (libVELKEngine.so, loaded as
// "...\VELKEngine.dll"). Texts are UTF-16 (WCHAR is char16_t) and end with 0.
// Every call returns 0 on success or a Win32 error number:
//   5    ERROR_ACCESS_DENIED      a target the simulated machine does not allow;
//                                 nothing was sent
//   13   ERROR_INVALID_DATA       a value of a type the call cannot give
//   50   ERROR_NOT_SUPPORTED      a USB data request with no known protocol
//   87   ERROR_INVALID_PARAMETER  a missing argument, a malformed address or
//                                 OID, a range wider than 65,536 addresses
//   1168 ERROR_NOT_FOUND          no printer there, or the object has no value
//   1231 ERROR_NETWORK_UNREACHABLE a request could not be sent
//   1460 ERROR_TIMEOUT            no SNMP answer
//   11001 WSAHOST_NOT_FOUND       a host name that does not resolve
// Outputs are set only on success; lists and texts are released with
// FreeDeviceList, values with FreeData. Every call may run on any thread, and
// several at once.
//
// Device XML. A list is <devices><device>...</device>...</devices>; the text
// given to the callback is one <device> element; GetDeviceInformation and
// GetLocalDeviceInfoForDevicePath answer a list holding one <device>. The
// children of <device>, each present only when known:
//   iotype            "Network" or "Local"
//   ipaddress         IPv4 address (network), or
//   ipv6address       IPv6 address (network)
//   macaddress        twelve upper-case hexadecimal digits: ifPhysAddress.1,
//                     else the kernel's neighbour table for the address
//   port              "usb:<bus>-<ports>:<config>.<interface>" (local)
//   devicepath        the interface name of the arrival and removal
//                     notifications (local)
//   deviceid          IEEE 1284 device ID: ppmPrinterIEEE1284DeviceId.1, else
//                     "MDL:<hrDeviceDescr.1>;" (network); ieee1284_id or the
//                     printer class's GET_DEVICE_ID (local)
//   ext               extended device ID (maker's object ARC.11.5.11.64.1.1.1.0)
//   serialnumber      prtGeneralSerialNumber.1, or the USB serial
//   vid, pid          "0x" and four hexadecimal digits (local)
//   hostname          sysName.0
//   location          sysLocation.0
//   systemdevicename  the USB product text (local)
//   vendor            the device ID's MFG (or MANUFACTURER), else the USB
//                     manufacturer text
//   status            hrDeviceStatus.1 as "Unknown", "Running", "Warning",
//                     "Testing" or "Down"
//   isScan, isFax     "TRUE" or "FALSE": the maker's objects
//                     ARC.11.5.11.64.1.1.2.0 and .3.0, INTEGER 1 when present
// ARC is the maker's enterprise arc, "EnterpriseArc" in VELKEngine.ini beside
// the library; without it no maker object is read.
//
// A network host is a printer when hrDeviceType.1 is hrDevicePrinter or it
// has a PWG device ID. Requests are SNMP v2c GETs to port 161 (through the
// machine's port map) with the community given; searches use the machine's
// time-out and retries (default 3000 ms and 1 retry) and keep up to 256
// requests in flight, so a range costs about one time-out. The targets the
// simulated machine allows are described in settings.h.
#pragma once

#include <cstdint>

using VELK_WCHAR = char16_t;

extern "C" {

// Called once per printer found, on the searching thread, with its <device>
// element (valid during the call). Returning 0 stops the search.
typedef int (*VELK_SEARCH_CALLBACK)(const VELK_WCHAR* device_xml);

// io: 0 USB, 1 network, 2 both (USB first). The network part sends to the
// targets the machine names per interface (settings.h). *list is the list,
// or null when nothing was found. A search stopped by the callback returns 0
// with what it found until then. When a named target is not allowed the call
// returns 5 and searches nothing, USB included.
int GetConnectedDevicesByAutomaticSearch(VELK_WCHAR** list, int io, const VELK_WCHAR* community,
                                         VELK_SEARCH_CALLBACK callback);

// Every IPv4 address from first to last (dotted texts; swapped when first is
// the higher); a network's own and broadcast addresses are skipped.
int GetConnectedDevicesByIPRangeSearch(VELK_WCHAR** list, const VELK_WCHAR* first, const VELK_WCHAR* last,
                                       const VELK_WCHAR* community, VELK_SEARCH_CALLBACK callback);

// Releases a list or device text and sets *list to null.
int FreeDeviceList(VELK_WCHAR** list);

// One printer: a USB port name ("usb:...") or an IPv4 or IPv6 address or a
// host name.
int GetDeviceInformation(const VELK_WCHAR* address, VELK_WCHAR** device, const VELK_WCHAR* community);

// One USB printer by its device path (compared without case).
int GetLocalDeviceInfoForDevicePath(const VELK_WCHAR* device_path, VELK_WCHAR** device);

// One object as text: an OCTET STRING as its text, a number in decimal, an
// OBJECT IDENTIFIER dotted. Released with FreeData.
int GetSNMPValueString(const VELK_WCHAR* address, const VELK_WCHAR* oid, const VELK_WCHAR* community,
                       int timeout_ms, int retries, VELK_WCHAR** value);

// One object as bytes: an OCTET STRING, IpAddress or Opaque as they are; an
// INTEGER, Counter32, Gauge32 or TimeTicks as exactly 4 bytes, least
// significant first; a Counter64 as 8 bytes the same way. Released with FreeData.
int GetSNMPValueBinary(const VELK_WCHAR* address, const VELK_WCHAR* oid, const VELK_WCHAR* community,
                       int timeout_ms, int retries, unsigned char** data, int* length);

// The descriptor of a USB data request, passed by value: the port name is a
// pointer here (it was a 32-bit field where pointers had 32 bits).
struct VELK_USB_DESCRIPTOR {
  std::uint32_t kind;
  const VELK_WCHAR* port;
  std::uint32_t interface_kind;
  std::uint32_t flags;
};

// Data from a USB printer by request number. No request has a known protocol
// on this system: an existing port gives 50, an unknown one 1168.
int GetBinaryDataviaUSB(int request, const VELK_WCHAR* port, VELK_USB_DESCRIPTOR descriptor,
                        const VELK_WCHAR* manufacturer, int timeout_ms, int retries, unsigned char** data,
                        int* length);

// Releases a value from GetSNMPValueString, GetSNMPValueBinary or
// GetBinaryDataviaUSB and sets *data to null.
int FreeData(void** data);

}  // extern "C"
