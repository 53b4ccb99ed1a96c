// The command processor on its own: the "#name#" replacement, the dispatch,
// the out values of its commands, the unknown-name path to the plug-in host.
#include <mutex>
#include <stdexcept>

#include "tests/engine/flow/flow_test_support.h"

#include "platform/base/handles.h"
#include "platform/process/sync.h"

#include "platform/base/text.h"

namespace {

using namespace flowtest;

// Zeroes the whole record first, so the fields without an argument here, such as param2 and
// option, stay empty and show as "[]" in the COMMAND log lines that the tests compare in full.
__COMMAND_INFO Record(const char16_t* cmd, const char16_t* p0 = u"", const char16_t* p1 = u"", DWORD64 number = 0) {
  __COMMAND_INFO r{};
  plat::CopyTruncate(r.cmd, 256, cmd);
  plat::CopyTruncate(r.param0, 1024, p0);
  plat::CopyTruncate(r.param1, 1024, p1);
  r.dwParam = number;
  return r;
}

// Runs commands directly on the test thread, with no flow thread or pipe started. The fixture has
// to be loaded before Init, because loading is what opens the product key that Init receives. The
// null owner means that no window gets requests.
class Processor : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    LoadFlowFixture("requests.xml");
    processor_.Init(g_ScriptManager.GetProductKey().m_hKey, nullptr);
  }
  DWORD Run(const __COMMAND_INFO& r, LONG* out) { return processor_.ExecuteCmd(&r, out); }
  // Goes through the set_variable command, so each test that uses it also exercises that command.
  // A failed ASSERT leaves only this helper; the calling test runs on.
  void Set(const char16_t* name, const std::u16string& value) {
    LONG out = 0;
    ASSERT_EQ(Run(Record(u"set_variable", name, value.c_str()), &out), 0u);
  }
  // ChangeString edits the buffer in place, and `capacity` counts characters with the terminator
  // included. The 0 expected here also holds when a replacement is cut or left out, so a caller
  // can tell these cases only from the text returned.
  std::u16string Change(const std::u16string& text, DWORD capacity = 1024) {
    std::vector<WCHAR> buffer(capacity, 0);
    plat::CopyTruncate(buffer.data(), capacity, text);
    EXPECT_EQ(processor_.ChangeString(buffer.data(), capacity), 0u);
    return std::u16string(plat::BufferView(buffer.data(), capacity));
  }
  CCmdProcessor processor_;
};

