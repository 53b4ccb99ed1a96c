// The driver configuration, duplex and cloud-check commands, run through the
// processor's dispatch on a fresh machine: component records under the
// product key, the stand-in program as the configuration tool, the real
// spooler and the real registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/discovery/DscPnt.h"
#include "foundation/registry/KWRegistry.h"
#include "foundation/utl/Wow64.h"
#include "platform/base/failpoint.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/devices/spooler.h"
#include "platform/process/process.h"
#include "platform/sys/sys.h"
#include "tests/engine/commands/commands_test_support.h"
#include "tests/fixtures/stub_program/stub_fixture.h"

namespace {

namespace sp = plat::spooler;
using cmdtest::Command;

// Relative to the product key, so it is always paired with Product() and never opened on its own.
constexpr const char16_t* kComponents = u"KXInst_Installing\\Components";

// One component record as the tests store it. A null driver or oem leaves the registry value out
// altogether, while an empty string stores an empty value; the failure test uses both forms.
struct Component {
  const char16_t* key;
  const char16_t* cls;
  DWORD install_now;
  DWORD install_status;
  const char16_t* driver;
  const char16_t* oem;
};

// Puts a stub at both tool paths and an empty configuration file behind each mode, so a test can
// tell from the stub's recorded runs which tool was started and with which arguments. A test adds
// its components, calls Run, then compares the out value, the runs, the registry and the log.
class DriverCommands : public cmdtest::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    plvtest::WriteHostFile(root_.scratch() + "/Data/Data.xml",
                           plvtest::ReadHostFile(std::string(PLV_SOURCE_DIR) + "/tests/fixtures/driver/Data.xml"));
    LoadSetup(plvtest::ReadHostFile(cmdtest::FixturePath("Setup.xml")));
    // The program's folder, as start-up stores it.
    WCHAR module[1024] = {};
    ASSERT_NE(GetModuleFileNameW(0, module, 1024), 0u);
    // Cutting at the last backslash leaves the folder without a trailing one, which is why the
    // paths built from src_ start with a backslash.
    src_ = plat::BufferView(module, 1024);
    src_.resize(src_.rfind(u'\\'));
    ASSERT_TRUE(g_ScriptManager.m_GlobalData.Init(u"", &g_ScriptManager));
    // The files and stubs below are placed by src_, so it has to be the same folder the program
    // resolves for itself; otherwise the commands would look elsewhere.
    ASSERT_EQ(g_ScriptManager.m_GlobalData.GetData(u"INST_SRCDIR"), src_);
    for (const char* name : {"cf_off", "cf", "eed_cf_off", "eed_cf", "sm_eed_cf_off", "sm_eed_cf", "sm_on_eed_off",
                             "sm_off_eed_on"})
      WriteFile(src_ + u"\\Data\\DCU\\" + plat::Utf8ToUtf16(name) + u".xml", "<CONFIG/>");
    tool64_ = Host(src_ + u"\\bin\\DCU64.exe");
    tool32_ = Host(src_ + u"\\bin\\DCU32.exe");
    plvtest::InstallStub(tool64_);
    plvtest::InstallStub(tool32_);
    // IsWow64 is global state that outlives the test, so the old value is kept for TearDown. TRUE
    // makes DCU64.exe the expected tool unless a test switches it.
    wow64_ = g_Wow64.IsWow64;
    g_Wow64.IsWow64 = TRUE;
    // Drops starts recorded before this point, so that an empty journal in a test means the
    // command itself started nothing.
    plat::process::ClearStartJournal();
  }
  void TearDown() override {
    g_Wow64.IsWow64 = wow64_;
    // A failpoint left armed by a test would otherwise hit the spooler calls of the next one.
    plat::fail::ClearAll();
    CommandTest::TearDown();
  }

  // A path with no host counterpart becomes one that does not exist, so later file steps fail
  // visibly instead of working on an empty path.
  static std::string Host(const std::u16string& path) { return plat::sys::HostPath(path).value_or("/nonexistent"); }

  void AddComponent(const Component& c) {
    const std::u16string key = std::u16string(kComponents) + u"\\" + c.key;
    SetString(Product(), key, u"Class", c.cls);
    SetDword(Product(), key, u"InstallNow", c.install_now);
    SetDword(Product(), key, u"InstallStatus", c.install_status);
    // InstallNow and InstallStatus are always written; only the driver and the OEM ID can be
    // absent.
    if (c.driver) SetString(Product(), key, u"Driver", c.driver);
    if (c.oem) SetString(Product(), key, u"OEM_ID", c.oem);
  }
  static std::u16string EEDKey(const std::u16string& oem) { return u"Software\\DERavev\\" + oem; }
  // Writing any value is enough to bring the key into being. The command needs this key to exist
  // before it stores the EED value in a subkey named after the driver, and it does not create the
  // key itself.
  void MakeEEDKey(const std::u16string& oem) { SetString(HKEY_CURRENT_USER, EEDKey(oem), u"Marker", u"x"); }

  std::u16string File(const char16_t* name) const { return src_ + u"\\Data\\DCU\\" + name + u".xml"; }

  std::u16string src_;
  std::string tool64_, tool32_;
  BOOL wow64_ = FALSE;
};

