#include "foundation/log/LogWriter.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/program.h"
#include "platform/base/text.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

extern char** environ;

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::program::SetHostPath(root_.scratch() + "/PLVSetup.exe");
    plat::clock::FixWall(1797552000000LL + 3723000);  // 2026-12-18 01:02:03 UTC
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { plat::clock::FixWall(std::nullopt); }

  std::string TempHost(const std::string& name) {
    return *plat::sys::HostPath(plat::sys::TempDir()) + "/" + name;
  }
  std::u16string ReadLog(const std::string& name) {
    return plat::FromUtf16LeBytes(plvtest::ReadHostFile(TempHost(name)));
  }

  plvtest::TempSysroot root_;
};

const std::u16string kBanner =
    u"////////////////////////////////////////////////////////////\r\n"
    u"//                                                        //\r\n"
    u"//          Pellavo Setup Wizard             //\r\n"
    u"//                                                        //\r\n"
    u"////////////////////////////////////////////////////////////\r\n"
    u"\r\n"
    u"Data : 2026,12,18\r\n"
    u"\r\n"
    u"\r\n";

// A second program holding the log, as a second running instance would.
struct Instance {
  pid_t pid = -1;
  int in_fd = -1;
  Instance(const std::string& program_host_path, const std::string& tag) {
    int to_child[2], from_child[2];
    EXPECT_EQ(pipe(to_child), 0);
    EXPECT_EQ(pipe(from_child), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    posix_spawn_file_actions_addclose(&fa, to_child[1]);
    posix_spawn_file_actions_addclose(&fa, from_child[0]);
    std::string exe = std::filesystem::path(PLV_LOG_INSTANCE).string();
    std::vector<char*> argv = {exe.data(), const_cast<char*>(program_host_path.c_str()), const_cast<char*>(tag.c_str()), nullptr};
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(to_child[0]);
    close(from_child[1]);
    in_fd = to_child[1];
    char buf[16] = {0};
    ssize_t n = read(from_child[0], buf, sizeof buf - 1);
    EXPECT_GT(n, 0);
    close(from_child[0]);
  }
  ~Instance() {
    close(in_fd);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

}  // namespace

TEST_F(LogTest, ExactBytesOfBannerLineAndErrorLine) {
  CLogWriter log{};
  ASSERT_TRUE(log.Open());
  log.SetTitle(u"PLVSetup.exe");
  log.Write(u"Load %s : %d", u"Setup.xml", 3);
  log.WriteError(5, u"Copy %s failed", u"a.txt");
  log.WriteError(0, u"no error");
  std::u16string want = kBanner +
                        u"[01:02:03]  Load Setup.xml : 3\r\n"
                        u"[01:02:03]  Copy a.txt failed\r\n"
                        u"[01:02:03]  <<PLVSetup.exe>> Error Code = 5 :Access is denied.\r\n \r\n"
                        u"[01:02:03]  no error\r\n";
  EXPECT_EQ(ReadLog("PLVSetup.exe.log"), want);
}

TEST_F(LogTest, ErrorWithoutSystemTextLeavesABareStamp) {
  CLogWriter log{};
  ASSERT_TRUE(log.Open());
  log.WriteError(424242, u"odd");
  EXPECT_EQ(ReadLog("PLVSetup.exe.log"), kBanner + u"[01:02:03]  odd\r\n[01:02:03]  \r\n");
}

TEST_F(LogTest, ArgumentTextIsWrittenLiterally) {
  CLogWriter log{};
  ASSERT_TRUE(log.Open());
  log.Write(u"%s", u"50%d of %s");
  EXPECT_EQ(ReadLog("PLVSetup.exe.log"), kBanner + u"[01:02:03]  50%d of %s\r\n");
}

TEST_F(LogTest, WritesBeforeOpenAreDroppedAndSecondOpenChangesNothing) {
  CLogWriter log{};
  log.Write(u"early");
  log.WriteError(5, u"early");
  EXPECT_FALSE(std::filesystem::exists(TempHost("PLVSetup.exe.log")));
  ASSERT_TRUE(log.Open());
  log.SetTitle(u"PLVSetup.exe");
  ASSERT_TRUE(log.Open());
  log.WriteError(2, u"x");
  EXPECT_EQ(ReadLog("PLVSetup.exe.log"),
            kBanner + u"[01:02:03]  x\r\n[01:02:03]  <<PLVSetup.exe>> Error Code = 2 :The system cannot find the file specified.\r\n \r\n");
}

TEST_F(LogTest, FirstWriteCutsALongerOldLog) {
  plvtest::WriteHostFile(TempHost("PLVSetup.exe.log"), std::string(100000, 'x'));
  CLogWriter log{};
  ASSERT_TRUE(log.Open());
  EXPECT_EQ(ReadLog("PLVSetup.exe.log"), kBanner);
}

TEST_F(LogTest, CloseDropsLaterLinesAndOpenStartsTheFileAgain) {
  CLogWriter log{};
  ASSERT_TRUE(log.Open());
  log.Write(u"first run");
  log.Close();
  log.Write(u"after close");
  EXPECT_EQ(ReadLog("PLVSetup.exe.log"), kBanner + u"[01:02:03]  first run\r\n");
  ASSERT_TRUE(log.Open());
  log.Write(u"second run");
  EXPECT_EQ(ReadLog("PLVSetup.exe.log"), kBanner + u"[01:02:03]  second run\r\n");
}

TEST_F(LogTest, RunningInstancesMoveLaterOnesToNumberedNames) {
  std::string program = root_.scratch() + "/PLVSetup.exe";
  Instance first(program, "one");
  Instance second(program, "two");
  CLogWriter log{};
  ASSERT_TRUE(log.Open());
  log.Write(u"three");
  EXPECT_NE(ReadLog("PLVSetup.exe.log").find(u"instance one"), std::u16string::npos);
  EXPECT_NE(ReadLog("PLVSetup.exe_0.log").find(u"instance two"), std::u16string::npos);
  EXPECT_NE(ReadLog("PLVSetup.exe_1.log").find(u"three"), std::u16string::npos);
}

TEST_F(LogTest, ProgramWithoutExtensionAndUnreadablePath) {
  plat::program::SetHostPath(root_.scratch() + "/PLVSetup");
  {
    CLogWriter log{};
    ASSERT_TRUE(log.Open());
    log.Write(u"hi");
    EXPECT_NE(ReadLog("PLVSetup.exe.log").find(u"hi"), std::u16string::npos);
  }
  plat::program::SetHostPath(std::string());
  CLogWriter off{};
  EXPECT_FALSE(off.Open());
  off.Write(u"dropped");
}

TEST_F(LogTest, LinesOfTwoThreadsNeverTear) {
  CLogWriter log{};
  ASSERT_TRUE(log.Open());
  auto writer = [&](const char16_t* tag) {
    for (int i = 0; i < 300; ++i) log.Write(u"%s line %d", tag, i);
  };
  std::thread a(writer, u"alpha"), b(writer, u"beta");
  a.join();
  b.join();
  std::u16string text = ReadLog("PLVSetup.exe.log").substr(kBanner.size());
  std::string narrow = plat::Utf16ToUtf8(text);
  std::regex line(R"(\[01:02:03\]  (alpha|beta) line \d+\r\n)");
  auto begin = std::sregex_iterator(narrow.begin(), narrow.end(), line);
  std::size_t count = 0, covered = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(static_cast<std::size_t>(it->position()), covered);
    covered += it->length();
    ++count;
  }
  EXPECT_EQ(count, 600u);
  EXPECT_EQ(covered, narrow.size());
}
