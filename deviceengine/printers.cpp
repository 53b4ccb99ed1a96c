/*
 * Turns what is known of a printer into ordered name and value fields for the device XML.
 * ProbeOids lists the object ids that NetworkPrinterFields looks up in a reply, so the two must
 * stay in step. NetworkPrinterFields first decides whether the host is a printer at all, and fills
 * a gap in the MAC address from the system's ARP table. UsbPrinterFields does the same job from a
 * local USB record, and both take the vendor from the device ID.
 */
#include "deviceengine/printers.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/text.h"

namespace velk {
namespace {

std::string Hex12(const std::string& bytes) {
  std::string out;
  char b[3];
  // The unsigned loop variable matters: a negative char would widen to FFFFFFB4 and be cut to FF
  // by the three-byte buffer.
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

bool AllZero(const std::string& bytes) {
  for (char c : bytes)
    if (c != 0) return false;
  return true;
}

// An octet string that is present but empty is still returned, so callers test for empty
// themselves.
std::optional<std::string> Text(const Reply& r, const std::string& oid) {
  const Var* v = r.Find(oid);
  if (!v || v->Missing() || v->type != 0x04) return std::nullopt;
  return v->octets;
}

std::optional<std::int64_t> Number(const Reply& r, const std::string& oid) {
  const Var* v = r.Find(oid);
  if (!v || v->Missing() || !v->IsNumber()) return std::nullopt;
  return v->number;
}

// Only the key is put in upper case, so name must already be: " mfg " matches "MFG".
bool KeyIs(const std::string& piece_key, const char* name) {
  std::size_t b = piece_key.find_first_not_of(" \t"), e = piece_key.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  std::string k = piece_key.substr(b, e - b + 1);
  if (k.size() != std::char_traits<char>::length(name)) return false;
  for (std::size_t i = 0; i < k.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(k[i])) != name[i]) return false;
  return true;
}

// The value of a device-ID key, compared without case; a later key wins.
std::string DeviceIdKey(const std::string& id, const char* a, const char* b) {
  std::string found;
  std::size_t start = 0;
  // Walks the pieces between semicolons: "MFG:ABC;MDL:X1;" yields ABC for MFG. Only the first
  // colon of a piece splits it, so a value may hold colons.
  while (start <= id.size()) {
    std::size_t end = id.find(';', start);
    if (end == std::string::npos) end = id.size();
    std::string piece = id.substr(start, end - start);
    auto colon = piece.find(':');
    if (colon != std::string::npos) {
      std::string key = piece.substr(0, colon);
      if (KeyIs(key, a) || KeyIs(key, b)) found = piece.substr(colon + 1);
    }
    start = end + 1;
  }
  return found;
}

const char* StatusText(std::int64_t v) {
  switch (v) {
    case 2: return "Running";
    case 3: return "Warning";
    case 4: return "Testing";
    case 5: return "Down";
    default: return "Unknown";
  }
}

// The mask keeps the number at four digits, so the result fits the buffer: 0x12 gives "0x0012".
std::string Hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFF);
  return b;
}

}  // namespace

std::vector<std::string> ProbeOids(const Settings& s) {
  std::vector<std::string> o = {kOidDeviceType, kOidDeviceId, kOidDeviceDescr, kOidSysName,  kOidSysLocation,
                                kOidDeviceStatus, kOidSerial,  kOidPhysAddress};
  // Without an enterprise arc the eight standard ids are asked for alone; with one, three more are
  // formed by appending the tails to it.
  if (!s.enterprise_arc.empty())
    for (const char* tail : {kArcExtDeviceId, kArcScan, kArcFax}) o.push_back(s.enterprise_arc + tail);
  return o;
}

