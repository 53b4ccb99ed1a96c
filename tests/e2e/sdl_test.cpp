// The wizard in a real window: under a virtual X server with the SDL backend
// it opens its window, takes a real click and a real key, and the screen shows
// what the headless snapshot of the same window shows.
#include <span>

#include "platform/gfx/picture.h"
#include "tests/e2e/e2e_support.h"
// X's headers come last: their macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Starts a virtual X server, lets the wizard open its window there, and compares the screen with
// the wizard's own snapshot before sending input through the XTest extension. SetUp has to set
// display_ before Start is called. TearDown ends the run, the X connection and the server in that
// order.
constexpr const char* kXvfb = "/usr/bin/Xvfb";

// Screen coordinates; right and bottom lie just outside, so the width is right - left.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Skips the 6 characters of " rect=" and reads four numbers: " rect=10,20,110,50" is 100 wide and
// 30 high. A line without one gives all zeros.
Rect RectIn(const std::string& line) {
  Rect r;
  const auto at = line.find(" rect=");
  if (at != std::string::npos) std::sscanf(line.c_str() + at + 6, "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
  return r;
}

class WizardOnScreen : public e2e::Run {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kXvfb, X_OK), 0) << "no virtual X server (scripts/packages.d/display.txt installs it)";
    Run::SetUp();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number and writes it to the pipe.
    std::vector<std::string> xargs = {kXvfb, "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : xargs) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&xvfb_, kXvfb, nullptr, nullptr, argv.data(), environ), 0);
    // Without this the parent would hold the writing end itself, and the read below would block
    // forever if the server died silently.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "the X server did not start";
    display_ = ":" + number;
    dpy_ = XOpenDisplay(display_.c_str());
    ASSERT_NE(dpy_, nullptr);
  }
  void TearDown() override {
    Run::TearDown();
    // The connection closes before the server is stopped, because Xlib ends the whole process when
    // its server is gone.
    if (dpy_) XCloseDisplay(dpy_);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }
  void RealClick(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, 0);
    XTestFakeButtonEvent(dpy_, 1, True, 0);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    // Xlib buffers requests; the flush sends them now.
    XFlush(dpy_);
  }
  void RealKey(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    XTestFakeKeyEvent(dpy_, code, True, 0);
    XTestFakeKeyEvent(dpy_, code, False, 0);
    XFlush(dpy_);
  }
  // Pixels of the screen at the wizard's place that differ from its headless snapshot.
  int DifferingPixels() {
    const Rect r = RectIn(Find("WIZARD"));
    const std::string file = root_.scratch() + "/wizard.png";
    Auto("snapshot WIZARD " + e2e::Quote(file) + " window");
    const std::string bytes = plvtest::ReadHostFile(file);
    auto pic = plat::gfx::Picture::Decode(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
    if (!pic || pic->Width() != r.right - r.left || pic->Height() != r.bottom - r.top) return -1;
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), r.left, r.top, pic->Width(), pic->Height(), AllPlanes,
                            ZPixmap);
    if (!img) return -1;
    int differ = 0;
    // The mask keeps the three colour bytes and drops the top one, which carries no screen colour.
    for (int y = 0; y < pic->Height(); ++y)
      for (int x = 0; x < pic->Width(); ++x)
        if ((XGetPixel(img, x, y) & 0xFFFFFF) !=
            (pic->Frame(0)[static_cast<std::size_t>(y) * pic->Width() + x] & 0xFFFFFF))
          ++differ;
    XDestroyImage(img);
    return differ;
  }

  Display* dpy_ = nullptr;
  pid_t xvfb_ = -1;
};

TEST_F(WizardOnScreen, OpensAWindowTakesAClickAndAKeyAndShowsItsSnapshot) {
  UseFixture("Flow.xml");
  const pid_t pid = Start();
  ASSERT_TRUE(WaitReady(pid));
  EXPECT_EQ(Auto("backend").rfind("backend sdl\n", 0), 0u);
  ASSERT_TRUE(WaitPage("TEST_PAGE"));
  int differ = -1;
  // Painting may lag behind, so the comparison is repeated until it matches, at most 100 times; -1
  // is retried too.
  for (int i = 0; i < 100 && differ != 0; ++i) {
    Auto("idle");
    differ = DifferingPixels();
    if (differ != 0) usleep(20000);
  }
  EXPECT_EQ(differ, 0) << "the screen shows the headless picture";

  const Rect next = RectIn(Find("NAVI_MAIN/NEXT_BTN"));
  RealClick((next.left + next.right) / 2, (next.top + next.bottom) / 2);
  ASSERT_TRUE(WaitPage("CONFIRM")) << "a real click on Next";

  // Esc raises a question, so its answer is prepared first.
  Auto("answer ok");
  RealKey(XK_Escape);
  EXPECT_EQ(WaitExit(pid), 0) << "a real Esc, answered yes";
}

}  // namespace
