// The printer's cloud state over SNMP, against real snmpd printers: an
// INTEGER 2 reads as enabled and 5 as activated, a one-byte OCTET STRING 2
// does not, a printer that does not answer keeps the flags, and the listed
// entry follows the record.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/discovery/DscPnt.h"
#include "foundation/globaldata/GlobalData.h"
#include "foundation/log/LogWriter.h"
#include "foundation/script/ScriptManager.h"
#include "pages/PLVCloudState.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/peers/snmp/snmp_peers.h"
#include "tests/platform/ui/ui_test_support.h"
#include "tests/support/installed_program.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace {

namespace snmp = plvtest::snmp;

// Both objects hang off this arc, and their names differ only in the next-to-last number: 1 for
// the enable state and 2 for the activation state.
constexpr const char* kArc = ".1.3.6.1.4.1.32473";
const std::string kEnable = std::string(kArc) + ".11.5.11.53.51.58.1.1.0";
const std::string kActivate = std::string(kArc) + ".11.5.11.53.51.58.1.2.0";

// When logged is false, enabled and activated are not the expected result: they only decide the
// opposite flags the entry starts with and the log lines that must be absent.
struct StateCase {
  const char* name;
  std::vector<snmp::Object> objects;  // none: a silent host
  bool enabled;
  bool activated;
  bool logged;  // the read succeeded
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the struct's raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class CloudState : public ::testing::TestWithParam<StateCase> {
 protected:
  // The order matters: the program's files must be in the sysroot before Load, and GetData can
  // only give INST_SRCDIR for the engine path once m_GlobalData.Init has run. A failed ASSERT here
  // skips the test body, but TearDown still runs.
  void SetUp() override {
    reaper_.emplace(60);
    // Log() cuts off everything before this offset, so a test sees only the lines added since its
    // own start. The log may only grow meanwhile, as substr throws when the offset lies past the
    // end.
    log_start_ = plvtest::LogEnvironment::Read().size();
    plvtest::InstallProgram(root_, {.engine_file = PLV_ENGINE_FILE});
    ASSERT_EQ(g_ScriptManager.Load(), 0u);
    ASSERT_EQ(g_ScriptManager.InitRegistry(), 0u);
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager));
    // One attempt of 300 ms without retries keeps the silent host from holding up the test.
    plat::sys::SetMachine("snmp", "timeout_ms", "300");
    plat::sys::SetMachine("snmp", "retries", "0");
    plat::sys::SetMachine("snmp", "timeout_max_ms", "300");
    snmp::ConfineToLoopback(peers_.port());
    list_.m_Engine.InitVELK(u"Korvane",
                            (g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR") + u"\\bin\\VELKEngine.dll").c_str());
    ASSERT_TRUE(list_.m_Engine.IsLoaded());
  }
  void TearDown() override {
    g_ScriptManager.GetProductKey().Close();
    reaper_.reset();
  }
  std::u16string Log() const { return plvtest::LogEnvironment::Read().substr(log_start_); }

  // Members are destroyed in reverse order, so list_ and peers_ are gone before the sysroot
  // declared ahead of them.
  plvtest::TempSysroot root_;
  snmp::PeerSet peers_;
  CDscPnt list_;
  std::size_t log_start_ = 0;
  std::optional<uitest::Reaper> reaper_;
};