struct ReplaceCase {
  const char* name;
  std::u16string text;
  std::u16string expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class Replacement : public Processor, public ::testing::WithParamInterface<ReplaceCase> {};

// UNSET is deliberately not set, so cases can tell a missing variable from EMPTY, which exists
// with no value. LONG is stored with 300 characters to exceed the 255 that a replacement delivers.
TEST_P(Replacement, TakesTheCommandVariables) {
  Set(u"NAME", u"abc");
  Set(u"HASH", u"#");
  Set(u"EMPTY", u"");
  Set(u"LONG", std::u16string(300, u'v'));
  EXPECT_EQ(Change(GetParam().text), GetParam().expected);
}

// In "#HASH#NAME#NAME#", the token "#HASH#" becomes "#" and the scan resumes at "NAME#NAME#". The
// inserted "#" is already behind it, so the plain "NAME" stays, and the next token found is
// "#NAME#", giving "#NAMEabc". A rescan of inserted text would give a different result. "#name#"
// comes out empty because only NAME is set and variable names are case-sensitive.
const ReplaceCase kReplaceCases[] = {
    {"AVariable", u"a#NAME#b", u"aabcb"},
    {"EveryOccurrence", u"#NAME#-#NAME#", u"abc-abc"},
    {"AnUnsetNameGivesNothing", u"x#UNSET#y", u"xy"},
    {"AnEmptyValueGivesNothing", u"x#EMPTY#y", u"xy"},
    {"ASingleHashStays", u"100# sure", u"100# sure"},
    {"NamesAreExact", u"#name#", u""},
    // The scan goes on after the inserted value, never inside it.
    {"TheScanGoesOnAfterTheValue", u"x#NAME#y#UNSET#z#", u"xabcyz#"},
    {"AnInsertedHashOpensNoToken", u"#HASH#NAME#NAME#", u"#NAMEabc"},
    {"AValueIsCutTo255", u"#LONG#", std::u16string(255, u'v')},
};

INSTANTIATE_TEST_SUITE_P(Texts, Replacement, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The token's six characters fit into the buffer of 8, but the value's eight do not: seven are
// kept and the last place holds the terminator.
TEST_F(Processor, AReplacementIsCutToTheTextsCapacity) {
  Set(u"NAME", u"abcdefgh");
  EXPECT_EQ(Change(u"#NAME#", 8), u"abcdefg");
}

// Each value has exactly 255 characters, so none is cut on its own, but 20 of them make 5100
// characters, more than the buffer's 4096. The text then comes back with all its tokens in place
// rather than partly replaced, and the call still returns 0.
TEST_F(Processor, AReplacementThatOutgrowsTheWorkingCopyIsLeftOut) {
  Set(u"BIG", std::u16string(255, u'b'));
  std::u16string text;
  for (int i = 0; i < 20; ++i) text += u"#BIG#";
  EXPECT_EQ(Change(text, 4096), text);
}

// ChangeString overwrites its buffer, so ExecuteCmd must expand a copy of the record. Otherwise a
// record run twice would keep the values of its first run. The log line shows the expanded text,
// not the token.
TEST_F(Processor, ACommandRunsWithItsTokensReplacedAndTheCallersRecordUntouched) {
  Set(u"PAGE", u"WELCOME");
  __COMMAND_INFO r = Record(u"update_result", u"#PAGE#");
  LONG out = 0;
  EXPECT_EQ(Run(r, &out), 0u);
  EXPECT_EQ(std::u16string(r.param0), u"#PAGE#");
  EXPECT_TRUE(Logged(u"COMMAND : cmd = [update_result] param0 = [WELCOME] param1 = [] param2 = [] param3 = [] param4 = [] "
                     u"option = [] dwParam = [0]"));
}

// 55 is a marker: a rejected call must leave the out value as the caller set it. The check comes
// before logging, so neither call adds a COMMAND line.
TEST_F(Processor, NoRecordOrAnEmptyNameGives87AndLogsNothing) {
  LONG out = 55;
  EXPECT_EQ(processor_.ExecuteCmd(nullptr, &out), 87u);
  EXPECT_EQ(Run(Record(u""), &out), 87u);
  EXPECT_EQ(out, 55);
  EXPECT_TRUE(Commands().empty());
}

// Unlike an empty name, an unknown one is logged as a command although it fails, so a COMMAND line
// alone does not prove that a command was handled.
TEST_F(Processor, ANameNoOneKnowsGives13) {
  LONG out = 55;
  EXPECT_EQ(Run(Record(u"no_such_command"), &out), 13u);
  EXPECT_EQ(out, 55);
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"no_such_command"}));
}

struct OutCase {
  const char16_t* cmd;
  const char16_t* p0;
  const char16_t* p1;
  LONG expected;  // the out value, which starts at 77
};

void PrintTo(const OutCase& c, std::ostream* os) { *os << plat::Utf16ToUtf8(c.cmd) << "(" << plat::Utf16ToUtf8(c.p0) << ")"; }

class OutValue : public Processor, public ::testing::WithParamInterface<OutCase> {};

// The out value starts at 77, so a row that expects 77 states that the command succeeds without
// writing it. The -9 stored beforehand is what get_previous_result has to hand back.
TEST_P(OutValue, IsWhatTheCommandAnswers) {
  Set(u"SET", u"Value");
  processor_.SetPreviousResult(-9);
  const OutCase& c = GetParam();
  LONG out = 77;
  EXPECT_EQ(Run(Record(c.cmd, c.p0, c.p1), &out), 0u);
  EXPECT_EQ(out, c.expected);
}

// An unset variable compares equal to an empty text, so check_variable with UNSET and "" gives 1,
// while an empty name gives 0. check_option differs: EMPTY compared with "" gives 0. Values are
// compared without regard to case ("Value" matches "VALUE"), and command names are too, as the
// OPEN_DLG row shows.
const OutCase kOutCases[] = {
    {u"check_variable", u"SET", u"VALUE", 1},
    {u"check_variable", u"SET", u"other", 0},
    {u"check_variable", u"UNSET", u"", 1},
    {u"check_variable", u"", u"", 0},
    {u"check_option", u"COLOR", u"blue", 1},
    {u"check_option", u"COLOR", u"red", 0},
    {u"check_option", u"EMPTY", u"", 0},
    {u"check_option", u"MISSING", u"x", 0},
    {u"check_option", u"", u"Blue", 0},
    {u"get_previous_result", u"", u"", -9},
    {u"is_start_from_showmodel", u"", u"", 0},
    {u"is_start_from_connecttype", u"", u"", 0},
    {u"is_agent_already_installed", u"", u"", 1},
    {u"is_fw_support_api", u"", u"", 77},
    {u"update_result", u"", u"", 77},
    {u"start_suppress_hw", u"", u"", 77},
    {u"end_suppress_hw", u"", u"", 77},
    // Without an owner window nothing is sent, and pages let the flow go on.
    {u"open_dlg", u"P", u"", 0},
    {u"OPEN_DLG", u"P", u"", 0},
    {u"do_modal", u"P", u"", 0},
    {u"cancel", u"", u"", 77},
    {u"set_history", u"H", u"", 0},
    {u"set_history_section", u"S", u"", 0},
    {u"update_history", u"", u"", 0},
    {u"stop_pnp_thread", u"", u"", 0},
    {u"terminate", u"", u"", CMD_RESULT_WAIT},
    {u"stop_quick_search", u"", u"", 77},
};

