#include "game/startup_sequence.h"

#include "game/circle_calibration.h"
#include "game/game_loop.h"
#include "game/pacing.h"
#include "machine/services.h"
#include "machine/video_modes.h"
#include "text/draw_text.h"

namespace qv {

void RunStartUpSequence(ProgramObjects& objects) {
  WaitPace(0);  // the first call only measures the timer tick

  // 4, 8, ..., 68: entries 31 and 32 pass the DAC's 6 bits and show as 0
  // and 4. Kept on purpose: one formula builds the whole ramp, and nothing
  // is drawn in those two entries.
  for (int i = 16; i <= 32; ++i) {
    const auto level = static_cast<std::int16_t>(4 * (i - 15));
    objects.GreyRamp[i] = {level, level, level};
  }

  LoadCharSet(objects.CharSetPath, objects.GlyphStride, objects.GlyphSet);
  SetVideoMode(kGraphicsMode);
  ReadPalette(objects.SavedPalette, 0, 255);
  WritePalette(objects.GreyRamp, 16, 32);

  // Centred by half the character count times the glyph height (not the
  // drawn width): 112 for the 13-character title in 8 x 8 glyphs.
  const auto titleX = static_cast<std::int16_t>(160 - static_cast<std::int16_t>(objects.TitleText.size() / 2) * objects.GlyphSet[1]);
  std::int16_t titleY = 0;
  DrawText(objects.TitleText, objects.GlyphSet, objects.GlyphStride, titleX, titleY, 14);

  CalibrateCircle(objects.GlyphSet, objects.GlyphStride, objects.BallSprite, objects.BackgroundSprite);
  PlayGame(objects.GlyphSet, objects.GlyphStride, objects.BallSprite, objects.BackgroundSprite);

  SetVideoMode(kPlanarMode);
  SetVideoMode(kTextMode);
  EndProgram();
}

}  // namespace qv