std::optional<Fields> NetworkPrinterFields(const Settings& s, const Reply& r, const Address& target) {
  if (r.error_status != 0) return std::nullopt;
  auto id = Text(r, kOidDeviceId);
  const Var* type = r.Find(kOidDeviceType);
  bool printer_type = type && type->type == 0x06 && type->oid_value == kPrinterType;
  if (id && id->empty()) id.reset();
  // Either sign is enough: a device ID that is not empty, or the printer device type.
  if (!id && !printer_type) return std::nullopt;
  if (!id) {
    // A printer without a device ID gets a minimal one from its description: "Laser 5" becomes
    // "MDL:Laser 5;".
    if (auto d = Text(r, kOidDeviceDescr); d && !d->empty()) id = "MDL:" + *d + ";";
  }
  Fields f;
  f.emplace_back("iotype", "Network");
  f.emplace_back(target.family() == AF_INET6 ? "ipv6address" : "ipaddress", target.Text());
  std::string mac;
  // Only six bytes that are not all zero count as a MAC address; otherwise the ARP table is tried.
  if (auto m = Text(r, kOidPhysAddress); m && m->size() == 6 && !AllZero(*m)) mac = Hex12(*m);
  if (mac.empty()) mac = NeighbourMac(target);
  if (!mac.empty()) f.emplace_back("macaddress", mac);
  if (id) f.emplace_back("deviceid", *id);
  if (!s.enterprise_arc.empty())
    if (auto ext = Text(r, s.enterprise_arc + kArcExtDeviceId); ext && !ext->empty()) f.emplace_back("ext", *ext);
  if (auto v = Text(r, kOidSerial); v && !v->empty()) f.emplace_back("serialnumber", *v);
  if (auto v = Text(r, kOidSysName); v && !v->empty()) f.emplace_back("hostname", *v);
  if (auto v = Text(r, kOidSysLocation); v && !v->empty()) f.emplace_back("location", *v);
  if (id) {
    std::string mfg = DeviceIdKey(*id, "MFG", "MANUFACTURER");
    if (!mfg.empty()) f.emplace_back("vendor", mfg);
  }
  if (auto v = Number(r, kOidDeviceStatus)) f.emplace_back("status", StatusText(*v));
  if (!s.enterprise_arc.empty()) {
    auto scan = Number(r, s.enterprise_arc + kArcScan);
    auto fax = Number(r, s.enterprise_arc + kArcFax);
    // A missing value counts as FALSE, and both fields are left out entirely when no enterprise
    // arc is set.
    f.emplace_back("isScan", scan && *scan == 1 ? "TRUE" : "FALSE");
    f.emplace_back("isFax", fax && *fax == 1 ? "TRUE" : "FALSE");
  }
  return f;
}

std::string NeighbourMac(const Address& a) {
  if (a.family() != AF_INET) return {};
  std::ifstream f("/proc/net/arp");
  std::string line;
  // Skips the heading row of the table. If the file cannot be opened, the reads fail and the
  // result is empty.
  std::getline(f, line);
  const std::string want = a.Text();
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string ip, hw_type, flags, hw;
    in >> ip >> hw_type >> flags >> hw;
    // Flags of zero mark an entry whose hardware address is not resolved yet.
    if (ip != want || std::strtol(flags.c_str(), nullptr, 16) == 0) continue;
    std::string out;
    for (char c : hw)
      if (c != ':') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (out.size() == 12 && out != "000000000000") return out;
  }
  return {};
}

Fields UsbPrinterFields(const plat::devices::UsbPrinter& p) {
  Fields f;
  f.emplace_back("iotype", "Local");
  f.emplace_back("port", plat::Utf16ToUtf8(p.port));
  f.emplace_back("devicepath", plat::Utf16ToUtf8(p.device_path));
  if (p.device_id) f.emplace_back("deviceid", *p.device_id);
  if (!p.serial.empty()) f.emplace_back("serialnumber", p.serial);
  f.emplace_back("vid", Hex4(p.vid));
  f.emplace_back("pid", Hex4(p.pid));
  if (!p.product.empty()) f.emplace_back("systemdevicename", p.product);
  // The device ID is asked first; the manufacturer from the USB record stands in when it names no
  // vendor.
  std::string vendor = p.device_id ? DeviceIdKey(*p.device_id, "MFG", "MANUFACTURER") : std::string();
  if (vendor.empty()) vendor = p.manufacturer;
  if (!vendor.empty()) f.emplace_back("vendor", vendor);
  return f;
}

}  // namespace velk
