// The SDL backend for real, under a virtual X server: a program's window
// appears on the screen exactly as its headless snapshot, takes a real click
// and a real key, and closes by its close box.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/picture.h"
#include "platform/sys/sys.h"
#include "tests/support/sysroot.h"

// Last: X's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// Polls every 20 ms for up to 15 s, because the X server and the started program act in their own
// time. The check may run many times, so it must bear being repeated.
bool Eventually(const std::function<bool()>& check) {
  for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
    if (check()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look catches a condition that came true during the final sleep.
  return check();
}

// Runs the automation tool through the shell and returns its output, with stderr mixed in so that
// error texts can be searched too. The arguments are not quoted here, so the shell splits them at
// spaces. The code becomes -1 when the tool did not exit normally, and stays untouched when it
// could not be launched.
std::string Plvauto(const std::string& socket, const std::string& args, int* code = nullptr) {
  const std::string cmd = std::string(PLVAUTO_BIN) + " --socket '" + socket + "' " + args + " 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Finds " key=value" in the tool's output, or returns an empty string. The leading space stops a
// key from matching the tail of a longer one. In " rect=8,9,40,30" the key has 4 letters, so the
// value starts 6 characters after the space.
std::string Field(const std::string& out, const std::string& key) {
  const auto at = out.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 2;
  // A quoted value may hold spaces and runs to the next quote. A bare one ends at a space or a
  // line break.
  if (out[start] == '"') return out.substr(start + 1, out.find('"', start + 1) - start - 1);
  return out.substr(start, out.find_first_of(" \n", start) - start);
}

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int cx() const { return (left + right) / 2; }
  int cy() const { return (top + bottom) / 2; }
};

// Numbers that cannot be read stay 0, so an empty text gives an empty rectangle at the origin.
// Right and bottom are exclusive: right - left is the width.
Rect ParseRect(const std::string& text) {
  Rect r;
  std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
  return r;
}

// Gives each test its own X server, a program running on it and a second X connection that plays
// the user. The test looks at the program from two sides: through the automation socket and
// through the pixels on the screen.
class SdlBackend : public ::testing::Test {
 protected:
  // A failed ASSERT leaves this method early. The test body is then skipped but TearDown still
  // runs, so it has to cope with whatever was started so far.
  void SetUp() override {
    ASSERT_EQ(access(kXvfb, X_OK), 0) << "no virtual X server (scripts/packages.d/display.txt installs it)";
    alarm(120);  // the reaper: a hang ends the test program
    int fds[2];
    // The server inherits the write end and reports its display number through it.
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number itself, so parallel runs do not
    // collide. A depth of 24 bits lets the screen be compared with the pictures colour by colour.
    std::vector<std::string> xargs = {kXvfb,  "-displayfd", fd,         "-screen", "0", "800x600x24",
                                      "-dpi", std::to_string(Dpi()), "-nolisten", "tcp"};
    std::vector<char*> argv;
    // These pointers lead into the strings of xargs, which must stay unchanged until the spawn is
    // done.
    for (auto& a : xargs) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&xvfb_, kXvfb, nullptr, nullptr, argv.data(), environ), 0);
    // With the parent's copy closed, the read below ends when the server dies. Otherwise it would
    // wait on its own open end.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "the X server did not start";
    display_name_ = ":" + number;
    dpy_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(dpy_, nullptr);

    socket_ = root_.scratch() + "/auto.sock";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      // rfind(prefix, 0) is 0 when the entry starts with the prefix, and npos, which counts as
      // true, when it does not. "DISPLAY=:0" is thus dropped and "HOME=/x" kept, and the new
      // values added below are the sole ones for their names.
      if (v.rfind("DISPLAY=", 0) && v.rfind("PLV_DISPLAY=", 0) && v.rfind("PLV_AUTOMATION=", 0)) env.push_back(v);
    }
    env.push_back("DISPLAY=" + display_name_);
    env.push_back("PLV_DISPLAY=sdl");
    env.push_back("PLV_AUTOMATION=" + socket_);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* targv[] = {const_cast<char*>(PLVAUTO_TARGET_BIN), nullptr};
    ASSERT_EQ(posix_spawn(&child_, PLVAUTO_TARGET_BIN, nullptr, nullptr, targv, envp.data()), 0);
    struct stat st;
    // The appearance of the socket file is the sign that the program is up and can be asked.
    ASSERT_TRUE(Eventually([&] { return stat(socket_.c_str(), &st) == 0; }));
  }
  // The DPI of the virtual screen.
  virtual int Dpi() const { return 96; }

  // The order matters: the X connection is closed while the server still lives, because Xlib by
  // default ends the whole process when it loses its server.
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (dpy_) XCloseDisplay(dpy_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    // Cancels the timer from SetUp, which would otherwise go off in a later test.
    alarm(0);
  }

  Rect RectOf(const std::string& path) { return ParseRect(Field(Plvauto(socket_, "find " + path), "rect")); }

  // Whether the screen shows, at the window's place, its headless picture.
  bool ScreenMatchesSnapshot(std::string* why) {
    // Asked anew on each call, since the window may still be on its way to its final place or
    // size.
    const Rect r = RectOf("TARGET");
    const std::string file = root_.scratch() + "/whole.png";
    if (Plvauto(socket_, "snapshot TARGET " + file + " window").find("error") != std::string::npos) return false;
    const std::string bytes = plvtest::ReadHostFile(file);
    auto pic = plat::gfx::Picture::Decode(std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
    // A missing picture or a size that disagrees with the rectangle counts as no match yet, and
    // Eventually tries again.
    if (!pic || pic->Width() != r.right - r.left || pic->Height() != r.bottom - r.top) return false;
    // Reads from the root window, so this is what the screen shows at that place, whoever drew it.
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), r.left, r.top, pic->Width(), pic->Height(), AllPlanes, ZPixmap);
    if (!img) return false;
    int differ = 0;
    for (int y = 0; y < pic->Height(); ++y) {
      for (int x = 0; x < pic->Width(); ++x) {
        // Compares red, green and blue. The top byte is masked off on both sides.
        const unsigned long screen = XGetPixel(img, x, y) & 0xFFFFFF;
        const std::uint32_t want = pic->Frame(0)[static_cast<std::size_t>(y) * pic->Width() + x] & 0xFFFFFF;
        // The counter goes up before `why` is looked at, so differences count even when nobody
        // wants the text. The text keeps the first one.
        if (screen != want && differ++ == 0 && why) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "first difference at %d,%d: screen %06lx, snapshot %06x", x, y, screen, want);
          *why = buf;
        }
      }
    }
    XDestroyImage(img);
    return differ == 0;
  }

  // A button event carries no position, so the pointer is moved first. Xlib buffers requests, and
  // without the flush they might not reach the server before the test starts waiting.
  void Click(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, 0);
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XFlush(dpy_);
  }
  // Presses the bare key without Shift, so it suits symbols such as XK_a that the key gives
  // unshifted.
  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    XTestFakeKeyEvent(dpy_, code, True, 0);
    XTestFakeKeyEvent(dpy_, code, False, 0);
    XFlush(dpy_);
  }

  plvtest::TempSysroot root_;
  std::string display_name_, socket_;
  Display* dpy_ = nullptr;
  // -1 means not started. TearDown must test for it, because kill() with -1 signals every process
  // it may reach.
  pid_t xvfb_ = -1, child_ = -1;
};

