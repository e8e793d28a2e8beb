#include "hosts/common/key_input.h"
#include "hosts/sdl/key_sources.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace qv::sdl {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint8_t kRight = 0x4D, kLeft = 0x4B, kY = 0x15;

// Runs the repeat clock from `from` to `to` in 1 ms steps, as the host's
// syncs do, and returns what it produced.
std::vector<KeyChange> Ticks(KeyInput& input, std::uint64_t from, std::uint64_t to) {
  std::vector<KeyChange> out;
  for (std::uint64_t t = from; t <= to; t += kMs) input.Tick(t, out);
  return out;
}

TEST(KeyInput, HeldKeyRepeatsAtThePcTypematicRate) {
  KeyInput input;
  std::vector<KeyChange> out;
  input.Down(SDL_SCANCODE_RIGHT, kRight, 0, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kRight, true}}));
  EXPECT_TRUE(Ticks(input, 0, 499 * kMs).empty()) << "no repeat before the 500 ms delay";
  // From 500 ms on, a make code every 1/10.9 s: 11 of them by 1.5 s.
  const auto repeats = Ticks(input, 500 * kMs, 1500 * kMs);
  EXPECT_EQ(repeats, std::vector<KeyChange>(11, {kRight, true}));
  out.clear();
  input.Up(SDL_SCANCODE_RIGHT, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kRight, false}}));
  EXPECT_TRUE(Ticks(input, 1501 * kMs, 3000 * kMs).empty());
}

TEST(KeyInput, OnlyTheLastKeyPressedRepeatsAndItDoesNotHandBack) {
  KeyInput input;
  std::vector<KeyChange> out;
  input.Down(SDL_SCANCODE_RIGHT, kRight, 0, out);
  input.Down(SDL_SCANCODE_LEFT, kLeft, 300 * kMs, out);
  EXPECT_TRUE(Ticks(input, 0, 799 * kMs).empty());
  EXPECT_EQ(Ticks(input, 800 * kMs, 800 * kMs), (std::vector<KeyChange>{{kLeft, true}}));
  out.clear();
  input.Up(SDL_SCANCODE_LEFT, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kLeft, false}}));
  EXPECT_TRUE(Ticks(input, 801 * kMs, 3000 * kMs).empty()) << "Right is still held but no longer repeats";
}

TEST(KeyInput, LateClockGivesOneRepeatNotABurst) {
  KeyInput input;
  std::vector<KeyChange> out;
  input.Down(SDL_SCANCODE_Y, kY, 0, out);
  out.clear();
  input.Tick(5000 * kMs, out);  // the host was away for seconds
  input.Tick(5001 * kMs, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kY, true}}));
}

TEST(KeyInput, TwoSourcesOfOneKeyMakeOnePressAndOneRelease) {
  KeyInput input;
  std::vector<KeyChange> out;
  const int pad = kGamepadSourceBase + 11;
  input.Down(SDL_SCANCODE_KP_6, kRight, 0, out);
  input.Down(pad, kRight, 10 * kMs, out);
  input.Down(pad, kRight, 20 * kMs, out);  // a repeated report of the same source
  input.Up(SDL_SCANCODE_KP_6, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kRight, true}}));
  input.Up(pad, out);
  input.Up(pad, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{kRight, true}, {kRight, false}}));
}

TEST(KeyInput, ReleasingTheKeyboardLeavesGamepadsAlone) {
  KeyInput input;
  std::vector<KeyChange> out;
  input.Down(SDL_SCANCODE_LALT, 0x38, 0, out);
  input.Down(SDL_SCANCODE_LSHIFT, 0x2A, 0, out);
  input.Down(kGamepadSourceBase + 1, kY, 0, out);
  out.clear();
  input.ReleaseIf(IsKeyboardSource, out);
  EXPECT_EQ(out, (std::vector<KeyChange>{{0x2A, false}, {0x38, false}}));
  EXPECT_TRUE(input.IsDown(kGamepadSourceBase + 1));
  EXPECT_FALSE(input.IsDown(SDL_SCANCODE_LALT));
}

}  // namespace
}  // namespace qv::sdl
