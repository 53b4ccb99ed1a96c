// What makes a printer record: the objects read from a network printer and
// the fields of a USB one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "deviceengine/device_xml.h"
#include "deviceengine/settings.h"
#include "deviceengine/snmp_client.h"
#include "platform/devices/usb.h"

namespace velk {

// Standard objects (see velk_engine.h for how each is used).
inline constexpr const char* kOidSysObjectId = "1.3.6.1.2.1.1.2.0";
inline constexpr const char* kOidSysName = "1.3.6.1.2.1.1.5.0";
inline constexpr const char* kOidSysLocation = "1.3.6.1.2.1.1.6.0";
inline constexpr const char* kOidDeviceType = "1.3.6.1.2.1.25.3.2.1.2.1";
inline constexpr const char* kOidDeviceDescr = "1.3.6.1.2.1.25.3.2.1.3.1";
inline constexpr const char* kOidDeviceStatus = "1.3.6.1.2.1.25.3.2.1.5.1";
inline constexpr const char* kOidSerial = "1.3.6.1.2.1.43.5.1.1.17.1";
inline constexpr const char* kOidPhysAddress = "1.3.6.1.2.1.2.2.1.6.1";
inline constexpr const char* kOidDeviceId = "1.3.6.1.4.1.2699.1.2.1.2.1.1.3.1";
inline constexpr const char* kPrinterType = "1.3.6.1.2.1.25.3.1.5";
// Under the maker's arc.
inline constexpr const char* kArcExtDeviceId = ".11.5.11.64.1.1.1.0";
inline constexpr const char* kArcScan = ".11.5.11.64.1.1.2.0";
inline constexpr const char* kArcFax = ".11.5.11.64.1.1.3.0";

// The objects asked of every host in one GET.
std::vector<std::string> ProbeOids(const Settings& s);

// The record of a host from its answer, or nothing when it is not a printer.
std::optional<Fields> NetworkPrinterFields(const Settings& s, const Reply& reply, const Address& target);

// The kernel's neighbour-table entry for an IPv4 address, as twelve upper-case
// hexadecimal digits; empty when there is none.
std::string NeighbourMac(const Address& a);

Fields UsbPrinterFields(const plat::devices::UsbPrinter& p);

}  // namespace velk
