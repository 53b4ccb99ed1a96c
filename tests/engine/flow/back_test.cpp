// Back steps through the real flow thread and pipe: the back table, counts,
// the commands passed over, and Back past the first page.
#include "tests/engine/flow/flow_test_support.h"

#include "platform/base/format.h"

namespace {

using namespace flowtest;

// What the three Nexts produce before any Back. H is no page, so the flow runs it between P2 and
// P3 without waiting for an answer.
const std::vector<std::u16string> kForward = {u"open_dlg P1", u"open_dlg P2", u"update_history H", u"open_dlg P3",
                                              u"open_dlg P4"};

struct BackCase {
  const char* name;
  DWORD count;
  std::vector<std::u16string> after;  // the commands the Back runs
};

// GoogleTest finds this by overload and prints the case's name in failures instead of its raw
// bytes.
void PrintTo(const BackCase& c, std::ostream* os) { *os << c.name; }

class BackCount : public FlowTest, public ::testing::WithParamInterface<BackCase> {};

// From P4, with P1, P2, H and P3 on the back table.
TEST_P(BackCount, RunsOnlyTheStepItLandsOnAndTheHistoryOnTheWay) {
  const BackCase& c = GetParam();
  LoadFlowFixture("back.xml");
  // One reaction is used up for each page that opens: P1, P2 and P3 answer Next and P4 answers
  // Back. No reaction is left for the page the Back opens, so the flow comes to rest there.
  StartFlow(u"PAGES", {Next(0), Next(0), Next(0), Back(c.count)});
  RunUntilIdle();
  std::vector<std::u16string> expected = kForward;
  expected.insert(expected.end(), c.after.begin(), c.after.end());
  EXPECT_EQ(Commands(), expected);
}

// The table is walked from its newest entry: P3, H, P2, P1. A count of 3 passes P3, runs H on the
// way and lands on P2. A count of 2 lands on H, which is no page, and so reaches P2 as well.
const BackCase kBackCases[] = {
    {"ZeroCountsAsOne", 0, {u"open_dlg P3 <back>"}},
    {"One", 1, {u"open_dlg P3 <back>"}},
    // Landing on a step that is no page goes on backwards to a page.
    {"TwoLandsOnTheHistoryAndGoesOn", 2, {u"update_history H <back>", u"open_dlg P2 <back>"}},
    {"ThreeSkipsAPageButRunsTheHistory", 3, {u"update_history H <back>", u"open_dlg P2 <back>"}},
    {"AboveSixtyFourCountsAsOne", 100, {u"open_dlg P3 <back>"}},
    // More steps than the table holds: the Back ends on the first page.
    {"PastTheFirstPage", 64, {u"update_history H <back>", u"open_dlg P1 <back>"}},
};

// The lambda gives the tests readable names, so each name in the table must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Counts, BackCount, ::testing::ValuesIn(kBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

using BackTable = FlowTest;

// H runs just before P2 opens. Anything left from an earlier step would show up in param1 or
// dwParam of P2's record, so the empty values prove that the record was cleared.
TEST_F(BackTable, EachStepOfAMultiStepBackStartsFromAClearedRecord) {
  LoadFlowFixture("back.xml");
  StartFlow(u"PAGES", {Next(0), Next(0), Next(0), Back(3)});
  RunUntilIdle();
  ASSERT_FALSE(wizard_.requests.empty());
  const Request& last = wizard_.requests.back();
  EXPECT_EQ(last.type, WIZARD_OPEN_DLG);
  EXPECT_EQ(std::u16string(last.record.param0), u"P2");
  EXPECT_EQ(std::u16string(last.record.param1), u"");
  EXPECT_EQ(last.record.dwParam, 0u);
  EXPECT_EQ(std::u16string(last.record.option), u"back");
}

TEST_F(BackTable, AHistoryStepPassedOverRunsBeforeTheNextStepBackIsTaken) {
  LoadFlowFixture("back.xml");
  StartFlow(u"PAGES", {Next(0), Next(0), Next(0), Back(3)});
  RunUntilIdle();
  const std::vector<std::u16string> lines = Lines();
  // Gives the index of the first matching line, or lines.size() when there is none. The two
  // ASSERT_LT checks below catch that, so a missing line cannot pass as a late one.
  auto first = [&](auto match) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (match(lines[i])) return i;
    return lines.size();
  };
  const std::size_t history = first([](const std::u16string& l) {
    return l.rfind(u"COMMAND : cmd = [update_history]", 0) == 0 && l.find(u"option = [back]") != std::u16string::npos;
  });
  // This line is logged when the step to P2 is taken from the table, so H's command line must
  // stand before it.
  const std::size_t toP2 = first([](const std::u16string& l) { return l == u"Back Command [open_dlg,P2,,,,,0]"; });
  ASSERT_LT(history, lines.size());
  ASSERT_LT(toP2, lines.size());
  EXPECT_LT(history, toP2);
}

