// USB printers of the device tree.
//
// The tree is sysfs (/sys/bus/usb/devices) or, when machine.ini names one,
// a fixture folder laid out the same way ([devices] usb_root=<host path>; a
// relative path is taken inside the system root). A printer is an interface
// folder "<bus>-<ports>:<config>.<interface>" whose bInterfaceClass is 07;
// its parent device folder "<bus>-<ports>" holds idVendor, idProduct, serial,
// manufacturer, product, busnum, devnum and bNumInterfaces.
//
// The IEEE 1284 device ID comes from the interface's ieee1284_id attribute
// (the kernel's usblp driver writes it). On the real tree, when that
// attribute is missing, the device is asked with the printer class's
// GET_DEVICE_ID request over libusb; a fixture tree is never asked, since its
// devices are not on a bus.
//
// Names: the device path is the interface name that arrival and removal
// notifications carry, "\\?\USB#VID_vvvv&PID_pppp[&MI_ii]#<serial or folder
// name>#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"; the port is "usb:" and the
// interface folder's name. Both are stable while the printer stays in the
// same socket.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace plat::devices {

inline constexpr const char16_t* kUsbPrintInterfaceClass = u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct UsbPrinter {
  std::string name;  // interface folder, e.g. "1-1.2:1.0"
  std::u16string device_path;
  std::u16string port;
  WORD vid = 0;
  WORD pid = 0;
  std::string serial;
  std::string manufacturer;
  std::string product;
  std::optional<std::string> device_id;
  int bus = 0;
  int address = 0;
  int configuration = 1;
  int interface_number = 0;
  int alternate = 0;
};

// Host path of the tree's root.
std::string UsbTreeRoot();
// True when the root is the kernel's own tree, not a fixture.
bool UsbTreeIsReal();

// The printer interfaces present now, in folder-name order; the device ID is
// read as described above.
std::vector<UsbPrinter> UsbPrinters();
// The printer whose port or device path equals the text, ignoring case.
std::optional<UsbPrinter> FindUsbPrinter(std::u16string_view port_or_path);

// The names a printer interface folder gets; used for the notifications of
// printers whose folder is already gone.
std::u16string UsbDevicePath(WORD vid, WORD pid, std::string_view serial, std::string_view folder,
                             std::optional<int> interface_of_composite);
std::u16string UsbPortName(std::string_view folder);

// Asks a device on the real bus for its IEEE 1284 device ID (GET_DEVICE_ID).
// Nothing when the device cannot be opened or does not answer.
std::optional<std::string> QueryUsbDeviceId(const UsbPrinter& printer, unsigned timeout_ms);

}  // namespace plat::devices
