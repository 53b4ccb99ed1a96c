// "check_plvv1" on a processor without an owner window, over the spooler and
// the registry of a fresh machine, with the question answered by script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/flow/CmdProcessor.h"
#include "foundation/log/LogWriter.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/script/ScriptManager.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/sys/sys.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "tests/fixtures/stub_program/stub_fixture.h"
#include "tests/support/log_environment.h"
#include "tests/support/sysroot.h"

namespace {

namespace sp = plat::spooler;
namespace automation = plat::ui::automation;

using plvtest::LogEnvironment;

constexpr const char16_t* kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pellavo Agent 1";

// GoogleTest builds a new fixture for each test, so root_ and processor_ start afresh. The log,
// g_ScriptManager, the message box record and the start journal are global and outlive a test, so
// SetUp marks, reloads or clears them.
class CheckPlvv1 : public testing::Test {
 protected:
  void SetUp() override {
    log_start_ = LogEnvironment::Read().size();
    automation::ResetMessageBoxes();
    plat::process::ClearStartJournal();
    // The script supplies the question's text and the registry place of the uninstall command. Its
    // key has to stay equal to kUninstallKey, because a test stores the command there.
    ASSERT_EQ(g_ScriptManager.m_Data.LoadFile(
                  u"<DATA><WARNING_MESSAGES><WARNING_MESSAGE_VERSION>Remove the old version?</WARNING_MESSAGE_VERSION>"
                  u"</WARNING_MESSAGES><PLV_AGENT_DATA><PLVV1_UNINSTALL_REG rootkey=\"HKLM\" "
                  u"key=\"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pellavo Agent 1\" "
                  u"value=\"UninstallString\"/></PLV_AGENT_DATA></DATA>",
                  false),
              0u);
  }

  // The data file marks the first generation, not the driver name: "Pellavo" with plvd2pp.dll
  // raises no question. A failed ASSERT here leaves only this helper, and the calling test goes
  // on.
  void InstallFirstGeneration(const char16_t* data_file = u"plvd1pp.dll") {
    sp::Driver d;
    d.name = u"Pellavo";
    d.data_file = data_file;
    ASSERT_EQ(sp::AddDriver(d), 0u);
    sp::Printer p;
    p.name = u"Pellavo P1";
    p.driver = u"Pellavo";
    ASSERT_EQ(sp::AddPrinter(p), 0u);
  }

  // The result starts at 77, which no test expects, so a command that never sets it cannot pass
  // for a 0 or a 1.
  LONG Run() {
    LONG out = 77;
    EXPECT_EQ(ExecuteCmdWithParam(&processor_, &out, u"check_plvv1", u"", 0), 0u);
    return out;
  }

  // Searches only the text written since SetUp, so a line from an earlier test cannot satisfy or
  // spoil a check.
  bool Logged(std::u16string_view text) const {
    return LogEnvironment::Read().substr(log_start_).find(text) != std::u16string::npos;
  }

  plvtest::TempSysroot root_;
  CCmdProcessor processor_;
  std::size_t log_start_ = 0;
};

// Runs twice, first with an empty spooler and then with a driver of the same name but another data
// file. Both give 1 with no message box.
TEST_F(CheckPlvv1, WithoutTheFirstGenerationGoesOnWithoutAsking) {
  EXPECT_EQ(Run(), 1);
  sp::Driver other;
  other.name = u"Pellavo";
  other.data_file = u"plvd2pp.dll";
  ASSERT_EQ(sp::AddDriver(other), 0u);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(automation::MessageBoxes().empty());
  EXPECT_FALSE(Logged(u"Detect Pellavo version 1. "));
}

TEST_F(CheckPlvv1, ANoKeepsEverything) {
  // Upper case and without the "pp" of the default name, yet still detected, so the match is
  // neither exact nor case-sensitive.
  InstallFirstGeneration(u"PLVD1.DLL");
  automation::ScriptMessageBoxAnswer(IDNO);
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(automation::MessageBoxes().size(), 1u);
  EXPECT_EQ(automation::MessageBoxes()[0].text, u"Remove the old version?");
  // The mask keeps the low byte, so higher flags may change without failing the test.
  EXPECT_EQ(automation::MessageBoxes()[0].flags & 0xFF, 0x44u);
  EXPECT_TRUE(Logged(u"Detect Pellavo version 1. "));
  EXPECT_EQ(sp::Printers().size(), 1u);
  EXPECT_EQ(sp::Drivers().size(), 1u);
}

// No UninstallString is stored, so a yes leads to the driver-only removal and nothing is started.
TEST_F(CheckPlvv1, WithoutAnUninstallerThePrintersAndTheDriverGo) {
  InstallFirstGeneration();
  automation::ScriptMessageBoxAnswer(IDYES);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Logged(u"Uninstall Driver only"));
  EXPECT_TRUE(sp::Printers().empty());
  EXPECT_TRUE(sp::Drivers().empty());
  EXPECT_TRUE(plat::process::StartJournal().empty());
}

TEST_F(CheckPlvv1, TheOldUninstallerIsStartedWithoutWaiting) {
  InstallFirstGeneration();
  plvtest::InstallStub(root_.path() + "/drive_c/Old/uninst.exe");
  ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, kUninstallKey, u"UninstallString",
                                        u"\"C:\\Old\\uninst.exe\" /remove"),
            0u);
  automation::ScriptMessageBoxAnswer(IDYES);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Logged(u"Uninstall with [\"C:\\Old\\uninst.exe\" /remove]"));
  auto starts = plat::process::StartJournal();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].command_line, u"\"C:\\Old\\uninst.exe\" /remove");
  EXPECT_TRUE(starts[0].started);
  // The uninstaller does the removal itself.
  EXPECT_EQ(sp::Printers().size(), 1u);
}

TEST_F(CheckPlvv1, AnUninstallCommandTheUserCanWriteIsNotRun) {
  // Replaces the script loaded by SetUp, moving the command to the current user's hive. The root
  // key is in lower case here, while the log line names it HKCU.
  ASSERT_EQ(g_ScriptManager.m_Data.LoadFile(
                u"<DATA><WARNING_MESSAGES><WARNING_MESSAGE_VERSION>Remove?</WARNING_MESSAGE_VERSION>"
                u"</WARNING_MESSAGES><PLV_AGENT_DATA><PLVV1_UNINSTALL_REG rootkey=\"hkcu\" "
                u"key=\"Software\\Old\" value=\"UninstallString\"/></PLV_AGENT_DATA></DATA>",
                false),
            0u);
  InstallFirstGeneration();
  // The program exists, so an empty journal means the command was refused and not that its file
  // was absent.
  plvtest::InstallStub(root_.path() + "/drive_c/Old/uninst.exe");
  ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_CURRENT_USER, u"Software\\Old", u"UninstallString",
                                        u"\"C:\\Old\\uninst.exe\" /remove"),
            0u);
  automation::ScriptMessageBoxAnswer(IDYES);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(Logged(u"Uninstall command under HKCU\\Software\\Old is not run"));
  EXPECT_TRUE(plat::process::StartJournal().empty());
  // The driver-only removal takes its place.
  EXPECT_TRUE(Logged(u"Uninstall Driver only"));
  EXPECT_TRUE(sp::Printers().empty());
}

}  // namespace
