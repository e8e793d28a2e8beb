#include "hosts/sdl/gamepad.h"

#include <gtest/gtest.h>

#include "machine/scan_codes.h"

namespace qv::sdl {
namespace {

TEST(Gamepad, ButtonsStandForArrowsAndTheAnswers) {
  const struct {
    SDL_GameControllerButton button;
    std::uint8_t make;
  } kCases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, scan::kUp},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, scan::kDown},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, scan::kLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, scan::kRight},
      {SDL_CONTROLLER_BUTTON_A, scan::kY},            {SDL_CONTROLLER_BUTTON_START, scan::kY},
      {SDL_CONTROLLER_BUTTON_B, scan::kN},            {SDL_CONTROLLER_BUTTON_BACK, scan::kN},
      {SDL_CONTROLLER_BUTTON_X, 0},                   {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(MakeCodeForButton(c.button), c.make) << c.button;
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

}  // namespace
}  // namespace qv::sdl