INSTANTIATE_TEST_SUITE_P(Builtins, OutValue, ::testing::ValuesIn(kOutCases));

// "##" is a token with an empty name. Had the command stored "x" under that name, the text would
// come back as "x".
TEST_F(Processor, SetVariableWithAnEmptyNameDoesNothing) {
  LONG out = 0;
  EXPECT_EQ(Run(Record(u"set_variable", u"", u"x"), &out), 0u);
  EXPECT_EQ(Change(u"##"), u"");
}

// Two waits with a zero timeout both succeed, which shows a manual-reset event: an auto-reset one
// would be consumed by the first wait and the second would time out.
TEST_F(Processor, TheQuickSearchEventStartsSignalledAndStopRaisesTheFlag) {
  EXPECT_EQ(WaitForSingleObject(processor_.QuickSearchEvent(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(processor_.QuickSearchEvent(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(processor_.QuickSearchStopFlag().load(), 0);
  LONG out = 0;
  EXPECT_EQ(Run(Record(u"stop_quick_search"), &out), 0u);
  EXPECT_EQ(processor_.QuickSearchStopFlag().load(), 1);
}

// Names the program has no handler of its own for: the plug-in libraries answer them.
const char16_t* const kPluginPath[] = {u"show_help", u"print_test_page", u"Show_Help"};

struct PluginSeen {
  std::u16string cmd;
  std::u16string param0;
  DWORD dwParam;
  HWND owner;
  HWND paramWnd;
  HKEY key;
};
std::mutex g_seenLock;
std::vector<PluginSeen> g_seen;
// Chooses SeePlugin's answer. True writes 31 and claims the command; false leaves the out value
// alone, and the processor then reports 13.
bool g_handles = true;

// Records the call before it decides, so a refused command is still listed in g_seen. The name and
// param0 are copied into strings, which lets tests inspect them after the call has returned.
bool SeePlugin(HKEY key, __COMMAND_INFO* pCmd, LONG* pResult, const WCHAR* pszParam0, const WCHAR*, const WCHAR*,
               const WCHAR*, const WCHAR*, const WCHAR*, DWORD dwParam, HWND hOwner, HWND hParamWnd) {
  std::lock_guard lock(g_seenLock);
  g_seen.push_back({pCmd->cmd, pszParam0, dwParam, hOwner, hParamWnd, key});
  if (g_handles) *pResult = 31;
  return g_handles;
}

bool ThrowingPlugin(HKEY, __COMMAND_INFO*, LONG*, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*,
                    const WCHAR*, DWORD, HWND, HWND) {
  throw std::runtime_error("plug-in fault");
}

class PluginPath : public Processor {
 protected:
  void SetUp() override {
    Processor::SetUp();
    std::lock_guard lock(g_seenLock);
    g_seen.clear();
    g_handles = true;
    // The handler is set on the class, not on an object, so it also serves the second processor
    // that a test creates for itself.
    CCmdProcessor::SetPluginCommandHandler(&SeePlugin);
  }
  std::vector<std::u16string> SeenNames() {
    std::lock_guard lock(g_seenLock);
    std::vector<std::u16string> names;
    for (const auto& s : g_seen) names.push_back(s.cmd);
    return names;
  }
};

// The handler gets the name in the caller's spelling, "Show_Help" included. "Check_Variable" must
// not reach it, since built-in names match in any case.
TEST_F(PluginPath, TakesEveryNameWithoutAHandlerAndNoBuiltInOne) {
  std::vector<std::u16string> expected;
  for (const char16_t* name : kPluginPath) {
    LONG out = 0;
    EXPECT_EQ(Run(Record(name), &out), 0u) << plat::Utf16ToUtf8(name);
    EXPECT_EQ(out, 31);
    expected.push_back(name);
  }
  for (const char16_t* name : {u"set_variable", u"check_option", u"get_previous_result", u"update_result",
                               u"terminate", u"Check_Variable"}) {
    LONG out = 0;
    EXPECT_EQ(Run(Record(name), &out), 0u);
  }
  EXPECT_EQ(SeenNames(), expected);
}

TEST_F(PluginPath, ANameNoLibraryHandlesGives13) {
  g_handles = false;
  LONG out = 5;
  EXPECT_EQ(Run(Record(u"show_help", u"ITEM"), &out), 13u);
  EXPECT_EQ(out, 5);
}

// The same number travels twice: dwParam arrives unchanged, while the window argument is filled
// only if that number is a live window. So 12345 comes through as dwParam with a window of 0.
TEST_F(PluginPath, GetsTheOwnerAndAWindowInDwParamOnlyWhenTheyAreWindows) {
  uitest::Probe owner, target;
  ASSERT_TRUE(owner.Create());
  ASSERT_TRUE(target.Create());
  CCmdProcessor withOwner;
  withOwner.Init(g_ScriptManager.GetProductKey().m_hKey, &owner);
  LONG out = 0;
  EXPECT_EQ(ExecuteCmdWithParam(&withOwner, &out, u"show_help", u"TOPIC", target.GetSafeHwnd()), 0u);
  EXPECT_EQ(ExecuteCmdWithParam(&processor_, &out, u"show_help", u"", 12345), 0u);
  // SeePlugin takes this same non-recursive mutex, so it may be locked only after both commands
  // have returned.
  std::lock_guard lock(g_seenLock);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].param0, u"TOPIC");
  EXPECT_EQ(g_seen[0].owner, owner.GetSafeHwnd());
  EXPECT_EQ(g_seen[0].dwParam, target.GetSafeHwnd());
  EXPECT_EQ(g_seen[0].paramWnd, target.GetSafeHwnd());
  EXPECT_EQ(g_seen[0].key, g_ScriptManager.GetProductKey().m_hKey);
  EXPECT_EQ(g_seen[1].owner, 0u);
  EXPECT_EQ(g_seen[1].dwParam, 12345u);
  EXPECT_EQ(g_seen[1].paramWnd, 0u);
}

// The exception must not escape ExecuteCmd. Its result is the same 13 as for an unhandled name, so
// only the log line tells the two apart.
TEST_F(PluginPath, AFaultIsCaughtLoggedAndGives13) {
  CCmdProcessor::SetPluginCommandHandler(&ThrowingPlugin);
  LONG out = 0;
  EXPECT_EQ(Run(Record(u"show_help"), &out), 13u);
  EXPECT_TRUE(Logged(u"GPF !!! CCmdProcessor::ExecuteCmd !!!"));
}

// The log prints dwParam in decimal: 0x1234 is 4660.
TEST_F(Processor, ExecuteCmdWithParamNeedsAProcessor) {
  LONG out = 0;
  EXPECT_EQ(ExecuteCmdWithParam(nullptr, &out, u"update_result", u"", 0), 87u);
  EXPECT_EQ(ExecuteCmdWithParam(&processor_, &out, u"update_result", u"X", 0x1234), 0u);
  EXPECT_TRUE(Logged(u"COMMAND : cmd = [update_result] param0 = [X] param1 = [] param2 = [] param3 = [] param4 = [] "
                     u"option = [] dwParam = [4660]"));
}

// GetMessage returns FALSE for WM_QUIT, so this first message proves that terminate ended the loop
// of the owner's thread. The out value CMD_RESULT_WAIT tells the flow to wait instead of moving
// on.
TEST_F(Processor, TerminateHidesTheOwnerAndEndsItsLoop) {
  uitest::Probe owner;
  ASSERT_TRUE(owner.Create(WS_POPUP | WS_VISIBLE));
  CCmdProcessor withOwner;
  withOwner.Init(0, &owner);
  LONG out = 0;
  EXPECT_EQ(ExecuteCmdWithParam(&withOwner, &out, u"terminate", u"", 0), 0u);
  EXPECT_EQ(out, CMD_RESULT_WAIT);
  EXPECT_FALSE(IsWindowVisible(owner));
  MSG m;
  EXPECT_EQ(GetMessage(&m, 0, 0, 0), FALSE);
}

}  // namespace