TEST_F(SdlBackend, AWindowShowsItsHeadlessPictureTakesAClickAndAKeyAndCloses) {
  EXPECT_EQ(Plvauto(socket_, "backend"), "backend sdl\ndpi 96 96\n");
  std::string why;
  EXPECT_TRUE(Eventually([&] { return ScreenMatchesSnapshot(&why); })) << why;

  // The rectangle is read after the pictures agree, when the window stands at its place on the
  // screen.
  const Rect push = RectOf("TARGET/PUSH");
  Click(push.cx(), push.cy());
  const Rect input = RectOf("TARGET/INPUT");
  Click(input.cx(), input.cy());
  // Keys go to whatever has the focus, so typing waits until the input field reports that it has
  // it.
  EXPECT_TRUE(Eventually([&] { return Field(Plvauto(socket_, "find TARGET/INPUT"), "focus") == "1"; }));
  Key(XK_a);
  Key(XK_b);
  EXPECT_TRUE(Eventually([&] { return Field(Plvauto(socket_, "find TARGET/INPUT"), "text") == "ab"; }))
      << Plvauto(socket_, "find TARGET/INPUT");
  // The clicked button is green, on the screen as in the snapshot.
  EXPECT_TRUE(Eventually([&] { return ScreenMatchesSnapshot(&why); })) << why;
  // Fetches a single pixel at the middle of the button: no red, 200 of green, no blue.
  XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), push.cx(), push.cy(), 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(XGetPixel(img, 0, 0) & 0xFFFFFF, 0x00C800u);
  XDestroyImage(img);

  // The close box of the layer's own caption, at the top right.
  const Rect frame = RectOf("TARGET");
  // Aims 19 pixels in from the right edge and 19 down from the top edge of the window.
  Click(frame.right - 8 - 11, frame.top + 8 + 11);
  int status = -1;
  // WNOHANG gives 0 while the program still runs and its pid once it has ended, which also reaps
  // it.
  EXPECT_TRUE(Eventually([&] { return waitpid(child_, &status, WNOHANG) == child_; }));
  // The pid is reaped and may be reused, so TearDown must not signal it.
  child_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

