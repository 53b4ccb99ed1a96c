// Headless snapshots and the metrics from machine.ini.
#include <gtest/gtest.h>

#include "platform/display/display.h"
#include "platform/gfx/picture.h"
#include "platform/sys/sys.h"
#include "platform/ui/ui.h"
#include "tests/support/sysroot.h"

namespace {

// The bytes are read from the host and decoded again, so the checks below look at what really
// landed in the file. The pointer is null when they cannot be decoded, which the caller tests
// before using a picture.
std::shared_ptr<const plat::gfx::Picture> Load(const std::string& file) {
  const std::string bytes = plvtest::ReadHostFile(file);
  return plat::gfx::Picture::Decode(std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
}

// Paints nothing itself. The white comes from the class brush when the default handling erases the
// background.
LRESULT WhiteProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(h, msg, wp, lp); }

TEST(Headless, SnapshotsOfTheClientAreaAndOfTheWholeWindow) {
  plvtest::TempSysroot root;
  // Both values are set before Start(), and the sizes expected below follow from them: 30 for the
  // caption and 4 for each side of the frame.
  plat::sys::SetMachine("display", "caption", "30");
  plat::sys::SetMachine("display", "dlg_frame", "4");
  ASSERT_TRUE(plat::display::Start());
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 30);
  WNDCLASSW wc{};
  wc.lpfnWndProc = &WhiteProc;
  wc.lpszClassName = u"PlvSnapWhite";
  wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClass(&wc);
  HWND h = CreateWindowEx(0, u"PlvSnapWhite", u"Snap", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 108, 84,
                          0, 0, 0, nullptr);
  // Delivers what is queued, paint messages included, before the pictures are taken. PeekMessage
  // returns at once on an empty queue, where GetMessage would block.
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);

  const std::string client = root.scratch() + "/client.png", whole = root.scratch() + "/whole.png";
  ASSERT_TRUE(plat::display::Snapshot(h, client));
  ASSERT_TRUE(plat::display::Snapshot(h, whole, true));
  auto c = Load(client);
  auto w = Load(whole);
  ASSERT_TRUE(c && w);
  EXPECT_EQ(c->Width(), 100);  // 108 - 2 x 4
  EXPECT_EQ(c->Height(), 46);  // 84 - 30 - 2 x 4
  EXPECT_EQ(w->Width(), 108);
  EXPECT_EQ(w->Height(), 84);
  // Pixels are stored row by row, so the index is y * width + x: here the point 10,10 of a picture
  // 100 wide.
  EXPECT_EQ(c->Frame(0)[10 * 100 + 10], 0xFFFFFFFFu);
  // Client point 10,10 moves by the frame and caption: x is 4 + 10 = 14 and y is 4 + 30 + 10 = 44.
  EXPECT_EQ(w->Frame(0)[(34 + 10) * 108 + 14], 0xFFFFFFFFu);  // the same pixel inside the frame
  EXPECT_NE(w->Frame(0)[10 * 108 + 50], 0xFFFFFFFFu);         // the caption bar
  EXPECT_FALSE(plat::display::Snapshot(h, root.scratch() + "/no/such/folder/x.png"));
  DestroyWindow(h);
  // The same path worked above, so this failure comes from the destroyed window and not from the
  // file.
  EXPECT_FALSE(plat::display::Snapshot(h, client));
  // Drops the caption and frame sizes set here, so that later tests in this process do not inherit
  // them.
  plat::ui::ResetMetrics();
}

}  // namespace

namespace {

TEST(Backend, PlvDisplayChoosesAndABadValueStopsTheStart) {
  plvtest::TempSysroot root;
  setenv("PLV_DISPLAY", "headless", 1);
  EXPECT_TRUE(plat::display::Start());
  EXPECT_EQ(plat::display::Current(), plat::display::Backend::Headless);
  setenv("PLV_DISPLAY", "framebuffer", 1);
  EXPECT_FALSE(plat::display::Start());
  // A refused start leaves the backend of the last good start in place.
  EXPECT_EQ(plat::display::Current(), plat::display::Backend::Headless);
  // The environment belongs to the whole test process, so the bad value is replaced before later
  // tests run.
  setenv("PLV_DISPLAY", "headless", 1);
  plat::ui::ResetMetrics();
}

}  // namespace
