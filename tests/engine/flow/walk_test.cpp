// The flow walk through the real flow thread and pipe: each case starts a
// small flow of walk.xml, answers its pages and checks the commands it ran.
#include "tests/engine/flow/flow_test_support.h"

namespace {

using namespace flowtest;

struct WalkCase {
  const char* name;
  const char16_t* flow;
  // Answers in the order the pages open, not tied to page names. A flow that opens more pages than
  // there are answers stays waiting at the first unanswered one.
  std::deque<Reaction> pages;
  std::vector<std::u16string> commands;
};

// Lets GoogleTest show the case's name in a failure instead of the raw bytes of the structure.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class Walk : public FlowTest, public ::testing::WithParamInterface<WalkCase> {};

// The whole command list is compared, so a command too many, a missing one or a wrong order all
// fail. RunUntilIdle must come first: the flow runs on its own thread, and its list is complete
// only when that thread waits or has ended.
TEST_P(Walk, RunsTheExpectedCommands) {
  const WalkCase& c = GetParam();
  LoadFlowFixture("walk.xml");
  StartFlow(c.flow, c.pages);
  RunUntilIdle();
  EXPECT_EQ(Commands(), c.commands);
}

// Conditions stop as soon as they are decided. In IF_OR, Next(1) at FIRST is enough and SECOND is
// not opened; Next(0) makes the walk ask SECOND, whose answer then decides. IF_AND mirrors this,
// stopping at a 0. Any value but 0 counts as true, as Next(7) with Next(-1) shows. A SWITCH
// compares the exact number instead: -1 has a case of its own, and 9, matching none, takes the
// default.
const WalkCase kWalkCases[] = {
    // The IF's own command opened the page: the page result decides, never -2.
    {"IfWithoutCmd1True", u"IF_PLAIN", {Next(5)}, {u"open_dlg ASK", u"update_result yes", u"update_result after", u"terminate"}},
    {"IfWithoutCmd1False", u"IF_PLAIN", {Next(0)}, {u"open_dlg ASK", u"update_result no", u"update_result after", u"terminate"}},
    // The page result reaches the IF through "get_previous_result".
    {"PreviousResultTrue", u"IF_PREVIOUS", {Next(3)}, {u"open_dlg ASK", u"get_previous_result", u"update_result yes", u"terminate"}},
    {"PreviousResultFalse", u"IF_PREVIOUS", {Next(0)}, {u"open_dlg ASK", u"get_previous_result", u"update_result no", u"terminate"}},
    {"OrFirstDecides", u"IF_OR", {Next(1)}, {u"open_dlg FIRST", u"update_result yes", u"terminate"}},
    {"OrSecondFalse", u"IF_OR", {Next(0), Next(0)}, {u"open_dlg FIRST", u"open_dlg SECOND", u"update_result no", u"terminate"}},
    {"OrSecondTrue", u"IF_OR", {Next(0), Next(1)}, {u"open_dlg FIRST", u"open_dlg SECOND", u"update_result yes", u"terminate"}},
    {"AndFirstDecides", u"IF_AND", {Next(0)}, {u"open_dlg FIRST", u"update_result no", u"terminate"}},
    {"AndSecondFalse", u"IF_AND", {Next(1), Next(0)}, {u"open_dlg FIRST", u"open_dlg SECOND", u"update_result no", u"terminate"}},
    {"AndBothTrue", u"IF_AND", {Next(7), Next(-1)}, {u"open_dlg FIRST", u"open_dlg SECOND", u"update_result yes", u"terminate"}},
    {"OwnChildrenWhenTrue", u"IF_OWN_CHILDREN", {Next(1)},
     {u"open_dlg ASK", u"update_result own1", u"update_result own2", u"update_result after", u"terminate"}},
    {"FalseChildWhenFalse", u"IF_OWN_CHILDREN", {Next(0)}, {u"open_dlg ASK", u"update_result no", u"update_result after", u"terminate"}},
    {"TrueWithoutOwnChildGoesOn", u"IF_ONLY_FALSE", {Next(1)}, {u"open_dlg ASK", u"update_result after", u"terminate"}},
    {"FalseBranchOfOnlyFalse", u"IF_ONLY_FALSE", {Next(0)}, {u"open_dlg ASK", u"update_result no", u"update_result after", u"terminate"}},
    // Element names in any case; branches only in upper case.
    {"LowerCaseBranchIsPassedOver", u"IF_LOWER_CASE", {Next(1)}, {u"open_dlg ASK", u"update_result own", u"terminate"}},
    {"SwitchCase", u"SWITCH_FLOW", {Next(2)}, {u"open_dlg PICK", u"update_result two", u"update_result after", u"terminate"}},
    {"SwitchNegativeCase", u"SWITCH_FLOW", {Next(-1)}, {u"open_dlg PICK", u"update_result minus", u"update_result after", u"terminate"}},
    {"SwitchEmptyCase", u"SWITCH_FLOW", {Next(3)}, {u"open_dlg PICK", u"update_result after", u"terminate"}},
    {"SwitchCaseOfALabel", u"SWITCH_FLOW", {Next(4)}, {u"open_dlg PICK", u"update_result after", u"terminate"}},
    {"SwitchDefault", u"SWITCH_FLOW", {Next(9)}, {u"open_dlg PICK", u"update_result default", u"update_result after", u"terminate"}},
    {"SwitchWithoutDefault", u"SWITCH_NO_DEFAULT", {Next(5)}, {u"open_dlg PICK", u"update_result after", u"terminate"}},
    // A missing label is passed over; of two labels the first wins, and one
    // at a branch's end leaves the branch.
    {"GotoMissingAndDuplicateLabel", u"GOTO_FLOW", {},
     {u"update_result start", u"update_result after_missing", u"update_result after_if", u"update_result second_label", u"terminate"}},
    {"GotoAsFirstChild", u"GOTO_FIRST_CHILD", {},
     {u"is_agent_already_installed", u"update_result inside", u"is_agent_already_installed", u"terminate"}},
    // A jump back to itself that reaches no command fails and is passed over.
    {"GotoLoopWithoutCommand", u"GOTO_LOOP", {}, {u"update_result out", u"terminate"}},
    // The fall-back flow runs when the requested one is missing.
    {"MissingFlowFallsBack", u"NOT_THERE", {}, {u"update_result install", u"terminate"}},
    {"EmptyFlowRunsNothing", u"EMPTY_FLOW", {}, {}},
};

// The names become part of the test names, so they must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Flows, Walk, ::testing::ValuesIn(kWalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

using WalkLog = FlowTest;

// A "Next Command" line holds the name, param0 to param4 and the number, which is why empty fields
// leave rows of commas. Choosing a command is logged before running it, and after a page the
// thread logs that it waits. It waits after terminate as well, so the thread is still alive there
// and ends only with the record that StopFlow writes.
TEST_F(WalkLog, TheStartAndEachMoveAreLogged) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"IF_PLAIN", {Next(1)});
  RunUntilIdle();
  EXPECT_TRUE(LoggedInOrder({
      u"[Flow Thread] Init Flow Manager Succes ==> [IF_PLAIN]",
      u"Next Command [open_dlg,ASK,,,,,0]",
      u"COMMAND : cmd = [open_dlg] param0 = [ASK] param1 = [] param2 = [] param3 = [] param4 = [] option = [] dwParam = [0]",
      u"[Flow Thread]Wait Command result ... ",
      u"Next Command [update_result,yes,,,,,0]",
      u"Next Command [update_result,after,,,,,0]",
      u"Next Command [terminate,,,,,,0]",
      u"[Flow Thread]Wait Command result ... ",
  }));
  StopFlow();
  EXPECT_TRUE(Logged(u"[Flow Thread]Flow Thread Terminated!!!"));
}