class SdlBackendOnAHighDpiScreen : public SdlBackend {
 protected:
  // SetUp calls this after construction, so the override takes effect and the server is started
  // with 144.
  int Dpi() const override { return 144; }
};

// Shows the order of precedence: the screen's 144 holds by default, and the 120 in the machine
// settings wins over it.
TEST_F(SdlBackendOnAHighDpiScreen, TheMonitorsDpiIsTheProgramsUnlessTheMachineNamesOne) {
  EXPECT_EQ(Plvauto(socket_, "backend"), "backend sdl\ndpi 144 144\n");
  std::string why;
  EXPECT_TRUE(Eventually([&] { return ScreenMatchesSnapshot(&why); })) << why;

  // A second program on a machine that names its DPI.
  plat::sys::SetMachine("display", "dpi_x", "120");
  plat::sys::SetMachine("display", "dpi_y", "120");
  // The first program is still running on its own socket, so the second one needs another.
  const std::string named = root_.scratch() + "/named.sock";
  // A fresh environment of four entries. PLV_SYSROOT leads the program to the settings just
  // written.
  std::vector<std::string> env = {"DISPLAY=" + display_name_, "PLV_DISPLAY=sdl", "PLV_AUTOMATION=" + named,
                                  "PLV_SYSROOT=" + root_.path()};
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  char* targv[] = {const_cast<char*>(PLVAUTO_TARGET_BIN), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, PLVAUTO_TARGET_BIN, nullptr, nullptr, targv, envp.data()), 0);
  struct stat st;
  EXPECT_TRUE(Eventually([&] { return stat(named.c_str(), &st) == 0; }));
  EXPECT_EQ(Plvauto(named, "backend"), "backend sdl\ndpi 120 120\n");
  // TearDown knows nothing of this pid, so the second program is ended here.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(SdlBackend, ABadDisplayChoiceStopsTheStart) {
  // The program started by SetUp runs on SDL; a forced choice that cannot be met fails the start.
  EXPECT_EQ(Plvauto(socket_, "backend"), "backend sdl\ndpi 96 96\n");
  // No server is expected at :9999, so asking for SDL there must fail.
  std::vector<std::string> env = {"DISPLAY=:9999", "PLV_DISPLAY=sdl", "PLV_AUTOMATION=" + root_.scratch() + "/b.sock",
                                  "PLV_SYSROOT=" + root_.path()};
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  char* targv[] = {const_cast<char*>(PLVAUTO_TARGET_BIN), nullptr};
  // The first round names a real backend that cannot reach its screen, the second a backend that
  // does not exist. Both must end with exit code 1.
  for (const char* choice : {"PLV_DISPLAY=sdl", "PLV_DISPLAY=bogus"}) {
    env[1] = choice;
    // Assigning a string may move its characters, so the pointer in envp is taken again.
    envp[1] = env[1].data();
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, PLVAUTO_TARGET_BIN, nullptr, nullptr, targv, envp.data()), 0);
    int status = 0;
    // Waits without a limit of its own. Should the program keep running, the alarm from SetUp ends
    // the test.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << choice;
  }
}

}  // namespace
