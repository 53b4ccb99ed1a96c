// "check_env": the registry versions and .NET keys of Setup.xml against the
// simulated registry, the warning box and the message page the wizard
// registers, run on the thread that executes the command.
#include <atomic>
#include <thread>

#include "foundation/registry/KWRegistry.h"
#include "platform/base/format.h"
#include "platform/base/text.h"
#include "platform/process/thread.h"
#include "platform/ui/messages.h"
#include "platform/ui/msgbox.h"
#include "tests/engine/commands/commands_test_support.h"

namespace {

using namespace cmdtest;
namespace automation = plat::ui::automation;

// Must match the key written inside the XML strings, because the tests store the installed version
// here.
constexpr const char16_t* kRuntime = u"Software\\T\\Runtime";

// The manufacturer is fixed to Maker, so an entry with mfg="Other" is filtered out.
std::string SetupWith(const std::string& environments) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SETUP><PROGRAM_INFO><MFG>Maker</MFG>"
         "<PROGRAM_NAME>CmdTest</PROGRAM_NAME><ENVIRONMENTS>" +
         environments + "</ENVIRONMENTS></PROGRAM_INFO></SETUP>";
}

// Load puts the entries in place, Check runs the command and returns its verdict, and Boxes gives
// the texts the user would have seen.
class CheckEnv : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    automation::ResetMessageBoxes();
    // The page is static state of CCmdProcessor and would outlast a test, so it is cleared both
    // before and after.
    CCmdProcessor::SetMessagePage(nullptr);
  }
  void TearDown() override {
    CCmdProcessor::SetMessagePage(nullptr);
    automation::ResetMessageBoxes();
    CommandTest::TearDown();
  }
  // The setup's data with its variables, so the entries' filters apply.
  void Load(const std::string& xml) {
    // The document has to be loaded first, because Init works on the script manager that holds it.
    LoadSetup(xml);
    ASSERT_TRUE(g_ScriptManager.GetGlobalData().Init(u"", &g_ScriptManager));
  }
  // The command itself succeeds with 0 even when the environment is not met; the verdict is in
  // out, 1 for met and 0 for not. The start value 77 is neither, so it exposes a verdict that was
  // never written.
  LONG Check(const char16_t* fallback = u"") {
    LONG out = 77;
    EXPECT_EQ(Run({u"check_env", fallback}, &out), 0u);
    return out;
  }
  static std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> out;
    for (const auto& b : automation::MessageBoxes()) out.push_back(b.text);
    return out;
  }
};

// base is the version written in the XML and installed is the one in the registry. The comparison
// reads as installed against base, so "less" passes for 1.5 against 2.0.
struct CompareCase {
  const char* name;
  const char* cmp;  // nullptr: no attribute
  const char* base;
  const char16_t* installed;
  bool pass;
};
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class CheckEnvCompare : public CheckEnv, public testing::WithParamInterface<CompareCase> {};

TEST_P(CheckEnvCompare, TheInstalledVersionIsComparedWithTheBase) {
  const CompareCase& c = GetParam();
  // A null cmp leaves the attribute out altogether, which tests the default and not an empty
  // value.
  const std::string cmp = c.cmp ? std::string(" cmp=\"") + c.cmp + "\"" : "";
  Load(SetupWith("<REG key=\"Software\\T\\Runtime\" value=\"Version\"" + cmp + " msg=\"Runtime missing\">" +
                      c.base + "</REG>"));
  SetString(HKEY_LOCAL_MACHINE, kRuntime, u"Version", c.installed);
  EXPECT_EQ(Check(), c.pass ? 1 : 0);
  // The log repeats cmp as it was spelled, and names greaterORequal when it was absent. For 2.1
  // against 2.0 the line ends in "[2.1] ==> OK".
  const std::u16string line =
      plat::Format(u"Check Env --> Base: [%s], Compare:[%s], Target (%s)[%s] ==> %s", plat::Utf8ToUtf16(c.base),
                   plat::Utf8ToUtf16(c.cmp ? c.cmp : "greaterORequal"), kRuntime, c.installed, c.pass ? u"OK" : u"Fail");
  EXPECT_TRUE(Logged(line)) << plat::Utf16ToUtf8(line);
  // An entry's own message is shown with a line break appended.
  EXPECT_EQ(Boxes(), c.pass ? std::vector<std::u16string>{} : std::vector<std::u16string>{u"Runtime missing\n"});
}

