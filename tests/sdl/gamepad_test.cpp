/*
 * Attaches a virtual game controller to SDL, works its buttons and axes, and checks which PC-key
 * changes come out. Each helper sets the state of the virtual joystick and then calls Deliver,
 * which passes the resulting SDL events to Gamepads together with the PadInput. The key changes
 * land in the sink and are moved from there to `changes`, which the tests compare as one ordered
 * list. The tests therefore see the whole path from SDL's event queue to the make codes.
 */
#include "hosts/sdl/gamepad.h"

#include <gtest/gtest.h>

#include "machine/scan_codes.h"
#include "support/key_sink.h"

namespace qv::sdl {
namespace {

// A pad as SDL's virtual joystick driver gives one: a game controller with
// every standard button and axis, whose presses reach the host as the
// events a real pad's do. The PC-key changes the shared gamepad rules
// make of them go to `changes`.
class VirtualPadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index_, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index_);
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
    // Gamepads has to handle the plug-in events before a test presses anything; whatever key
    // changes that caused are then dropped, so each test starts with an empty list.
    Deliver();  // the pad is plugged in
    changes.clear();
  }
  // Runs even when an assertion in SetUp failed half-way, hence the checks on joystick_ and
  // index_. The removal events are delivered while pads_ still exists, and pads_ is destroyed
  // before the subsystem quits, which leaving it to the fixture's destructor would be too late
  // for.
  void TearDown() override {
    if (joystick_) SDL_JoystickClose(joystick_);
    if (index_ >= 0 && plugged_) SDL_JoystickDetachVirtual(index_);
    Deliver();
    pads_.reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  void Button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    Deliver();
  }
  void Axis(SDL_GameControllerAxis axis, int value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(value));
    Deliver();
  }
  void Unplug() {
    SDL_JoystickClose(joystick_);
    // Null here and plugged_ set to false below keep TearDown from closing or detaching the pad a
    // second time.
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(index_);
    plugged_ = false;
    Deliver();
  }

  std::vector<KeyChange> changes;

 private:
  void Deliver() {
    // SDL applies the state set on a virtual joystick when it next updates, which pumping does. A
    // press and its release set without a Deliver between them would leave no trace.
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) pads_->Handle(event, input_);
    changes.insert(changes.end(), sink_.changes.begin(), sink_.changes.end());
    sink_.changes.clear();
  }

  std::unique_ptr<Gamepads> pads_ = std::make_unique<Gamepads>();
  test::ChangeSink sink_;
  // Built from sink_, so it must stay declared after it: members are initialised in order of
  // declaration.
  PadInput input_{sink_};
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
  bool plugged_ = true;
};

using C = KeyChange;

TEST_F(VirtualPadTest, TheDPadAndTheStickPushTheBallAsTheArrowKeysDo) {
  Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  Button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  Axis(SDL_CONTROLLER_AXIS_LEFTX, -30'000);  // stick left
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  Axis(SDL_CONTROLLER_AXIS_LEFTY, 30'000);   // stick down
  Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  EXPECT_EQ(changes, (std::vector<C>{{scan::kUp, true}, {scan::kUp, false}, {scan::kRight, true}, {scan::kRight, false},
                                     {scan::kLeft, true}, {scan::kLeft, false}, {scan::kDown, true}, {scan::kDown, false}}));
}

TEST_F(VirtualPadTest, AAndStartAnswerYesBAndBackAnswerNoOtherButtonsNothing) {
  for (const auto button : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_B,
                            SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_LEFTSHOULDER}) {
    Button(button, true);
    Button(button, false);
  }
  // Six buttons are pressed and released but only eight changes come out: X and the left shoulder
  // add none.
  EXPECT_EQ(changes, (std::vector<C>{{scan::kY, true}, {scan::kY, false}, {scan::kY, true}, {scan::kY, false},
                                     {scan::kN, true}, {scan::kN, false}, {scan::kN, true}, {scan::kN, false}}));
}

TEST_F(VirtualPadTest, TwoControlsForOneKeyHoldItUntilBothAreLetGo) {
  Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  Axis(SDL_CONTROLLER_AXIS_LEFTX, -30'000);
  Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  EXPECT_EQ(changes, (std::vector<C>{{scan::kLeft, true}})) << "still held by the stick";
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  EXPECT_EQ(changes, (std::vector<C>{{scan::kLeft, true}, {scan::kLeft, false}}));
}

TEST_F(VirtualPadTest, APadUnpluggedWhileHeldLetsGoOfItsKeys) {
  Button(SDL_CONTROLLER_BUTTON_A, true);
  Axis(SDL_CONTROLLER_AXIS_LEFTY, -30'000);
  Unplug();
  // Two presses and two releases; the count must hold before the iterators at begin() + 2 are
  // used.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(std::vector<C>(changes.begin(), changes.begin() + 2), (std::vector<C>{{scan::kY, true}, {scan::kUp, true}}));
  const std::vector<C> released(changes.begin() + 2, changes.end());
  // The two releases may come in either order, so both are accepted.
  EXPECT_TRUE((released == std::vector<C>{{scan::kY, false}, {scan::kUp, false}}) ||
              (released == std::vector<C>{{scan::kUp, false}, {scan::kY, false}}));
}

}  // namespace
}  // namespace qv::sdl
