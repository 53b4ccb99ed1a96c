/*
 * Exercises CImageEX from loading through drawing to animation on a worker thread. The base
 * fixture writes pictures to drive C and installs TestWindows as the window provider, so what the
 * animation draws to a handle lands on a surface the test can read. The animation tests also
 * freeze time: they mark a probe pixel, advance the virtual clock, and wait in real time for the
 * thread to repaint the pixel. Those real waits are bounded, so a stuck thread gives a failure and
 * not a stalled run. The provider and the clock are global, so teardown resets both.
 */
#include "uitoolkit/image/ImageEX.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/resource.h"
#include "platform/sys/sys.h"
#include "tests/fixtures/images/image_fixtures.h"
#include "tests/platform/gfx/canvas.h"
#include "tests/support/sysroot.h"
#include "tests/support/poll.h"

namespace img = plvtest::images;
using plvtest::Canvas;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
// Opaque black, which none of the animated pictures contain. Reading it back therefore means that
// no frame has been drawn over the probe.
constexpr std::uint32_t kMarker = 0xFF000000u;

// Windows as the drawing layer sees them: a client surface per handle.
class TestWindows : public plat::gfx::WindowProvider {
 public:
  // Called from the animation thread while the test may create or destroy windows, hence the lock.
  // The shared pointer keeps a surface alive for a caller that is still drawing when its window is
  // erased. Null tells the caller that the window is gone.
  std::shared_ptr<plat::gfx::Surface> ClientSurface(HWND window) override {
    std::lock_guard lock(m_);
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : it->second;
  }
  HWND Create(int w, int h) {
    std::lock_guard lock(m_);
    // Handles count up and are not reused, so a destroyed window's handle stays dead.
    HWND hwnd = next_++;
    windows_[hwnd] = plat::gfx::Surface::Create(w, h, true);
    return hwnd;
  }
  void Destroy(HWND hwnd) {
    std::lock_guard lock(m_);
    windows_.erase(hwnd);
  }

 private:
  // Guards both the map and the next handle.
  std::mutex m_;
  std::map<HWND, std::shared_ptr<plat::gfx::Surface>> windows_;
  HWND next_ = 0x500;
};

img::Bytes SolidPng(int w, int h, std::uint32_t argb) {
  // Widening w first keeps the product out of int arithmetic.
  return plat::gfx::EncodePng(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, argb));
}

// A picture whose left half is red and right half blue.
img::Bytes HalvesPng(int w, int h) {
  std::vector<std::uint32_t> px;
  // Rows are filled top to bottom. With w = 40, columns 0 to 19 are red and 20 to 39 blue.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.push_back(x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu);
  return plat::gfx::EncodePng(w, h, px);
}

class ImageEX : public ::testing::Test {
 protected:
  void SetUp() override {
    windows_ = std::make_shared<TestWindows>();
    plat::gfx::SetWindowProvider(windows_);
  }
  // Animation does not override this, so the virtual clock its SetUp turns on is switched back
  // here, and the next test starts on real time.
  void TearDown() override {
    plat::gfx::SetWindowProvider(nullptr);
    plat::clock::UseReal();
  }
  // Writes through the host path but returns the Windows path, so the loader has to do its own
  // mapping to find the file.
  std::u16string OnDriveC(const std::u16string& name, const img::Bytes& bytes) {
    std::u16string path = u"C:\\" + name;
    img::WriteFile(*plat::sys::HostPath(path), bytes);
    return path;
  }
  // Loads bytes through a file, as the toolkit does.
  void Load(CImageEX& image, const img::Bytes& bytes) { ASSERT_EQ(image.LoadFile(OnDriveC(u"p.img", bytes).c_str()), 0u); }

  plvtest::TempSysroot root_;
  std::shared_ptr<TestWindows> windows_;
};

