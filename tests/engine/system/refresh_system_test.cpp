// "refresh_system": stale device nodes removed by the system's generation,
// the nodes that must stay left alone, and the re-enumeration through the
// configuration manager, on the simulated machine's device tree.
#include <algorithm>
#include <filesystem>

#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/devices/devtree.h"
#include "platform/devices/spooler.h"
#include "platform/module/module.h"
#include "platform/sys/sys.h"
#include "tests/engine/commands/commands_test_support.h"

namespace {

using namespace cmdtest;
using plat::devices::DeviceNode;

class RefreshSystem : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    LoadVariables();
    plat::devices::ClearTreeJournal();
    // The USB root is an empty folder of the test's own, so the tree holds just the nodes a test
    // adds. The spooler test copies device entries into it.
    plat::sys::SetMachine("devices", "usb_root", root_.path() + "/usbtree");
    std::filesystem::create_directories(root_.path() + "/usbtree");
    SetVar(u"MFG", u"Korvane");
    // Maker and model join to the 19 characters KorvaneXY-10_Series, with the space as an
    // underscore; the command works with the first 18, KorvaneXY-10_Serie, as its log line shows.
    SetVar(u"MDL", u"XY-10 Series");
    SetVar(u"VIDPID", u"VID_1234&PID_5678");
    SetVar(u"SCAN_CID", u"KORVANE_SCAN");
  }
  void TearDown() override {
    // These switches are not part of the fixture object. Left on, they would make the refresh of a
    // later test in the same process fail with 13.
    plat::module::SetBuiltinModuleMissing(u"Cfgmgr32.dll", false);
    plat::module::SetBuiltinMissing(u"Cfgmgr32.dll", "CM_Locate_DevNode_ExW", false);
    plat::module::SetBuiltinMissing(u"Cfgmgr32.dll", "CM_Reenumerate_DevNode_Ex", false);
    plat::fail::ClearAll();
    CommandTest::TearDown();
  }
  // Substring search over the log lines: it tells that a text was logged, not how often or in
  // which order.
  bool Mentioned(std::u16string_view text) const {
    for (const auto& l : Lines())
      if (l.find(text) != std::u16string::npos) return true;
    return false;
  }
  // A variable of the store, as the setup's data define it.
  void SetVar(const char16_t* name, const char16_t* value) {
    // The subkey has to equal the path attribute that LoadVariables writes, or the command would
    // look for the variable elsewhere.
    SetString(Product(), u"KXInst_Installing\\Setup", name, value);
  }
  // The commands' data with the variables the refresh reads, kept under the product key.
  void LoadVariables() {
    std::string data = plvtest::ReadHostFile(FixturePath("Data.xml"));
    const std::string tag = "<INSTALL_VARIABLES>";
    std::string added;
    // Each entry uses its name for the value as well: MFG becomes an element MFG with path
    // KXInst_Installing\Setup and value MFG, the same name SetVar writes to.
    for (const char* name : {"MFG", "MDL", "VIDPID", "SCAN_CID"})
      added += std::string("\n    <") + name + " path=\"KXInst_Installing\\Setup\" value=\"" + name + "\"/>";
    // The entries go directly behind the opening tag, which the fixture file must contain because
    // the position is computed from it.
    data.insert(data.find(tag) + tag.size(), added);
    // The extended data must be on disk before LoadSetup runs; the changed copy goes to the
    // scratch folder and leaves the fixture alone.
    plvtest::WriteHostFile(root_.scratch() + "/Data/Data.xml", data);
    LoadSetup(plvtest::ReadHostFile(FixturePath("Setup.xml")));
  }
  // The version decides which removal rule the command takes: 5.1 is Windows XP, 10.0 is Windows
  // 10.
  static void SetOs(const char* major, const char* minor) {
    plat::sys::SetMachine("os", "major", major);
    plat::sys::SetMachine("os", "minor", minor);
  }
  // An empty service means a node without a driver, and present set to false a device that is
  // known but unplugged. A failed ASSERT leaves only this helper, so the test itself runs on.
  static void Add(const char16_t* id, const GUID& cls, std::vector<std::u16string> hardware,
                  std::vector<std::u16string> compatible, const char16_t* service, bool present = true) {
    DeviceNode n;
    n.instance_id = id;
    n.class_guid = cls;
    n.present = present;
    n.hardware_ids = std::move(hardware);
    n.compatible_ids = std::move(compatible);
    n.service = service;
    ASSERT_EQ(plat::devices::AddNode(n), 0u);
  }
  // The instance ids removed, in order, and whether the tree was re-enumerated after them.
  static std::vector<std::u16string> Removed(bool* reenumerated = nullptr) {
    std::vector<std::u16string> out;
    // Cleared up front, so the caller's starting value never shows through as a result.
    if (reenumerated) *reenumerated = false;
    for (const auto& c : plat::devices::TreeJournal()) {
      // Targets keep the journal's order, which lets the tests compare the sequence of removals
      // and not just the set.
      if (c.op == "remove") out.push_back(c.target);
      if (c.op == "reenumerate" && reenumerated) *reenumerated = true;
    }
    return out;
  }
};

