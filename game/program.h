// The program: its program-wide objects and its main sequence.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/sprite.h"
#include "text/char_set.h"
#include "text/palette.h"

namespace qv {

// Everything the main flow owns for the whole run and hands to the
// routines by reference.
struct ProgramObjects {
  std::string TitleText;
  std::string CharSetPath;
  qv::GlyphSet GlyphSet;
  std::int16_t GlyphStride = 0;
  SpriteImage BallSprite;
  SpriteImage BackgroundSprite;
  PaletteTable SavedPalette{};
  PaletteTable GreyRamp{};
};

// Creates the program-wide objects and sets the machine addresses.
void CreateProgramObjects(ProgramObjects& objects);

// The whole program, from the file check to the return to text mode. Runs
// on the current PC (machine/machine.h) and never returns normally: it ends
// through EndProgram.
void QuelvarnostikMain();

}  // namespace qv
