/*
 * Checks that KeyInput merges several sources of one PC key into a single press and release, and
 * that a release limited to keyboard sources leaves a held gamepad source down.
 */
#include "hosts/common/key_input.h"
#include "hosts/sdl/key_sources.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace qv::sdl {
namespace {

constexpr std::uint8_t kRight = 0x4D, kY = 0x15;

TEST(KeyInput, TwoSourcesOfOneKeyMakeOnePressAndOneRelease) {
  KeyInput input;
  std::vector<KeyChange> out;
  const int pad = kGamepadSourceBase + 11;
  input.Down(SDL_SCANCODE_KP_6, kRight, out);
  input.Down(pad, kRight, out);
  input.Down(pad, kRight, out);  // a repeated report of the same source
  input.Up(SDL_SCANCODE_KP_6, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kRight, true}}));
  // The last source lets go, so the release comes now; the second Up finds nothing held and must
  // add no change.
  input.Up(pad, out);
  input.Up(pad, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kRight, true}, {kRight, false}}));
}

TEST(KeyInput, ReleasingTheKeyboardLeavesGamepadsAlone) {
  KeyInput input;
  std::vector<KeyChange> out;
  input.Down(SDL_SCANCODE_LALT, 0x38, out);
  input.Down(SDL_SCANCODE_LSHIFT, 0x2A, out);
  input.Down(kGamepadSourceBase + 1, kY, out);
  out.clear();
  input.ReleaseIf(IsKeyboardSource, out);
  // Not the order of pressing: Alt went down first, yet Shift's release is expected first.
  EXPECT_EQ(out, (std::vector<KeyChange>{{0x2A, false}, {0x38, false}}));
  EXPECT_TRUE(input.IsDown(kGamepadSourceBase + 1));
  EXPECT_FALSE(input.IsDown(SDL_SCANCODE_LALT));
}

}  // namespace
}  // namespace qv::sdl
