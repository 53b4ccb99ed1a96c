// "open_file", "open_url" and "browse_dir": the shell's journal of every
// open, real processes of the stand-in program, and the desktop's opener
// played by the stand-in when the machine allows it.
#include <chrono>
#include <functional>
#include <thread>

#include "platform/base/failpoint.h"
#include "platform/base/text.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/sys/sys.h"
#include "tests/engine/commands/commands_test_support.h"
#include "tests/fixtures/stub_program/stub_fixture.h"

namespace {

using namespace cmdtest;

// The folder names hold blanks, so a start that cut the path at a blank would not reach the
// program.
constexpr const char16_t* kStub = u"C:\\Program Files\\My Tools\\stub.exe";
constexpr const char16_t* kAppPaths = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";

class ShellCommands : public CommandTest {
 protected:
  // True when a log line since the test began contains the text.
  bool Mentioned(std::u16string_view text) const {
    for (const auto& l : Lines())
      if (l.find(text) != std::u16string::npos) return true;
    return false;
  }
  void SetUp() override {
    CommandTest::SetUp();
    stub_ = root_.path() + "/drive_c/Program Files/My Tools/stub";
    plvtest::InstallStub(stub_);
    // The shell journal records what was asked, also when it failed; the start journal records
    // processes. A document open adds to the first only.
    plat::shell::ClearJournal();
    plat::process::ClearStartJournal();
  }
  // What the shell was asked, as "verb kind file|parameters result".
  static std::vector<std::string> Opens() {
    // A result above 32 means success, as with ShellExecute, and is written as "ok". At or below
    // 32 it is an error code and stays a number: a missing program gives a line that ends in " 2".
    std::vector<std::string> out;
    for (const auto& r : plat::shell::Journal())
      out.push_back(plat::Utf16ToUtf8(r.verb) + " " + r.kind + " " + plat::Utf16ToUtf8(r.file) + "|" +
                    plat::Utf16ToUtf8(r.parameters) + " " + (r.result > 32 ? "ok" : std::to_string(r.result)));
    return out;
  }
  // The stand-in plays the desktop's opener.
  void AllowOpener() {
    // Must run before the command under test, since both settings are read from the simulated
    // machine: one permits the opener, the other names the program that plays it.
    opener_ = root_.scratch() + "/opener";
    plvtest::InstallStub(opener_);
    plat::sys::SetMachine("shell", "opener", "1");
    plat::sys::SetMachine("shell", "opener_program", opener_);
  }
  std::vector<std::string> OpenerArgs() {
    // Looks at the first run only and drops args[0], the program itself. Before any run is
    // recorded the result is empty, so callers wait with Until first.
    auto runs = plvtest::StubRuns(opener_);
    if (runs.empty()) return {};
    return std::vector<std::string>(runs[0].args.begin() + 1, runs[0].args.end());
  }
  // A started process runs on its own and may record its arguments after Run has returned, so
  // tests poll for the record instead of reading it at once.
  static void Until(const std::function<bool()>& done) {
    uitest::Reaper reaper(30);
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string stub_, opener_;
};

TEST_F(ShellCommands, OpenFileOpensADocumentAndStartsAProgramWithItsParameters) {
  WriteFile(u"C:\\Docs\\read me.txt", "text");
  // The command replaces $WORD$ by this value, so "one $WORD$" becomes "one two" and reaches the
  // program as two arguments.
  SetString(Product(), u"KXInst_Installing\\Setup", u"Word", u"two");
  EXPECT_EQ(Run({u"open_file", u"C:\\Docs\\read me.txt"}), 0u);
  EXPECT_EQ(Run({u"open_file", kStub, u"one $WORD$"}), 0u);
  EXPECT_EQ(Opens(), (std::vector<std::string>{
                         "open document C:\\Docs\\read me.txt| ok",
                         "open program C:\\Program Files\\My Tools\\stub.exe|one two ok",
                     }));
  Until([&] { return !plvtest::StubRuns(stub_).empty(); });
  const auto runs = plvtest::StubRuns(stub_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(runs[0].args.begin() + 1, runs[0].args.end()),
            (std::vector<std::string>{"one", "two"}));
  // One start for two commands: opening the document started no process.
  EXPECT_EQ(plat::process::StartJournal().size(), 1u);
}

// The folder does not exist, so "open" gives 3 (path not found). The second try, "openas", gives
// 31 (no association), and the error logged is the matching Windows code 1155.
TEST_F(ShellCommands, OpenFileFallsBackToOpenWithAndFailsWhenThatFailsToo) {
  EXPECT_EQ(Run({u"open_file", u"C:\\Docs\\missing.txt", u""}), 13u);
  EXPECT_EQ(Opens(), (std::vector<std::string>{
                         "open none C:\\Docs\\missing.txt| 3",
                         "openas none C:\\Docs\\missing.txt| 31",
                     }));
  EXPECT_TRUE(Mentioned(u"Fail to open file : (C:\\Docs\\missing.txt)"));
  EXPECT_TRUE(Mentioned(u"Error Code = 1155 :No application is associated with the specified file"));
}

TEST_F(ShellCommands, BadPathsStartNothing) {
  // 3 + 300 + 4 = 307 characters, above MAX_PATH (260). The parameter check lets it through, so it
  // fails in the shell, once for "open" and once for "openas": two journal entries.
  const std::u16string longPath = u"C:\\" + std::u16string(300, u'a') + u".exe";
  struct Case {
    const char16_t* cmd;
    std::u16string param0;
    const char16_t* logged;
    // Zero means the command refused the parameter before asking the shell, as for an empty text
    // or a URL with a blank or a quote in it.
    std::size_t opens;
  } cases[] = {
      {u"open_file", u"", u"Invalid parameter in CCmdProcessor::FNT_OPEN_FILE!!!", 0},
      {u"open_url", u"", u"Invalid parameter in CCmdProcessor::FNT_OPEN_URL!!!", 0},
      {u"browse_dir", u"", u"Invalid parameter in CCmdProcessor::FNT_BROWSE_DIR!!!", 0},
      {u"open_file", longPath, u"Fail to open file : (C:\\aaaaaaaa", 2},
      {u"open_url", u"http://127.0.0.1/a b", u"Invalid URL : (http://127.0.0.1/a b) in CCmdProcessor::FNT_OPEN_URL!!!", 0},
      {u"open_url", u"http://127.0.0.1/\" C:\\Program Files\\My Tools\\stub.exe",
       u"Invalid URL : (http://127.0.0.1/\" C:\\Program Files\\My Tools\\stub.exe)", 0},
      {u"browse_dir", u"C:\\No Such Folder", u"Fail to browse folder : (C:\\No Such Folder)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.cmd) + " " + plat::Utf16ToUtf8(c.param0).substr(0, 40));
    // Cleared in each round so that opens counts one case. The start journal is left alone, so the
    // checks after the loop cover all the cases together.
    plat::shell::ClearJournal();
    EXPECT_EQ(Run({c.cmd, c.param0.c_str()}), 13u);
    EXPECT_TRUE(Mentioned(c.logged));
    EXPECT_EQ(plat::shell::Journal().size(), c.opens);
  }
  EXPECT_TRUE(plat::process::StartJournal().empty());
  EXPECT_TRUE(plvtest::StubRuns(stub_).empty());
}

// No App Paths entry exists here, so the browser open fails with 2 (file not found). The URL is
// then opened by itself, and the command still returns 0.
TEST_F(ShellCommands, OpenUrlWithoutTheBrowserProgramOpensTheUrlItself) {
  EXPECT_EQ(Run({u"open_url", u"https://127.0.0.1/support?a=1&b=2"}), 0u);
  EXPECT_EQ(Opens(), (std::vector<std::string>{
                         "open none IEXPLORE.EXE|https://127.0.0.1/support?a=1&b=2 2",
                         "open url https://127.0.0.1/support?a=1&b=2| ok",
                     }));
  EXPECT_TRUE(Mentioned(u"Fail to run IEXPLORE.EXE with (https://127.0.0.1/support?a=1&b=2), result (2)"));
}

TEST_F(ShellCommands, OpenUrlStartsTheRegisteredBrowserWithTheUrlAsOneArgument) {
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPaths, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  const std::u16string program(kStub);
  // The size is in bytes and includes the closing null: 34 characters give (34 + 1) * 2 = 70. The
  // null value name sets the key's default value, where App Paths keeps the program.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                           static_cast<DWORD>((program.size() + 1) * sizeof(char16_t))),
            0);
  RegCloseKey(key);
  // The characters ; $( ) & and ` mean something to a command shell. They must arrive unchanged
  // and in one argument, which shows that no such shell expands the line.
  EXPECT_EQ(Run({u"open_url", u"http://127.0.0.1/x;$(id)&y=`z`"}), 0u);
  EXPECT_EQ(Opens(), (std::vector<std::string>{
                         "open program IEXPLORE.EXE|http://127.0.0.1/x;$(id)&y=`z` ok"}));
  Until([&] { return !plvtest::StubRuns(stub_).empty(); });
  const auto runs = plvtest::StubRuns(stub_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(std::vector<std::string>(runs[0].args.begin() + 1, runs[0].args.end()),
            (std::vector<std::string>{"http://127.0.0.1/x;$(id)&y=`z`"}));
}

TEST_F(ShellCommands, OpenUrlFailsWhenNeitherOpenCanStart) {
  // Makes both attempts fail, the browser and then the URL itself, hence two journal entries and a
  // failed command.
  plat::fail::Set("ShellExecute", 5);
  EXPECT_EQ(Run({u"open_url", u"http://127.0.0.1/"}), 13u);
  plat::fail::Clear("ShellExecute");
  EXPECT_EQ(plat::shell::Journal().size(), 2u);
  EXPECT_TRUE(Mentioned(u"Fail to open URL : (http://127.0.0.1/)"));
}

TEST_F(ShellCommands, TheDesktopOpenerGetsTheHostPathOrUrlAsOneArgumentWhenAllowed) {
  AllowOpener();
  MakeDir(u"C:\\Shared Docs");
  EXPECT_EQ(Run({u"browse_dir", u"C:\\Shared Docs"}), 0u);
  Until([&] { return !plvtest::StubRuns(opener_).empty(); });
  // The opener is a host program, so it gets the host path and not C:\Shared Docs. The blank must
  // not split it into two arguments.
  EXPECT_EQ(OpenerArgs(), (std::vector<std::string>{*plat::sys::HostPath(u"C:\\Shared Docs")}));
  const auto opens = plat::shell::Journal();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].kind, "folder");
  EXPECT_TRUE(opens[0].started);
}

TEST_F(ShellCommands, WithoutTheOpenerAFolderIsOnlyRecorded) {
  MakeDir(u"C:\\Shared Docs");
  EXPECT_EQ(Run({u"browse_dir", u"C:\\Shared Docs"}), 0u);
  const auto opens = plat::shell::Journal();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].kind, "folder");
  // The command returns 0 although no process ran; started is what tells the two outcomes apart.
  EXPECT_FALSE(opens[0].started);
}

}  // namespace
