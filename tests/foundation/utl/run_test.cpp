/*
 * Starts a stub program through CUtl::RunExecute and checks the command line, working directory,
 * wait, exit code and job handling. The stub records its arguments and folder, the platform keeps
 * a journal of process starts with their flags, and RunExecute writes to the log; the tests
 * compare all three. SetUp installs the stub in two folders, one with blanks in its path, and
 * opens the log inside the test's own root.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/log/LogWriter.h"
#include "foundation/utl/Utl.h"
#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/process/job.h"
#include "platform/process/process.h"
#include "platform/sys/sys.h"
#include "tests/fixtures/stub_program/stub_fixture.h"
#include "tests/support/sysroot.h"

namespace {

class RunExecute : public testing::Test {
 protected:
  void SetUp() override {
    stub_ = root_.path() + "/drive_c/Tools/stub";  // C:\Tools\stub.exe
    plvtest::InstallStub(stub_);
    plvtest::InstallStub(root_.path() + "/drive_c/Program Files/My App/setup.exe");
    ASSERT_TRUE(g_LogWriter.Open());
  }

  // The text of the log file this process writes.
  std::u16string Log() const {
    // The file is found by its extension in the root's temp folder and decoded from UTF-16
    // little-endian. Without a log file the result is empty.
    std::string folder = *plat::sys::HostPath(plat::sys::TempDir());
    for (auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().extension() == ".log") return plat::FromUtf16LeBytes(plvtest::ReadHostFile(e.path().string()));
    return {};
  }

  bool Logged(std::u16string_view text) const { return Log().find(text) != std::u16string::npos; }

  plvtest::TempSysroot root_;
  std::string stub_;
};

TEST_F(RunExecute, GivesTheProgramsExitCode) {
  // The odd starting value shows whether the exit code was really written.
  DWORD code = 0xDEAD;
  // Blanks and the tab around both arguments are trimmed, and the program is put in quotes. The
  // quotes inside the parameters are kept, so "a b" reaches the stub as one argument.
  ASSERT_EQ(CUtl::RunExecute(u"  C:\\Tools\\stub.exe\t", u"  exit=5 \"a b\" ", &code, 5000), 0u);
  EXPECT_EQ(code, 5u);
  auto runs = plvtest::StubRuns(stub_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"C:\\Tools\\stub.exe", "exit=5", "a b"}));
  EXPECT_EQ(runs[0].cwd, root_.path() + "/drive_c/Tools");
  EXPECT_TRUE(Logged(u"[RunExecute] Command Line = [\"C:\\Tools\\stub.exe\" exit=5 \"a b\"] , wait time = 5000, "
                     u"Working Directory = [C:\\Tools]"));
  EXPECT_TRUE(Logged(u"[RunExecute] Process Exit Code = 5"));
  EXPECT_FALSE(Logged(u"Modify Add / Remove Program Job!!!"));
  auto journal = plat::process::StartJournal();
  ASSERT_FALSE(journal.empty());
  // No ARP job exists here, so the process must start without the breakaway flag.
  EXPECT_EQ(journal.back().flags & CREATE_BREAKAWAY_FROM_JOB, 0u);
}

TEST_F(RunExecute, QuotedProgramWithBlanksAndNoParameters) {
  DWORD code = 0xDEAD;
  // Program and argument arrive in one unquoted string. Only a split after ".exe" yields both exit
  // code 4 and the folder with blanks.
  ASSERT_EQ(CUtl::RunExecute(u"C:\\Program Files\\My App\\setup.exe exit=4", nullptr, &code, INFINITE), 0u);
  EXPECT_EQ(code, 4u);
  auto runs = plvtest::StubRuns(root_.path() + "/drive_c/Program Files/My App/setup.exe");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cwd, root_.path() + "/drive_c/Program Files/My App");
  EXPECT_TRUE(Logged(u"Working Directory = [C:\\Program Files\\My App]"));
}

TEST_F(RunExecute, WithoutExeTheCallersFolderIsUsed) {
  // The working directory is derived from a path that contains ".exe". With this name none is
  // passed, and the child inherits the caller's folder.
  std::filesystem::copy_file(stub_, root_.path() + "/drive_c/Tools/run.bin");
  ASSERT_EQ(CUtl::RunExecute(u"C:\\Tools\\run.bin", u"x", nullptr, INFINITE), 0u);
  auto runs = plvtest::StubRuns(root_.path() + "/drive_c/Tools/run.bin");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].cwd, std::filesystem::current_path().string());
  EXPECT_TRUE(Logged(u"Working Directory = [NULL]"));
}

TEST_F(RunExecute, WaitTimeZeroReturnsAtOnce) {
  DWORD code = 0xDEAD;
  EXPECT_EQ(CUtl::RunExecute(u"C:\\Tools\\stub.exe", u"sleep=60000", &code, 0), 0u);
  EXPECT_EQ(code, 0xDEADu);  // nobody waited for it
}

TEST_F(RunExecute, ALimitOf1000msGivesUpWith258AfterTwelveSteps) {
  // RunExecute waits on the virtual clock, so it has to run on a second thread while this one
  // moves the time forward.
  plat::clock::UseVirtual();
  const std::uint64_t start = plat::clock::NowMs();
  std::atomic<DWORD> result{0xDEAD};
  std::thread t([&] {
    DWORD code = 0;
    result = CUtl::RunExecute(u"C:\\Tools\\stub.exe", u"sleep=60000", &code, 1000);
  });
  // Each pass advances 10 ms of virtual time and sleeps 1 ms of real time so the other thread can
  // react. The pass limit ends the loop if no result arrives.
  for (int i = 0; i < 20000 && result == 0xDEAD; ++i) {
    plat::clock::Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  EXPECT_GE(plat::clock::NowMs() - start, 1200u);  // twelve waits of 100 ms
  plat::clock::UseReal();
}

TEST_F(RunExecute, BadInputAndStartFailures) {
  EXPECT_EQ(CUtl::RunExecute(u"", u"x", nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CUtl::RunExecute(nullptr, nullptr, nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Logged(u"Fail !!! Invalid Parameter in RunExecute !!!"));
  EXPECT_EQ(CUtl::RunExecute(u"C:\\Tools\\missing.exe", u"", nullptr, 1000), ERROR_FILE_NOT_FOUND);
  // The program exists, so this error comes from the injected failure. It is cleared before the
  // next check.
  plat::fail::Set("CreateProcess", ERROR_ACCESS_DENIED);
  EXPECT_EQ(CUtl::RunExecute(u"C:\\Tools\\stub.exe", u"", nullptr, 1000), ERROR_ACCESS_DENIED);
  plat::fail::ClearAll();
  EXPECT_EQ(CUtl::WaitForProcess(0, 1000, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RunExecute, BreaksAwayFromTheArpJob) {
  plat::process::CreateJob(u"ARP Job", 0x2000);
  ASSERT_EQ(CUtl::RunExecute(u"C:\\Tools\\stub.exe", u"", nullptr, INFINITE), 0u);
  EXPECT_TRUE(Logged(u"Modify Add / Remove Program Job!!!"));
  // The existing 0x2000 is kept and 0x800 is added to it.
  EXPECT_EQ(plat::process::JobLimitFlags(u"ARP Job"), 0x2800u);
  auto journal = plat::process::StartJournal();
  ASSERT_FALSE(journal.empty());
  EXPECT_NE(journal.back().flags & CREATE_BREAKAWAY_FROM_JOB, 0u);
}

TEST_F(RunExecute, AJobThatCannotBeChangedIsLoggedAndNotBrokenAwayFrom) {
  struct Case {
    const char* call;
    const char16_t* line;
  };
  for (const Case c : {Case{"QueryInformationJobObject", u"QueryInformationJobOjbect"},
                       Case{"SetInformationJobObject", u"SetInformationJobObject"}}) {
    SCOPED_TRACE(c.call);
    // Creating the job anew gives each pass limit flags of 0, so an unchanged 0 afterwards proves
    // that the failed call altered nothing.
    plat::process::CreateJob(u"ARP Job", 0);
    plat::fail::Set(c.call, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CUtl::IsProcessInARPJob());
    plat::fail::ClearAll();
    EXPECT_TRUE(Logged(c.line));
    EXPECT_TRUE(Logged(u"Access is denied."));
    EXPECT_EQ(plat::process::JobLimitFlags(u"ARP Job"), 0u);
  }
  // The same failure seen through RunExecute: the program still starts, only without the breakaway
  // flag.
  plat::fail::Set("SetInformationJobObject", ERROR_ACCESS_DENIED);
  ASSERT_EQ(CUtl::RunExecute(u"C:\\Tools\\stub.exe", u"", nullptr, INFINITE), 0u);
  auto journal = plat::process::StartJournal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().flags & CREATE_BREAKAWAY_FROM_JOB, 0u);
}

}  // namespace