TEST_F(ImageEX, LoadFileResults) {
  OnDriveC(u"empty.png", {});
  OnDriveC(u"text.png", img::Bytes{'h', 'e', 'l', 'l', 'o'});
  struct Case {
    const char16_t* path;
    DWORD result;
  };
  // The codes tell the failures apart: 87 invalid parameter, 2 file not found, 3 path not found,
  // 13 invalid data for an empty file, and 1 for bytes that are no picture.
  const Case cases[] = {{u"", 87},
                        {u"C:\\missing.png", 2},
                        {u"C:\\no\\such\\folder\\a.png", 3},
                        {u"C:\\empty.png", 13},
                        {u"C:\\text.png", 1}};
  for (const Case& k : cases) {
    // A new object per row, so no row can inherit state from the one before.
    CImageEX image;
    EXPECT_EQ(image.LoadFile(k.path), k.result) << plat::Utf16ToUtf8(k.path);
    EXPECT_FALSE(image.IsLoaded());
    EXPECT_EQ(image.GetWidth(), 0u);
  }
  CImageEX image;
  EXPECT_EQ(image.LoadFile(nullptr), 87u);
  Load(image, SolidPng(30, 20, 0xFFFF0000));
  EXPECT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.GetWidth(), 30u);
  EXPECT_EQ(image.GetHeight(), 20u);
  // A still picture has no delays, which is how it differs from an animated one here.
  EXPECT_TRUE(image.GetFrameDelays().empty());
  image.Release();
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_EQ(image.GetWidth(), 0u);
}

TEST_F(ImageEX, LoadIdFindsImageResourcesInTheModuleElseTheProgram) {
  // Static, because the registrations below are not undone in this test and the bytes then stay
  // valid for the rest of the run.
  static const img::Bytes png = SolidPng(5, 4, 0xFF00FF00);
  static const img::Bytes junk = {1, 2, 3};
  plat::res::Register(0, u"IMAGE", u"SPINNER", png);
  plat::res::Register(0, u"IMAGE", u"JUNK", junk);
  CImageEX image;
  // The lower-case name also shows that resource names match without regard to case.
  EXPECT_EQ(image.LoadID(0x44, u"spinner"), 0u);  // not in that module: the program's
  EXPECT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.GetWidth(), 5u);
  CImageEX other;
  EXPECT_EQ(other.LoadID(0, u""), 87u);
  // A missing resource and one that cannot be decoded give the same code, 1; an empty name is
  // refused as a parameter with 87.
  EXPECT_EQ(other.LoadID(0, u"NONE"), 1u);
  EXPECT_EQ(other.LoadID(0, u"JUNK"), 1u);
  EXPECT_FALSE(other.IsLoaded());
}

// pw and ph are the picture's size. When given is false, a null rectangle is passed and box goes
// unused. drawn is the expected bounding box of the ink, with exclusive right and bottom.
struct ModeCase {
  const char* name;
  int pw, ph;
  bool given;
  RECT box;
  int mode;
  RECT drawn;
};

TEST_F(ImageEX, DrawModesPlaceAndSizeThePicture) {
  // Centre-fix takes the smaller of the two ratios, capped at 1. For 400 x 100 in 300 x 50 these
  // are 0.75 and 0.5, so the picture becomes 200 x 50 and starts at (300 - 200) / 2 = 50. For 50 x
  // 20 in 100 x 100 the cap applies, and it sits unscaled at 25,40.
  const ModeCase cases[] = {
      {"actual keeps the corner", 40, 20, true, {10, 10, 30, 30}, CImageEX::ACTUAL, {10, 10, 50, 30}},
      {"no rectangle is actual at 0,0", 40, 20, false, {}, CImageEX::STRETCH, {0, 0, 40, 20}},
      {"an empty rectangle is actual", 40, 20, true, {5, 5, 5, 50}, CImageEX::STRETCH, {5, 5, 45, 25}},
      {"stretch fills the box", 40, 20, true, {10, 10, 70, 90}, CImageEX::STRETCH, {10, 10, 70, 90}},
      {"centre-fix 200x100 in 100x100", 200, 100, true, {0, 0, 100, 100}, CImageEX::CENTER_FIX, {0, 25, 100, 75}},
      {"centre-fix 200x200 in 150x100", 200, 200, true, {0, 0, 150, 100}, CImageEX::CENTER_FIX, {25, 0, 125, 100}},
      {"centre-fix never overflows", 400, 100, true, {0, 0, 300, 50}, CImageEX::CENTER_FIX, {50, 0, 250, 50}},
      {"centre-fix never enlarges", 50, 20, true, {0, 0, 100, 100}, CImageEX::CENTER_FIX, {25, 40, 75, 60}},
      {"centre-fix centres in its box", 200, 100, true, {20, 10, 120, 110}, CImageEX::CENTER_FIX, {20, 35, 120, 85}},
  };
  for (const ModeCase& k : cases) {
    SCOPED_TRACE(k.name);
    CImageEX image;
    // The picture is encoded twice, for its address and for its size. Both temporaries live until
    // the call returns, so the pointer stays valid while the image loads.
    ASSERT_EQ(image.LoadFromMemory(SolidPng(k.pw, k.ph, 0xFFFF0000).data(),
                                   static_cast<DWORD>(SolidPng(k.pw, k.ph, 0xFFFF0000).size())),
              0u);
    Canvas c(320, 160);
    ASSERT_EQ(image.Draw(k.given ? &k.box : nullptr, c.dc(), k.mode), 0u);
    // The whole canvas is searched, so ink outside the expected box moves an edge and fails the
    // case.
    RECT ink = c.Ink(kWhite, RECT{0, 0, 320, 160});
    EXPECT_EQ(ink.left, k.drawn.left);
    EXPECT_EQ(ink.top, k.drawn.top);
    EXPECT_EQ(ink.right, k.drawn.right);
    EXPECT_EQ(ink.bottom, k.drawn.bottom);
    // States the general rule beside the exact numbers: a centre-fixed picture stays within its
    // box.
    if (k.mode == CImageEX::CENTER_FIX && k.given) {
      EXPECT_GE(ink.left, k.box.left);
      EXPECT_LE(ink.right, k.box.right);
      EXPECT_GE(ink.top, k.box.top);
      EXPECT_LE(ink.bottom, k.box.bottom);
    }
  }
}