// Skips args[0], the program itself, and keeps the switches as the tool sees them after
// command-line parsing, with the quotes gone. The run must have at least that one argument.
std::vector<std::string> ToolArgs(const plvtest::StubRun& run) {
  return std::vector<std::string>(run.args.begin() + 1, run.args.end());
}

struct ModeCase {
  const char16_t* cmd;
  DWORD64 dwParam;
  const char16_t* file;
  const char* s;
  const char* e;
  // EVPDEnable expected after the run; nullopt means the value must be absent, which is different
  // from a stored 0.
  std::optional<DWORD> eed;
};

// The command and the number together choose the file and the switches. In the enable_sm_eed rows
// 0x100 goes with /sTRUE and 0x1000 with /e2: 0x1011 has only the latter, so it gives /sFALSE and
// /e2. The upper-case row shows that the command name is matched without regard to case.
TEST_F(DriverCommands, EachModeRunsTheToolWithItsFileAndSwitchesAndWritesTheEEDValue) {
  AddComponent({u"Printer1", u"Printer", 1, 1, u"Pellavo Office", u"plvd2"});
  MakeEEDKey(u"plvd2");
  const std::u16string eed_key = EEDKey(u"plvd2") + u"\\Pellavo Office";
  const ModeCase cases[] = {
      {u"enable_status_monitor", 0, u"cf_off", "FALSE", "", std::nullopt},
      {u"enable_status_monitor", 1, u"cf", "TRUE", "", std::nullopt},
      {u"enable_eed", 0, u"eed_cf_off", "", "0", 0u},
      {u"enable_eed", 0x10, u"eed_cf", "", "2", 2u},
      {u"enable_sm_eed", 0x11, u"sm_eed_cf_off", "FALSE", "0", 0u},
      {u"enable_sm_eed", 0x1111, u"sm_eed_cf", "TRUE", "2", 2u},
      {u"ENABLE_SM_EED", 0x111, u"sm_on_eed_off", "TRUE", "0", std::nullopt},
      {u"enable_sm_eed", 0x1011, u"sm_off_eed_on", "FALSE", "2", 2u},
  };
  // The stub's runs pile up over the whole test, so each case must add exactly one and only the
  // last is examined.
  std::size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.cmd) + " " + std::to_string(c.dwParam));
    // Without this, the 2 written by one case would still be there for the next, and a row
    // expecting no value could not be checked.
    CKWRegistry::DeleteValue(HKEY_CURRENT_USER, eed_key.c_str(), u"EVPDEnable");
    // 77 is an answer none of these commands gives, so an out value that was never written shows
    // up.
    LONG out = 77;
    // The high half of the number is not read.
    EXPECT_EQ(Run({c.cmd, u"", u"", u"", c.dwParam | (DWORD64{0x5} << 32)}, &out), 13u);
    EXPECT_EQ(out, 1);
    auto stub = plvtest::StubRuns(tool64_);
    ASSERT_EQ(stub.size(), ++runs);
    const std::string file = plat::Utf16ToUtf8(File(c.file));
    // A setting the mode does not use is still passed, as a bare /s or /e, so the tool receives
    // five switches in each case.
    EXPECT_EQ(ToolArgs(stub.back()), (std::vector<std::string>{"/dPellavo Office", "/oplvd2", "/f" + file,
                                                                std::string("/s") + c.s, std::string("/e") + c.e}));
    EXPECT_EQ(Dword(HKEY_CURRENT_USER, eed_key, u"EVPDEnable"), c.eed);
    // The log holds the raw command line, where each value stands in quotes after its switch; the
    // stub above sees the same values unquoted.
    const std::u16string args = u"/d\"Pellavo Office\" /o\"plvd2\" /f\"" + File(c.file) + u"\" /s\"" +
                                plat::Utf8ToUtf16(c.s) + u"\" /e\"" + plat::Utf8ToUtf16(c.e) + u"\"";
    EXPECT_TRUE(Logged(u"Call DCU Update Configuration: [" + src_ + u"\\bin\\DCU64.exe][" + args + u"]"));
    // The log gives the low 32 bits as at least four hex digits, so 0x10 appears as 0x0010,
    // followed by 0, 1 or 2 for the command.
    EXPECT_TRUE(Logged(plat::Format(u"Success to update configure : (Pellavo Office, plvd2, 0x%04x, %d)!! ",
                                    static_cast<DWORD>(c.dwParam), c.cmd == std::u16string(u"enable_status_monitor")
                                                                       ? 0
                                                                       : (c.cmd == std::u16string(u"enable_eed") ? 1 : 2))));
  }
  EXPECT_TRUE(Logged(u"Success to Set eed value to registry: (Software\\DERavev\\plvd2\\Pellavo Office), "
                     u"(EVPDEnable)=(0X0002) !!!"));
}