TEST_P(CloudState, ReadsTheStateAndKeepsTheListedEntryInStep) {
  const StateCase& c = GetParam();
  const std::string address = snmp::Loopback(41);
  if (c.objects.empty()) {
    peers_.AddSilent(address);
  } else {
    snmp::Printer p;
    p.address = address;
    p.sys_name = "cloud";
    p.device_id = "MFG:Korvane;MDL:XY-41;CMD:PCL;";
    p.extra = c.objects;
    ASSERT_TRUE(peers_.AddPrinter(p).running());
  }
  __DEVICE_INFO listed;
  InitDeviceInfo(&listed);
  listed.nIOType = IO_TYPE_NETWORK;
  listed.bFound = true;
  plat::CopyTruncate(listed.szIPAddress, 256, plat::Utf8ToUtf16(address));
  plat::CopyTruncate(listed.szMACAddress, 256, u"0011223344CC");
  // The flags start the other way round, so a read that changes nothing shows.
  listed.bPLVEnabled = !c.enabled;
  listed.bPLVActivated = !c.activated;
  // The index is read back from the passed record afterwards and is the key for both later
  // lookups.
  list_.AddDevice(&listed);
  ASSERT_GE(listed.nIndex, 0);
  __DEVICE_INFO record;
  ASSERT_TRUE(list_.GetDevice(listed.nIndex, &record));
  // Taken from the record as the list returned it, so the silent case compares against what was
  // really stored before the updates.
  const bool enabledBefore = record.bPLVEnabled;
  const bool activatedBefore = record.bPLVActivated;

  UpdatePLVEnableStatus(&list_, &record);
  UpdatePLVActivateStatus(&list_, &record);

  // For OneByteStringTwoIsNotEnabled the flag starts true and must drop to false, since that read
  // succeeds. For the silent printer the result must equal the value from before the calls.
  const bool expectEnabled = c.logged ? c.enabled : enabledBefore;
  const bool expectActivated = c.logged ? c.activated : activatedBefore;
  EXPECT_EQ(record.bPLVEnabled, expectEnabled);
  EXPECT_EQ(record.bPLVActivated, expectActivated);
  // Fetched again into a fresh struct, because record is the caller's own variable and would not
  // show whether the list was updated too.
  __DEVICE_INFO entry;
  ASSERT_TRUE(list_.GetDevice(listed.nIndex, &entry));
  EXPECT_EQ(entry.bPLVEnabled, expectEnabled);
  EXPECT_EQ(entry.bPLVActivated, expectActivated);
  const std::u16string a = plat::Utf8ToUtf16(address);
  // The search is for the exact text, so these strings must match the logged wording and spacing
  // character for character.
  const std::u16string enableLine = u"Set PLV Enable status : (" + a + u" : " + (c.enabled ? u"1" : u"0") + u")";
  const std::u16string activateLine =
      u"Set PLV Activat status : (" + a + u" : " + (c.activated ? u"1" : u"0") + u")";
  // Comparing with c.logged checks both directions: the line must be there after a successful read
  // and must be missing after a failed one.
  EXPECT_EQ(Log().find(enableLine) != std::u16string::npos, c.logged) << plat::Utf16ToUtf8(Log());
  EXPECT_EQ(Log().find(activateLine) != std::u16string::npos, c.logged);
}

// The byte cases show that length counts: {2, 0, 0, 0} reads as 2 + 0 + 0 + 0 and enables, while
// the single byte {2} does not. Case names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, CloudState,
    ::testing::Values(
        StateCase{"IntegerTwoAndFiveAreEnabledAndActivated",
                  {snmp::Integer(kEnable, 2), snmp::Integer(kActivate, 5)}, true, true, true},
        StateCase{"OneByteStringTwoIsNotEnabled", {snmp::Bytes(kEnable, {0x02}), snmp::Bytes(kActivate, {0x05})},
                  false, false, true},
        StateCase{"OtherIntegersAreNeither", {snmp::Integer(kEnable, 1), snmp::Integer(kActivate, 2)}, false, false,
                  true},
        StateCase{"FourBytesLeastSignificantFirstRead", {snmp::Bytes(kEnable, {2, 0, 0, 0}),
                                                         snmp::Bytes(kActivate, {5, 0, 0, 0})},
                  true, true, true},
        StateCase{"ASilentPrinterKeepsTheFlags", {}, true, true, false}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// Without an address nothing is asked; a record no longer listed under its
// key changes only itself.
TEST_F(CloudState, NoAddressAsksNothingAndAGoneEntryIsLeftAlone) {
  // This runs as a plain TEST_F without a parameter, so it must not call GetParam().
  snmp::Printer p;
  p.address = snmp::Loopback(42);
  p.device_id = "MFG:Korvane;MDL:XY-42;CMD:PCL;";
  p.extra = {snmp::Integer(kEnable, 2), snmp::Integer(kActivate, 5)};
  ASSERT_TRUE(peers_.AddPrinter(p).running());

  __DEVICE_INFO none;
  InitDeviceInfo(&none);
  UpdatePLVEnableStatus(&list_, &none);
  UpdatePLVActivateStatus(&list_, &none);
  EXPECT_FALSE(none.bPLVEnabled);
  // Both status lines begin with this prefix, so one search covers them. It has to come before the
  // second half, whose successful reads can log the same prefix.
  EXPECT_EQ(Log().find(u"Set PLV"), std::u16string::npos);

  __DEVICE_INFO gone;
  InitDeviceInfo(&gone);
  // The list is empty, so index 5 matches no entry; the record still has an address to ask.
  gone.nIndex = 5;
  gone.nIOType = IO_TYPE_NETWORK;
  plat::CopyTruncate(gone.szIPAddress, 256, plat::Utf8ToUtf16(p.address));
  UpdatePLVEnableStatus(&list_, &gone);
  UpdatePLVActivateStatus(&list_, &gone);
  EXPECT_TRUE(gone.bPLVEnabled);
  EXPECT_TRUE(gone.bPLVActivated);
  // The updates must not add the missing entry to the list either.
  EXPECT_EQ(list_.GetDeviceCount(), 0);
}

}  // namespace
