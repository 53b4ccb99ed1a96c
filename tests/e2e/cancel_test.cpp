// Leaving the wizard before its end: the cancel question from the Cancel
// button, Esc and the close box, answered both ways.
#include <ostream>

#include "tests/e2e/e2e_support.h"

namespace {

struct Way {
  const char* name;
  const char* action;  // the plvauto command that asks to cancel
};
// ctest names the case, not its bytes.
inline void PrintTo(const Way& c, std::ostream* os) { *os << c.name; }

class CancelQuestion : public e2e::Run, public ::testing::WithParamInterface<Way> {};

TEST_P(CancelQuestion, NoKeepsThePageAndYesEndsTheRun) {
  UseFixture("Flow.xml");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));

  Auto("answer cancel");
  Auto("idle");
  Auto(GetParam().action);
  Auto("idle");
  const std::string boxes = Auto("boxes");
  EXPECT_NE(boxes.find("text=\"Do you want to stop the setup?\""), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("caption=\"Pellavo printer\""), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("flags=0x1131"), std::string::npos) << boxes;
  ASSERT_TRUE(WaitPage("TEST_PAGE")) << "declined: the page stays and takes input";
  EXPECT_TRUE(Enabled("WIZARD"));
  // A declined question leaves the page able to go on.
  Next();
  ASSERT_TRUE(WaitPage("CONFIRM"));

  Auto("answer ok");
  Auto(GetParam().action);
  EXPECT_EQ(WaitExit(pid), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Send Process Cancel Message to current dialog"), 1) << log;
  EXPECT_EQ(Reg(std::string("query ") + kProductKey).code, 1) << "the product key is deleted at exit";
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelQuestion,
                         ::testing::Values(Way{"CancelButton", "click NAVI_MAIN/CANCEL_BTN"}, Way{"Esc", "key esc"},
                                           Way{"CloseBox", "close WIZARD"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
