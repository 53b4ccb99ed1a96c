// The pages in the sample's other languages: Korean, and Arabic laid out
// right to left.
#include <ostream>

#include "tests/e2e/e2e_support.h"

namespace {

struct Language {
  const char* name;
  const char* locale;
  const char* next;  // the Next button's text
  bool rtl;
};
// ctest names the case, not its bytes.
inline void PrintTo(const Language& c, std::ostream* os) { *os << c.name; }

class Languages : public e2e::Run, public ::testing::WithParamInterface<Language> {};

TEST_P(Languages, PagesShowTheLanguageOfTheMachine) {
  const Language& l = GetParam();
  plat::sys::SetMachine("language", "user_preferred", l.locale);
  plat::sys::SetMachine("language", "user_default_ui", l.locale);
  UseFixture("Flow.xml");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  EXPECT_NE(Find("NAVI_MAIN/NEXT_BTN").find(std::string("text=\"") + l.next + "\""), std::string::npos)
      << Find("NAVI_MAIN/NEXT_BTN");
  // Right to left: the Next button sits left of the page's middle.
  const std::string line = Find("NAVI_MAIN/NEXT_BTN");
  int left = 0;
  std::sscanf(line.c_str() + line.find(" rect=") + 6, "%d", &left);
  const std::string wizard = Find("WIZARD");
  int wl = 0, wt = 0, wr = 0;
  std::sscanf(wizard.c_str() + wizard.find(" rect=") + 6, "%d,%d,%d", &wl, &wt, &wr);
  EXPECT_EQ(left < (wl + wr) / 2, l.rtl) << line << "\n" << wizard;
  const std::string png = root_.scratch() + "/page.png";
  Auto("snapshot WIZARD " + e2e::Quote(png));
  if (const char* keep = getenv("PLV_E2E_KEEP_SNAPSHOTS")) e2e::fs::copy_file(png, std::string(keep) + "/" + l.name + ".png", e2e::fs::copy_options::overwrite_existing);
  EXPECT_GT(e2e::fs::file_size(png), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Sample, Languages,
                         ::testing::Values(Language{"English", "en-US", "Next", false},
                                           Language{"Korean", "ko-KR", "다음", false},
                                           Language{"Arabic", "ar-SA", "التالي", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