TEST_F(BackTable, AHistoryStepRunOnTheWayIsNotRunAgainWhenTheBackLandsOnIt) {
  LoadFlowFixture("back.xml");
  // The table holds H and P1 when P2 answers with Back(5). The walk passes P1, runs H and finds
  // nothing more, so it ends with the failure line instead of running H again as the landing step.
  StartFlow(u"HISTORY_FIRST", {Next(0), Back(5)});
  RunUntilIdle();
  // P1 is passed over; H runs once, on the way.
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"update_history H", u"open_dlg P1", u"open_dlg P2",
                                                     u"update_history H <back>"}));
  EXPECT_EQ(Count(u"[Flow Thread]Get Back command fail!!!"), 1u);
}

TEST_F(BackTable, AfterABackTheWalkGoesOnFromThePageItLandedOn) {
  LoadFlowFixture("back.xml");
  // The Back lands on P1, and the next two Nexts must repeat the walk from there: P2, then H and
  // P3.
  StartFlow(u"PAGES", {Next(0), Back(1), Next(0), Next(0)});
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"open_dlg P1", u"open_dlg P2", u"open_dlg P1 <back>",
                                                     u"open_dlg P2", u"update_history H", u"open_dlg P3"}));
}

// On the first page nothing has been recorded yet. The failed Back must leave the flow's position
// alone, or the Next written afterwards would not lead to P2.
TEST_F(BackTable, BackWithAnEmptyTableRunsNothingAndMovesNothing) {
  LoadFlowFixture("back.xml");
  StartFlow(u"PAGES", {Back(1)});
  RunUntilIdle();
  EXPECT_EQ(Count(u"[Flow Thread] FLOW_CMD_BACK.. Get back command fail!!!"), 1u);
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"open_dlg P1"}));
  // The user's Next on the page still shown goes on from it.
  Write(Next(0));
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"open_dlg P1", u"open_dlg P2"}));
}

TEST_F(BackTable, APageStepPassedTwiceInARowIsRecordedOnceAndTheCurrentTopIsDropped) {
  LoadFlowFixture("back.xml");
  // ASK answers 1 twice and is shown three times, always at the same path. Both passes report
  // success but only one entry is made. The Back drops that entry because it is the page on
  // screen, and then takes P0.
  StartFlow(u"LOOP", {Next(0), Next(1), Next(1), Back(1)});
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"open_dlg P0", u"open_dlg ASK", u"open_dlg ASK", u"open_dlg ASK",
                                                     u"open_dlg P0 <back>"}));
  const std::u16string ask = u"LOOP/IF[@cmd=\"open_dlg\"and @param0=\"ASK\"and @step_dlg=\"TRUE\"]";
  EXPECT_EQ(Count(u"Add to back table [" + ask + u"]"), 1u);
  EXPECT_EQ(Count(u"Add Back Table [" + ask + u"] : Success"), 2u);
  EXPECT_TRUE(LoggedInOrder({u" Back Path[" + ask + u"] was same with current path, so delete it!!",
                             u"Delete From back table [" + ask + u"]",
                             u"Delete From back table [LOOP/COMMAND[@cmd=\"open_dlg\"and @param0=\"P0\"and @step_dlg=\"TRUE\"]]",
                             u"Back Command [open_dlg,P0,,,,,0]"}));
}