// 10.0 counts as greater than 2.0 because parts compare as numbers, and 2.0.1 is not equal to 2.0.
// An empty installed version cannot be compared and fails, while an unknown comparison word passes
// even for 1.0 against 2.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckEnvCompare,
    testing::Values(CompareCase{"DefaultNewerPasses", nullptr, "2.0", u"2.1", true},
                    CompareCase{"DefaultOlderFails", nullptr, "2.0", u"1.9", false},
                    CompareCase{"GreaterOrEqualEqualPasses", "greaterORequal", "2.0", u"2.0", true},
                    CompareCase{"EqualPasses", "EQUAL", "2.0.1", u"2.0.1", true},
                    CompareCase{"EqualNewerFails", "equal", "2.0", u"2.0.1", false},
                    CompareCase{"GreaterEqualFails", "greater", "2.0", u"2.0", false},
                    CompareCase{"GreaterNewerPasses", "greater", "2.0", u"10.0", true},
                    CompareCase{"LessOlderPasses", "less", "2.0", u"1.5", true},
                    CompareCase{"LessEqualFails", "less", "2.0", u"2.0", false},
                    CompareCase{"LessOrEqualEqualPasses", "lessORequal", "2.0", u"2.0", true},
                    CompareCase{"LessOrEqualNewerFails", "lessORequal", "2.0", u"2.1", false},
                    CompareCase{"UncomparableFails", "equal", "2.0", u"", false},
                    CompareCase{"OtherComparisonPasses", "sometimes", "2.0", u"1.0", true}),
    [](const testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

// Without msg_param the message is shown as written, with its %s untouched. With it, 3.5 fills the
// first slot.
TEST_F(CheckEnv, TheMessageIsFormattedWithTheBaseOnlyWhenAsked) {
  const struct {
    const char* attributes;
    const char16_t* shown;
  } cases[] = {
      {"msg=\"Needs %s or later\" msg_param=\"TRUE\"", u"Needs 3.5 or later\n"},
      {"msg=\"Needs %s or later\"", u"Needs %s or later\n"},
      // A slot beyond the one argument prints nothing and reads nothing.
      {"msg=\"Needs %s, not %s\" msg_param=\"true\"", u"Needs 3.5, not \n"},
  };
  SetString(HKEY_LOCAL_MACHINE, kRuntime, u"Version", u"1.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    automation::ResetMessageBoxes();
    Load(SetupWith(std::string("<REG key=\"Software\\T\\Runtime\" value=\"Version\" ") + c.attributes +
                        ">3.5</REG>"));
    // The fallback text is passed but must not appear, since the entry brings its own message.
    EXPECT_EQ(Check(u"fallback"), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{c.shown});
    ASSERT_EQ(automation::MessageBoxes().size(), 1u);
    // The mask 0xF0 isolates the icon bits from the button bits, so the comparison allows exactly
    // the warning icon.
    EXPECT_EQ(automation::MessageBoxes()[0].flags & 0xF0, MB_ICONWARNING);
  }
}

// Four of the five entries are passed over and neither fail nor show anything, so the one box
// comes from the missing key. The fallback is shown without the line break that an entry's own
// message gets, and an empty fallback fails without a box.
TEST_F(CheckEnv, AnUnreadableVersionFailsWithTheFallbackTextAndMissingPartsSkipTheEntry) {
  Load(SetupWith(
      "<REG value=\"Version\">1.0</REG>"                                     // no key: passed over
      "<REG key=\"Software\\T\\Runtime\">1.0</REG>"                          // no value: passed over
      "<REG key=\"Software\\T\\Runtime\" value=\"Version\" mfg=\"Other\">9.0</REG>"  // filtered out
      "<REG key=\"Software\\T\\Runtime\" value=\"Version\"></REG>"           // no base: passed over
      "<REG key=\"Software\\T\\Missing\" value=\"Version\">1.0</REG>"));
  EXPECT_EQ(Check(u"Please install the runtime."), 0);
  EXPECT_TRUE(Logged(u"Check Env --> Target Key[Software\\T\\Missing] is invalid!!!"));
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Please install the runtime."});
  automation::ResetMessageBoxes();
  EXPECT_EQ(Check(u""), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CheckEnv, ViewsAndRootsOfTheVersionValue) {
  // The final true stores the value in the other registry view. An entry reaches it only with
  // wow_rd="TRUE", so the second load, without that attribute, fails.
  ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, kRuntime, u"Version", u"2.0", true), 0u);
  SetString(HKEY_CURRENT_USER, u"Software\\T\\User", u"Version", u"2.0");
  Load(SetupWith("<REG key=\"Software\\T\\Runtime\" value=\"Version\" wow_rd=\"TRUE\">2.0</REG>"
                      "<REG rootkey=\"HKCU\" key=\"Software\\T\\User\" value=\"Version\">2.0</REG>"));
  EXPECT_EQ(Check(), 1);
  Load(SetupWith("<REG key=\"Software\\T\\Runtime\" value=\"Version\">2.0</REG>"));
  EXPECT_EQ(Check(), 0);
}

