// What all the whole runs together reach: every command of the program's
// table in a "COMMAND : cmd = [%s]" line and every layout of the sample shown.
#include <cstdio>
#include <regex>
#include <set>

#include "tests/e2e/flows_support.h"

namespace {

// The names a pattern's first group finds in a text.
std::set<std::string> Found(const std::string& text, const std::regex& pattern) {
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

std::string Missing(const std::set<std::string>& want, const std::set<std::string>& got) {
  std::string out;
  for (const auto& w : want)
    if (!got.count(w)) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// Runs every flow test of this program in a child with their logs kept, then
// names each command of the table and each layout of the sample no run reached.
TEST(FlowCoverage, EveryCommandAndEveryLayoutIsReachedByTheRuns) {
  plvtest::TempSysroot scratch;
  const std::string logs = scratch.scratch() + "/logs";
  e2e::fs::create_directories(logs);
  const std::string self = e2e::fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "PLV_E2E_FLOW_LOGS=" + e2e::Quote(logs) + " " + e2e::Quote(self) +
                          " --gtest_filter='*Flow.*:-FlowCoverage.*' >" + e2e::Quote(scratch.scratch() + "/runs.txt") +
                          " 2>&1";
  // The runs' own results are their tests' business: here only what they reached counts.
  const int status = std::system(cmd.c_str());
  const std::string runs = "(the runs exited with " + std::to_string(status) + ")\n" +
                           plvtest::ReadHostFile(scratch.scratch() + "/runs.txt");
  std::string all;
  for (const auto& f : e2e::fs::directory_iterator(logs)) all += plvtest::ReadHostFile(f.path().string());
  ASSERT_FALSE(all.empty());

  const std::set<std::string> commands =
      Found(plvtest::ReadHostFile(PLV_COMMAND_TABLE), std::regex(R"re(\{u"([a-z0-9_]+)", &CCmdProcessor::)re"));
  ASSERT_GE(commands.size(), 70u);
  std::set<std::string> reached = Found(all, std::regex(R"re(COMMAND : cmd = \[([a-z0-9_]+)\])re"));
  // Two steps of the sample no whole run takes; each is named here with why.
  const std::pair<const char*, const char*> kNotReached[] = {
      {"cancel",
       "INSTALL's unsupported-system branch: the start-up check refuses the same systems first; UPDATE's "
       "first-generation refusal: its question comes before the automation can answer it"},
      {"show_message",
       "CHANGEMODEL's unsupported-model branch: the selection page never offers a model the check refuses"}};
  for (const auto& [command, why] : kNotReached) {
    EXPECT_FALSE(reached.count(command)) << command << " is reached now: take it off the list";
    std::printf("not reached by a whole run: %s (%s)\n", command, why);
    reached.insert(command);
  }
  EXPECT_EQ(Missing(commands, reached), "") << "commands no run reached";

  // The pages: the children of DIALOGS but its shared strings and defaults,
  // the base layouts, and the start-up page no flow opens.
  const std::string ui = plvtest::ReadHostFile(PLV_BIN_DIR "/Data/UI.xml");
  const auto from = ui.find("<DIALOGS>"), to = ui.find("</DIALOGS>");
  ASSERT_NE(from, std::string::npos);
  const std::string dialogs = ui.substr(from, to - from);
  std::set<std::string> layouts = Found(dialogs, std::regex(R"re(\n    <([A-Z_][A-Z0-9_]*)[ >])re"));
  for (const auto& base : Found(dialogs, std::regex(R"re(\n    <([A-Z_][A-Z0-9_]*)[^>]* base_dialog="TRUE")re")))
    layouts.erase(base);
  for (const char* skip : {"STRINGS", "DIALOG_COMMON", "INITDIALOG"}) layouts.erase(skip);
  ASSERT_GE(layouts.size(), 20u);
  EXPECT_EQ(Missing(layouts, Found(all, std::regex(R"re(Selected Dialog Node = \[DIALOGS/([A-Z_][A-Z0-9_]*))re"))), "")
      << "layouts no run showed " << runs;
}

}  // namespace
