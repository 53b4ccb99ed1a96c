// Starts that cannot go on: data files missing or broken, and a flow that
// cannot start. Each ends the program after its log line, with no window left.
#include <ostream>

#include "tests/e2e/e2e_support.h"

namespace {

struct Case {
  const char* name;
  const char* file;      // the data file changed
  const char* contents;  // its new contents; nullptr deletes it
  const char* line;      // the log line that tells why
};
// ctest names the case, not its bytes.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BadStart : public e2e::Run, public ::testing::WithParamInterface<Case> {};

TEST_P(BadStart, EndsWithItsLogLine) {
  const Case& c = GetParam();
  UseFixture("Flow.xml");
  const std::string path = folder_ + "/Data/" + c.file;
  if (c.contents) plvtest::WriteHostFile(path, c.contents);
  else e2e::fs::remove(path);
  const pid_t pid = Start();
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, c.line), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadStart,
    ::testing::Values(Case{"FlowMissing", "Flow.xml", nullptr, "Load Script Files Fail!!!"},
                      Case{"SetupBroken", "Setup.xml", "<SETUP><PROGRAM_INFO>", "Load Script Files Fail!!!"},
                      Case{"DataMissing", "Data.xml", nullptr, "Load Script Files Fail!!!"},
                      Case{"NoFlowToRun", "Flow.xml", "<?xml version=\"1.0\"?><FLOW><OTHER/></FLOW>",
                           "[Flow Thread]Init Flow Manager fail!!!"}),
    [](const auto& info) { return std::string(info.param.name); });

class OptionalFiles : public e2e::Run {};

TEST_F(OptionalFiles, WithoutStringsThePagesShowTheirTokens) {
  UseFixture("Flow.xml");
  e2e::fs::remove(folder_ + "/Data/String.xml");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  EXPECT_NE(Find("NAVI_MAIN/NEXT_BTN").find("text=\"@BTN_NEXT@\""), std::string::npos) << Find("NAVI_MAIN/NEXT_BTN");
  Auto("answer ok");
  Auto("close WIZARD");
  EXPECT_EQ(WaitExit(pid), 0);
}

}  // namespace
