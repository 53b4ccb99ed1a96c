// Device-interface arrival and removal of USB printers, and volume events,
// delivered to windows as WM_DEVICECHANGE.
//
// A window registers for the printer interface class
// (GUID_DEVINTERFACE_USBPRINT) or for every class; from then on each printer
// interface that appears in the device tree is sent to it as
// WM_DEVICECHANGE(DBT_DEVICEARRIVAL, DEV_BROADCAST_DEVICEINTERFACE_W*), and
// each one that goes away as DBT_DEVICEREMOVECOMPLETE. The interface name is
// the printer's device path (usb.h), the one the device engine reports.
// Messages are sent (the sender waits) from the layer's watcher thread, and
// the record is valid during the call only. A window that is destroyed stops
// getting them.
//
// What the watcher sees: the tree as it was at the first registration, then
// every change. On the kernel's tree a change is a udev event of a USB
// interface; a fixture tree is watched for folders added, removed or renamed
// in it, and read again every second. Add a printer to a fixture tree by
// renaming a complete folder into it, or call RescanUsbTree after writing it.
//
// Volume events (a medium inserted or removed, a query to remove a volume)
// go to every top-level window of the program without registration, as
// WM_DEVICECHANGE with a DEV_BROADCAST_VOLUME. The automation injects both
// kinds (platform/display).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"
#include "platform/devices/usb.h"

using HDEVNOTIFY = std::uint32_t;

inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEQUERYREMOVE = 0x8001;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr DWORD DBT_DEVTYP_VOLUME = 2;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr WORD DBTF_MEDIA = 0x0001;
inline constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0;
inline constexpr DWORD DEVICE_NOTIFY_ALL_INTERFACE_CLASSES = 4;

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}
inline constexpr GUID GUID_DEVINTERFACE_USBPRINT = {0x28D78FAD, 0x5A12, 0x11D1,
                                                    {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  WCHAR dbcc_name[1];
};

struct DEV_BROADCAST_VOLUME {
  DWORD dbcv_size;
  DWORD dbcv_devicetype;
  DWORD dbcv_reserved;
  DWORD dbcv_unitmask;  // bit 0 is drive A
  WORD dbcv_flags;
};

// `recipient` is a window; the filter a DEV_BROADCAST_DEVICEINTERFACE_W with
// its class (ignored with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES). NULL with
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist, or
// ERROR_INVALID_DATA for a missing filter, another filter type or another
// recipient type.
HDEVNOTIFY RegisterDeviceNotificationW(HWND recipient, const void* filter, DWORD flags);
// FALSE with ERROR_INVALID_HANDLE for an unknown handle.
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

namespace plat::devices {

struct DeviceEvent {
  WPARAM kind = 0;  // DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE
  std::u16string name;
};

// Compares the tree with what was seen last and sends the arrivals and
// removals; returns them once they were handled. Does nothing before the
// first registration.
std::vector<DeviceEvent> RescanUsbTree();
// Rescans, waits until every change found so far (by this or the watcher's
// rescan) was handled, and returns the printers of the tree.
std::vector<UsbPrinter> RescanAndSettle();

// Sends one printer-interface event with that interface name to the
// registered windows, leaving the tree as it is; the number of windows sent to.
int SendUsbInterfaceEvent(WPARAM kind, std::u16string_view name);

// Sends a volume event for a drive letter to every top-level window of the
// program: DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE (with DBTF_MEDIA
// when `media`), or DBT_DEVICEQUERYREMOVE. The combined answer:
// BROADCAST_QUERY_DENY when a window refused, else TRUE. Nothing is sent
// (and 0 comes back) for a character that is no drive letter.
LRESULT SendVolumeEvent(WPARAM kind, char16_t drive, bool media);

}  // namespace plat::devices