// 0x1111 is valid for enable_sm_eed but not for enable_eed, so a number known to one command must
// not be accepted for another. The call still returns 13; failure shows only in the out value of
// 0.
TEST_F(DriverCommands, APairTheTableDoesNotNameRunsNothing) {
  AddComponent({u"A", u"Printer", 1, 1, u"Pellavo Office", u"plvd2"});
  AddComponent({u"B", u"Printer", 2, 1, u"Pellavo Home", u"plvd3"});
  MakeEEDKey(u"plvd2");
  const struct {
    const char16_t* cmd;
    DWORD dwParam;
  } cases[] = {{u"enable_status_monitor", 2}, {u"enable_eed", 1}, {u"enable_eed", 0x1111}, {u"enable_sm_eed", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.cmd) + " " + std::to_string(c.dwParam));
    LONG out = 77;
    EXPECT_EQ(Run({c.cmd, u"", u"", u"", c.dwParam}, &out), 13u);
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(Logged(u"Fail to get attribute CF Xml File in CCmdProcessor::UpdateConfigure !!!"));
    // This failure line prints the number in decimal, unlike the success line: 0x1111 appears as
    // 4369. Each component gets its own line, so the first failure does not stop the loop.
    EXPECT_TRUE(Logged(plat::Format(u"Fail to update configure : (Pellavo Office, plvd2, %d)!! ", c.dwParam)));
    EXPECT_TRUE(Logged(plat::Format(u"Fail to update configure : (Pellavo Home, plvd3, %d)!! ", c.dwParam)));
  }
  EXPECT_TRUE(plat::process::StartJournal().empty());
  // The OEM key was made beforehand, so a missing driver subkey shows that the registry step was
  // not reached.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, EEDKey(u"plvd2") + u"\\Pellavo Office"));
}

// Each extra record fails one condition: the subkey name InstallOrder is skipped even with
// matching values, P3 has InstallNow 0, P4 has InstallStatus 0 and S1 is of another class. P2
// stays in, since the class is compared without case and InstallNow 2 counts like 1.
TEST_F(DriverCommands, TheToolRunsOncePerInstalledPrinterComponentInRegistryOrder) {
  AddComponent({u"InstallOrder", u"Printer", 1, 1, u"Order", u"plvd9"});
  AddComponent({u"P1", u"Printer", 1, 1, u"Pellavo Office", u"plvd2"});
  AddComponent({u"P2", u"printer", 2, 1, u"Pellavo Home", u"plvd3"});
  AddComponent({u"P3", u"Printer", 0, 1, u"Not Now", u"plvd4"});
  AddComponent({u"P4", u"Printer", 1, 0, u"Not Installed", u"plvd5"});
  AddComponent({u"S1", u"Software", 1, 1, u"Software", u"plvd6"});
  MakeEEDKey(u"plvd2");
  MakeEEDKey(u"plvd3");
  LONG out = 77;
  EXPECT_EQ(Run({u"enable_eed", u"", u"", u"", 0x10}, &out), 13u);
  EXPECT_EQ(out, 1);
  auto stub = plvtest::StubRuns(tool64_);
  ASSERT_EQ(stub.size(), 2u);
  EXPECT_EQ(stub[0].args[1], "/dPellavo Office");
  EXPECT_EQ(stub[0].args[2], "/oplvd2");
  EXPECT_EQ(stub[1].args[1], "/dPellavo Home");
  EXPECT_EQ(stub[1].args[2], "/oplvd3");
  EXPECT_EQ(Dword(HKEY_CURRENT_USER, EEDKey(u"plvd2") + u"\\Pellavo Office", u"EVPDEnable"), 2u);
  EXPECT_EQ(Dword(HKEY_CURRENT_USER, EEDKey(u"plvd3") + u"\\Pellavo Home", u"EVPDEnable"), 2u);
  EXPECT_TRUE(plvtest::StubRuns(tool32_).empty());
}

// Both stubs are installed, so the empty run list of the 64-bit one proves that the flag alone
// decides.
TEST_F(DriverCommands, A32BitSystemRunsThe32BitTool) {
  g_Wow64.IsWow64 = FALSE;
  AddComponent({u"P1", u"Printer", 1, 1, u"Pellavo Office", u"plvd2"});
  LONG out = 77;
  EXPECT_EQ(Run({u"enable_status_monitor", u"", u"", u"", 1}, &out), 13u);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(plvtest::StubRuns(tool32_).size(), 1u);
  EXPECT_TRUE(plvtest::StubRuns(tool64_).empty());
}

// In a Windows command line an unescaped quote ends the quoted part, and a backslash before the
// closing quote escapes it. The driver name must therefore be escaped: a name ending in a
// backslash would otherwise swallow the switch after it, and the third name would add an /o of its
// own.
TEST_F(DriverCommands, AValueWithQuotesOrTrailingBackslashesStaysOneArgument) {
  const char16_t* drivers[] = {u"Pellavo \"Pro\" 5", u"Pellavo\\", u"Pellavo \\\" /o\"evil", u"\"\""};
  int n = 0;
  for (const char16_t* driver : drivers) {
    SCOPED_TRACE(plat::Utf16ToUtf8(driver));
    // Removes the previous driver's record, so each pass starts the tool once and the run count
    // equals the pass number.
    CKWRegistry::DeleteAllKey(kComponents, Product());
    AddComponent({u"P", u"Printer", 1, 1, driver, u"plvd2"});
    LONG out = 77;
    EXPECT_EQ(Run({u"enable_status_monitor", u"", u"", u"", 0}, &out), 13u);
    EXPECT_EQ(out, 1);
    auto stub = plvtest::StubRuns(tool64_);
    ASSERT_EQ(stub.size(), static_cast<std::size_t>(++n));
    EXPECT_EQ(ToolArgs(stub.back()),
              (std::vector<std::string>{"/d" + plat::Utf16ToUtf8(driver), "/oplvd2",
                                        "/f" + plat::Utf16ToUtf8(File(u"cf_off")), "/sFALSE", "/e"}));
  }
}

// Takes the command through its failures from the earliest to the latest: record, configuration
// file, tool start, registry write. Only the last still counts as a success.
TEST_F(DriverCommands, AMissingFileToolOrEEDKeyIsLoggedAndCounted) {
  AddComponent({u"P1", u"Printer", 1, 1, u"Pellavo Office", u"plvd2"});
  AddComponent({u"P2", u"Printer", 1, 1, u"", u"plvd3"});
  AddComponent({u"P3", u"Printer", 1, 1, u"Pellavo Home", nullptr});

  // No configuration file.
  ASSERT_TRUE(std::filesystem::remove(Host(File(u"eed_cf"))));
  LONG out = 77;
  EXPECT_EQ(Run({u"enable_eed", u"", u"", u"", 0x10}, &out), 13u);
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(Logged(u"File Not Found : (" + File(u"eed_cf") + u") in CCmdProcessor::UpdateConfigure !!!"));
  EXPECT_TRUE(Logged(u"Fail to update configure : (Pellavo Office, plvd2, 16)!! "));
  // An empty driver or OEM ID fails before any setting is read.
  EXPECT_TRUE(Logged(u"Fail to update configure : (, plvd3, 16)!! "));
  EXPECT_TRUE(Logged(u"Fail to update configure : (Pellavo Home, , 16)!! "));
  // Neither the missing file nor the incomplete records may get as far as starting the tool.
  EXPECT_TRUE(plat::process::StartJournal().empty());

  // No tool program: the runner's error.
  ASSERT_TRUE(std::filesystem::remove(tool64_));
  // Uses 0 because its file, eed_cf_off, is still there; the file for 0x10 was removed above and
  // would fail before the tool is looked for.
  out = 77;
  EXPECT_EQ(Run({u"enable_eed", u"", u"", u"", 0}, &out), 13u);
  EXPECT_EQ(out, 0);
  // 2 is the system's file-not-found error, here for the removed DCU64.exe.
  EXPECT_TRUE(Logged(u"Run Execute fail (2) !!"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, EEDKey(u"plvd2") + u"\\Pellavo Office"));

  // The tool ran, but the OEM's key is missing: the EED value is not written, the run still counts.
  g_Wow64.IsWow64 = FALSE;
  // The 64-bit tool is gone, so the flag was switched to reach the 32-bit stub, which can still
  // run.
  out = 77;
  EXPECT_EQ(Run({u"enable_eed", u"", u"", u"", 0}, &out), 13u);
  EXPECT_EQ(out, 1);
  EXPECT_TRUE(Logged(u"Fail to RegOpenKeyEx : (Software\\DERavev\\plvd2)"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, EEDKey(u"plvd2")));
}

// With no record to work on, the out value is 0 just as when each update fails; the return value
// of 13 does not tell the two apart.
TEST_F(DriverCommands, WithoutComponentsTheEnablingCommandsAnswerZero) {
  LONG out = 77;
  EXPECT_EQ(Run({u"enable_sm_eed", u"", u"", u"", 0x1111}, &out), 13u);
  EXPECT_EQ(out, 0);
  EXPECT_TRUE(KeyExists(Product(), kComponents));
  EXPECT_TRUE(plat::process::StartJournal().empty());
}

// Adds spooler printers to the component records. The command takes a component's Driver value as
// the name of the printer to open, so the helpers use one name for both.
class DuplexCommand : public DriverCommands {
 protected:
  void AddPrinter(const char16_t* name, SHORT duplex) {
    sp::Driver d;
    d.name = name;
    d.default_duplex = duplex;
    ASSERT_EQ(sp::AddDriver(d), 0u);
    sp::Printer p;
    p.name = name;
    p.driver = name;
    ASSERT_EQ(sp::AddPrinter(p), 0u);
  }
  // Reads the duplex setting stored at one PRINTER_INFO level. The -1 for a missing device mode
  // matches no DMDUP value, so the caller's comparison fails as well.
  static SHORT Duplex(const char16_t* printer, DWORD level) {
    auto dm = sp::DeviceMode(printer, level);
    EXPECT_TRUE(dm.has_value());
    return dm ? dm->dmDuplex : SHORT{-1};
  }
  void SetRequest(const char16_t* text) {
    SetString(Product(), u"KXInst_Installing\\Setup\\Program", u"Duplex", text);
  }
};

