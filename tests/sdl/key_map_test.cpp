/*
 * Checks the table that turns SDL scancodes into PC make codes against two other parts of the
 * program. For typed characters, the expected code comes from KeystrokeForChar, so keyboard and
 * scripted typing must agree on the key. The remaining keys are compared with codes written out
 * here, with 0 standing for a key the PC does not have. A last pass over the whole scancode range
 * takes each code through KeyName and back through KeyByName.
 */
#include "hosts/sdl/key_map.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include "hosts/common/scripts/script.h"
#include "machine/scan_codes.h"

namespace qv::sdl {
namespace {

// Every key that types a character on a US keyboard gives the make code the
// emulated BIOS turns back into that character.
TEST(KeyMap, CharacterKeysMatchTheBiosLayout) {
  struct Case {
    SDL_Scancode scancode;
    char typed;
  };
  std::vector<Case> cases;
  // Relies on SDL numbering A to Z, and below 1 to 9, without gaps: i = 2 gives SDL_SCANCODE_C and
  // 'c'. In SDL's order 0 follows 9, so it is listed by itself further down.
  for (int i = 0; i < 26; ++i) cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), static_cast<char>('a' + i)});
  for (int i = 0; i < 9; ++i) cases.push_back({static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i), static_cast<char>('1' + i)});
  cases.insert(cases.end(), {{SDL_SCANCODE_0, '0'},          {SDL_SCANCODE_MINUS, '-'},     {SDL_SCANCODE_EQUALS, '='},
                             {SDL_SCANCODE_LEFTBRACKET, '['}, {SDL_SCANCODE_RIGHTBRACKET, ']'}, {SDL_SCANCODE_BACKSLASH, '\\'},
                             {SDL_SCANCODE_SEMICOLON, ';'},   {SDL_SCANCODE_APOSTROPHE, '\''}, {SDL_SCANCODE_GRAVE, '`'},
                             {SDL_SCANCODE_COMMA, ','},       {SDL_SCANCODE_PERIOD, '.'},     {SDL_SCANCODE_SLASH, '/'},
                             {SDL_SCANCODE_SPACE, ' '}});
  for (const Case& c : cases) {
    const auto keystroke = KeystrokeForChar(c.typed);
    ASSERT_TRUE(keystroke) << c.typed;
    EXPECT_EQ(MakeCodeFor(c.scancode), keystroke->make) << "key for '" << c.typed << "'";
  }
}

TEST(KeyMap, GreyKeysShareTheirTwinsCodesAndOthersHaveNone) {
  const struct {
    SDL_Scancode scancode;
    std::uint8_t make;
  } kCases[] = {
      {SDL_SCANCODE_UP, scan::kUp},        {SDL_SCANCODE_KP_8, scan::kUp},
      {SDL_SCANCODE_DOWN, scan::kDown},    {SDL_SCANCODE_KP_2, scan::kDown},
      {SDL_SCANCODE_LEFT, scan::kLeft},    {SDL_SCANCODE_KP_4, scan::kLeft},
      {SDL_SCANCODE_RIGHT, scan::kRight},  {SDL_SCANCODE_KP_6, scan::kRight},
      {SDL_SCANCODE_HOME, 0x47},           {SDL_SCANCODE_KP_7, 0x47},
      {SDL_SCANCODE_DELETE, 0x53},         {SDL_SCANCODE_KP_PERIOD, 0x53},
      {SDL_SCANCODE_RETURN, scan::kEnter}, {SDL_SCANCODE_KP_ENTER, scan::kEnter},
      {SDL_SCANCODE_LCTRL, scan::kCtrl},   {SDL_SCANCODE_RCTRL, scan::kCtrl},
      {SDL_SCANCODE_LALT, scan::kAlt},     {SDL_SCANCODE_RALT, scan::kAlt},
      {SDL_SCANCODE_LSHIFT, scan::kLeftShift}, {SDL_SCANCODE_RSHIFT, scan::kRightShift},
      {SDL_SCANCODE_ESCAPE, scan::kEscape}, {SDL_SCANCODE_BACKSPACE, scan::kBackspace},
      {SDL_SCANCODE_CAPSLOCK, scan::kCapsLock}, {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F10, 0x44},
      {SDL_SCANCODE_F11, 0x57},            {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_LGUI, 0},              {SDL_SCANCODE_APPLICATION, 0},
      {SDL_SCANCODE_AUDIOPLAY, 0},         {SDL_SCANCODE_UNKNOWN, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(MakeCodeFor(c.scancode), c.make) << "scancode " << c.scancode;
  // A value past the end of SDL's range must also give 0 rather than index beyond a table.
  EXPECT_EQ(MakeCodeFor(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES + 5)), 0);
}

// Whatever key the window gives the PC can be written in a recording and
// read back.
TEST(KeyMap, EveryKeyTheWindowSendsHasAScriptName) {
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    const std::uint8_t make = MakeCodeFor(static_cast<SDL_Scancode>(code));
    // No PC key, so nothing that could be recorded and no name to ask for.
    if (make == 0) continue;
    const std::string name = KeyName(make);
    EXPECT_NE(name, "") << SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    // The way back must give the same code, so two make codes sharing one name would fail here for
    // at least one of them. Twins such as Up and keypad 8 have the same code and simply pass
    // twice.
    EXPECT_EQ(KeyByName(name), std::optional<std::uint8_t>(make)) << name;
  }
}

}  // namespace
}  // namespace qv::sdl
