#include "game/game_loop.h"

#include <cmath>
#include <limits>

#include "game/game_events.h"
#include "game/keyboard_polling.h"
#include "game/pacing.h"
#include "graphics/draw_box.h"
#include "machine/services.h"
#include "text/draw_text.h"

namespace qv {
namespace {

// Colours of the walls and texts (default VGA palette indices).
constexpr std::int16_t kRed = 4;
constexpr std::int16_t kLightRed = 12;
constexpr std::int16_t kBlue = 1;
constexpr std::int16_t kGreen = 2;

// DrawText moves its y on a line break; the game's texts are drawn from copies.
void DrawTextAt(std::string_view text, const GlyphArray& glyphs, const std::int16_t& stride, std::int16_t x,
                std::int16_t y, std::int16_t colour) {
  DrawText(text, glyphs, stride, x, y, colour);
}

// A zero speed is replaced by nearest(r x DriftSpan - DriftSpan div 2),
// halves to even, so the ball never stands still.
std::int16_t RandomDrift(std::int16_t DriftSpan) {
  const long double r = NextRandom();
  return static_cast<std::int16_t>(std::nearbyint(r * DriftSpan - (DriftSpan / 2)));
}

}  // namespace

std::string DecimalText(std::int16_t n) {
  return (n >= 0 ? " " : "-") + std::to_string(n >= 0 ? int{n} : -int{n});
}

void PlayGame(const GlyphArray& GlyphSet, const std::int16_t& GlyphStride, const SpriteImage& BallSprite,
              const SpriteImage& BackgroundSprite) {
  std::int16_t HighScore = 0, Score = 0;
  std::int16_t BallX = 0, BallY = 0, OldX = 0, OldY = 0;
  std::int16_t SpeedX = 0, SpeedY = 0;
  std::int16_t DriftSpan = 0, FrameDelay = 0;
  std::int16_t LeftLimit = 0, TopLimit = 0, RightLimit = 0, BottomLimit = 0;
  std::int16_t UpKey = 0, DownKey = 0, RightKey = 0, LeftKey = 0;
  const std::int16_t promptY = static_cast<std::int16_t>(199 - GlyphSet[1]);

  DrawBox(49, 19, 270, 180, kRed, -1);
  DrawBox(48, 18, 271, 181, kLightRed, -1);
  DrawBox(47, 17, 272, 182, kRed, -1);

  for (;;) {
    // A new game.
    NotifyGameStart();
    DrawTextAt("High Score: " + DecimalText(HighScore), GlyphSet, GlyphStride, 0, 0, kBlue);
    // The limits do not depend on the ball's size: a ball 21 rows high can
    // reach rows 180 and 181 and, erased, blanks the inner walls there. Kept
    // on purpose: the limits belong to the box, whatever the player answered
    // at the circle question.
    LeftLimit = 50;
    TopLimit = 20;
    RightLimit = 249;
    BottomLimit = 162;
    DriftSpan = 2;
    FrameDelay = 50;
    BallX = (RightLimit - LeftLimit) / 2 + LeftLimit;
    BallY = (BottomLimit - TopLimit) / 2 + TopLimit;
    OldX = BallX;
    OldY = BallY;
    PutSprite(BallX, BallY, BallSprite, 1);

    for (;;) {
      ReadArrowKeys(UpKey, DownKey, RightKey, LeftKey);
      NotifyArrowKeys(UpKey, DownKey, RightKey, LeftKey);
      if (RightKey) ++SpeedX;
      if (LeftKey) --SpeedX;
      if (UpKey) --SpeedY;
      if (DownKey) ++SpeedY;
      if (SpeedX == 0) SpeedX = RandomDrift(DriftSpan);
      if (SpeedY == 0) SpeedY = RandomDrift(DriftSpan);
      BallX = static_cast<std::int16_t>(BallX + SpeedX);
      BallY = static_cast<std::int16_t>(BallY + SpeedY);
      if (!(LeftLimit < BallX && BallX < RightLimit && TopLimit < BallY && BallY < BottomLimit)) break;
      PutSprite(OldX, OldY, BackgroundSprite, 0);
      PutSprite(BallX, BallY, BallSprite, 1);
      OldX = BallX;
      OldY = BallY;
      // The score stops at 32,767 rather than turning negative.
      if (Score < std::numeric_limits<std::int16_t>::max()) ++Score;
      DrawBox(0, 8, 319, 16, 0, 0);
      DrawTextAt("Your Score: " + DecimalText(Score), GlyphSet, GlyphStride, 0, 8, kGreen);
      if (Score % 100 == 0) {
        if (FrameDelay != 0) {
          FrameDelay = static_cast<std::int16_t>(FrameDelay - 5);
        } else {
          DriftSpan = static_cast<std::int16_t>(DriftSpan + 2);
        }
      }
      WaitPace(FrameDelay);
    }

    // Game over.
    if (HighScore < Score) HighScore = Score;
    NotifyGameOver(Score, HighScore);
    SpeedX = 0;
    SpeedY = 0;
    DrawTextAt("Play again? Y/N: ", GlyphSet, GlyphStride, 0, promptY, kGreen);
    if (AskYesNo() == 0) return;
    DrawBox(0, promptY, 319, 199, 0, 0);
    DrawBox(0, 0, 319, 17, 0, 0);
    PutSprite(OldX, OldY, BackgroundSprite, 0);
    Score = 0;
  }
}

}  // namespace qv