// Only "duplex on", in any case, turns duplex on, and always as vertical, even from horizontal.
// Any other non-empty text turns it off: "Duplex On " with its trailing space ends in simplex.
TEST_F(DuplexCommand, TheRequestSetsEveryLevelOfEveryInstalledPrinter) {
  const struct {
    const char16_t* request;
    SHORT before;
    SHORT after;
  } cases[] = {
      {u"duplex on", DMDUP_SIMPLEX, DMDUP_VERTICAL},
      {u"DUPLEX ON", DMDUP_HORIZONTAL, DMDUP_VERTICAL},
      {u"Off", DMDUP_VERTICAL, DMDUP_SIMPLEX},
      {u"Duplex On ", DMDUP_VERTICAL, DMDUP_SIMPLEX},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.request));
    // Both names take the same n, which rises only after the second: "Office 0" and "Home 0", then
    // "Office 1" and "Home 1". Fresh names avoid adding a printer twice and keep log lines of
    // earlier cases from matching.
    const std::u16string a = u"Office " + plat::Utf8ToUtf16(std::to_string(n));
    const std::u16string b = u"Home " + plat::Utf8ToUtf16(std::to_string(n++));
    CKWRegistry::DeleteAllKey(kComponents, Product());
    AddPrinter(a.c_str(), c.before);
    AddPrinter(b.c_str(), c.before);
    AddComponent({u"A", u"Printer", 1, 1, a.c_str(), u"plvd2"});
    AddComponent({u"B", u"Printer", 2, 1, b.c_str(), u"plvd2"});
    SetRequest(c.request);
    LONG out = 77;
    EXPECT_EQ(Run({u"set_duplex_option"}, &out), 0u);
    EXPECT_EQ(out, 1);
    // This line is logged for the requests that switch duplex off too.
    EXPECT_TRUE(Logged(u"Start set Duplex On !!!"));
    for (const std::u16string& printer : {a, b}) {
      EXPECT_TRUE(Logged(u"Driver Name to set Duplex : (" + printer + u")"));
      for (DWORD level : {2u, 8u, 9u}) {
        EXPECT_EQ(Duplex(printer.c_str(), level), c.after) << level;
        // The old value is the same at each level, which shows that the levels are stored apart:
        // changing level 2 does not alter what 8 and 9 hold.
        EXPECT_TRUE(Logged(plat::Format(u" <Level %d> [%s] printer's Duplex value is changed from (%d) to (%d) "
                                        u"successfully",
                                        level, printer, static_cast<int>(c.before), static_cast<int>(c.after))));
      }
    }
  }
}

// The first pass writes no request and the second an empty one. Both answer 0 and stop before the
// start line is logged, so the printer keeps its setting.
TEST_F(DuplexCommand, WithoutARequestNothingChanges) {
  AddPrinter(u"Office", DMDUP_SIMPLEX);
  AddComponent({u"A", u"Printer", 1, 1, u"Office", u"plvd2"});
  for (bool empty : {false, true}) {
    if (empty) SetRequest(u"");
    LONG out = 77;
    EXPECT_EQ(Run({u"set_duplex_option"}, &out), 0u);
    EXPECT_EQ(out, 0);
  }
  EXPECT_FALSE(Logged(u"Start set Duplex On !!!"));
  for (DWORD level : {2u, 8u, 9u}) EXPECT_EQ(Duplex(u"Office", level), DMDUP_SIMPLEX);
}

