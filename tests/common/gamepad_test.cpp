// The shared gamepad rules: which buttons are which keys, the browsers'
// standard numbering, the stick's hysteresis, and a pad that goes. (The
// window's SDL pads are tested through SDL's virtual pad in tests/sdl.)
#include "hosts/common/input/gamepad.h"

#include <gtest/gtest.h>

#include "machine/scan_codes.h"
#include "support/key_sink.h"

namespace qv {
namespace {

using C = KeyChange;

TEST(Gamepad, StandardButtonsAnswerAndPushAsTheWindowsDo) {
  const struct {
    int index;  // in the browsers' standard mapping
    std::uint8_t make;
  } kCases[] = {
      {0, scan::kY}, {9, scan::kY}, {1, scan::kN}, {8, scan::kN}, {12, scan::kUp}, {13, scan::kDown}, {14, scan::kLeft},
      {15, scan::kRight}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {7, 0}, {16, 0},
  };
  for (const auto& c : kCases) {
    const auto button = PadButtonForStandardIndex(c.index);
    ASSERT_TRUE(button || c.make == 0) << c.index;
    EXPECT_EQ(button ? MakeCodeForPadButton(*button) : 0, c.make) << c.index;
  }
  EXPECT_FALSE(PadButtonForStandardIndex(-1));
  EXPECT_FALSE(PadButtonForStandardIndex(17));
}

TEST(Gamepad, StickNeedsAFirmPushToLeaveTheCentreAndAClearReturnToComeBack) {
  const struct {
    int value, previous, expected;
  } kCases[] = {
      {0, 0, 0},        {15'999, 0, 0},    {16'000, 0, 1},      {32'767, 0, 1},
      {-16'000, 0, -1}, {-32'768, 0, -1},  {13'000, 1, 1},      {12'000, 1, 1},
      {11'999, 1, 0},   {-13'000, -1, -1}, {-11'999, -1, 0},    {-20'000, 1, -1},
      {20'000, -1, 1},  {13'000, -1, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(StickDirection(c.value, c.previous), c.expected) << c.value << " from " << c.previous;
}

// A stick swung from one side to the other lets go of the first arrow
// before pressing the second; the D-pad and the stick hold one arrow
// together; and a pad that goes lets go of everything it held, and of
// nothing another pad holds.
TEST(Gamepad, PadsMakeKeysThroughOneQueue) {
  test::ChangeSink sink;
  PadInput pads(sink);
  pads.Axis(0, PadAxis::LeftX, -30'000);
  pads.Axis(0, PadAxis::LeftX, 30'000);
  pads.Button(0, PadButton::DpadRight, true);
  pads.Axis(0, PadAxis::LeftX, 0);
  EXPECT_EQ(sink.changes, (std::vector<C>{{scan::kLeft, true}, {scan::kLeft, false}, {scan::kRight, true}}));
  sink.changes.clear();
  pads.Button(1, PadButton::South, true);
  pads.Axis(0, PadAxis::LeftY, 20'000);
  pads.Remove(0);
  EXPECT_EQ(sink.changes, (std::vector<C>{{scan::kY, true}, {scan::kDown, true}, {scan::kRight, false}, {scan::kDown, false}}));
  sink.changes.clear();
  pads.Axis(0, PadAxis::LeftY, 20'000);  // the same number, plugged in again: its stick starts from the centre
  EXPECT_EQ(sink.changes, (std::vector<C>{{scan::kDown, true}}));
  EXPECT_TRUE(sink.keys.IsDown(GamepadSource(1, static_cast<int>(PadButton::South))));
}

}  // namespace
}  // namespace qv
