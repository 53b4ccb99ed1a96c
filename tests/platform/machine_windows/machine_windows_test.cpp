// The machine-wide window list with real programs: a stand-in program shows a
// window, and this test finds it, reads it, posts to it, raises it and sees
// it go when the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"
#include "tests/support/sysroot.h"

// POSIX leaves it to the program to declare this variable, which posix_spawn needs in order to
// pass the environment on.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// One stand-in program, killed at the end of the test if it is still running.
class StandIn {
 public:
  // Starts the program with a record file. The window handle and the events that the tests wait
  // for come back through this file.
  StandIn(const std::string& record, std::vector<std::string> args) : record_(record) {
    args.insert(args.begin(), {PLV_WINDOW_PROGRAM, "--record", record});
    std::vector<char*> argv;
    // The pointers are taken once args is complete, as a later insertion could move the strings.
    // The list must end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PLV_WINDOW_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~StandIn() {
    // A reaped process id may be given to another process, so the signal is sent only if nobody
    // has waited yet. The waitpid then clears the zombie.
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The lines recorded so far.
  std::vector<std::string> Lines() const {
    // The file is opened anew on each call, so lines added since the last one are seen.
    std::ifstream f(record_);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);) out.push_back(l);
    return out;
  }
  // Waits (a bounded time) until the program recorded `line`.
  bool WaitFor(const std::string& line) const {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      // A `line` that ends in a blank matches as a prefix, for records that carry a value: "ready
      // " accepts "ready 123". Anything else must match in full. `line` must not be empty, since
      // back() is called on it.
      for (const auto& l : Lines())
        if (l == line || (line.back() == ' ' && l.rfind(line, 0) == 0)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // Returns the handle that the program reports for its window, or 0 if no report comes in time.
  // The number starts after the six characters of "ready ".
  HWND WaitReady() const {
    if (!WaitFor("ready ")) return 0;
    for (const auto& l : Lines())
      if (l.rfind("ready ", 0) == 0) return static_cast<HWND>(std::stoul(l.substr(6)));
    return 0;
  }
  // The exit status once the program ended by itself, or -1 after a bounded wait.
  int WaitExit() {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      int status = 0;
      // With WNOHANG the call returns 0 while the program runs, so the loop can keep its time
      // limit. Once the program is reaped, waited_ stops the destructor from signalling it. Death
      // by a signal gives 128 plus its number, so SIGKILL gives 137.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }
  // Also waits for the process to end, so that checks made right after this call do not race with
  // its death.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    waited_ = true;
  }

 private:
  std::string record_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

std::u16string Text(HWND h) {
  WCHAR buf[256];
  GetWindowTextW(h, buf, 256);
  return buf;
}

std::u16string Module(HWND h) {
  WCHAR buf[300];
  // A result of 0 means failure; the buffer is then not read and the string is empty.
  return GetWindowModuleFileNameW(h, buf, 300) ? std::u16string(buf) : std::u16string();
}

LRESULT Plain(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(h, msg, wp, lp); }

HWND OwnWindow(const char16_t* title) {
  // The static initialiser registers the class on the first call only, because registering the
  // same name again would fail.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Plain;
    wc.lpszClassName = u"PlvMachineOwn";
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  return CreateWindowEx(0, u"PlvMachineOwn", title, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 50, 50, 0, 0, 0, nullptr);
}

TEST(MachineWindows, AnotherProgramsWindowIsFoundAndReadByItsHandle) {
  plvtest::TempSysroot root;
  HWND own = OwnWindow(u"Own window");
  StandIn other(root.scratch() + "/other.txt", {"--title", "Setup Wizard", "--class", "PlvWizardLike"});
  // Nothing can be asked about the window before the program reports it, as both processes run at
  // their own pace.
  const HWND h = other.WaitReady();
  ASSERT_NE(h, 0u);

  EXPECT_NE(h, own);
  EXPECT_EQ(FindWindowW(nullptr, u"Setup Wizard"), h);
  EXPECT_EQ(FindWindowW(u"plvwizardlike", nullptr), h) << "classes compare without case";
  // Class and title must belong to the same window. Here the class is this program's and the title
  // the other's, so nothing matches.
  EXPECT_EQ(FindWindowW(u"PlvMachineOwn", u"Setup Wizard"), 0u);
  EXPECT_EQ(FindWindowW(nullptr, u"setup wizard"), 0u) << "titles compare exactly";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindWindowW(nullptr, u"Own window"), own) << "the program's own windows are listed too";

  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(Text(h), u"Setup Wizard");
  // "Setup Wizard" has 5 + 1 + 6 = 12 characters; the terminator is not counted.
  EXPECT_EQ(GetWindowTextLength(h), 12);
  const DWORD style = static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE));
  // WS_CAPTION consists of two bits, so the masked style is compared with the full set and not
  // just with zero.
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU), WS_POPUP | WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  DWORD pid = 0;
  const DWORD tid = GetWindowThreadProcessId(h, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(other.pid()));
  EXPECT_NE(tid, 0u);
  // The two windows live in different processes, so their thread ids must differ as well.
  EXPECT_NE(tid, GetWindowThreadProcessId(own, nullptr));
  EXPECT_TRUE(plat::EndsWithNoCase(Module(h), u"\\plv_window_program.exe")) << plat::Utf16ToUtf8(Module(h));
  EXPECT_TRUE(plat::EndsWithNoCase(Module(own), u".exe"));
  DestroyWindow(own);
}

