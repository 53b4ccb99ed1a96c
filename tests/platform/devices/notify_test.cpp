// Arrival and removal of USB printers in a fixture tree, sent to a window.
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/devices/notify.h"
#include "platform/devices/usb.h"
#include "platform/sys/sys.h"
#include "platform/ui/ui.h"
#include "tests/support/sysroot.h"
#include "tests/support/poll.h"

namespace {

namespace fs = std::filesystem;

// Moves a USB printer's interface folder in and out of a copied device tree and checks which
// WM_DEVICECHANGE messages reach a registered window. Proc appends each message to the global
// g_seen, and WaitFor pumps the thread's messages until enough entries are there. A case registers
// the window, changes the tree and then waits or rescans; the order of registration and change
// decides whether an event is due. kPath is the device path expected for the fixture's printer.
constexpr const char16_t* kPath = u"\\\\?\\USB#VID_2E1A&PID_0101#KV0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Holds copies of the fields, so an entry doesn't depend on the broadcast record once Proc has
// returned.
struct Seen {
  WPARAM kind;
  std::u16string name;
  GUID klass;
};
std::vector<Seen> g_seen;

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DEVICECHANGE) {
    const auto* rec = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lp);
    // A fatal ASSERT can't be used here, since it returns without a value and Proc must return an
    // LRESULT.
    EXPECT_EQ(rec->dbcc_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
    g_seen.push_back({wp, rec->dbcc_name, rec->dbcc_classguid});
    return TRUE;
  }
  return DefWindowProc(h, msg, wp, lp);
}

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = root.scratch() + "/usb";
    fs::copy(PLV_USBTREE_FIXTURE, tree, fs::copy_options::recursive);
    // The printer starts outside the tree, so that it can arrive whole.
    fs::rename(tree + "/1-1:1.0", root.scratch() + "/1-1:1.0");
    // The tree's root must be set before a case registers, so that the copy is watched and not the
    // machine's own devices.
    plat::sys::SetMachine("devices", "usb_root", tree);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = u"NotifyTest";
    RegisterClass(&wc);
    window = CreateWindowEx(0, u"NotifyTest", u"", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    // The list is global and outlives each case; leftovers would satisfy the next WaitFor(1) at
    // once.
    g_seen.clear();
  }

  HDEVNOTIFY Register(const GUID& klass, DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE) {
    DEV_BROADCAST_DEVICEINTERFACE_W f{};
    f.dbcc_size = sizeof f;
    f.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    f.dbcc_classguid = klass;
    return RegisterDeviceNotificationW(window, &f, flags);
  }

  // Handles what the watcher sends until `count` events came, for at most 20 s.
  bool WaitFor(std::size_t count) {
    // `count` is the total since SetUp, not the number of new events, so a second event is awaited
    // with WaitFor(2). More events than asked for also end the wait, hence the separate checks of
    // the exact size.
    return plvtest::Eventually(
        [&] {
          MSG m;
          while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
          return g_seen.size() >= count;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(10));
  }

  // Both places lie under the scratch directory, so the rename is one step and no half-filled
  // folder is ever visible in the tree.
  void Arrive() { fs::rename(root.scratch() + "/1-1:1.0", tree + "/1-1:1.0"); }
  void Leave() { fs::rename(tree + "/1-1:1.0", root.scratch() + "/1-1:1.0"); }

  plvtest::TempSysroot root;
  std::string tree;
  HWND window = 0;
};

TEST_F(NotifyTest, ArrivalAndRemovalReachTheWindowWithTheEnginesDevicePath) {
  ASSERT_NE(Register(GUID_DEVINTERFACE_USBPRINT), 0u);
  Arrive();
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(g_seen[0].kind, DBT_DEVICEARRIVAL);
  EXPECT_EQ(g_seen[0].name, kPath);
  EXPECT_TRUE(g_seen[0].klass == GUID_DEVINTERFACE_USBPRINT);
  // The lookup needs the printer still in the tree, so it comes before Leave().
  auto p = plat::devices::FindUsbPrinter(g_seen[0].name);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->port, u"usb:1-1:1.0");

  Leave();
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(g_seen[1].kind, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(g_seen[1].name, kPath);
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(NotifyTest, PrintersPresentAtRegistrationAreNoArrivals) {
  Arrive();
  ASSERT_NE(Register(GUID_DEVINTERFACE_USBPRINT), 0u);
  plat::devices::RescanUsbTree();
  EXPECT_TRUE(g_seen.empty());
  // A rescan on the window's own thread delivers at once, unless the watcher
  // saw the change first: then its message waits for this thread.
  fs::remove_all(tree + "/1-1:1.0");
  plat::devices::RescanUsbTree();
  ASSERT_TRUE(WaitFor(1));
  // The rescan and the watcher may both notice the same removal, yet it must be reported once.
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].kind, DBT_DEVICEREMOVECOMPLETE);
}

TEST_F(NotifyTest, OnlyRegisteredLiveWindowsForTheClassGetThem) {
  const GUID other = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
  HDEVNOTIFY h = Register(other);
  ASSERT_NE(h, 0u);
  Arrive();
  plat::devices::RescanUsbTree();
  EXPECT_TRUE(g_seen.empty());

  ASSERT_TRUE(UnregisterDeviceNotification(h));
  // The first call used up the handle, so the same value is refused now.
  EXPECT_FALSE(UnregisterDeviceNotification(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // With this flag the class in the filter no longer matters: the registration names `other` and
  // still gets the printer's removal.
  HDEVNOTIFY all = Register(other, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  ASSERT_NE(all, 0u);
  Leave();
  plat::devices::RescanUsbTree();
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(g_seen.size(), 1u);

  // The registration is still in place, but its window is gone, so the arrival below must leave
  // the count at 1.
  ASSERT_TRUE(DestroyWindow(window));
  Arrive();
  plat::devices::RescanUsbTree();
  EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(NotifyTest, BadRegistrationsAreRefused) {
  EXPECT_EQ(RegisterDeviceNotificationW(window, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  DEV_BROADCAST_DEVICEINTERFACE_W f{};
  f.dbcc_size = sizeof f;
  f.dbcc_devicetype = 2;  // a volume filter
  EXPECT_EQ(RegisterDeviceNotificationW(window, &f, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // The filter is valid from here on, so the last refusal can only come from the window handle.
  f.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  EXPECT_EQ(RegisterDeviceNotificationW(0x7FFFFFF0u, &f, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace
