// The program, runtime and component commands: real processes of the
// stand-in program, the real registry and files of a fresh machine.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/base/clock.h"
#include "foundation/registry/KWRegistry.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/process/process.h"
#include "platform/sys/sys.h"
#include "tests/engine/commands/commands_test_support.h"
#include "tests/fixtures/stub_program/stub_fixture.h"
#include "tests/support/poll.h"

namespace {

using namespace cmdtest;

// Key below the product key that holds both variable values, such as Word for $WORD$, and
// Install_VC, the state of the runtime installation.
constexpr const char16_t* kSetup = u"KXInst_Installing\\Setup";
// Holds one subkey per component. Default_Printer and VODA_FILE are values on the key itself.
constexpr const char16_t* kComponents = u"KXInst_Installing\\Components";
// A program folder with a blank, where an unquoted line could start another program.
constexpr const char16_t* kStub = u"C:\\Program Files\\My Tools\\stub.exe";

// Observes a started program from two sides: the journal has the command line passed to the
// system, and the stub's own record has the arguments that arrived. Lines here hides the log
// reader of the base class, but Logged still uses the base version because it is not virtual.
class Programs : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    stub_ = root_.path() + "/drive_c/Program Files/My Tools/stub";
    plvtest::InstallStub(stub_);
    // The journal belongs to the process, so starts made by earlier tests are cleared before the
    // lines are compared.
    plat::process::ClearStartJournal();
  }
  std::vector<std::u16string> Lines() {
    std::vector<std::u16string> lines;
    for (const auto& r : plat::process::StartJournal()) lines.push_back(r.command_line);
    return lines;
  }
  // Drops the first argument, the program itself. Unless exactly one run is recorded the result is
  // empty, the same as for a run without parameters, so tests also compare the journal.
  std::vector<std::string> Args() {
    auto runs = plvtest::StubRuns(stub_);
    if (runs.size() != 1) return {};
    return std::vector<std::string>(runs[0].args.begin() + 1, runs[0].args.end());
  }
  // Waits, bounded, until the condition holds.
  static void Until(const std::function<bool()>& done) {
    // Polls in real time every 2 milliseconds for at most 60 seconds. A timeout fails the test and
    // leaves this helper, but the caller goes on to its next line.
    ASSERT_TRUE(plvtest::Eventually(done, std::chrono::seconds(60), std::chrono::milliseconds(2)));
  }
  std::string stub_;
};

TEST_F(Programs, ExecuteFileQuotesTheProgramBeforeItsExpandedParameters) {
  SetString(Product(), kSetup, u"Word", u"two");
  // The last field, 1, makes the command wait for the program's end, so the arguments can be read
  // right after it returns. $WORD$ becomes "two" from the value set above.
  EXPECT_EQ(Run({u"execute_file", kStub, u"one $WORD$", u"", 1}), 0u);
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"\"C:\\Program Files\\My Tools\\stub.exe\" one two"}));
  EXPECT_EQ(Args(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(Logged(u"End Wait!!"));
}

TEST_F(Programs, ExecuteFileQuotesAProgramWithBlanksAlsoWithoutParameters) {
  EXPECT_EQ(Run({u"execute_file", kStub, u"", u"", 1}), 0u);
  // With no parameters the line ends at the closing quote, without a trailing blank.
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"\"C:\\Program Files\\My Tools\\stub.exe\""}));
  EXPECT_EQ(Args(), std::vector<std::string>{});
}

// The stub is told to sleep, so a quick return with the start journalled and no end-of-wait line
// shows that the command did not wait.
TEST_F(Programs, ExecuteFileWithoutTheWaitFlagReturnsWhileTheProgramRuns) {
  EXPECT_EQ(Run({u"execute_file", kStub, u"sleep=120000"}), 0u);
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_TRUE(plat::process::StartJournal()[0].started);
  EXPECT_FALSE(Logged(u"End Wait!!"));
}

// A program that cannot start is not reported through the result, which stays 0; the missing
// end-of-wait line is the visible trace. An empty path is refused with 13.
TEST_F(Programs, ExecuteFileSucceedsSilentlyWhenTheProgramCannotStart) {
  EXPECT_EQ(Run({u"execute_file", u"C:\\Nowhere\\none.exe", u"", u"", 1}), 0u);
  EXPECT_FALSE(Logged(u"End Wait!!"));
  EXPECT_EQ(Run({u"execute_file"}), 13u);
  EXPECT_TRUE(Logged(u"Invalid parameter in CCmdProcessor::FNT_EXECUTE_FILE!!!"));
}

// Both the path and the parameters are required, and they are checked before anything is started,
// so the journal stays empty.
TEST_F(Programs, ExecuteFileWaitNeedsItsParametersAndStartsNothingWithout) {
  EXPECT_EQ(Run({u"execute_file_wait", kStub, u"", u"VC_DONE"}), 13u);
  EXPECT_EQ(Run({u"execute_file_wait", u"", u"/q", u"VC_DONE"}), 13u);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(Programs, ExecuteFileWaitAddsTheItemOnceTheProgramHasEnded) {
  // Built by hand because Command carries no param2, the field that names the item to add.
  __COMMAND_INFO r;
  InitCommandInfo(&r);
  plat::CopyTruncate(r.cmd, 256, u"execute_file_wait");
  plat::CopyTruncate(r.param0, 1024, kStub);
  plat::CopyTruncate(r.param1, 1024, u"/q");
  plat::CopyTruncate(r.param2, 1024, u"VC_DONE");
  LONG out = 0;
  EXPECT_EQ(processor_.ExecuteCmd(&r, &out), 0u);
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"\"C:\\Program Files\\My Tools\\stub.exe\" /q"}));
  // The command may return before the item is written, so the value is polled for. By the time it
  // appears the program has ended, and its arguments can be read.
  Until([&] { return Dword(Product(), kSetup, u"Install_VC").has_value(); });
  EXPECT_EQ(Dword(Product(), kSetup, u"Install_VC"), 1u);
  EXPECT_EQ(Args(), (std::vector<std::string>{"/q"}));
}

// The failure mark depends on the item name in param2: OTHER_ITEM leaves Install_VC unset, while
// install_vc stores 0xFFFFFFFF, which is -1 as a signed number. The command itself returns 0 both
// times, so wait_install_vc has to learn of the failure from the stored value.
TEST_F(Programs, ARuntimeInstallerThatCannotStartMarksTheRuntimeNotInstalled) {
  __COMMAND_INFO r;
  InitCommandInfo(&r);
  plat::CopyTruncate(r.cmd, 256, u"execute_file_wait");
  plat::CopyTruncate(r.param0, 1024, u"C:\\Nowhere\\vcredist.exe");
  plat::CopyTruncate(r.param1, 1024, u"/q");
  plat::CopyTruncate(r.param2, 1024, u"OTHER_ITEM");
  LONG out = 0;
  EXPECT_EQ(processor_.ExecuteCmd(&r, &out), 0u);
  EXPECT_FALSE(Dword(Product(), kSetup, u"Install_VC"));

  // The same record is run again with just this field changed, so the different outcome comes from
  // the item name alone.
  plat::CopyTruncate(r.param2, 1024, u"install_vc");
  EXPECT_EQ(processor_.ExecuteCmd(&r, &out), 0u);
  EXPECT_EQ(Dword(Product(), kSetup, u"Install_VC"), 0xFFFFFFFFu);
  EXPECT_TRUE(Logged(u"Fail to createprocess : Command(C:\\Nowhere\\vcredist.exe), Param(/q)"));
}

// The runtime package's uninstall key.
constexpr const char16_t* kUninstall = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One registry state and the answer expected for it: out is 1 for an installed runtime and 0
// otherwise. view64 picks the registry view the version is written to.
struct RuntimeCase {
  const char* name;
  const char16_t* section;
  const char16_t* key;  // where DisplayVersion is written, nullptr for nowhere
  const char16_t* version;
  bool view64;
  LONG out;
};

// GoogleTest finds this overload by argument type and prints the case's name in failures rather
// than its raw bytes. It must stay in the namespace of the type.
void PrintTo(const RuntimeCase& c, std::ostream* os) { *os << c.name; }

class Runtime : public CommandTest, public ::testing::WithParamInterface<RuntimeCase> {};

TEST_P(Runtime, IsInstalledOnlyWithTheExpectedVersionAndThenAddsTheItem) {
  const RuntimeCase& c = GetParam();
  if (c.key) {
    ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, c.key, u"DisplayVersion", c.version, c.view64), 0u);
  }
  LONG out = 55;
  EXPECT_EQ(Run({u"is_vc_installed", u"VC_MARK", c.section}, &out), 0u);
  EXPECT_EQ(out, c.out);
  // The item VC_MARK leaves the value Seen, so its presence has to agree with the answer: added
  // for 1, absent for 0.
  EXPECT_EQ(String(HKEY_LOCAL_MACHINE, u"Software\\T\\Vc", u"Seen").has_value(), c.out == 1);
  EXPECT_EQ(Logged(u"VC2008 Redistributable is NOT installed !!!!"), c.out == 0);
}

// Must stay above kRuntimeCases, which stores pointers into this string. Objects in one source
// file are initialized in order of definition, so below it the pointers would be taken from a
// string not yet built.
const std::u16string kTestRuntime = std::u16string(kUninstall) + u"{TEST-RUNTIME}";

// The unnamed section expects 1.2.3a: "1.2.3A" passes because case is ignored, while "1.2.4" and
// an empty version do not. The right version in the 64-bit view alone gives 0, so the command
// looks in the 32-bit view.
const RuntimeCase kRuntimeCases[] = {
    {"NotThere", u"", nullptr, nullptr, false, 0},
    {"TheExpectedVersionInAnyCase", u"", kTestRuntime.c_str(), u"1.2.3A", false, 1},
    {"AnotherVersion", u"", kTestRuntime.c_str(), u"1.2.4", false, 0},
    {"AnEmptyVersion", u"", kTestRuntime.c_str(), u"", false, 0},
    {"OnlyInThe64BitView", u"", kTestRuntime.c_str(), u"1.2.3a", true, 0},
    {"AnotherSection", u"OTHER_RUNTIME", u"SOFTWARE\\T\\Uninstall\\{OTHER}", u"2.0", false, 1},
    // A section without its children takes every default.
    {"TheDefaults", u"NO_SUCH_SECTION", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                        u"{9BE518E6-ECC6-35A9-88E4-87755C07200F}",
     u"9.0.30729.6161", false, 1},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Versions, Runtime, ::testing::ValuesIn(kRuntimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class WaitRuntime : public CommandTest {
 protected:
  // Runs the command on a thread of its own while the virtual clock moves
  // on; `during` runs on each step.
  void RunWithVirtualTime(const std::function<void()>& during = {}) {
    // The virtual clock is switched on before the thread starts and off after it is joined, so the
    // command sees one kind of time throughout.
    plat::clock::UseVirtual();
    // Written by the command's thread and read by this loop, hence atomic.
    std::atomic<bool> done{false};
    std::thread t([&] {
      EXPECT_EQ(Run({u"wait_install_vc"}), 0u);
      done = true;
    });
    while (!done) {
      plat::clock::Advance(1000);
      // Called on the test's thread while the command is still running on the other one.
      if (during) during();
      // A short real pause gives the command's thread a chance to react between two steps of the
      // virtual clock.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    plat::clock::UseReal();
  }
  std::size_t WaitLines() {
    std::size_t n = 0;
    // Compares just the start of each line, since the seconds that follow differ from one line to
    // the next.
    for (const auto& l : Lines())
      if (l.rfind(u"Wait !!! Installing VC Redistributable file.... (", 0) == 0) ++n;
    return n;
  }
};

// The real clock is enough here, because a value stored beforehand ends the wait at second 0 with
// no waiting line. The stored failure shows in the log while the command still returns 0.
TEST_F(WaitRuntime, AStoredFailureEndsTheWaitAtOnce) {
  SetDword(Product(), kSetup, u"Install_VC", 0xFFFFFFFFu);
  EXPECT_EQ(Run({u"wait_install_vc"}), 0u);
  EXPECT_TRUE(Logged(u"Checked !!! VC distribution file has NOT been installed.(No file and so on..) !!!!"));
  EXPECT_TRUE(Logged(u"Finished!!! Installing VC Redistributable file.... (0) sec.."));
  EXPECT_EQ(WaitLines(), 0u);
}

TEST_F(WaitRuntime, AStoredSuccessEndsTheWaitAtOnce) {
  SetDword(Product(), kSetup, u"Install_VC", 1);
  EXPECT_EQ(Run({u"wait_install_vc"}), 0u);
  EXPECT_TRUE(Logged(u"Checked !!! VC distribution file has been installed successfully !!!!"));
}

// One line is written per second, 20 in all, and the closing line repeats that number. Giving up
// is not an error: the helper expects 0 here as well.
TEST_F(WaitRuntime, WithoutAValueItGivesUpAfterTwentySeconds) {
  RunWithVirtualTime();
  EXPECT_EQ(WaitLines(), 20u);
  EXPECT_TRUE(Logged(u"Wait !!! Installing VC Redistributable file.... (20) sec.."));
  EXPECT_TRUE(Logged(u"Finished!!! Installing VC Redistributable file.... (20) sec.."));
}

TEST_F(WaitRuntime, AValueThatArrivesEndsTheWaitWithItsSeconds) {
  // Makes the callback store the value once, although the line it looks for stays in the log on
  // later steps.
  bool written = false;
  RunWithVirtualTime([&] {
    if (!written && Logged(u"Wait !!! Installing VC Redistributable file.... (2) sec..")) {
      SetDword(Product(), kSetup, u"Install_VC", 1);
      written = true;
    }
  });
  // The clock keeps moving while the value is being written, so the exact second is not fixed. The
  // count must lie from 2 to 19, and the closing line must carry the same number.
  const std::size_t waited = WaitLines();
  EXPECT_GE(waited, 2u);
  EXPECT_LT(waited, 20u);
  EXPECT_TRUE(Logged(u"Checked !!! VC distribution file has been installed successfully !!!!"));
  EXPECT_TRUE(Logged(plat::Format(u"Finished!!! Installing VC Redistributable file.... (%d) sec..", waited)));
}

// One component as stored in the registry; an empty optional means that the value is not written
// at all.
struct Component {
  const char16_t* name;
  const char16_t* cls;  // nullptr: no Class value
  std::optional<DWORD> now;
  std::optional<DWORD> status;
};

// The same records are judged by two commands, so each case carries two expected answers.
struct ComponentCase {
  const char* name;
  std::vector<Component> components;
  bool installed;
  bool selected;
};

void PrintTo(const ComponentCase& c, std::ostream* os) { *os << c.name; }

class Components : public CommandTest, public ::testing::WithParamInterface<ComponentCase> {};

TEST_P(Components, FindThePrinterThatIsInstalledOrSelected) {
  for (const auto& comp : GetParam().components) {
    const std::u16string key = plat::Format(u"%s\\%s", kComponents, comp.name);
    // Without a class some other value is written, so that the component's key still exists and it
    // is the missing Class that is tested.
    if (comp.cls) SetString(Product(), key, u"Class", comp.cls);
    else SetString(Product(), key, u"Driver", u"x");
    if (comp.now) SetDword(Product(), key, u"InstallNow", *comp.now);
    if (comp.status) SetDword(Product(), key, u"InstallStatus", *comp.status);
  }
  // Success returns 0 and sets out to 1; failure returns 13 and leaves the 55 in place.
  for (auto [cmd, expected] : {std::pair{u"is_printer_installed", GetParam().installed},
                               std::pair{u"is_printer_selected", GetParam().selected}}) {
    LONG out = 55;
    EXPECT_EQ(Run({cmd}, &out), expected ? 0u : 13u) << plat::Utf16ToUtf8(cmd);
    EXPECT_EQ(out, expected ? 1 : 55) << plat::Utf16ToUtf8(cmd);
  }
}

// Installed goes by InstallStatus, selected by an InstallNow of exactly 1. So the values 2 and 1
// give installed but not selected, and 1 and 0 the reverse. In the last case the scanner A does
// not count, B makes the answer installed and C makes it selected too. The class is matched in any
// case, and a subkey called InstallOrder is passed over even with a printer's values.
const ComponentCase kComponentCases[] = {
    {"NoComponents", {}, false, false},
    {"InstalledButNotExactlySelected", {{u"Drv", u"Printer", 2u, 1u}}, true, false},
    {"SelectedNotYetInstalled", {{u"Drv", u"printer", 1u, 0u}}, false, true},
    {"MissingValuesCountAsZero", {{u"Drv", u"Printer", std::nullopt, std::nullopt}}, false, false},
    {"NotAPrinter", {{u"Scan", u"Scanner", 1u, 1u}}, false, false},
    {"NoClass", {{u"Drv", nullptr, 1u, 1u}}, false, false},
    {"TheInstallOrderIsNoComponent", {{u"InstallOrder", u"Printer", 1u, 1u}}, false, false},
    {"AnyPrinterOfSeveral", {{u"A", u"Scanner", 1u, 1u}, {u"B", u"Printer", 0u, 1u}, {u"C", u"Printer", 1u, 1u}},
     true, true},
};

INSTANTIATE_TEST_SUITE_P(Records, Components, ::testing::ValuesIn(kComponentCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Voda : public CommandTest {
 protected:
  // Default_Printer holds the name of the component's subkey, and that subkey holds the Inf path.
  // A null argument leaves Inf out, which is the second failure tested below.
  void Default(const char16_t* inf) {
    SetString(Product(), kComponents, u"Default_Printer", u"PLVDriver");
    if (inf) SetString(Product(), plat::Format(u"%s\\PLVDriver", kComponents), u"Inf", inf);
  }
  LONG out_ = 55;
};

// The file is looked for in the folder of the Inf: C:\Drivers\plv\plv.inf leads to
// C:\Drivers\plv\plvvoda.tar, and the full path is then stored as VODA_FILE.
TEST_F(Voda, TheFileBesideTheDefaultDriversInfIsFoundAndRecorded) {
  Default(u"C:\\Drivers\\plv\\plv.inf");
  WriteFile(u"C:\\Drivers\\plv\\plvvoda.tar");
  EXPECT_EQ(Run({u"is_voda"}, &out_), 0u);
  EXPECT_EQ(out_, 1);
  EXPECT_EQ(String(Product(), kComponents, u"VODA_FILE"), u"C:\\Drivers\\plv\\plvvoda.tar");
}

// Here a failure does write out, as 0, where the component commands above leave it untouched.
// Nothing is recorded for a file that is not there.
TEST_F(Voda, AMissingFileFailsWithOutZero) {
  Default(u"C:\\Drivers\\plv\\plv.inf");
  EXPECT_EQ(Run({u"is_voda"}, &out_), 13u);
  EXPECT_EQ(out_, 0);
  EXPECT_FALSE(String(Product(), kComponents, u"VODA_FILE"));
}

// The two steps are checked in order: first no default printer is named, then one is named but its
// Inf is missing. Each stage has its own log line, which tells the two failures apart.
TEST_F(Voda, WithoutDefaultPrinterOrItsInfItFailsWithItsLine) {
  EXPECT_EQ(Run({u"is_voda"}, &out_), 13u);
  EXPECT_EQ(out_, 0);
  EXPECT_TRUE(Logged(u"Fail to get Default Printer Component!!!"));
  Default(nullptr);
  EXPECT_EQ(Run({u"is_voda"}, &out_), 13u);
  EXPECT_TRUE(Logged(u"Fail to find inf file of Default Printer !!!"));
}

// Out keeps 55 when the parameter is refused and becomes 0 when the search is accepted, so 0 is an
// answer rather than an untouched value.
TEST_F(CommandTest, SearchPrintersNeedsItsParameterAndAnswersZero) {
  LONG out = 55;
  EXPECT_EQ(Run({u"search_printers"}, &out), 13u);
  EXPECT_EQ(out, 55);
  EXPECT_EQ(Run({u"search_printers", u"ALL"}, &out), 0u);
  EXPECT_EQ(out, 0);
}

}  // namespace
