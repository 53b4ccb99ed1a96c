// The device tree of a fresh machine through the SetupDi and configuration
// manager calls: lists by class and presence, property reads with their
// size negotiation, removal and re-enumeration.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/error.h"
#include "platform/devices/devtree.h"
#include "platform/module/module.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

namespace {

using plat::devices::DeviceNode;

// Checks the SetupDi and configuration manager calls against a small device tree that SetUp fills
// with three nodes: a present printer, an absent printer and a present device of unknown class
// without hardware ids or service. Present() turns a device list into instance ids, and the cases
// compare these before and after a change. Lists come out in the order the nodes were added, which
// the cases rely on when they pick a node by index. Each list must be destroyed after use, and the
// tree's journal records removals and re-enumerations.
class DeviceTree : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.path() + "/usb");
    // An empty USB tree keeps printers of the host machine out of the lists.
    plat::sys::SetMachine("devices", "usb_root", root_.path() + "/usb");
    // The removal case expects an exact number of journal entries, so those of earlier cases must
    // go.
    plat::devices::ClearTreeJournal();
    Add(u"ROOT\\PRINTER\\0", GUID_DEVCLASS_PRINTER, true, {u"USBPRINT\\MAKERMODEL1234", u"MAKERMODEL"}, u"usbprint");
    Add(u"ROOT\\GONE\\0", GUID_DEVCLASS_PRINTER, false, {u"USBPRINT\\OLD"}, u"");
    Add(u"ROOT\\UNKNOWN\\0", GUID_DEVCLASS_UNKNOWN, true, {}, u"");
  }
  static void Add(const char16_t* id, const GUID& cls, bool present, std::vector<std::u16string> hw,
                  const char16_t* service) {
    DeviceNode n;
    n.instance_id = id;
    n.class_guid = cls;
    n.present = present;
    n.hardware_ids = std::move(hw);
    n.service = service;
    // A fatal failure here leaves only Add(); SetUp goes on with the next node.
    ASSERT_EQ(plat::devices::AddNode(n), 0u);
  }
  static std::vector<std::u16string> Present(const GUID* cls) {
    std::vector<std::u16string> out;
    // Without a class the call needs DIGCF_ALLCLASSES, so a null `cls` adds the flag.
    HDEVINFO list = SetupDiGetClassDevsW(cls, nullptr, 0, DIGCF_PRESENT | (cls ? 0 : DIGCF_ALLCLASSES));
    EXPECT_NE(list, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    // SetupDi calls check cbSize to recognise the structure, so it must be set before the first
    // use.
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &data); ++i) {
      WCHAR id[256] = {};
      EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(list, &data, id, 256, nullptr));
      out.push_back(id);
    }
    // The loop stops on any failure; this tells the regular end of the list from an error. It has
    // to be read before the list is destroyed, since a later call may change the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(list);
    return out;
  }
  plvtest::TempSysroot root_;
};

