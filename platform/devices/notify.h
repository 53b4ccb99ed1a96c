// Device-interface arrival and removal of USB printers, delivered to windows
// as WM_DEVICECHANGE.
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
#pragma once

#include "platform/base/types.h"

using HDEVNOTIFY = std::uint32_t;

inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 5;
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

// `recipient` is a window; the filter a DEV_BROADCAST_DEVICEINTERFACE_W with
// its class (ignored with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES). NULL with
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist, or
// ERROR_INVALID_DATA for a missing filter, another filter type or another
// recipient type.
HDEVNOTIFY RegisterDeviceNotificationW(HWND recipient, const void* filter, DWORD flags);
// FALSE with ERROR_INVALID_HANDLE for an unknown handle.
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

namespace plat::devices {

// Compares the tree with what was seen last and sends the arrivals and
// removals; returns once they were handled. Does nothing before the first
// registration.
void RescanUsbTree();

}  // namespace plat::devices