// The success line names the requested flow even though the fall-back runs. Only the "not found"
// line before it reveals the switch, so the order of the two matters when reading a log.
TEST_F(WalkLog, AMissingFlowIsLoggedBeforeTheFallBack) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"NOT_THERE");
  RunUntilIdle();
  EXPECT_TRUE(LoggedInOrder({u"NOT_THERE flow path not found!!", u"[Flow Thread] Init Flow Manager Succes ==> [NOT_THERE]"}));
}

// This text holds neither the requested flow nor INSTALL, the fall-back. Nothing is left to run,
// so the thread ends by itself, without a terminate record and before any command.
TEST_F(WalkLog, WithoutTheFallBackTheThreadEnds) {
  LoadFlowText("<?xml version=\"1.0\"?><FLOW><OTHER><COMMAND cmd=\"update_result\"/></OTHER></FLOW>");
  StartFlow(u"NOT_THERE");
  RunUntilIdle();
  EXPECT_TRUE(FlowThreadEnded());
  EXPECT_TRUE(LoggedInOrder({u"NOT_THERE flow path not found!!", u"[Flow Thread]Init Flow Manager fail!!!"}));
  EXPECT_TRUE(Commands().empty());
}

// A count of exactly 1 shows that the thread does not keep retrying a move that failed.
TEST_F(WalkLog, AnEmptyFlowFailsItsFirstMoveAndShowsNothing) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"EMPTY_FLOW");
  RunUntilIdle();
  EXPECT_EQ(Count(u"[Flow Thread]Get Next command fail!!!"), 1u);
  EXPECT_TRUE(wizard_.requests.empty());
}