// Under 5.1 the class decides. A printer goes only when it has no driver, whereas a node of the
// unknown class goes even with one, as C_UNKNOWN shows.
TEST_F(RefreshSystem, BeforeWindows7PrintersWithADriverStayAndOtherClassesGoEitherWay) {
  SetOs("5", "1");
  // The model text is cut to "KorvaneXY-10_Serie"; the match ignores case.
  Add(u"ROOT\\A_KEPT_PRINTER", GUID_DEVCLASS_PRINTER, {u"usbprint\\korvanexy-10_serie5A1C"}, {}, u"usbprint");
  // Same hardware id as the kept printer apart from case, but without a service: the missing
  // driver alone makes the difference.
  Add(u"ROOT\\B_STALE_PRINTER", GUID_DEVCLASS_PRINTER, {u"USBPRINT\\KorvaneXY-10_Serie5A1C"}, {}, u"");
  Add(u"ROOT\\C_UNKNOWN", GUID_DEVCLASS_UNKNOWN, {u"USB\\VID_1234&PID_5678&REV_0100"}, {}, u"somedriver");
  // Without a hardware id there is nothing to compare, so the node stays although its class is one
  // that gets cleaned.
  Add(u"ROOT\\D_NO_ID", GUID_NULL_CLASS, {}, {}, u"");
  Add(u"ROOT\\E_NULL_CLASS", GUID_NULL_CLASS, {u"USB\\VID_1234&PID_5678"}, {}, u"");
  Add(u"ROOT\\F_OTHER_PRINTER", GUID_DEVCLASS_PRINTER, {u"USBPRINT\\OtherMakerZ1"}, {}, u"");
  Add(u"ROOT\\G_GONE", GUID_DEVCLASS_UNKNOWN, {u"USB\\VID_1234&PID_5678"}, {}, u"", false);
  // The id matches and no driver is bound, yet the node stays: the USB class is not among those
  // this rule removes.
  Add(u"ROOT\\H_USB_CLASS", GUID_DEVCLASS_USB, {u"USB\\VID_1234&PID_5678"}, {}, u"");
  // The full word SERIES still matches, because the cut text KorvaneXY-10_Serie is contained in it
  // when case is ignored.
  Add(u"ROOT\\I_IMAGE", GUID_DEVCLASS_IMAGE, {u"USBPRINT\\KORVANEXY-10_SERIES"}, {}, u"");
  EXPECT_EQ(Run({u"refresh_system"}), 0u);
  bool reenumerated = false;
  EXPECT_EQ(Removed(&reenumerated), (std::vector<std::u16string>{u"ROOT\\E_NULL_CLASS", u"ROOT\\C_UNKNOWN",
                                                                 u"ROOT\\I_IMAGE", u"ROOT\\B_STALE_PRINTER"}));
  EXPECT_TRUE(reenumerated);
  EXPECT_TRUE(Mentioned(u"Refresh System with [KorvaneXY-10_Serie], [VID_1234&PID_5678]"));
  EXPECT_TRUE(Mentioned(u"D [CSystemRefresh::RemoveDevice] Delete Other Device USB\\VID_1234&PID_5678&REV_0100 "));
  // The quoted id ending in 5A1C belongs to B_STALE_PRINTER, so the removal of a printer node is
  // logged with the Image Device wording too.
  EXPECT_TRUE(Mentioned(u"D [CSystemRefresh::RemoveDevice] Delete Image Device USBPRINT\\KorvaneXY-10_Serie5A1C "));
  EXPECT_FALSE(Mentioned(u"Call Windows 7 Remove Unknown Device Function"));
  // The absent node stays in the tree; removed present ones come back with the re-enumeration.
  std::vector<std::u16string> ids;
  for (const auto& n : plat::devices::Nodes()) ids.push_back(n.instance_id);
  EXPECT_NE(std::find(ids.begin(), ids.end(), u"ROOT\\G_GONE"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), u"ROOT\\B_STALE_PRINTER"), ids.end());
}

