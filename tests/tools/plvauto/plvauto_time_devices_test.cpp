// The automation's time and device commands on a real program: its virtual
// clock advanced deadline by deadline, and device events injected into it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Holds characters special to the shell, such as the ampersand, so commands put it in single
// quotes.
constexpr const char* kPrinter = "\\\\?\\USB#VID_2E1A&PID_0101#KV0001#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct Reply {
  int code = -1;
  std::string out;
};

Reply Plvauto(const std::string& socket, const std::string& args) {
  Reply r;
  const std::string cmd = std::string(PLVAUTO_BIN) + " --socket '" + socket + "' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Unlike a fixture that spawns in SetUp, each test calls Start itself, after it has prepared the
// machine and chosen the clock and arguments the child is to see.
class TimeAndDevices : public ::testing::Test {
 protected:
  void SetUp() override { alarm(120); }  // the reaper: a hang ends the test program
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    // The variable belongs to the test process and would otherwise give the next test's child a
    // virtual clock too.
    unsetenv("PLV_CLOCK");
    alarm(0);
  }
  void Start(bool virtual_clock, std::vector<std::string> args = {}) {
    socket_ = root_.scratch() + "/auto.sock";
    setenv("PLV_AUTOMATION", socket_.c_str(), 1);
    if (virtual_clock) setenv("PLV_CLOCK", "virtual", 1);
    // Must come before the pointers are collected: inserting moves the strings, and pointers taken
    // earlier could dangle. args then stays unchanged until the spawn has returned.
    args.insert(args.begin(), PLVAUTO_TARGET_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&child_, PLVAUTO_TARGET_BIN, nullptr, nullptr, argv.data(), environ), 0);
    struct stat st;
    while (stat(socket_.c_str(), &st) != 0) usleep(2000);
    ASSERT_EQ(Plvauto(socket_, "idle").code, 0);
  }
  // Returns a window's text with the escapes undone, or "?" when the reply has no text field,
  // which keeps a failed lookup apart from an empty text.
  std::string Text(const std::string& path) {
    const Reply r = Plvauto(socket_, "find " + path);
    const auto at = r.out.find(" text=\"");
    if (at == std::string::npos) return "?";
    // The 7 skips the space, the key, the equals sign and the quote. The end is found by the field
    // that follows, since the text itself may hold escaped quotes.
    const std::string quoted = r.out.substr(at + 7, r.out.find("\" visible=", at) - at - 7);
    std::string text;
    // A backslash is dropped and the character after it kept, so two in the reply become one. The
    // printer's path depends on this.
    for (std::size_t i = 0; i < quoted.size(); ++i) text += quoted[i] == '\\' && i + 1 < quoted.size() ? quoted[++i] : quoted[i];
    return text;
  }
  std::string Run(const std::string& args) {
    const Reply r = Plvauto(socket_, args);
    EXPECT_EQ(r.code, 0) << args << ": " << r.out;
    return r.out;
  }

  plvtest::TempSysroot root_;
  std::string socket_;
  pid_t child_ = -1;
};

TEST_F(TimeAndDevices, TheVirtualClockStopsAtEachDeadlineOnTheWay) {
  Start(true);
  // The virtual clock starts at 1000, so ticks fall due at 2000, 3000 and so on. Advancing 3500 to
  // 4500 passes three of them; 1499 more stops at 5999, one short of the worker's deadline, and
  // the last step reaches both that and the fifth tick.
  EXPECT_EQ(Run("clock"), "clock 1000\n");
  EXPECT_EQ(Text("FRAME"), "ticks 0");
  EXPECT_EQ(Text("EVENTS"), "") << "PLV_CLOCK is not handed to the programs it starts";

  // One tick per period, not one for the whole advance.
  EXPECT_EQ(Run("clock 3500"), "clock 4500\n");
  EXPECT_EQ(Text("FRAME"), "ticks 3");
  EXPECT_EQ(Text("EVENTS"), "");
  // The worker's 5000 ms sleep ends at 6000.
  Run("clock 1499");
  EXPECT_EQ(Text("EVENTS"), "");
  Run("clock 1");
  EXPECT_EQ(Text("EVENTS"), "slept;");
  EXPECT_EQ(Text("FRAME"), "ticks 5");

  // Refused arguments must not move the clock, which the next line checks.
  for (const char* bad : {"clock abc", "clock -5", "clock 1.5"}) EXPECT_EQ(Plvauto(socket_, bad).code, 1) << bad;
  EXPECT_EQ(Run("clock"), "clock 6000\n");
}