TEST_F(BackTable, BackWhileAnIfWaitsForItsSecondConditionRunsTheEarlierStepsOwnCommand) {
  LoadFlowFixture("back.xml");
  // A answers 0 and leads to B; B answers 1 and leads to its second page, B2. Back from B2 reopens
  // A, so the next 1 must count as A's answer and lead to A2, not be taken for B2's. The last 1
  // then gives a_yes.
  StartFlow(u"COND_BACK", {Next(0), Next(1), Back(1), Next(1), Next(1)});
  RunUntilIdle();
  EXPECT_EQ(Commands(), (std::vector<std::u16string>{u"open_dlg A", u"open_dlg B", u"open_dlg B2", u"open_dlg A <back>",
                                                     u"open_dlg A2", u"update_result a_yes", u"open_dlg B"}));
}

// The back table has room for 64 steps. The flow is 66 steps marked as page steps, so S65 and S66
// fail to be recorded but still run, followed by terminate: 67 commands.
TEST_F(BackTable, TheSixtyFifthPageStepIsNotRecordedAndTheFlowGoesOn) {
  std::string flow = "<?xml version=\"1.0\"?><FLOW><BIG>";
  for (int i = 1; i <= 66; ++i)
    flow += "<COMMAND cmd=\"set_history_section\" param0=\"S" + std::to_string(i) + "\" step_dlg=\"TRUE\"/>";
  flow += "<COMMAND cmd=\"terminate\"/></BIG></FLOW>";
  LoadFlowText(flow);
  StartFlow(u"BIG");
  RunUntilIdle();
  auto path = [](int i) {
    return plat::Format(u"BIG/COMMAND[@cmd=\"set_history_section\"and @param0=\"S%d\"and @step_dlg=\"TRUE\"]", i);
  };
  EXPECT_TRUE(Logged(u"Add Back Table [" + path(64) + u"] : Success"));
  EXPECT_TRUE(Logged(u"Add Back Table [" + path(65) + u"] : Fail"));
  EXPECT_TRUE(Logged(u"Add Back Table [" + path(66) + u"] : Fail"));
  std::vector<std::u16string> commands = Commands();
  ASSERT_EQ(commands.size(), 67u);
  EXPECT_EQ(commands.back(), u"terminate");

  // Back from the end: every recorded step, newest first, then nothing left.
  Write(Back(1));
  RunUntilIdle();
  commands = Commands();
  // These steps open no page, so a single Back(1) goes on through all 64 entries, from S64 down to
  // S1. S65 and S66 were not recorded and do not run again.
  ASSERT_EQ(commands.size(), 67u + 64u);
  EXPECT_EQ(commands[67], u"set_history_section S64 <back>");
  EXPECT_EQ(commands.back(), u"set_history_section S1 <back>");
  EXPECT_EQ(Count(u"[Flow Thread]Get Back command fail!!!"), 1u);
  EXPECT_EQ(wizard_.requests.back().type, WIZARD_SET_HISTORY_SECTION);
}

TEST_F(BackTable, TheValueOfABackRecordIsThePreviousResult) {
  LoadFlowFixture("back.xml");
  std::vector<LONG> previous;
  // Runs inside the wizard's handling of a request, before the page's answer is posted, so it
  // reads the result that the command before this page left behind.
  wizard_.onRequest = [&](WPARAM, const __COMMAND_INFO*) {
    LONG out = -100;
    ASSERT_EQ(ExecuteCmdWithParam(glGetCmdProcessor(), &out, u"get_previous_result", u"", 0), 0u);
    previous.push_back(out);
  };
  StartFlow(u"PAGES", {Next(7), Back(1)});
  RunUntilIdle();
  EXPECT_TRUE(Logged(u"Back Command [open_dlg,P1,,,,,0]"));
  // The first page sees 0, P2 sees the 7 that P1 was answered with, and P1 opened by the Back sees
  // 0, the last value in its back record.
  EXPECT_EQ(previous, (std::vector<LONG>{0, 7, 0}));
}

}  // namespace
