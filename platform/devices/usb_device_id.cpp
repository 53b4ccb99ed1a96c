// The printer class's GET_DEVICE_ID request over libusb, for printers whose
// device ID the kernel does not show.
#include <libusb-1.0/libusb.h>

#include "platform/devices/usb.h"

namespace plat::devices {
namespace {
// Device to host, class request, to an interface.
constexpr unsigned kRequestType = 0x80u | 0x20u | 0x01u;
static_assert(kRequestType == (static_cast<unsigned>(LIBUSB_ENDPOINT_IN) | static_cast<unsigned>(LIBUSB_REQUEST_TYPE_CLASS) |
                               static_cast<unsigned>(LIBUSB_RECIPIENT_INTERFACE)));
}  // namespace

std::optional<std::string> QueryUsbDeviceId(const UsbPrinter& printer, unsigned timeout_ms) {
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) return std::nullopt;
  std::optional<std::string> result;
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < count && !result; ++i) {
    libusb_device* dev = list[i];
    if (libusb_get_bus_number(dev) != printer.bus || libusb_get_device_address(dev) != printer.address) continue;
    // wValue carries the configuration's index, not its value.
    int config_index = -1;
    libusb_device_descriptor dd{};
    if (libusb_get_device_descriptor(dev, &dd) == 0) {
      for (int c = 0; c < dd.bNumConfigurations && config_index < 0; ++c) {
        libusb_config_descriptor* cd = nullptr;
        if (libusb_get_config_descriptor(dev, static_cast<uint8_t>(c), &cd) == 0) {
          if (cd->bConfigurationValue == printer.configuration) config_index = c;
          libusb_free_config_descriptor(cd);
        }
      }
    }
    libusb_device_handle* h = nullptr;
    if (config_index < 0 || libusb_open(dev, &h) != 0) break;
    unsigned char buf[1024];
    int n = libusb_control_transfer(
        h, static_cast<uint8_t>(kRequestType), 0,
        static_cast<uint16_t>(config_index),
        static_cast<uint16_t>(((printer.interface_number & 0xFF) << 8) | (printer.alternate & 0xFF)), buf,
        sizeof buf, timeout_ms);
    // The reply starts with its own length, two bytes, most significant first.
    if (n >= 2) {
      int len = (buf[0] << 8) | buf[1];
      if (len > n) len = n;
      if (len > 2) result = std::string(reinterpret_cast<char*>(buf) + 2, static_cast<std::size_t>(len - 2));
    }
    libusb_close(h);
  }
  if (list) libusb_free_device_list(list, 1);
  libusb_exit(ctx);
  return result;
}

}  // namespace plat::devices