TEST_F(CheckEnv, DotNetPassesWithOneKeyAndIsSkippedWhenFilteredOrMissing) {
  // Stored in the same alternate view as above, but DOTNET looks there by default and needs
  // wow_rd="FALSE" to look elsewhere, the reverse of REG.
  ASSERT_EQ(CKWRegistry::SetStringValue(HKEY_LOCAL_MACHINE, u"Software\\NET\\v4", u"Install", u"1", true), 0u);
  const struct {
    const char* xml;
    LONG out;
  } cases[] = {
      {"<DOTNET><KEY>Software\\NET\\v2</KEY><KEY>Software\\NET\\v4</KEY></DOTNET>", 1},
      {"<DOTNET wow_rd=\"FALSE\"><KEY>Software\\NET\\v4</KEY></DOTNET>", 0},
      {"<DOTNET mfg=\"Other\"><KEY>Software\\NET\\v9</KEY></DOTNET>", 1},
      {"", 1},
      {"<DOTNET>none</DOTNET>", 0},
      {"<DOTNET/>", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    Load(SetupWith(c.xml));
    EXPECT_EQ(Check(), c.out);
  }
  EXPECT_TRUE(Logged(u"Check .Net Installation --> Key[Software\\NET\\v2] is not installed"));
  EXPECT_TRUE(Logged(u"Check .Net Installation --> Key[Software\\NET\\v4] is installed"));
  EXPECT_TRUE(Logged(u".Net Registry Key path is not found!!"));
  // Without a text nothing is shown.
  EXPECT_TRUE(Boxes().empty());
}

// The registered page: what it was given, on which thread, and the box it ran.
struct PageCall {
  // Atomic because the test reads it while the flow thread is still inside the page. The other
  // fields are plain and may be read only after that thread has been joined.
  std::atomic<int> calls{0};
  HWND owner = 0;
  std::u16string page, text;
  DWORD thread = 0;
  int answer = 0;
};
// Global because the page is a plain function pointer and receives no context of its own.
PageCall g_page;

// The count goes up only after MessageBox returns, so a value of 0 while a box is open shows that
// the command is still waiting inside the page.
bool TestPage(HWND owner, const WCHAR* page, const WCHAR* text) {
  g_page.owner = owner;
  g_page.page = page;
  g_page.text = text;
  g_page.thread = GetCurrentThreadId();
  g_page.answer = MessageBox(owner, text, page, MB_OK);
  ++g_page.calls;
  return true;
}

TEST_F(CheckEnv, WithoutDotNetTheMessagePageRunsModallyOnTheFlowThread) {
  uitest::Reaper reaper(60);
  Load(SetupWith("<DOTNET><KEY>Software\\NET\\v9</KEY></DOTNET>"));
  CCmdProcessor::SetMessagePage(&TestPage);
  // Keeps the box open until the test answers it; otherwise there would be no moment at which to
  // observe the waiting command.
  automation::SetUnscripted(automation::Unscripted::StayOpen);
  g_page.calls = 0;
  std::atomic<DWORD> flowThread{0};
  LONG out = 77;
  DWORD result = 99;
  // The command blocks in the modal page, so it needs a thread of its own while this one answers
  // the box.
  std::thread flow([&] {
    flowThread = GetCurrentThreadId();
    result = Run({u"check_env", u"Install .NET first."}, &out);
  });
  ASSERT_TRUE(automation::WaitForOpenMessageBoxes(1, 20000));
  EXPECT_EQ(g_page.calls.load(), 0);  // the command waits in the modal page
  EXPECT_TRUE(automation::AnswerOpenMessageBox(IDOK));
  // Joining first makes the plain fields of g_page, out and result safe to read here.
  flow.join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(g_page.calls.load(), 1);
  EXPECT_EQ(g_page.page, u"MESSAGEBOX_DLG");
  EXPECT_EQ(g_page.text, u"Install .NET first.");
  // The page must run on the thread that executes the command and not on a separate one.
  EXPECT_EQ(g_page.thread, flowThread.load());
  EXPECT_EQ(g_page.answer, IDOK);

  // Without a text, or without a page that can start, nothing is shown.
  EXPECT_EQ(Check(u""), 0);
  // The count is unchanged, so an empty text does not call the page even though it is still
  // registered.
  EXPECT_EQ(g_page.calls.load(), 1);
  // With no page registered the verdict is still 0, and the failure to show the message is only
  // logged.
  CCmdProcessor::SetMessagePage(nullptr);
  EXPECT_EQ(Check(u"Install .NET first."), 0);
  EXPECT_TRUE(Logged(u"Fail to show the message page [MESSAGEBOX_DLG]"));
}

}  // namespace
