#include "platform/devices/notify.h"

#include <libudev.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/handles.h"
#include "platform/devices/usb.h"
#include "platform/ui/automation.h"
#include "platform/ui/queue.h"
#include "platform/ui/window.h"

namespace plat::devices {
namespace {

struct Registration {
  HWND window;
  bool all_classes;
  GUID klass;
};

using Event = DeviceEvent;

struct State {
  std::mutex m;
  HandleTable<Registration> table{0x5000};
  std::vector<HDEVNOTIFY> handles;
  // Printers seen last, by interface folder name.
  std::map<std::string, std::u16string> seen;
  bool watching = false;
  // Events found and not yet handled by their windows; guarded by the hub mutex.
  std::size_t undelivered = 0;
};

State& St() {
  static auto* s = new State;  // never destroyed: the watcher may run at exit
  return *s;
}

std::map<std::string, std::u16string> Snapshot() {
  std::map<std::string, std::u16string> out;
  for (const auto& p : UsbPrinters()) out[p.name] = p.device_path;
  return out;
}

int Deliver(const Event& e) {
  std::vector<std::shared_ptr<Registration>> targets;
  {
    auto& s = St();
    std::lock_guard lock(s.m);
    for (HDEVNOTIFY h : s.handles)
      if (auto r = s.table.Get(h)) targets.push_back(r);
  }
  const std::size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (e.name.size() + 1) * sizeof(WCHAR);
  std::vector<std::uint64_t> storage((size + 7) / 8);
  auto* rec = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
  int sent = 0;
  for (const auto& r : targets) {
    if (!r->all_classes && !(r->klass == GUID_DEVINTERFACE_USBPRINT)) continue;
    if (!IsWindow(r->window)) continue;
    ++sent;
    // Each recipient gets a fresh record, whatever an earlier one did to it.
    std::memset(storage.data(), 0, storage.size() * 8);
    rec->dbcc_size = static_cast<DWORD>(size);
    rec->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    rec->dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
    std::memcpy(rec->dbcc_name, e.name.c_str(), (e.name.size() + 1) * sizeof(WCHAR));
    SendMessage(r->window, WM_DEVICECHANGE, e.kind, reinterpret_cast<LPARAM>(rec));
  }
  return sent;
}

int WatchFolder(const std::string& root) {
  int ino = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (ino >= 0 && inotify_add_watch(ino, root.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) < 0) {
    close(ino);
    ino = -1;
  }
  return ino;
}

// `root` and `ino`: the fixture tree watched already, if any.
void Watch(std::string root, int ino) {
  udev_monitor* mon = nullptr;
  bool asked_udev = false;
  for (;;) {
    const std::string now = UsbTreeRoot();
    const bool real = UsbTreeIsReal();
    if (now != root || (!real && ino < 0)) {
      root = now;
      if (ino >= 0) close(ino);
      ino = real ? -1 : WatchFolder(root);
    }
    if (real && !asked_udev) {
      asked_udev = true;
      if (udev* u = udev_new()) {
        mon = udev_monitor_new_from_netlink(u, "udev");
        if (mon) {
          udev_monitor_filter_add_match_subsystem_devtype(mon, "usb", "usb_interface");
          udev_monitor_enable_receiving(mon);
        }
      }
    }
    pollfd p{real ? (mon ? udev_monitor_get_fd(mon) : -1) : ino, POLLIN, 0};
    int n = poll(&p, 1, 1000);
    if (n > 0 && p.fd == ino) {
      char buf[4096];
      while (read(ino, buf, sizeof buf) > 0) {
      }
    } else if (n > 0 && mon) {
      while (udev_device* d = udev_monitor_receive_device(mon)) udev_device_unref(d);
    }
    // A fixture tree is also read again each second, for folders written in place.
    if (n > 0 || !real) RescanUsbTree();
  }
}

}  // namespace

std::vector<DeviceEvent> RescanUsbTree() {
  auto& s = St();
  {
    std::lock_guard lock(s.m);
    if (!s.watching) return {};
  }
  // Two rescans at once (the watcher's and a caller's) must not diff against
  // each other's snapshot, or a printer would seem to leave and come back.
  static auto* scan_m = new std::mutex;  // never destroyed: the watcher may still run at exit
  std::vector<Event> events;
  {
    std::lock_guard scan(*scan_m);
    auto now = Snapshot();
    std::lock_guard lock(s.m);
    for (const auto& [name, path] : s.seen) {
      auto it = now.find(name);
      if (it == now.end() || it->second != path) events.push_back({DBT_DEVICEREMOVECOMPLETE, path});
    }
    for (const auto& [name, path] : now) {
      auto it = s.seen.find(name);
      if (it == s.seen.end() || it->second != path) events.push_back({DBT_DEVICEARRIVAL, path});
    }
    s.seen = std::move(now);
    std::lock_guard hub(wait::Mutex());
    s.undelivered += events.size();
  }
  // No lock is held while a window handles the message.
  for (const auto& e : events) {
    Deliver(e);
    {
      std::lock_guard hub(wait::Mutex());
      --s.undelivered;
    }
    wait::NotifyAll();
  }
  return events;
}

std::vector<UsbPrinter> RescanAndSettle() {
  RescanUsbTree();
  {
    // Changes another rescan found are delivered by now.
    auto& s = St();
    std::unique_lock hub(wait::Mutex());
    wait::Until(hub, INFINITE, [&] { return s.undelivered == 0; });
  }
  return UsbPrinters();
}

int SendUsbInterfaceEvent(WPARAM kind, std::u16string_view name) { return Deliver(Event{kind, std::u16string(name)}); }

LRESULT SendVolumeEvent(WPARAM kind, char16_t drive, bool media) {
  if (drive >= u'a' && drive <= u'z') drive = static_cast<char16_t>(drive - u'a' + u'A');
  if (drive < u'A' || drive > u'Z') return 0;
  std::vector<HWND> tops;
  for (const auto& w : ui::automation::ListWindows())
    if (w.depth == 0) tops.push_back(w.hwnd);
  LRESULT answer = TRUE;
  for (HWND h : tops) {
    // Each window gets a fresh record, whatever an earlier one did to it.
    DEV_BROADCAST_VOLUME rec{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << (drive - u'A'),
                             static_cast<WORD>(media ? DBTF_MEDIA : 0)};
    if (SendMessage(h, WM_DEVICECHANGE, kind, reinterpret_cast<LPARAM>(&rec)) == BROADCAST_QUERY_DENY)
      answer = BROADCAST_QUERY_DENY;
  }
  return answer;
}

}  // namespace plat::devices

HDEVNOTIFY RegisterDeviceNotificationW(HWND recipient, const void* filter, DWORD flags) {
  using namespace plat::devices;
  if ((flags & ~DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != DEVICE_NOTIFY_WINDOW_HANDLE || !filter) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  const auto* f = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
  if (f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      f->dbcc_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  if (!IsWindow(recipient)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto r = std::make_shared<Registration>(
      Registration{recipient, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0, f->dbcc_classguid});
  auto& s = St();
  std::lock_guard lock(s.m);
  HDEVNOTIFY h = s.table.Add(r);
  s.handles.push_back(h);
  if (!s.watching) {
    // The watch is set before the tree is read, so that no change falls between.
    const std::string root = UsbTreeRoot();
    const int ino = UsbTreeIsReal() ? -1 : WatchFolder(root);
    // The printers present at the first registration are no arrivals.
    s.seen = Snapshot();
    s.watching = true;
    std::thread(Watch, root, ino).detach();
  }
  return h;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  auto& s = plat::devices::St();
  std::lock_guard lock(s.m);
  if (!s.table.Remove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::erase(s.handles, handle);
  return TRUE;
}
