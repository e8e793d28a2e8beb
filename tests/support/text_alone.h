// What a text drawn with the game's own character set leaves on an
// otherwise blank 320 x 200 screen: the reference for checking text on
// screens the game drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/port.h"
#include "machine/services.h"
#include "machine/video_modes.h"
#include "text/char_set.h"
#include "text/draw_text.h"

namespace qv::test {

inline std::vector<std::uint8_t> TextAlone(const std::string& text, std::int16_t x, std::int16_t y, std::int16_t colour) {
  Machine pc;
  ScopedMachine use(pc);
  SetVideoMode(kGraphicsMode);
  GlyphArray glyphs;
  std::int16_t stride = 0;
  LoadCharSet(QV_BUILD_DIR "/CHARSET.BSV", stride, glyphs);
  DrawText(text, glyphs, stride, x, y, colour);
  const auto frame = pc.GraphicsIndices();
  return {frame.begin(), frame.end()};
}

}  // namespace qv::test
