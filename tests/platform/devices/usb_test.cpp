// The USB printers of a fixture device tree.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/devices/usb.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

namespace fs = std::filesystem;
using plat::devices::FindUsbPrinter;
using plat::devices::UsbPrinters;

// Reads USB printers from a fresh copy of a fixture tree and checks their fields, the device paths
// built from them and the lookup by port or path. SetUp points the "usb_root" setting at the copy,
// so a case can add, change or remove folders and then list again. kPath is the path expected for
// the fixture's one printer.
constexpr const char16_t* kPath = u"\\\\?\\USB#VID_2E1A&PID_0101#KV0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

class UsbTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree = root.scratch() + "/usb";
    fs::copy(PLV_USBTREE_FIXTURE, tree, fs::copy_options::recursive);
    plat::sys::SetMachine("devices", "usb_root", tree);
  }
  // Adds the newline that sysfs attribute files end with, so the reader has to strip it.
  void Write(const std::string& rel, const std::string& text) { plvtest::WriteHostFile(tree + "/" + rel, text + "\n"); }
  plvtest::TempSysroot root;
  std::string tree;
};

TEST_F(UsbTreeTest, FindsOnlyPrinterClassInterfacesWithTheirFields) {
  auto list = UsbPrinters();
  // The tree also holds a mouse at 1-2:1.0, which must not be listed.
  ASSERT_EQ(list.size(), 1u);
  const auto& p = list[0];
  EXPECT_EQ(p.name, "1-1:1.0");
  // The id files hold hexadecimal text without a prefix.
  EXPECT_EQ(p.vid, 0x2E1A);
  EXPECT_EQ(p.pid, 0x0101);
  EXPECT_EQ(p.serial, "KV0001");
  EXPECT_EQ(p.manufacturer, "Korvane");
  EXPECT_EQ(p.product, "XY-10 Series");
  ASSERT_TRUE(p.device_id);
  EXPECT_EQ(*p.device_id, "MFG:Korvane;MDL:XY-10;CMD:PCL,PS;CLS:PRINTER;");
  EXPECT_EQ(p.port, u"usb:1-1:1.0");
  EXPECT_EQ(p.device_path, kPath);
  EXPECT_EQ(p.bus, 1);
  EXPECT_EQ(p.address, 4);
  EXPECT_EQ(p.configuration, 1);
  EXPECT_EQ(p.interface_number, 0);
}

TEST_F(UsbTreeTest, NamesFollowTheDevice) {
  // A composite device without serial: the interface is named, the folder stands in.
  Write("3-2/idVendor", "04b8");
  Write("3-2/idProduct", "0005");
  // More than one interface makes the device composite, which adds &MI_ and the interface number
  // to the path: bInterfaceNumber "01" gives &MI_01. The value is padded with a blank, so the
  // reader must accept that. The vendor "04b8" appears in capitals as VID_04B8.
  Write("3-2/bNumInterfaces", " 2");
  Write("3-2:1.1/bInterfaceClass", "07");
  Write("3-2:1.1/bInterfaceNumber", "01");
  auto p = FindUsbPrinter(u"usb:3-2:1.1");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->device_path, u"\\\\?\\USB#VID_04B8&PID_0005&MI_01#3-2:1.1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
  // A fixture tree is never asked over the bus: the device ID stays unknown.
  EXPECT_FALSE(p->device_id);
}

TEST_F(UsbTreeTest, LooksUpByPortOrDevicePathWithoutCase) {
  std::u16string lower = kPath;
  // The path is plain ASCII, so each character is in the range std::tolower accepts.
  for (auto& c : lower) c = static_cast<char16_t>(std::tolower(c));
  for (std::u16string key : {std::u16string(u"USB:1-1:1.0"), std::u16string(kPath), lower}) {
    auto p = FindUsbPrinter(key);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "1-1:1.0");
  }
  EXPECT_FALSE(FindUsbPrinter(u"usb:1-2:1.0"));  // the mouse
  // An empty key must match nothing, not the first printer.
  EXPECT_FALSE(FindUsbPrinter(u""));
}

TEST_F(UsbTreeTest, ARemovedPrinterIsGone) {
  // Only the interface folder goes; that alone must take the printer off the list.
  fs::remove_all(tree + "/1-1:1.0");
  EXPECT_TRUE(UsbPrinters().empty());
}

TEST_F(UsbTreeTest, ARelativeRootLiesInTheSystemRoot) {
  fs::create_directories(plat::sys::RootHost() + "/devices");
  fs::copy(PLV_USBTREE_FIXTURE, plat::sys::RootHost() + "/devices/usb", fs::copy_options::recursive);
  // Replaces the absolute path from SetUp; this one is resolved below RootHost().
  plat::sys::SetMachine("devices", "usb_root", "devices/usb");
  EXPECT_EQ(plat::devices::UsbTreeRoot(), plat::sys::RootHost() + "/devices/usb");
  EXPECT_FALSE(plat::devices::UsbTreeIsReal());
  EXPECT_EQ(UsbPrinters().size(), 1u);
}

}  // namespace