// From the newer rule's view the class no longer matters. Q goes because it matches and has no
// driver, S because its first compatible id holds KORVANE_SCAN; V, of the unknown class with a
// driver, stays, unlike its counterpart under 5.1.
TEST_F(RefreshSystem, OnWindows10OnlyNodesWithoutADriverOrWithTheScannerIdGo) {
  SetOs("10", "0");
  Add(u"ROOT\\P_PRINTER", GUID_DEVCLASS_PRINTER, {u"USBPRINT\\KorvaneXY-10_Serie5A1C"}, {u"GENERIC_PRINTER"},
      u"usbprint");
  Add(u"ROOT\\Q_NO_DRIVER", GUID_DEVCLASS_USB, {u"USB\\VID_1234&PID_5678"}, {}, u"");
  Add(u"ROOT\\S_SCANNER", GUID_DEVCLASS_IMAGE, {u"USB\\VID_1234&PID_5678&MI_01"}, {u"USB\\KORVANE_SCAN_XY"},
      u"usbscan");
  // The scanner id is second in the list here and the node stays, so only the first compatible id
  // counts.
  Add(u"ROOT\\T_SCANNER_LATER", GUID_DEVCLASS_IMAGE, {u"USB\\VID_1234&PID_5678&MI_02"},
      {u"USB\\OTHER", u"USB\\KORVANE_SCAN_XY"}, u"usbscan");
  // The scanner id is compared with case, so the lower-case form does not match, unlike the model
  // text under 5.1.
  Add(u"ROOT\\U_SCANNER_CASE", GUID_DEVCLASS_IMAGE, {u"USB\\VID_1234&PID_5678&MI_03"}, {u"USB\\korvane_scan_xy"},
      u"usbscan");
  // Neither the missing driver nor the matching compatible id removes a node that has no hardware
  // id.
  Add(u"ROOT\\N_NO_ID", GUID_DEVCLASS_UNKNOWN, {}, {u"USB\\KORVANE_SCAN_XY"}, u"");
  Add(u"ROOT\\V_UNKNOWN_WITH_DRIVER", GUID_DEVCLASS_UNKNOWN, {u"USB\\VID_1234&PID_5678"}, {}, u"x");
  EXPECT_EQ(Run({u"refresh_system"}), 0u);
  EXPECT_EQ(Removed(), (std::vector<std::u16string>{u"ROOT\\Q_NO_DRIVER", u"ROOT\\S_SCANNER"}));
  EXPECT_TRUE(Mentioned(u"[CSystemRefresh::RemoveUnknownDevice] Call Windows 7 Remove Unknown Device Function"));
  EXPECT_TRUE(Mentioned(u"[CSystemRefresh::RemoveDevice_Win7] Delete Device USB\\KORVANE_SCAN_XY "));
  // Logged for U_SCANNER_CASE, which proves that the node was examined and kept, not skipped.
  EXPECT_TRUE(Mentioned(
      u"[CSystemRefresh::RemoveDevice_Win7] cstrMFGMDL:(KorvaneXY-10_Serie),  CID : (USB\\korvane_scan_xy)"));
}

TEST_F(RefreshSystem, TheUsbPrinterKeepsItsNodeOnlyWhileTheSpoolerHasAPrinterOnItsPort) {
  SetOs("10", "0");
  // The shorter model fits the copied USB device, and the empty USB id leaves no VID and PID text
  // to match, so the parent USB node is not hit.
  SetVar(u"MDL", u"XY-10");
  SetVar(u"VIDPID", u"");
  const std::filesystem::path from = PLV_SOURCE_DIR "/tests/fixtures/usbtree";
  for (const char* entry : {"1-1", "1-1:1.0"})
    std::filesystem::copy(from / entry, std::filesystem::path(root_.path()) / "usbtree" / entry,
                          std::filesystem::copy_options::recursive);
  // Read after the copy, since the tree takes these nodes from the folder: the first is the
  // device, the second its printer interface.
  const auto nodes = plat::devices::Nodes();
  ASSERT_EQ(nodes.size(), 2u);
  const std::u16string printNode = nodes[1].instance_id;
  EXPECT_EQ(printNode.rfind(u"USBPRINT\\KorvaneXY-10\\", 0), 0u) << plat::Utf16ToUtf8(printNode);

  EXPECT_EQ(Run({u"refresh_system"}), 0u);
  EXPECT_EQ(Removed(), (std::vector<std::u16string>{printNode}));

  // The first run's removal must be gone from the journal, or the final check for an empty list
  // would see it.
  plat::devices::ClearTreeJournal();
  plat::spooler::Driver driver;
  driver.name = u"Korvane XY-10";
  ASSERT_EQ(plat::spooler::AddDriver(driver), 0u);
  plat::spooler::Printer printer;
  printer.name = u"Korvane XY-10";
  printer.driver = driver.name;
  // The port is the last part of the node's instance id, the text after the final backslash. This
  // is the link by which the refresh finds the printer that protects the node.
  printer.port = nodes[1].instance_id.substr(nodes[1].instance_id.rfind(u'\\') + 1);
  ASSERT_EQ(plat::spooler::AddPrinter(printer), 0u);
  EXPECT_EQ(Run({u"refresh_system"}), 0u);
  EXPECT_TRUE(Removed().empty());
}

