// The progress bar: range, position, the step of 10, and the marquee.
#include <gtest/gtest.h>

#include "platform/ui/controls/control.h"
#include "tests/platform/ui/controls_support.h"

namespace {

using namespace uitest;
using plat::ui::controls::kAccent;

class ProgressTest : public ControlTest {};

// Reaching 1000 from 990 takes exactly one step of 10, so the second PBM_STEPIT shows that the bar
// holds at the end and does not wrap.
TEST_F(ProgressTest, StepsByTenByDefaultAndStopsAtTheEnd) {
  HWND p = Make(PROGRESS_CLASS, u"", 0, 400, 10, 10, 202, 20);
  EXPECT_EQ(SendMessage(p, PBM_GETSTEP, 0, 0), 10);
  SendMessage(p, PBM_SETRANGE32, 0, 1000);
  SendMessage(p, PBM_SETPOS, 990, 0);
  // PBM_STEPIT answers with the position before the step, hence 990 here while PBM_GETPOS already
  // gives 1000.
  EXPECT_EQ(SendMessage(p, PBM_STEPIT, 0, 0), 990);
  EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 1000);
  SendMessage(p, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 1000);
  PBRANGE r{};
  EXPECT_EQ(SendMessage(p, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r)), 0);
  EXPECT_EQ(r.iHigh, 1000);
  SendMessage(p, PBM_SETRANGE, 0, MAKELONG(0, 100));
  EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 100) << "clamped into the new range";
  // The position travels in an unsigned WPARAM, so it must be read back as a signed int: -5 then
  // clamps to 0, while a huge unsigned value would clamp to 100.
  SendMessage(p, PBM_SETPOS, static_cast<WPARAM>(-5), 0);
  EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 0);
}

TEST_F(ProgressTest, TheBarFillsInProportionAndAnEmptyRangeDrawsNothing) {
  HWND p = Make(PROGRESS_CLASS, u"", 0, 401, 10, 10, 202, 20);
  SendMessage(p, PBM_SETPOS, 50, 0);
  // Position 50 puts the edge near x = 101 of the 202 pixels, so 90 is filled and 110 is not.
  EXPECT_EQ(Pixel(p, 90, 10), Rgb(kAccent));
  EXPECT_NE(Pixel(p, 110, 10), Rgb(kAccent));
  // With both limits at 5 the span is 0, and a proportion of it would divide by zero.
  SendMessage(p, PBM_SETRANGE32, 5, 5);
  EXPECT_NE(Pixel(p, 90, 10), Rgb(kAccent));
}

TEST_F(ProgressTest, TheMarqueeMovesOnItsIntervalAndTheBarComesBackAsItWas) {
  plat::clock::UseVirtual();
  HWND p = Make(PROGRESS_CLASS, u"", 0, 402, 10, 10, 202, 20);
  SendMessage(p, PBM_SETRANGE32, 0, 11000);
  SendMessage(p, PBM_SETPOS, 5500, 0);
  plat::ui::ModifyStyle(p, 0, PBS_MARQUEE);
  SendMessage(p, PBM_SETMARQUEE, TRUE, 100);
  auto lit = [&] {
    std::vector<bool> row;
    // Fifty samples, from x = 1 to 197; a move shows only when it carries an edge of the block
    // across a sampled column.
    for (int x = 1; x < 201; x += 4) row.push_back(Pixel(p, x, 10) == Rgb(kAccent));
    return row;
  };
  const auto a = lit();
  plat::clock::Advance(100);
  Pump();
  const auto b = lit();
  EXPECT_NE(a, b) << "one tick moves the block";
  plat::clock::Advance(50);
  Pump();
  EXPECT_EQ(lit(), b) << "not before the interval";

  SendMessage(p, PBM_SETMARQUEE, FALSE, 0);
  plat::ui::ModifyStyle(p, PBS_MARQUEE, 0);
  InvalidateRect(p, nullptr, TRUE);
  EXPECT_EQ(SendMessage(p, PBM_GETPOS, 0, 0), 5500);
  EXPECT_EQ(SendMessage(p, PBM_GETRANGE, FALSE, 0), 11000);
  EXPECT_EQ(Pixel(p, 90, 10), Rgb(kAccent));
  EXPECT_NE(Pixel(p, 110, 10), Rgb(kAccent));
}

}  // namespace