TEST(MachineWindows, ListShowsEveryProgramTopFirstWithModulesAndToolWindows) {
  plvtest::TempSysroot root;
  StandIn first(root.scratch() + "/first.txt", {"--title", "First", "--module", "comctl32.dll"});
  const HWND a = first.WaitReady();
  // The second program starts after the first has its window, which fixes the order that the list
  // is checked against.
  StandIn second(root.scratch() + "/second.txt", {"--title", "Second", "--tool", "--hidden"});
  const HWND b = second.WaitReady();
  ASSERT_TRUE(a && b);

  std::vector<HWND> order;
  // The callback is a plain function pointer, so the lambda cannot capture anything and the
  // vector's address travels through the LPARAM.
  EnumWindows(
      [](HWND h, LPARAM lp) {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&order));
  // The second window is hidden and a tool window, yet both are expected in the list.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], b) << "the window created last is on top";
  EXPECT_EQ(order[1], a);
  EXPECT_TRUE(plat::EndsWithNoCase(Module(a), u"\\System32\\comctl32.dll")) << plat::Utf16ToUtf8(Module(a));
  EXPECT_FALSE(IsWindowVisible(b));
  EXPECT_NE(GetWindowLongPtr(b, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

  // Raising the lower one puts it on top.
  ASSERT_TRUE(SetForegroundWindow(a));
  // The other program handles the activation in its own time, so the order is read only after it
  // has recorded the event.
  ASSERT_TRUE(first.WaitFor("activate"));
  EXPECT_EQ(plat::ui::MachineWindows().front().hwnd, a);

  // A stop early in the walk stops the calls.
  int calls = 0;
  EnumWindows(
      [](HWND, LPARAM lp) {
        ++*reinterpret_cast<int*>(lp);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&calls));
  // Two windows are listed, so a single call shows that the FALSE ended the walk.
  EXPECT_EQ(calls, 1);
}

TEST(MachineWindows, CloseRaiseAndRestoreReachTheOtherProgram) {
  plvtest::TempSysroot root;
  StandIn other(root.scratch() + "/other.txt", {"--title", "Hidden one", "--hidden"});
  const HWND h = other.WaitReady();
  ASSERT_NE(h, 0u);

  // ShowWindow returns whether the window was visible before, not whether it worked. The record
  // and IsWindowVisible show the success.
  EXPECT_FALSE(ShowWindow(h, SW_RESTORE)) << "it was hidden";
  ASSERT_TRUE(other.WaitFor("shown 1"));
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_TRUE(BringWindowToTop(h));
  EXPECT_TRUE(SetForegroundWindow(h));
  ASSERT_TRUE(other.WaitFor("activate"));

  // A message that carries a pointer cannot cross programs.
  EXPECT_FALSE(PostMessage(h, WM_SETTEXT, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  // The window must still exist after this call, since the post below has to succeed.
  EXPECT_EQ(SendMessage(h, WM_CLOSE, 0, 0), 0);

  // Emptying the journal first means that an entry found below belongs to the post that follows.
  plat::ui::journal::Clear();
  ASSERT_TRUE(PostMessage(h, WM_CLOSE, 0, 0));
  EXPECT_TRUE(other.WaitFor("close"));
  // Status 0 shows that the program ended by itself. Waiting for it also makes sure that the
  // checks below meet a window whose process is gone.
  EXPECT_EQ(other.WaitExit(), 0);
  bool journalled = false;
  for (const auto& e : plat::ui::journal::Messages())
    journalled |= e.kind == plat::ui::journal::Kind::Posted && e.hwnd == h && e.msg == WM_CLOSE;
  EXPECT_TRUE(journalled) << "a post to another program is in the poster's journal";

  // Gone with its program: never listed, never valid.
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindowW(nullptr, u"Hidden one"), 0u);
  EXPECT_FALSE(PostMessage(h, WM_CLOSE, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(SetForegroundWindow(h));
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(h, &pid), 0u);
}

TEST(MachineWindows, AKilledProgramLeavesNothingListedAndAWindowThatRefusesToCloseStays) {
  plvtest::TempSysroot root;
  StandIn killed(root.scratch() + "/killed.txt", {"--title", "Killed"});
  StandIn stays(root.scratch() + "/stays.txt", {"--title", "Stays", "--keep-open"});
  // Both windows must exist before one program is killed, or their absence from the list would
  // prove nothing.
  const HWND k = killed.WaitReady(), s = stays.WaitReady();
  ASSERT_TRUE(k && s);
  killed.Kill();
  EXPECT_FALSE(IsWindow(k));
  EXPECT_EQ(FindWindowW(nullptr, u"Killed"), 0u);
  // The killed program had no chance to tidy up, so its window has to drop out of the list without
  // its help.
  const auto all = plat::ui::MachineWindows();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].hwnd, s);

  ASSERT_TRUE(PostMessage(s, WM_CLOSE, 0, 0));
  // The record proves that the close request was handled. Without this wait, the window could
  // still be there simply because the message had not arrived.
  ASSERT_TRUE(stays.WaitFor("close"));
  EXPECT_TRUE(IsWindow(s)) << "its procedure kept it";
}

TEST(MachineWindows, SystemRootsKeepTheirProgramsApart) {
  HWND other_root_window = 0;
  std::unique_ptr<StandIn> elsewhere;
  plvtest::TempSysroot first_root;
  const std::string record = first_root.scratch() + "/elsewhere.txt";
  // The program starts while first_root is in force, so its window belongs to that simulated
  // machine.
  elsewhere = std::make_unique<StandIn>(record, std::vector<std::string>{"--title", "Elsewhere"});
  other_root_window = elsewhere->WaitReady();
  ASSERT_NE(other_root_window, 0u);
  {
    // A second root takes over inside this block. The program from the first is still running, but
    // a search here must not find it.
    plvtest::TempSysroot second_root;
    EXPECT_EQ(FindWindowW(nullptr, u"Elsewhere"), 0u) << "another simulated machine's windows are not listed";
    HWND own = OwnWindow(u"Here");
    // Finding a window of this root shows that the search itself works, so the miss above is due
    // to the separation.
    EXPECT_EQ(FindWindowW(nullptr, u"Here"), own);
    EXPECT_NE(own, other_root_window);
    DestroyWindow(own);
  }
}

}  // namespace