// One way for the configuration manager to be unusable, with the log text it must produce. The
// arrange step is a plain function pointer, so its lambdas cannot capture anything.
struct ManagerCase {
  const char* name;
  void (*arrange)();
  const char16_t* logged;
};
// GoogleTest finds this by the argument's type and prints the case name in place of the struct's
// raw bytes.
void PrintTo(const ManagerCase& c, std::ostream* os) { *os << c.name; }

class RefreshWithoutManager : public RefreshSystem, public testing::WithParamInterface<ManagerCase> {};

// The stale node is removed before the manager is needed, so a failure there gives 13 but does not
// bring the node back.
TEST_P(RefreshWithoutManager, FailsAfterTheRemoval) {
  SetOs("10", "0");
  Add(u"ROOT\\Q_NO_DRIVER", GUID_DEVCLASS_USB, {u"USB\\VID_1234&PID_5678"}, {}, u"");
  GetParam().arrange();
  EXPECT_EQ(Run({u"refresh_system"}), 13u);
  // Starts as true, so the later check for false passes only if Removed really wrote the flag.
  bool reenumerated = true;
  EXPECT_EQ(Removed(&reenumerated), (std::vector<std::u16string>{u"ROOT\\Q_NO_DRIVER"}));
  EXPECT_FALSE(reenumerated);
  EXPECT_TRUE(Mentioned(GetParam().logged));
}

// The cases follow the command's steps: load the library, find each of its two functions, then
// call each. The names become test name suffixes and may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshWithoutManager,
    testing::Values(
        ManagerCase{"LibraryMissing", [] { plat::module::SetBuiltinModuleMissing(u"Cfgmgr32.dll", true); },
                    u"Fail to load Cfgmgr32.dll module."},
        ManagerCase{"LocateMissing",
                    [] { plat::module::SetBuiltinMissing(u"Cfgmgr32.dll", "CM_Locate_DevNode_ExW", true); },
                    u"Fail to get 'CM_Locate_DevNode_Ex(W/A)' function."},
        ManagerCase{"ReenumerateMissing",
                    [] { plat::module::SetBuiltinMissing(u"Cfgmgr32.dll", "CM_Reenumerate_DevNode_Ex", true); },
                    u"Fail to get 'CM_Reenumerate_DevNode_Ex' function."},
        ManagerCase{"LocateFails", [] { plat::fail::Set("CM_Locate_DevNode_Ex", 1); },
                    u"E [CSystemRefresh::RefreshSystem] CM_Locate_DevNode_Ex fail!! (19)"},
        ManagerCase{"ReenumerateFails", [] { plat::fail::Set("CM_Reenumerate_DevNode_Ex", 1); },
                    u"E [CSystemRefresh::RefreshSystem] CM_Reenumerate_DevNode_Ex fail!! (19)"}),
    [](const testing::TestParamInfo<ManagerCase>& info) { return std::string(info.param.name); });

// The same null-class node is removed in the 5.1 test above. With no text to match, the command
// logs an error and still returns 0; an empty pattern must not count as matching every device.
TEST_F(RefreshSystem, WithoutModelOrUsbTextNothingIsRemoved) {
  SetOs("5", "1");
  SetVar(u"MFG", u"");
  SetVar(u"MDL", u"");
  SetVar(u"VIDPID", u"");
  Add(u"ROOT\\E_NULL_CLASS", GUID_NULL_CLASS, {u"USB\\VID_1234&PID_5678"}, {}, u"");
  EXPECT_EQ(Run({u"refresh_system"}), 0u);
  EXPECT_TRUE(Removed().empty());
  EXPECT_TRUE(Mentioned(u"E [CSystemRefresh::RemoveDevice] Invalid parameters!!!"));
}

}  // namespace