TEST_F(ImageEX, ScaleFactorsSizeThePicture) {
  CImageEX image;
  Load(image, SolidPng(100, 50, 0xFFFF0000));
  // 100 * 1.25 = 125 and 50 * 1.20625 = 60.3125, so the second factor also shows that the fraction
  // is dropped.
  image.m_dScaleX = 1.25;
  image.m_dScaleY = 1.20625;
  Canvas c(200, 100);
  RECT r{0, 0, 0, 0};
  ASSERT_EQ(image.Draw(&r, c.dc(), CImageEX::ACTUAL), 0u);
  RECT ink = c.Ink(kWhite, RECT{0, 0, 200, 100});
  EXPECT_EQ(ink.right, 125);
  EXPECT_EQ(ink.bottom, 60);
  // A scale that leaves no picture cannot be centred.
  image.m_dScaleX = 0.001;
  // 100 * 0.001 is a tenth of a pixel, which leaves a width of 0. The result, 13, is
  // ERROR_INVALID_DATA.
  RECT box{0, 0, 50, 50};
  EXPECT_EQ(image.Draw(&box, c.dc(), CImageEX::CENTER_FIX), 13u);
}

TEST_F(ImageEX, DrawFailsWithoutDcOrPicture) {
  CImageEX empty;
  Canvas c(10, 10);
  EXPECT_EQ(empty.Draw(nullptr, c.dc(), CImageEX::ACTUAL), 87u);
  CImageEX image;
  Load(image, SolidPng(4, 4, 0xFFFF0000));
  EXPECT_EQ(image.Draw(nullptr, 0, CImageEX::ACTUAL), 87u);
}

TEST_F(ImageEX, AMirroredDcGetsTheMirroredPositionAndAnUnmirroredPicture) {
  CImageEX image;
  Load(image, HalvesPng(40, 10));
  Canvas c(300, 20);
  SetLayout(c.dc(), LAYOUT_RTL);
  RECT r{10, 0, 50, 10};
  ASSERT_EQ(image.Draw(&r, c.dc(), CImageEX::STRETCH), 0u);
  // Draw must hand the DC back with the layout it came with.
  EXPECT_EQ(GetLayout(c.dc()), LAYOUT_RTL);
  // Back to left-to-right, so the probes below read plain coordinates.
  SetLayout(c.dc(), 0);
  // x = client width - right = 250; red stays on the left.
  RECT ink = c.Ink(kWhite, RECT{0, 0, 300, 20});
  EXPECT_EQ(ink.left, 250);
  EXPECT_EQ(ink.right, 290);
  // The halves meet at 270, so these two points would swap colours if the picture itself were
  // mirrored.
  EXPECT_EQ(c.At(252, 5), kRed);
  EXPECT_EQ(c.At(288, 5), kBlue);
}

