/*
 * Checks how a Windows command line becomes a running host program: which file it resolves to,
 * which arguments, folder and descriptors the program gets, and how its end or a failed start is
 * reported. The fixture builds a drive C in a temporary sysroot and installs stub programs there.
 * A started stub records its run beside itself, and the tests read that record back with StubRuns
 * to see what really reached the program. The start journal, the failpoints and the file system
 * redirection are state outside the fixture, so the tests that use them clear or restore them.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/error.h"
#include "platform/base/failpoint.h"
#include "platform/base/handles.h"
#include "platform/base/text.h"
#include "platform/process/sync.h"
#include "platform/sys/sys.h"
#include "tests/fixtures/stub_program/stub_fixture.h"
#include "tests/support/sysroot.h"

namespace {

class Programs : public testing::Test {
 protected:
  void SetUp() override {
    drive_c_ = root_.path() + "/drive_c";
    plvtest::InstallStub(drive_c_ + "/Tools/stub");  // stands in for C:\Tools\stub.exe
    plvtest::InstallStub(drive_c_ + "/Program Files/My App/setup.exe");
    plvtest::InstallStub(drive_c_ + "/Program.exe");  // a planted file an unquoted path must not reach
    std::filesystem::create_directories(drive_c_ + "/Work Folder");
  }

  // Starts a command line and waits for its end; the exit code.
  DWORD Run(std::u16string line, const char16_t* folder = nullptr) {
    // The line is taken by value because CreateProcessW wants a writable buffer. Handle
    // inheritance is asked for with TRUE, which the descriptor test relies on.
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, folder,
                               nullptr, &pi))
        << GetLastError();
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    // A value that no test expects, so an exit code that was never filled in cannot pass for a
    // real one.
    DWORD code = 0xDEAD;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
  }

  plvtest::TempSysroot root_;
  std::string drive_c_;
};

// One command line with its expected outcome. When program is empty, only error is compared;
// otherwise error is unused.
struct ResolveCase {
  std::u16string line;
  std::u16string program;      // empty: not found
  std::string host_rel;        // below drive_c
  std::vector<std::u16string> args;
  DWORD error = 0;
};

TEST_F(Programs, CommandLinesResolveByTheWindowsRules) {
  // The table covers quoting, leading blanks, letter case and a missing .exe suffix. For
  // C:\Program Files\Other\x.exe no longer prefix names a file, so C:\Program matches Program.exe
  // and the rest becomes an argument. A missing file in an existing folder gives
  // ERROR_FILE_NOT_FOUND, while a missing folder or drive gives ERROR_PATH_NOT_FOUND. A bare
  // stub.exe is not found either, although one exists in C:\Tools.
  const ResolveCase cases[] = {
      {u"\"C:\\Program Files\\My App\\setup.exe\" /s \"a b\"", u"C:\\Program Files\\My App\\setup.exe",
       "Program Files/My App/setup.exe", {u"C:\\Program Files\\My App\\setup.exe", u"/s", u"a b"}},
      // Unquoted with blanks: the longest prefix naming a file, not C:\Program.exe.
      {u"C:\\Program Files\\My App\\setup.exe /s", u"C:\\Program Files\\My App\\setup.exe",
       "Program Files/My App/setup.exe", {u"C:\\Program Files\\My App\\setup.exe", u"/s"}},
      {u"  c:\\program files\\my app\\SETUP", u"c:\\program files\\my app\\SETUP",
       "Program Files/My App/setup.exe", {u"c:\\program files\\my app\\SETUP"}},
      // "X.exe" without a host file of that name runs the host file "X".
      {u"C:\\Tools\\stub.exe a \"b c\" d\\\"e", u"C:\\Tools\\stub.exe", "Tools/stub",
       {u"C:\\Tools\\stub.exe", u"a", u"b c", u"d\"e"}},
      {u"C:\\Program Files\\Other\\x.exe", u"C:\\Program", "Program.exe", {u"C:\\Program", u"Files\\Other\\x.exe"}},
      {u"C:\\Tools\\missing.exe /s", u"", "", {}, ERROR_FILE_NOT_FOUND},
      {u"C:\\NoSuchFolder\\x.exe", u"", "", {}, ERROR_PATH_NOT_FOUND},
      {u"Q:\\x.exe", u"", "", {}, ERROR_PATH_NOT_FOUND},
      {u"stub.exe", u"", "", {}, ERROR_FILE_NOT_FOUND},
      {u"", u"", "", {}, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.line));
    DWORD err = 0;
    auto r = plat::process::ResolveCommandLine(c.line, &err);
    if (c.program.empty()) {
      EXPECT_FALSE(r);
      EXPECT_EQ(err, c.error);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->program, c.program);
    EXPECT_EQ(r->host_file, drive_c_ + "/" + c.host_rel);
    EXPECT_EQ(r->args, c.args);
  }
}

TEST_F(Programs, StartedProgramGetsItsArgumentsAndGivesItsExitCode) {
  // The quotes are removed on the way, but the empty pair must still arrive as an empty argument
  // and not vanish.
  EXPECT_EQ(Run(u"\"C:\\Tools\\stub.exe\" exit=7 \"two words\" \"\""), 7u);
  auto runs = plvtest::StubRuns(drive_c_ + "/Tools/stub");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"C:\\Tools\\stub.exe", "exit=7", "two words", ""}));
  EXPECT_EQ(Run(u"C:\\Tools\\stub.exe"), 0u);
}

TEST_F(Programs, CurrentFolderIsTheGivenOneOrTheCallers) {
  Run(u"C:\\Tools\\stub.exe", u"C:\\Work Folder");
  Run(u"C:\\Tools\\stub.exe");
  auto runs = plvtest::StubRuns(drive_c_ + "/Tools/stub");
  ASSERT_EQ(runs.size(), 2u);
  // The expected folder is made canonical so that a symbolic link in the path of the temporary
  // root cannot make the same folder look different.
  EXPECT_EQ(runs[0].cwd, std::filesystem::canonical(drive_c_ + "/Work Folder").string());
  EXPECT_EQ(runs[1].cwd, std::filesystem::current_path().string());

  std::u16string line = u"C:\\Tools\\stub.exe";
  PROCESS_INFORMATION pi{};
  // A start folder that does not exist fails the whole call; the program is not started in some
  // other folder instead.
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, u"C:\\No Folder", nullptr, &pi));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST_F(Programs, NoDescriptorOfTheCallerIsInherited) {
  // Without close-on-exec this descriptor would pass through a plain fork and exec, so an empty
  // list in the stub shows that the start closes it, even though Run asks for inheritance.
  int fd = open((root_.scratch() + "/open-file").c_str(), O_WRONLY | O_CREAT, 0600);  // no close-on-exec
  ASSERT_GE(fd, 0);
  Run(u"C:\\Tools\\stub.exe");
  close(fd);
  auto runs = plvtest::StubRuns(drive_c_ + "/Tools/stub");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].fds, "");
}

TEST_F(Programs, RunningProgramIsStillActiveAndCanBeTerminated) {
  // The stub sleeps far longer than the test needs, so the checks before the termination see a
  // live process.
  std::u16string line = u"C:\\Tools\\stub.exe sleep=60000";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB, nullptr,
                             nullptr, nullptr, &pi));
  EXPECT_NE(pi.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 33));
  // The wait comes before the exit code is read, since termination need not be complete when
  // TerminateProcess returns.
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 33u);
  // A process that has already ended cannot be terminated again, so the exit code 33 stands.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
}

TEST_F(Programs, FailuresAreReportedAndJournalled) {
  // The journal outlives a single test, so it is emptied to make the count of three below exact.
  plat::process::ClearStartJournal();
  std::u16string missing = u"C:\\Tools\\missing.exe /x";
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  plat::fail::Set("CreateProcess", ERROR_ACCESS_DENIED);
  std::u16string line = u"C:\\Tools\\stub.exe";
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The failpoint has to go before Run, which expects its start to succeed. The empty run list
  // then shows that the injected failure came before any program was started.
  plat::fail::ClearAll();
  EXPECT_TRUE(plvtest::StubRuns(drive_c_ + "/Tools/stub").empty());

  EXPECT_EQ(Run(u"C:\\Tools\\stub.exe exit=3"), 3u);
  auto journal = plat::process::StartJournal();
  // Failed attempts are journalled as well as the successful one, in the order of the calls, and
  // the log on disk lists the same three command lines.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(journal[1].error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(journal[2].started);
  EXPECT_EQ(journal[2].command_line, u"C:\\Tools\\stub.exe exit=3");
  EXPECT_EQ(plvtest::ReadHostFile(root_.path() + "/journal/programs.log"),
            "C:\\Tools\\missing.exe /x\nC:\\Tools\\stub.exe\nC:\\Tools\\stub.exe exit=3\n");
}

TEST_F(Programs, AnImageWithoutTheExecuteBitRunsAndOtherFilesNever) {
  namespace fs = std::filesystem;
  // As a download or a copy leaves it: readable, not executable.
  const std::string downloaded = drive_c_ + "/Users/Public/Downloads/package.exe";
  plvtest::InstallStub(downloaded);
  // The mode 0640 must become 0740 after the start: 0100 is added for the owner, and group and
  // others gain nothing.
  fs::permissions(downloaded, fs::perms(0640));
  EXPECT_EQ(Run(u"C:\\Users\\Public\\Downloads\\package.exe exit=4"), 4u);
  EXPECT_EQ(plvtest::StubRuns(downloaded).size(), 1u);
  // Only the owner's execute bit is added.
  EXPECT_EQ(fs::status(downloaded).permissions(), fs::perms(0740));

  // A script named as a program is not handed to its interpreter, with or
  // without the bit; nor is a file that is no image at all.
  const std::string marker = root_.path() + "/script-ran";
  struct Case {
    const char* name;
    std::string content;
    fs::perms mode;
  };
  // The cases vary content and mode separately: a script with and without the execute bit, text
  // that merely begins with MZ, and an empty executable file. Either script would create the
  // marker file if a shell ran it.
  const Case cases[] = {
      {"script.exe", "#!/bin/sh\ntouch " + marker + "\n", fs::perms(0755)},
      {"plain.exe", "#!/bin/sh\ntouch " + marker + "\n", fs::perms(0644)},
      {"text.exe", "MZ not an image", fs::perms(0644)},
      {"empty.exe", "", fs::perms(0755)},
  };
  for (const Case& c : cases) {
    const std::string host = drive_c_ + "/Tools/" + c.name;
    plvtest::WriteHostFile(host, c.content);
    fs::permissions(host, c.mode);
    std::u16string line = u"C:\\Tools\\" + plat::Utf8ToUtf16(c.name);
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
        << c.name;
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT) << c.name;
    // A refused file keeps its mode, so the execute bit is not added before the content has been
    // judged.
    EXPECT_EQ(fs::status(host).permissions(), c.mode) << c.name;
  }
  EXPECT_FALSE(fs::exists(marker));

  // A link on the drive does not lead the start outside it.
  fs::create_symlink(downloaded, drive_c_ + "/Tools/link.exe");
  // The link's target already ran under its own name above, so this refusal is about the link and
  // not about the file behind it.
  std::u16string link = u"C:\\Tools\\link.exe";
  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(CreateProcessW(nullptr, link.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Programs, ProgramInSystem32IsRedirectedForTheWow64Process) {
  // The tool exists only in SysWOW64, so the System32 path resolves while redirection is on and
  // finds nothing once it is off.
  plvtest::InstallStub(drive_c_ + "/Windows/SysWOW64/tool.exe");
  DWORD err = 0;
  auto r = plat::process::ResolveCommandLine(u"C:\\Windows\\System32\\tool.exe", &err);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->host_file, drive_c_ + "/Windows/SysWOW64/tool.exe");
  plat::sys::SetFsRedirection(false);
  EXPECT_FALSE(plat::process::ResolveCommandLine(u"C:\\Windows\\System32\\tool.exe", &err));
  // Redirection is switched back on because the setting would otherwise stay off for whatever
  // resolves a path next.
  plat::sys::SetFsRedirection(true);
}

}  // namespace
