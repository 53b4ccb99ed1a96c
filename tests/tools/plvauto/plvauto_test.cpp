// A test process drives a window of another process through plvauto: list,
// click, type, snapshot, close.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gfx/picture.h"
#include "tests/support/sysroot.h"

// Handed to posix_spawn so that the child inherits PLV_SYSROOT and PLV_AUTOMATION as set by the
// fixture.
extern char** environ;

namespace {

// The code stays -1 when the shell can't be started or doesn't exit normally; otherwise it is
// plvauto's exit code.
struct Reply {
  int code = -1;
  std::string out;
};

// Runs plvauto with the arguments, and the input for its stdin when given.
Reply Plvauto(const std::string& socket, const std::string& args, const std::string& input = {}) {
  Reply r;
  // The arguments go to the shell unquoted, so it splits them into words and callers must quote
  // special characters themselves. Error output is merged into the reply.
  std::string cmd = std::string(PLVAUTO_BIN) + " --socket '" + socket + "' " + args + " 2>&1";
  // The input is printf's format string inside single quotes: a backslash followed by n becomes a
  // line break, while a percent sign or a single quote would not pass through unchanged. The
  // pipeline's status is that of its last command, plvauto.
  if (!input.empty()) cmd = "printf '" + input + "' | " + cmd;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The value of `key=` in the window line of `out`.
std::string Field(const std::string& out, const std::string& key) {
  // The leading space stops a key from matching the tail of a longer one.
  const auto at = out.find(" " + key + "=");
  if (at == std::string::npos) return {};
  // The 2 stands for the space and the equals sign. For name="PUSH" the value starts at the quote,
  // and the four characters between the quotes are returned; an unquoted value ends at a space or
  // line break.
  const auto start = at + key.size() + 2;
  if (out[start] == '"') return out.substr(start + 1, out.find('"', start + 1) - start - 1);
  return out.substr(start, out.find_first_of(" \n", start) - start);
}

// Starts a new target process for each test. The sysroot member is built before SetUp runs, so its
// environment is in place when the child is spawned, and it is destroyed after TearDown, when the
// child is gone.
class PlvautoDrivesAnotherProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(60);  // the reaper: a hang ends the test program
    socket_ = sysroot_.scratch() + "/auto.sock";
    setenv("PLV_AUTOMATION", socket_.c_str(), 1);
    char* argv[] = {const_cast<char*>(PLVAUTO_TARGET_BIN), nullptr};
    ASSERT_EQ(posix_spawn(&child_, PLVAUTO_TARGET_BIN, nullptr, nullptr, argv, environ), 0);
    // The socket file appearing shows that the child has begun to listen. This wait has no limit
    // of its own; the alarm ends it if the child never gets that far.
    struct stat st;
    while (stat(socket_.c_str(), &st) != 0) usleep(2000);
    ASSERT_EQ(Plvauto(socket_, "idle").code, 0);
  }
  void TearDown() override {
    // The guard matters: kill with -1 would signal every process the user may signal. gtest runs
    // TearDown even when an assertion in SetUp fails, so child_ may still be unset here.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    alarm(0);
  }
  plvtest::TempSysroot sysroot_;
  std::string socket_;
  pid_t child_ = -1;
};

