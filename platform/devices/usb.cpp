/*
 * Finds USB printers by reading a sysfs-style folder tree, the system's own or one named by a
 * machine setting. UsbPrinters collects the interface folders, ReadInterface joins each printer
 * interface's attributes with those of its parent device, and the path and port builders derive
 * the Windows names. FindUsbPrinter repeats the whole scan on each call, so its answer reflects
 * the tree at that moment.
 */
#include "platform/devices/usb.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/base/text.h"
#include "platform/sys/sys.h"

namespace plat::devices {
namespace {

constexpr const char* kSysfsUsb = "/sys/bus/usb/devices";

// A file that cannot be opened gives nothing, an empty one an empty text. Trailing line ends are
// cut, so "0a1b\n" reads as "0a1b".
std::optional<std::string> Attr(const std::string& dir, const char* name) {
  std::ifstream f(dir + "/" + name, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  std::string v = ss.str();
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == '\0')) v.pop_back();
  return v;
}

long AttrNumber(const std::string& dir, const char* name, int base, long fallback) {
  auto v = Attr(dir, name);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, base);
  // The number must end the text or be followed by a space: in base 16 "07" gives 7, while "7x"
  // gives the fallback.
  return (end && (*end == 0 || *end == ' ')) ? n : fallback;
}

// "<bus>-<ports>:<config>.<interface>": the parent folder and the two numbers.
bool SplitInterfaceName(const std::string& name, std::string& parent, int& config, int& iface) {
  auto colon = name.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  // Searched from the colon on, because port chains contain dots too: "1-2.3:1.0" gives parent
  // "1-2.3", configuration 1 and interface 0.
  auto dot = name.find('.', colon);
  if (dot == std::string::npos) return false;
  parent = name.substr(0, colon);
  char* end = nullptr;
  config = static_cast<int>(std::strtol(name.c_str() + colon + 1, &end, 10));
  if (end != name.c_str() + dot) return false;
  iface = static_cast<int>(std::strtol(name.c_str() + dot + 1, &end, 10));
  return end && *end == 0;
}

std::optional<UsbPrinter> ReadInterface(const std::string& root, const std::string& name) {
  std::string parent;
  int config = 0, iface = 0;
  if (!SplitInterfaceName(name, parent, config, iface)) return std::nullopt;
  const std::string dir = root + "/" + name, pdir = root + "/" + parent;
  // 7 is the USB printer class; a missing attribute reads as -1 and drops the interface too.
  if (AttrNumber(dir, "bInterfaceClass", 16, -1) != 7) return std::nullopt;
  UsbPrinter p;
  p.name = name;
  p.configuration = config;
  // The attribute is hexadecimal but the folder name decimal: interface 10 is "0a" here and 10 in
  // the name, which serves as fallback.
  p.interface_number = static_cast<int>(AttrNumber(dir, "bInterfaceNumber", 16, iface));
  p.alternate = static_cast<int>(AttrNumber(dir, "bAlternateSetting", 10, 0));
  p.vid = static_cast<WORD>(AttrNumber(pdir, "idVendor", 16, 0));
  p.pid = static_cast<WORD>(AttrNumber(pdir, "idProduct", 16, 0));
  p.serial = Attr(pdir, "serial").value_or("");
  p.manufacturer = Attr(pdir, "manufacturer").value_or("");
  p.product = Attr(pdir, "product").value_or("");
  p.bus = static_cast<int>(AttrNumber(pdir, "busnum", 10, 0));
  p.address = static_cast<int>(AttrNumber(pdir, "devnum", 10, 0));
  long interfaces = AttrNumber(pdir, "bNumInterfaces", 10, 1);
  p.device_path = UsbDevicePath(p.vid, p.pid, p.serial, name,
                                interfaces > 1 ? std::optional<int>(p.interface_number) : std::nullopt);
  p.port = UsbPortName(name);
  // Stays unset when missing or empty, which lets UsbPrinters ask the device instead.
  if (auto id = Attr(dir, "ieee1284_id"); id && !id->empty()) p.device_id = *id;
  return p;
}

}  // namespace

std::string UsbTreeRoot() {
  auto v = sys::Machine("devices", "usb_root");
  if (!v || v->empty()) return kSysfsUsb;
  if (v->front() == '/') return *v;
  return sys::RootHost() + "/" + *v;
}

bool UsbTreeIsReal() { return UsbTreeRoot() == kSysfsUsb; }

// For vid 0x1234, pid 0xAB, serial "A#1" and interface 1 the path starts
// "\\?\USB#VID_1234&PID_00AB&MI_01#A_1#". Without a serial the folder name takes its place.
std::u16string UsbDevicePath(WORD vid, WORD pid, std::string_view serial, std::string_view folder,
                             std::optional<int> interface_of_composite) {
  char head[64];
  std::snprintf(head, sizeof head, "\\\\?\\USB#VID_%04X&PID_%04X", vid, pid);
  std::string path = head;
  if (interface_of_composite) {
    char mi[16];
    std::snprintf(mi, sizeof mi, "&MI_%02X", *interface_of_composite & 0xFF);
    path += mi;
  }
  // '#' separates the parts of the name, so an instance text must not hold one.
  std::string instance(serial.empty() ? folder : serial);
  std::replace(instance.begin(), instance.end(), '#', '_');
  path += "#" + instance + "#";
  return Utf8ToUtf16(path) + kUsbPrintInterfaceClass;
}

std::u16string UsbPortName(std::string_view folder) { return u"usb:" + Utf8ToUtf16(folder); }

std::vector<UsbPrinter> UsbPrinters() {
  const std::string root = UsbTreeRoot();
  const bool real = UsbTreeIsReal();
  std::vector<std::string> names;
  // A tree that cannot be opened yields an empty list. Only names with a colon are interfaces;
  // plain device folders are skipped.
  if (DIR* d = opendir(root.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' && std::string_view(e->d_name).find(':') != std::string_view::npos)
        names.emplace_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order. Sorting is by text, so "1-10:1.0" comes before "1-2:1.0".
  std::sort(names.begin(), names.end());
  std::vector<UsbPrinter> out;
  for (const auto& n : names) {
    auto p = ReadInterface(root, n);
    if (!p) continue;
    // Asked only on the real tree, since entries of a substitute tree need not match attached
    // hardware.
    if (!p->device_id && real) p->device_id = QueryUsbDeviceId(*p, 5000);
    out.push_back(std::move(*p));
  }
  return out;
}

std::optional<UsbPrinter> FindUsbPrinter(std::u16string_view port_or_path) {
  if (port_or_path.empty()) return std::nullopt;
  for (auto& p : UsbPrinters())
    if (EqualsNoCase(p.port, port_or_path) || EqualsNoCase(p.device_path, port_or_path)) return p;
  return std::nullopt;
}

}  // namespace plat::devices