// The out value stays 1 although some steps fail, so it does not report that every printer was
// changed; the log does.
TEST_F(DuplexCommand, ErrorsAreLoggedPerPrinterAndLevelAndTheRestGoesOn) {
  AddPrinter(u"Office", DMDUP_SIMPLEX);
  // This printer is not in the spooler, so it fails on opening and makes no SetPrinter call. That
  // leaves the armed failure for "Office".
  AddComponent({u"A", u"Printer", 1, 1, u"Missing Printer", u"plvd2"});
  AddComponent({u"B", u"Printer", 1, 1, u"Office", u"plvd2"});
  SetRequest(u"Duplex On");
  // The first SetPrinter call (level 2 of "Office") fails.
  plat::fail::Set("SetPrinter", ERROR_ACCESS_DENIED, 0, 1);
  LONG out = 77;
  EXPECT_EQ(Run({u"set_duplex_option"}, &out), 0u);
  EXPECT_EQ(out, 1);
  // Counted rather than searched for, because the number matters: the missing printer fails once
  // for each of the three levels, the armed failure just once.
  int open_failures = 0, set_failures = 0;
  for (const auto& line : Lines()) {
    if (line.find(u"Open Printer fail!! (Missing Printer)") != std::u16string::npos) ++open_failures;
    if (line.find(u"Set Printer(PRINTER_INFO_2) (Office)") != std::u16string::npos) ++set_failures;
  }
  EXPECT_EQ(open_failures, 3);
  EXPECT_EQ(set_failures, 1);
  // Level 2 keeps its old value after the failed call, while 8 and 9 are still set.
  EXPECT_EQ(Duplex(u"Office", 2), DMDUP_SIMPLEX);
  EXPECT_EQ(Duplex(u"Office", 8), DMDUP_VERTICAL);
  EXPECT_EQ(Duplex(u"Office", 9), DMDUP_VERTICAL);
}

// These checks read the selected printer's record, which is shared by the whole process, so
// TearDown puts back an empty one before the base class cleans up.
class CloudChecks : public DriverCommands {
 protected:
  void TearDown() override {
    Change([](__DEVICE_INFO& d) { d = __DEVICE_INFO{}; });
    DriverCommands::TearDown();
  }
  // Changes the selected printer, here the default record.
  static void Change(const std::function<void(__DEVICE_INFO&)>& change) {
    ASSERT_TRUE(glGetIO().ChangeDevice(glGetIO().GetSelectPrinter(), change));
  }
};

// The whole model name is compared, without case: xk-200 answers 0, but XK-1000 answers 1 although
// it begins with XK-100. An empty model answers 1 too.
TEST_F(CloudChecks, TheModelTestAnswersFromTheSelectedPrintersModel) {
  const struct {
    const char16_t* mdl;
    LONG out;
  } cases[] = {{u"XK-100", 0}, {u"xk-200", 0}, {u"XK-1000", 1}, {u"XY-9", 1}, {u"", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.mdl));
    Change([&](__DEVICE_INFO& d) { plat::CopyTruncate(d.szMDL, 256, c.mdl); });
    LONG out = 77;
    EXPECT_EQ(Run({u"is_plv_support_mdl"}, &out), 0u);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(CloudChecks, ThePrinterCheckGivesThePrinterResultCode) {
  Change([](__DEVICE_INFO& d) { d.nIOType = IO_TYPE_USB; });
  LONG out = 77;
  EXPECT_EQ(Run({u"check_fw_support_plv_api"}, &out), 0u);
  EXPECT_EQ(out, 201);
  // Both changes edit the same record, so the I/O type is set back to 0 here to keep the USB type
  // of the first check out of the second.
  Change([](__DEVICE_INFO& d) {
    d.nIOType = 0;
    plat::CopyTruncate(d.szDeviceID, 2048, u"MFG:Korvane;MDL:XY-9;MODE:PCL,PLV;");
  });
  out = 77;
  EXPECT_EQ(Run({u"check_fw_support_plv_api"}, &out), 0u);
  EXPECT_EQ(out, 203);
}

TEST_F(CloudChecks, TheCommonModelTestLeavesTheOutValue) {
  LONG out = 77;
  EXPECT_EQ(Run({u"is_common_model"}, &out), 0u);
  // The starting value must survive: the command succeeds without writing an answer, so a caller
  // cannot read one from the out value.
  EXPECT_EQ(out, 77);
}

}  // namespace
