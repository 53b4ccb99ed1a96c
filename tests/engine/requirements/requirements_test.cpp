// The requirement check over a fresh machine: its registry, machine.ini and
// the script documents loaded from text, with the warning box recorded.
#include <gtest/gtest.h>

#include <string>

#include "engine/host/requirements/PreConfig.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace {

namespace automation = plat::ui::automation;
using plvtest::LogEnvironment;

// SetUp opens kProductKey as key_, which holds the OS string and receives the recorded free space.
// The browser version is a separate value that SetBrowser writes under kIEKey in
// HKEY_LOCAL_MACHINE.
constexpr const char16_t* kProductKey = u"Software\\Korvane\\Pellavo Setup";
constexpr const char16_t* kIEKey = u"Software\\Microsoft\\Internet Explorer";

// A test shapes three inputs: the OS string in key_, the browser version in the registry and the
// program info in g_ScriptManager.m_Setup. It then runs config_ on info_ and reads the result from
// the flags, the log, or the box that ShowRequirementWarning raises.
class Requirements : public testing::Test {
 protected:
  void SetUp() override {
    log_start_ = LogEnvironment::Read().size();
    automation::ResetMessageBoxes();
    ASSERT_EQ(key_.Open(kProductKey), 0u);
    // These defaults leave out FREE_SPACE, so tests that keep them run with the built-in
    // requirement of 300.
    LoadSetup(u"<UNSUPPORTED_OS>WINXP, WINXP64</UNSUPPORTED_OS><IEXPLORER_VERSION>8.0</IEXPLORER_VERSION>");
    // The break in the space text is written as a backslash sequence, not as real control
    // characters. The shared-box test expects a true line break, so it is converted before the
    // text is shown.
    ASSERT_EQ(g_ScriptManager.m_Data.LoadFile(
                  u"<DATA><WARNING_MESSAGES>"
                  u"<WARNING_MESSAGE_OS_VERSION>Not this Windows.</WARNING_MESSAGE_OS_VERSION>"
                  u"<WARNING_MESSAGE_ADMIN>Run as administrator.</WARNING_MESSAGE_ADMIN>"
                  u"<WARNING_MESSAGE_IE_VERSION>Browser %s needed.</WARNING_MESSAGE_IE_VERSION>"
                  u"<WARNING_MESSAGE_FREE_SPACE>Not enough space.\\r\\nNeeds %s.</WARNING_MESSAGE_FREE_SPACE>"
                  u"</WARNING_MESSAGES></DATA>",
                  false),
              0u);
  }
  // Runs even when an assertion ended the test early, so the missing export simulated by the shell
  // test does not stay set.
  void TearDown() override { plat::module::SetBuiltinMissing(u"shell32.dll", "#680", false); }

  // Loading replaces the whole document, so a test drops a requirement by loading program info
  // without its element. A failed assertion here leaves only this helper, not the calling test.
  void LoadSetup(const std::u16string& program_info) {
    ASSERT_EQ(g_ScriptManager.m_Setup.LoadFile((u"<SETUP><PROGRAM_INFO>" + program_info + u"</PROGRAM_INFO></SETUP>").c_str(),
                                               false),
              0u);
  }
  void SetOS(const char16_t* name) { ASSERT_EQ(key_.SetStringValue(REG_KXINST_OS, u"OS_String", name), 0u); }
  void SetBrowser(const char16_t* version) {
    ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, kIEKey, u"Version", version), 0u);
  }
  // Searches only what was logged after SetUp took log_start_, so older lines cannot satisfy a
  // test.
  bool Logged(std::u16string_view text) const {
    return LogEnvironment::Read().substr(log_start_).find(text) != std::u16string::npos;
  }

  // Declared first so that the temporary machine exists before key_ is opened and is destroyed
  // only after key_.
  plvtest::TempSysroot root_;
  CKWRegistry key_;
  CPreConfig config_;
  // The braces zero the record, which matters where CheckSystem runs before the first
  // InitRequirementInfo, as in the full-drive test.
  __REQUIREMENT_INFO info_{};
  std::size_t log_start_ = 0;
};