// Animation: the virtual clock drives the frames; the test reads the window surface.
class Animation : public ImageEX {
 protected:
  // The base runs first because it creates the provider that the window is registered with. From
  // here on time stands still until a test calls Advance.
  void SetUp() override {
    ImageEX::SetUp();
    plat::clock::UseVirtual(5000);
    hwnd_ = windows_->Create(20, 20);
  }
  // Probes the middle of the 20 x 20 window. The window must still exist: after Destroy the
  // provider returns null, and this would dereference it.
  std::uint32_t Pixel() { return *windows_->ClientSurface(hwnd_)->Argb(10, 10); }
  // Writes straight into the surface, under its lock because the animation thread may be drawing.
  // The row offset uses the stride, which need not equal the width.
  void Mark() {
    auto s = windows_->ClientSurface(hwnd_);
    std::lock_guard lock(s->Lock());
    std::uint32_t* d = s->Data();
    d[10 * s->StridePixels() + 10] = kMarker;
  }
  // Waits (real time, bounded) until the probe shows the colour; fails instead of hanging.
  bool WaitFor(std::uint32_t argb) {
    return plvtest::Eventually([&] { return Pixel() == argb; }, std::chrono::seconds(10));
  }
  // Nothing new is drawn for a moment while the clock stands still.
  void ExpectNoFrame() {
    // Needs Mark beforehand. The short real sleep gives the thread a chance to draw a frame too
    // early.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Pixel(), kMarker);
  }
  // Stops within a bounded real time, or ends the test program, which a hang would otherwise stall.
  template <class F>
  void Bounded(F f) {
    // Runs the call on a second thread, so this one can give up on it.
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the animation did not stop";
      // Returning is no way out: the future of std::async blocks in its destructor until the call
      // ends, so a hung stop would hang here too.
      std::_Exit(1);
    }
  }

  HWND hwnd_ = 0;
};

constexpr std::uint32_t kFrame[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};

TEST_F(Animation, FramesAdvanceWithTheirOwnDelaysShiftedByOne) {
  CImageEX image;
  // GIF delays count hundredths of a second, so 10, 20 and 30 mean 100, 200 and 300 ms.
  Load(image, img::SolidGif(4, 4, {0xFF0000, 0x00FF00, 0x0000FF}, {10, 20, 30}));
  EXPECT_EQ(image.GetFrameDelays(), (std::vector<UINT>{10, 20, 30}));
  RECT r{0, 0, 20, 20};
  ASSERT_EQ(image.StartAnimation(r, hwnd_, CImageEX::STRETCH), 0u);
  EXPECT_TRUE(image.IsAnimating());
  ASSERT_TRUE(WaitFor(kFrame[0]));
  // Frame 0 for 100 ms, frame 0 again for 200 ms, frame 1 for 300 ms, frame 2 for 100 ms, frame 0 ...
  struct Step {
    std::uint64_t at;
    std::uint32_t shows;
  };
  // Times since the start, each the sum of the waits so far: 100, +200, +300, then +100 and +200
  // as the cycle repeats.
  const Step steps[] = {{100, kFrame[0]}, {300, kFrame[1]}, {600, kFrame[2]}, {700, kFrame[0]}, {900, kFrame[1]}};
  std::uint64_t now = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    // Without the marker the first step could not be checked, since it redraws frame 0 over frame
    // 0.
    Mark();
    // Stops 1 ms short of the due time, for example 99 ms and then 300 - 1 - 100 = 199 ms. The
    // single millisecond that follows must bring the frame, which pins the delay exactly.
    plat::clock::Advance(s.at - 1 - now);
    ExpectNoFrame();
    plat::clock::Advance(1);
    now = s.at;
    EXPECT_TRUE(WaitFor(s.shows));
  }
  Bounded([&] { image.StopAnimation(); });
  EXPECT_FALSE(image.IsAnimating());
}

TEST_F(Animation, ZeroDelaysCountAsATenthOfASecond) {
  CImageEX image;
  Load(image, img::SolidGif(4, 4, {0xFF0000, 0x00FF00}, {0, 0}));
  ASSERT_EQ(image.StartAnimation(RECT{0, 0, 20, 20}, hwnd_, CImageEX::STRETCH), 0u);
  ASSERT_TRUE(WaitFor(kFrame[0]));
  Mark();
  plat::clock::Advance(99);
  ExpectNoFrame();
  // At 100 ms frame 0 is drawn a second time, as with real delays; frame 1 follows after another
  // 100 ms.
  plat::clock::Advance(1);
  EXPECT_TRUE(WaitFor(kFrame[0]));
  plat::clock::Advance(100);
  EXPECT_TRUE(WaitFor(kFrame[1]));
  Bounded([&] { image.StopAnimation(); });
}