// The first failure comes right after the single command, when the walk finds nothing to follow
// it. The thread then waits for a record, and the written Next makes it try once more: the count
// rises to 2, no command is repeated, and the thread stays alive.
TEST_F(WalkLog, TheEndOfAFlowWaitsAndEveryLaterNextFailsTheSameWay) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"NO_TERMINATE");
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"update_result only"}));
  EXPECT_EQ(Count(u"[Flow Thread]Get Next command fail!!!"), 1u);
  Write(Next(0));
  RunUntilIdle();
  EXPECT_EQ(Count(u"[Flow Thread]Get Next command fail!!!"), 2u);
  EXPECT_EQ(Commands().size(), 1u);
  EXPECT_FALSE(FlowThreadEnded());
}

// The command of an unknown element is run, but the search for its successor fails. The walk keeps
// its place there, so the written Next fails too, giving two failures and still only two commands.
TEST_F(WalkLog, AnUnknownElementRunsButTheWalkCannotLeaveIt) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"UNKNOWN_ELEMENT");
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"update_result before", u"update_result odd"}));
  Write(Next(0));
  RunUntilIdle();
  EXPECT_EQ(Commands().size(), 2u);
  EXPECT_EQ(Count(u"[Flow Thread]Get Next command fail!!!"), 2u);
}

// One answer is given for two pages: the first page is answered, and the flow waits at the second
// with both requests recorded. The second record's empty param1 proves the clearing, since "one"
// from the first would otherwise still be there.
TEST_F(WalkLog, TheRecordTakesTheElementsAttributesExpandedAndIsClearedBetweenCommands) {
  LoadFlowFixture("walk.xml");
  StartFlow(u"RECORD", {Next(0)});
  RunUntilIdle();
  ASSERT_EQ(wizard_.requests.size(), 2u);
  const __COMMAND_INFO& first = wizard_.requests[0].record;
  EXPECT_EQ(std::u16string(first.param0), u"FROM_DATA");
  EXPECT_EQ(std::u16string(first.param1), u"one");
  EXPECT_EQ(std::u16string(first.param4), u"four");
  // The number may be written in hexadecimal or decimal in the flow, but the log shows decimal:
  // 0x1F appears as 31 in the line checked at the end.
  EXPECT_EQ(first.dwParam, 0x1Fu);
  const __COMMAND_INFO& second = wizard_.requests[1].record;
  EXPECT_EQ(std::u16string(second.param0), u"SECOND");
  EXPECT_EQ(std::u16string(second.param1), u"");
  EXPECT_EQ(second.dwParam, 42u);
  EXPECT_TRUE(Logged(u"Next Command [open_dlg,FROM_DATA,one,two,three,four,31]"));
}

}  // namespace