TEST_F(PlvautoDrivesAnotherProcess, ListClickTypeSnapshotAndClose) {
  const Reply list = Plvauto(socket_, "list");
  ASSERT_EQ(list.code, 0) << list.out;
  EXPECT_NE(list.out.find("name=\"TARGET\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("name=\"PUSH\""), std::string::npos);
  EXPECT_NE(list.out.find("text=\"Automation target\""), std::string::npos);

  // The last part of a path may be a control's number or its name: 1001 and PUSH are the same
  // button. Its expected left edge is 100 + 8 + 20 = 128 and its top 100 + 8 + 23 + 20 = 151, with
  // a size of 80 by 30.
  const Reply by_id = Plvauto(socket_, "find TARGET/1001");
  ASSERT_EQ(by_id.code, 0);
  EXPECT_EQ(Field(by_id.out, "name"), "PUSH");
  EXPECT_EQ(Field(by_id.out, "visible"), "1");
  EXPECT_EQ(Field(by_id.out, "enabled"), "1");
  // The frame at (100, 100) with a 8 px frame and a 23 px caption; the button at (20, 20).
  EXPECT_EQ(Field(by_id.out, "rect"), "128,151,208,181");

  const std::string before = sysroot_.scratch() + "/before.png";
  const std::string after = sysroot_.scratch() + "/after.png";
  // Taken before the click, so that the two pictures show the button's colour changing from grey
  // to green.
  ASSERT_EQ(Plvauto(socket_, "snapshot TARGET " + before).code, 0);
  ASSERT_EQ(Plvauto(socket_, "click TARGET/PUSH").code, 0);
  // The click moves the focus to the input field, which is where the typed text then goes.
  ASSERT_EQ(Plvauto(socket_, "click TARGET/INPUT").code, 0);
  ASSERT_EQ(Plvauto(socket_, "type Hi there!").code, 0);
  ASSERT_EQ(Plvauto(socket_, "snapshot TARGET " + after).code, 0);
  const Reply input = Plvauto(socket_, "find TARGET/INPUT");
  EXPECT_EQ(Field(input.out, "text"), "Hi there!");
  EXPECT_EQ(Field(input.out, "focus"), "1");

  // Returns 0 when the file can't be decoded, a value none of the expectations uses, so a bad
  // snapshot fails the test. Pixels are stored row by row, and the mask drops the top byte.
  auto pixel = [](const std::string& file, int x, int y) -> std::uint32_t {
    const std::string bytes = plvtest::ReadHostFile(file);
    auto pic = plat::gfx::Picture::Decode(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
    if (!pic) return 0;
    return pic->Frame(0)[static_cast<std::size_t>(y) * pic->Width() + x] & 0xFFFFFF;
  };
  // The snapshot is the client area; the button's centre is at (60, 35).
  EXPECT_EQ(pixel(before, 60, 35), 0x808080u);
  EXPECT_EQ(pixel(after, 60, 35), 0x00C800u);
  EXPECT_EQ(pixel(after, 5, 5), 0xFFFFFFu);  // the frame's class brush

  // A path or command that the target doesn't know gives 1 and leaves the target running, as the
  // close below needs.
  EXPECT_EQ(Plvauto(socket_, "click TARGET/9999").code, 1);
  EXPECT_EQ(Plvauto(socket_, "bogus").code, 1);
  ASSERT_EQ(Plvauto(socket_, "close TARGET").code, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  // The child has been reaped, so TearDown must not signal its number, which the system may give
  // to another process.
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PlvautoDrivesAnotherProcess, StandardControlsAreDrivenByName) {
  ASSERT_EQ(Plvauto(socket_, "choose TARGET/COUNTRY Japan").code, 0);
  const Reply combo = Plvauto(socket_, "find TARGET/COUNTRY");
  EXPECT_EQ(Field(combo.out, "text"), "Japan");
  EXPECT_EQ(Field(combo.out, "selected"), "1") << "sorted: Brazil, Japan, Norway";
  const Reply items = Plvauto(socket_, "items TARGET/COUNTRY");
  EXPECT_NE(items.out.find("item index=1 selected=1 image=-1 data=0 text=\"Japan\""), std::string::npos) << items.out;
  // A failed choice leaves no entry in the target's log, which is compared as a whole at the end
  // of this test.
  EXPECT_EQ(Plvauto(socket_, "choose TARGET/COUNTRY Nowhere").code, 1);

  ASSERT_EQ(Plvauto(socket_, "check TARGET/REMEMBER").code, 0);
  EXPECT_EQ(Field(Plvauto(socket_, "find TARGET/REMEMBER").out, "checked"), "1");
  // The two form an exclusive pair: checking OTHER afterwards clears NETWORK.
  ASSERT_EQ(Plvauto(socket_, "check TARGET/NETWORK").code, 0);
  ASSERT_EQ(Plvauto(socket_, "check TARGET/OTHER").code, 0);
  EXPECT_EQ(Field(Plvauto(socket_, "find TARGET/NETWORK").out, "checked"), "0");
  EXPECT_EQ(Field(Plvauto(socket_, "find TARGET/OTHER").out, "checked"), "1");

  ASSERT_EQ(Plvauto(socket_, "address TARGET/ADDRESS 10.0.0.7").code, 0);
  const Reply ip = Plvauto(socket_, "find TARGET/ADDRESS");
  EXPECT_EQ(Field(ip.out, "address"), "10.0.0.7");
  EXPECT_EQ(Field(ip.out, "filled"), "4");

  ASSERT_EQ(Plvauto(socket_, "choose TARGET/PRINTERS AB-100").code, 0);
  EXPECT_NE(Plvauto(socket_, "items TARGET/PRINTERS").out.find("item index=1 selected=1"), std::string::npos);
  ASSERT_EQ(Plvauto(socket_, "header TARGET/PRINTERS 1").code, 0);
  ASSERT_EQ(Plvauto(socket_, "link TARGET/LICENCE").code, 0);

  ASSERT_EQ(Plvauto(socket_, "click TARGET/PASSWORD").code, 0);
  ASSERT_EQ(Plvauto(socket_, "type s3cret").code, 0);
  ASSERT_EQ(Plvauto(socket_, "idle").code, 0);
  // The typed password must show up neither in the field's own line nor anywhere in the full list.
  const Reply secret = Plvauto(socket_, "find TARGET/PASSWORD");
  EXPECT_EQ(Field(secret.out, "text"), "");
  EXPECT_EQ(Field(secret.out, "password"), "1");
  EXPECT_EQ(Plvauto(socket_, "list").out.find("s3cret"), std::string::npos);

  // The target logs the notifications it got, so this checks their order as well: the combo box
  // choice, the three checks, the header click and the link. The list choice and the typing add
  // nothing.
  EXPECT_EQ(Field(Plvauto(socket_, "find TARGET/LOG").out, "text"),
            "selchange;closeup;clicked 1004;clicked 1006;clicked 1007;column 1;link 9-35;");
}

// No target runs here. Help works without a connection, while a bad option or an unreachable
// socket gives 2, apart from the 1 for a command that fails in the target.
TEST(Plvauto, HelpPrintsTheUsageAndBadUsageExitsWithTwo) {
  for (const char* arg : {"--help", "-h", "help"}) {
    const Reply r = Plvauto("/nonexistent", arg);
    EXPECT_EQ(r.code, 0) << arg;
    EXPECT_NE(r.out.find("choose <path> <text>"), std::string::npos) << arg;
  }
  EXPECT_EQ(Plvauto("/nonexistent", "--bogus").code, 2);
  EXPECT_EQ(Plvauto("/nonexistent", "list").code, 2);
}

TEST_F(PlvautoDrivesAnotherProcess, ScriptsReadCommandsFromStdin) {
  // The doubled backslashes leave the line breaks to printf, so one plvauto run reads two
  // commands, and the reply holds the output of both.
  const Reply r = Plvauto(socket_, "-", "find TARGET/PUSH\\ncursor\\n");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("name=\"PUSH\""), std::string::npos);
  EXPECT_NE(r.out.find("cursor 32512"), std::string::npos);
}

}  // namespace