TEST_F(Animation, StoppingDuringALongDelayReturnsAtOnce) {
  // On the heap, so that the destructor itself can run inside Bounded. The delay is 60 seconds of
  // a clock that never moves here.
  auto* image = new CImageEX;
  Load(*image, img::SolidGif(4, 4, {0xFF0000, 0x00FF00}, {6000, 6000}));
  ASSERT_EQ(image->StartAnimation(RECT{0, 0, 20, 20}, hwnd_, CImageEX::STRETCH), 0u);
  ASSERT_TRUE(WaitFor(kFrame[0]));
  // The clock stands still: only the stop can end the wait.
  Bounded([&] {
    delete image;
    image = nullptr;
  });
  EXPECT_EQ(image, nullptr);
}

TEST_F(Animation, ReloadAndRestartStopTheRunningThreadFirst) {
  CImageEX image;
  Load(image, img::SolidGif(4, 4, {0xFF0000, 0x00FF00}, {500, 500}));
  ASSERT_EQ(image.StartAnimation(RECT{0, 0, 20, 20}, hwnd_, CImageEX::STRETCH), 0u);
  ASSERT_TRUE(WaitFor(kFrame[0]));
  // A restart replaces the thread: the new one draws at once.
  Mark();
  // The clock is not advanced, so a repainted marker can only come from the new thread's first
  // draw.
  Bounded([&] { EXPECT_EQ(image.StartAnimation(RECT{0, 0, 20, 20}, hwnd_, CImageEX::STRETCH), 0u); });
  EXPECT_TRUE(WaitFor(kFrame[0]));
  // Loading while a thread runs has to end that thread before the frames are replaced. The new
  // picture is still, so nothing animates afterwards.
  Bounded([&] { Load(image, SolidPng(4, 4, 0xFF0000FF)); });
  EXPECT_FALSE(image.IsAnimating());
  Bounded([&] { image.Release(); });
}

TEST_F(Animation, AStillPictureNeverAnimatesAndItsControlPaintsIt) {
  CImageEX image;
  Load(image, SolidPng(4, 4, 0xFF0000FF));
  Mark();
  // Success, although no thread starts: the marker survives and IsAnimating stays false. Stopping
  // afterwards must also return.
  ASSERT_EQ(image.StartAnimation(RECT{0, 0, 20, 20}, hwnd_, CImageEX::STRETCH), 0u);
  EXPECT_FALSE(image.IsAnimating());
  ExpectNoFrame();
  Bounded([&] { image.StopAnimation(); });
}

TEST_F(Animation, ItNeedsAWindow) {
  CImageEX image;
  Load(image, img::SolidGif(4, 4, {0xFF0000, 0x00FF00}, {10, 10}));
  EXPECT_EQ(image.StartAnimation(RECT{0, 0, 20, 20}, 0, CImageEX::STRETCH), 87u);
  // A handle the provider does not know is refused like a zero one.
  EXPECT_EQ(image.StartAnimation(RECT{0, 0, 20, 20}, 0x9999, CImageEX::STRETCH), 87u);
  EXPECT_FALSE(image.IsAnimating());
}

TEST_F(Animation, TheThreadEndsWhenItsWindowGoes) {
  CImageEX image;
  Load(image, img::SolidGif(4, 4, {0xFF0000, 0x00FF00}, {10, 10}));
  ASSERT_EQ(image.StartAnimation(RECT{0, 0, 20, 20}, hwnd_, CImageEX::STRETCH), 0u);
  ASSERT_TRUE(WaitFor(kFrame[0]));
  // From now on the provider gives null for this handle, which the thread can notice once its
  // delay ends.
  windows_->Destroy(hwnd_);
  plat::clock::Advance(100);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (image.IsAnimating() && std::chrono::steady_clock::now() < until) {
    // Advancing goes on inside the loop because the thread may begin another wait after an earlier
    // advance; one step alone could leave it asleep.
    plat::clock::Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(image.IsAnimating());
}

TEST_F(Animation, ActualSizeKeepsThePicturesOwnSize) {
  CImageEX image;
  Load(image, img::SolidGif(4, 4, {0xFF0000, 0x00FF00}, {10, 10}));
  ASSERT_EQ(image.StartAnimation(RECT{0, 0, 20, 20}, hwnd_, CImageEX::ACTUAL), 0u);
  // WaitFor cannot serve here, as its probe at 10,10 lies outside the 4 x 4 picture.
  auto s = windows_->ClientSurface(hwnd_);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (*s->Argb(1, 1) != kFrame[0] && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(*s->Argb(1, 1), kFrame[0]);
  EXPECT_EQ(*s->Argb(10, 10), 0u);  // beyond 4 x 4 the window stays clear
  Bounded([&] { image.StopAnimation(); });
}

}  // namespace