TEST_F(DeviceTree, ListsHoldThePresentNodesOfAClassOrOfAll) {
  EXPECT_EQ(Present(&GUID_DEVCLASS_PRINTER), (std::vector<std::u16string>{u"ROOT\\PRINTER\\0"}));
  EXPECT_EQ(Present(nullptr), (std::vector<std::u16string>{u"ROOT\\PRINTER\\0", u"ROOT\\UNKNOWN\\0"}));
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, 0, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(DeviceTree, PropertiesNegotiateTheirSizeAndAMissingOneIsInvalidData) {
  HDEVINFO list = SetupDiGetClassDevsW(nullptr, nullptr, 0, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 0, &data));
  EXPECT_EQ(data.ClassGuid, GUID_DEVCLASS_PRINTER);
  DWORD type = 0, needed = 0;
  // Room for two UTF-16 characters, too few for the ids, so the call must fail and still report
  // the size it needs.
  BYTE small[4];
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(list, &data, SPDRP_HARDWAREID, &type, small, sizeof small, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Each string ends with a zero and one more zero ends the list: 23 + 1 + 10 + 2 = 36 characters,
  // so 72 bytes are needed.
  const std::u16string multi = u"USBPRINT\\MAKERMODEL1234" + std::u16string(1, u'\0') + u"MAKERMODEL" +
                               std::u16string(2, u'\0');
  EXPECT_EQ(needed, multi.size() * sizeof(char16_t));
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(list, &data, SPDRP_HARDWAREID, &type, buffer.data(), needed, &needed));
  EXPECT_EQ(type, 7u);
  // The length is given because the text has zeros inside; without it the string would end after
  // the first id.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), multi.size()), multi);
  // No compatible ids, and the second node has neither hardware ids nor a driver.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(list, &data, SPDRP_COMPATIBLEIDS, &type, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  // Index 1 is the unknown device, since the absent printer is not in a list of present nodes.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 1, &data));
  // The buffer still has its 72 bytes, so this failure means a missing property and not a lack of
  // room.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(list, &data, SPDRP_HARDWAREID, &type, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(list, &data, SPDRP_SERVICE, &type, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  SetupDiDestroyDeviceInfoList(list);
  // The handle is dead once its list is destroyed, even though `data` is still filled in.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 0, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceTree, ARemovedNodeComesBackWithTheReenumerationWhileItsDeviceIsPresent) {
  HDEVINFO list = SetupDiGetClassDevsW(&GUID_DEVCLASS_PRINTER, nullptr, 0, DIGCF_PRESENT);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 0, &data));
  ASSERT_TRUE(SetupDiRemoveDevice(list, &data));
  SetupDiDestroyDeviceInfoList(list);
  EXPECT_TRUE(Present(&GUID_DEVCLASS_PRINTER).empty());

  using Locate = CONFIGRET (*)(DEVINST*, const WCHAR*, ULONG, HMACHINE);
  using Reenumerate = CONFIGRET (*)(DEVINST, ULONG, HMACHINE);
  HMODULE cfgmgr = LoadLibraryW(u"Cfgmgr32.dll");
  ASSERT_NE(cfgmgr, 0u);
  auto locate = reinterpret_cast<Locate>(GetProcAddress(cfgmgr, "CM_Locate_DevNode_ExW"));
  auto reenumerate = reinterpret_cast<Reenumerate>(GetProcAddress(cfgmgr, "CM_Reenumerate_DevNode_Ex"));
  ASSERT_TRUE(locate && reenumerate);
  DEVINST root = 0;
  // A null id locates the root of the tree, whose re-enumeration covers the nodes below it.
  ASSERT_EQ(locate(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, 0), CR_SUCCESS);
  EXPECT_EQ(reenumerate(root + 1, CM_REENUMERATE_SYNCHRONOUS, 0), CR_INVALID_DEVNODE);
  // Synchronous, so the tree can be listed right after the call returns.
  ASSERT_EQ(reenumerate(root, CM_REENUMERATE_SYNCHRONOUS, 0), CR_SUCCESS);
  // The two function pointers come from this module, so it is released only after their last use.
  FreeLibrary(cfgmgr);
  // The absent printer stays out: re-enumeration brings back only a node whose device is present.
  EXPECT_EQ(Present(&GUID_DEVCLASS_PRINTER), (std::vector<std::u16string>{u"ROOT\\PRINTER\\0"}));
  const auto journal = plat::devices::TreeJournal();
  // The refused call with root + 1 leaves no entry, so there are just the removal and the one
  // re-enumeration.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].op, "remove");
  EXPECT_EQ(journal[0].target, u"ROOT\\PRINTER\\0");
  EXPECT_EQ(journal[1].op, "reenumerate");
}

TEST_F(DeviceTree, GuidsReadAndWriteInTheRegistryForm) {
  EXPECT_EQ(plat::devices::GuidText(GUID_DEVCLASS_IMAGE), u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}");
  GUID g{};
  // Lower case is accepted on reading, while GuidText writes capitals; the form without braces is
  // refused below.
  EXPECT_TRUE(plat::devices::ParseGuid(u"{4d36e97e-e325-11ce-bfc1-08002be10318}", &g));
  EXPECT_EQ(g, GUID_DEVCLASS_UNKNOWN);
  EXPECT_FALSE(plat::devices::ParseGuid(u"4D36E97E-E325-11CE-BFC1-08002BE10318", &g));
  // A ']' in an instance id is refused when the node is added.
  EXPECT_EQ(plat::devices::AddNode({u"BAD]ID", GUID_NULL_CLASS, true, {}, {}, u""}), ERROR_INVALID_PARAMETER);
}

}  // namespace
