// The program-wide objects the main flow owns for the whole run and hands
// to the routines by reference.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/sprite.h"
#include "text/char_set.h"
#include "text/palette.h"

namespace qv {

struct ProgramObjects {
  std::string TitleText;
  std::string CharSetPath;
  GlyphArray GlyphSet;
  std::int16_t GlyphStride = 0;
  SpriteImage BallSprite;
  SpriteImage BackgroundSprite;
  PaletteTable SavedPalette{};
  PaletteTable GreyRamp{};
};

// Creates the program-wide objects and sets the machine addresses.
void CreateProgramObjects(ProgramObjects& objects);

}  // namespace qv