TEST_F(TimeAndDevices, ARealClockIsNotAdvanced) {
  Start(false);
  const Reply r = Plvauto(socket_, "clock 1000");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("PLV_CLOCK=virtual"), std::string::npos) << r.out;
}

TEST_F(TimeAndDevices, InjectedEventsReachTheWindowAsDeviceChanges) {
  Start(true);
  EXPECT_EQ(Run(std::string("usb-arrival '") + kPrinter + "'"), "sent 1\n");
  EXPECT_EQ(Run(std::string("usb-removal '") + kPrinter + "'"), "sent 1\n");
  // Drive letters are taken in either case, with or without a colon. D is logged as mask 8 and E
  // as 16; the media commands set the flags to 1, the query leaves them 0.
  Run("media-removal D");
  Run("media-arrival e:");
  EXPECT_EQ(Run("query-remove d"), "answer allowed\n");
  EXPECT_EQ(Text("EVENTS"), std::string("arrival:") + kPrinter + ";removal:" + kPrinter +
                                ";removal:volume:8:1;arrival:volume:16:1;query:volume:8:0;");
  for (const char* bad : {"media-removal", "media-removal 1", "query-remove DD", "usb-arrival"})
    EXPECT_EQ(Plvauto(socket_, bad).code, 1) << bad;
}

TEST_F(TimeAndDevices, TheMachinesWindowsAreListedFromAnyProgram) {
  Start(false);
  const std::string out = Run("machine-windows");
  EXPECT_NE(out.find("pid=" + std::to_string(child_)), std::string::npos) << out;
  EXPECT_NE(out.find("class=\"ClockDeviceFrame\" text=\"ticks 0\""), std::string::npos) << out;
  EXPECT_NE(out.find("visible=1"), std::string::npos) << out;
}

TEST_F(TimeAndDevices, AVolumeRefusedByAWindowComesBackDenied) {
  Start(false, {"--deny-volume"});
  // The refusal is an answer, not an error: Run still expects exit code 0.
  EXPECT_EQ(Run("query-remove D"), "answer denied\n");
}

TEST_F(TimeAndDevices, ARescanDeliversWhatChangedInTheTreeBeforeItAnswers) {
  const std::string tree = root_.scratch() + "/usb";
  // Works on a copy, because the test moves folders in and out of the tree.
  fs::copy(PLV_USBTREE_FIXTURE, tree, fs::copy_options::recursive);
  // Taken away before the program starts, so that the first rescan finds no printer. The folder
  // stays within the scratch folder, as a rename can't cross file systems.
  fs::rename(tree + "/1-1:1.0", root_.scratch() + "/1-1:1.0");
  // Set before Start, so that the child finds the tree's location in the system root it shares
  // with this process.
  plat::sys::SetMachine("devices", "usb_root", tree);
  Start(true);
  EXPECT_EQ(Run("usb-rescan"), "");
  fs::rename(root_.scratch() + "/1-1:1.0", tree + "/1-1:1.0");
  EXPECT_EQ(Run("usb-rescan"), std::string("printer ") + kPrinter + "\n");
  // Read directly after the rescan's reply, with no wait between: the arrival must already have
  // been handled by then.
  EXPECT_EQ(Text("EVENTS"), std::string("arrival:") + kPrinter + ";");
  fs::rename(tree + "/1-1:1.0", root_.scratch() + "/1-1:1.0");
  // The reply names no printer once it is gone; the removal shows only in the window's log.
  EXPECT_EQ(Run("usb-rescan"), "");
  EXPECT_EQ(Text("EVENTS"), std::string("arrival:") + kPrinter + ";removal:" + kPrinter + ";");
}

TEST(PlvautoHelp, ListsTheTimeAndDeviceCommands) {
  const Reply r = Plvauto("/nonexistent", "--help");
  EXPECT_EQ(r.code, 0);
  for (const char* c : {"clock [ms]", "usb-rescan", "usb-arrival", "usb-removal", "media-arrival", "media-removal",
                        "query-remove", "snapshot", "machine-windows", "backend"})
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

}  // namespace
