/*
 * Checks how KeyInput merges several sources of one key and appends to the caller's vector only
 * the changes that result.
 */
#include "hosts/common/input/key_input.h"
#include "hosts/common/input/key_sources.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

constexpr std::uint8_t kRight = 0x4D, kY = 0x15;
// HID usages of the keys.
constexpr int kKeypad6 = 0x5E, kLeftAlt = 0xE2, kLeftShift = 0xE1;

TEST(KeyInput, TwoSourcesOfOneKeyMakeOnePressAndOneRelease) {
  KeyInput input;
  std::vector<KeyChange> out;
  const int pad = kGamepadSourceBase + 11;
  input.Down(kKeypad6, kRight, out);
  input.Down(pad, kRight, out);
  input.Down(pad, kRight, out);  // a repeated report of the same source
  input.Up(kKeypad6, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kRight, true}}));
  // The keypad's release added nothing because the pad still held the key. This one lets go of the
  // last holder, so 0x4D is released, and the repeat finds nothing held.
  input.Up(pad, out);
  input.Up(pad, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kRight, true}, {kRight, false}}));
}

TEST(KeyInput, ReleasingTheKeyboardLeavesGamepadsAlone) {
  KeyInput input;
  std::vector<KeyChange> out;
  input.Down(kLeftAlt, 0x38, out);
  input.Down(kLeftShift, 0x2A, out);
  input.Down(kGamepadSourceBase + 1, kY, out);
  out.clear();
  input.ReleaseIf(IsKeyboardSource, out);
  // Shift's release comes before Alt's although Alt went down first, so the order is not that of
  // pressing.
  EXPECT_EQ(out, (std::vector<KeyChange>{{0x2A, false}, {0x38, false}}));
  EXPECT_TRUE(input.IsDown(kGamepadSourceBase + 1));
  EXPECT_FALSE(input.IsDown(kLeftAlt));
}

}  // namespace
}  // namespace qv