TEST_F(Requirements, AListedSystemIsRefusedWithoutRegardToCase) {
  struct Case {
    const char16_t* os;
    // "winxp64" must match the listed WINXP64 despite its case, while an empty OS string matches
    // no entry and passes.
    bool passes;
  } cases[] = {{u"winxp64", false}, {u"WINXP", false}, {u"WIN10_64", true}, {u"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.os, c.os + std::char_traits<char16_t>::length(c.os)));
    SetOS(c.os);
    // The record is reset in each round, otherwise the flag of a refused system could be taken for
    // the result of the next one.
    InitRequirementInfo(&info_);
    EXPECT_EQ(config_.CheckSystem(&info_, key_), c.passes);
    EXPECT_EQ(info_.bOSRefused, c.passes ? 0 : 1);
  }
  EXPECT_TRUE(Logged(u"This OS[winxp64] is one of the not supported OSs[WINXP, WINXP64]"));
}

TEST_F(Requirements, WithoutTheListEverySystemPasses) {
  LoadSetup(u"<FREE_SPACE>10</FREE_SPACE>");
  SetOS(u"WINXP");
  InitRequirementInfo(&info_);
  EXPECT_TRUE(config_.CheckSystem(&info_, key_));
  EXPECT_EQ(info_.bOSRefused, 0);
}

TEST_F(Requirements, ANonAdministratorOnAnUnsupportedSystemSeesOnlyTheSystemText) {
  // Both conditions fail here. The system test comes first and ends the check, so bNotAdmin stays
  // 0 and only one text is shown.
  plat::sys::SetMachine("user", "admin", "false");
  SetOS(u"WinXP");
  InitRequirementInfo(&info_);
  EXPECT_FALSE(config_.CheckSystem(&info_, key_));
  EXPECT_EQ(info_.bOSRefused, 1);
  EXPECT_EQ(info_.bNotAdmin, 0);
  ShowRequirementWarning(&info_);
  ASSERT_EQ(automation::MessageBoxes().size(), 1u);
  EXPECT_EQ(automation::MessageBoxes()[0].text, u"Not this Windows.");
  EXPECT_EQ(automation::MessageBoxes()[0].owner, 0u);
  EXPECT_EQ(automation::MessageBoxes()[0].caption, u"");
  // Comparing with the full mask matters because MB_ICONWARNING is 0x30: an error icon, 0x10,
  // shares a bit with it but does not equal it.
  EXPECT_EQ(automation::MessageBoxes()[0].flags & MB_ICONWARNING, MB_ICONWARNING);
}

// Browser 6.0 is below the required 8.0, yet bIETooOld stays 0 and Free_Space is never written,
// because the administrator test returns before either step.
TEST_F(Requirements, ANonAdministratorStopsBeforeTheOtherTests) {
  plat::sys::SetMachine("user", "admin", "false");
  SetOS(u"WIN10_64");
  SetBrowser(u"6.0");
  InitRequirementInfo(&info_);
  EXPECT_FALSE(config_.CheckSystem(&info_, key_));
  EXPECT_EQ(info_.bNotAdmin, 1);
  EXPECT_EQ(info_.bIETooOld, 0);
  DWORD value = 0;
  EXPECT_NE(key_.GetDwordValue(REG_KXINST_PROGRAM, u"Free_Space", &value), 0u);
  ShowRequirementWarning(&info_);
  ASSERT_EQ(automation::MessageBoxes().size(), 1u);
  EXPECT_EQ(automation::MessageBoxes()[0].text, u"Run as administrator.");
}

TEST_F(Requirements, AShellWithoutTheAdministratorTestCountsAsNoAdministrator) {
  // The simulated user is not changed here, so the missing export alone makes the check report no
  // administrator.
  plat::module::SetBuiltinMissing(u"shell32.dll", "#680", true);
  SetOS(u"WIN10_64");
  InitRequirementInfo(&info_);
  EXPECT_FALSE(config_.CheckSystem(&info_, key_));
  EXPECT_EQ(info_.bNotAdmin, 1);
}

TEST_F(Requirements, TheBrowserVersionIsComparedPartByPart) {
  struct Case {
    const char16_t* installed;
    const char16_t* required;
    bool passes;
  } cases[] = {
      {u"9.0", u"8.5", true},        {u"8", u"8.0", false},          {u"8.0", u"8.0", true},
      {u"8.0.1", u"8.0", true},      {u"11.0.9", u"11.0.10", false}, {u"10.1", u"9.99", true},
      {u"9.11.19041.0", u"8.0", true}, {u"7.99.99", u"8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.installed, c.installed + std::char_traits<char16_t>::length(c.installed)));
    LoadSetup(std::u16string(u"<IEXPLORER_VERSION>") + c.required + u"</IEXPLORER_VERSION>");
    SetBrowser(c.installed);
    InitRequirementInfo(&info_);
    EXPECT_EQ(config_.DetectIEVersion(&info_), c.passes);
    EXPECT_EQ(info_.bIETooOld, c.passes ? 0 : 1);
    // The required version is copied into the record only on failure, where the warning text needs
    // it for its slot.
    EXPECT_EQ(std::u16string(info_.szRequiredIEVersion), c.passes ? u"" : c.required);
  }
  EXPECT_TRUE(Logged(u"current IE version[8] is lower than required version[8.0]"));
}

// Either side may be missing: first no version is required although 1.0 is installed, then 8.0 is
// required but the installed value is gone. Both count as a pass.
TEST_F(Requirements, AMissingVersionPassesTheBrowserTest) {
  LoadSetup(u"<FREE_SPACE>1</FREE_SPACE>");
  SetBrowser(u"1.0");
  InitRequirementInfo(&info_);
  EXPECT_TRUE(config_.DetectIEVersion(&info_));
  LoadSetup(u"<IEXPLORER_VERSION>8.0</IEXPLORER_VERSION>");
  ASSERT_EQ(CKWRegistry::DeleteValue(HKEY_LOCAL_MACHINE, kIEKey, u"Version"), 0u);
  EXPECT_TRUE(config_.DetectIEVersion(&info_));
  EXPECT_EQ(info_.bIETooOld, 0);
}

// This seeded version is what lets tests that never call SetBrowser meet the default requirement
// of 8.0.
TEST_F(Requirements, TheMachineSeedsTheBrowserVersionInTheProgramsView) {
  WCHAR version[256] = {};
  ASSERT_EQ(CSystemInfo::GetIEVersion(version), 0u);
  EXPECT_EQ(std::u16string(version), u"9.11.19041.0");
}

TEST_F(Requirements, TheRequiredSpaceIsRecordedAndAnEmptyTargetPasses) {
  struct Case {
    const char16_t* program_info;
    // Without FREE_SPACE the check records 300. The second round overwrites that with 450 in the
    // same key.
    DWORD recorded;
  } cases[] = {{u"", 300}, {u"<FREE_SPACE>450</FREE_SPACE>", 450}};
  for (const auto& c : cases) {
    LoadSetup(c.program_info);
    InitRequirementInfo(&info_);
    ASSERT_TRUE(config_.CheckSystem(&info_, key_));
    DWORD value = 0;
    ASSERT_EQ(key_.GetDwordValue(REG_KXINST_PROGRAM, u"Free_Space", &value), 0u);
    EXPECT_EQ(value, c.recorded);
    EXPECT_EQ(info_.bNotEnoughSpace, 0);
  }
}

TEST_F(Requirements, ATargetOnAFullDriveFailsTheSpaceTest) {
  LoadSetup(u"<FREE_SPACE>300</FREE_SPACE>");
  // Called for what it records, not for its result. The loop then resets info_ before each
  // measurement.
  config_.CheckSystem(&info_, key_);
  struct Case {
    const char* free_mb;
    // The limit is inclusive: 299 fails against 300, and exactly 300 passes.
    bool passes;
  } cases[] = {{"299", false}, {"300", true}, {"5000", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free_mb);
    plat::sys::SetMachine("disk", "C_free_mb", c.free_mb);
    InitRequirementInfo(&info_);
    EXPECT_EQ(config_.DetectHDDAt(&info_, u"C:\\Program Files\\Pellavo"), c.passes);
    EXPECT_EQ(info_.bNotEnoughSpace, c.passes ? 0 : 1);
    EXPECT_EQ(std::u16string(info_.szRequiredFreeSpace), c.passes ? u"" : u"300MB");
  }
  EXPECT_TRUE(Logged(u"Current space[299 MB] is less than required space [300 MB]"));
}

TEST_F(Requirements, FreeSpaceIsMeasuredOnTheDriveOfThePath) {
  plat::sys::SetMachine("disk", "C_free_mb", "1234");
  EXPECT_EQ(CSystemInfo::GetDiskName(), u"C:");
  // An empty path falls back to the drive named by GetDiskName, and a drive that does not exist
  // measures as 0.
  EXPECT_EQ(CSystemInfo::MyGetDiskFreeSpace(u""), 1234u);
  EXPECT_EQ(CSystemInfo::MyGetDiskFreeSpace(u"C:\\"), 1234u);
  EXPECT_EQ(CSystemInfo::MyGetDiskFreeSpace(u"Q:\\"), 0u);
  ULONGLONG avail = 0, total = 0, total_free = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\Windows", &avail, &total, &total_free));
  // The setting is in megabytes but the API reports bytes, so 1234 becomes 1,293,942,784.
  EXPECT_EQ(avail, 1234ull * 1024 * 1024);
  EXPECT_GE(total, avail);
  EXPECT_FALSE(GetDiskFreeSpaceExW(u"Q:\\", &avail, nullptr, nullptr));
}

TEST_F(Requirements, WithoutASettingTheHostVolumeIsMeasured) {
  ULONGLONG avail = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &avail, nullptr, nullptr));
  // Bytes are cut down to whole megabytes by the integer division.
  EXPECT_EQ(CSystemInfo::MyGetDiskFreeSpace(u"C:\\"), static_cast<DWORD>(avail / (1024 * 1024)));
}

TEST_F(Requirements, SpaceAndBrowserFailuresShareOneBox) {
  LoadSetup(u"<FREE_SPACE>300</FREE_SPACE><IEXPLORER_VERSION>8.0</IEXPLORER_VERSION>");
  SetOS(u"WIN10_64");
  SetBrowser(u"7.0");
  plat::sys::SetMachine("disk", "C_free_mb", "10");
  InitRequirementInfo(&info_);
  EXPECT_FALSE(config_.CheckSystem(&info_, key_));
  // info_ is not reset between the two checks, so the browser failure and the space failure
  // collect in one record.
  EXPECT_FALSE(config_.DetectHDDAt(&info_, u"C:\\Target"));
  EXPECT_EQ(info_.bIETooOld, 1);
  ShowRequirementWarning(&info_);
  ASSERT_EQ(automation::MessageBoxes().size(), 1u);
  // The space text comes first although the browser failed first, and a blank line separates the
  // two.
  EXPECT_EQ(automation::MessageBoxes()[0].text, u"Not enough space.\r\nNeeds 300MB.\r\n\r\nBrowser 8.0 needed.");
}

TEST_F(Requirements, TheBoxFormatsDataTextsSafely) {
  struct Case {
    const char16_t* space_text;
    // The first %s takes 300MB and %% prints one percent sign. The later %s and %d have no
    // argument and print nothing. With an empty space text the browser text stands alone, without
    // a leading blank line.
    const char16_t* expected;
  } cases[] = {{u"%s%% free, %s, %d", u"300MB% free, , "}, {u"", u"Browser 8.0 needed."}};
  for (const auto& c : cases) {
    automation::ResetMessageBoxes();
    InitRequirementInfo(&info_);
    // These copies write no terminator, so they rely on InitRequirementInfo having left the
    // buffers zeroed.
    std::char_traits<char16_t>::copy(info_.szFreeSpaceMessage, c.space_text, std::char_traits<char16_t>::length(c.space_text));
    std::char_traits<char16_t>::copy(info_.szIEMessage, u"Browser %s needed.", 18);
    std::char_traits<char16_t>::copy(info_.szRequiredFreeSpace, u"300MB", 5);
    std::char_traits<char16_t>::copy(info_.szRequiredIEVersion, u"8.0", 3);
    info_.bNotEnoughSpace = 1;
    info_.bIETooOld = c.space_text[0] == 0 ? 1 : 0;
    ShowRequirementWarning(&info_);
    ASSERT_EQ(automation::MessageBoxes().size(), 1u);
    EXPECT_EQ(automation::MessageBoxes()[0].text, c.expected);
  }
}

TEST_F(Requirements, AnEmptyTextShowsNoBox) {
  // Without a warning text the system is still refused; only the box is left out.
  ASSERT_EQ(g_ScriptManager.m_Data.LoadFile(u"<DATA><WARNING_MESSAGES/></DATA>", false), 0u);
  SetOS(u"WINXP");
  InitRequirementInfo(&info_);
  EXPECT_FALSE(config_.CheckSystem(&info_, key_));
  ShowRequirementWarning(&info_);
  EXPECT_TRUE(automation::MessageBoxes().empty());
}

}  // namespace
