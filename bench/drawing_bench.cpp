// One frame of play's drawing work, at full host speed: the score band
// blanked, the background sprite put (opaque) over the ball's old place, the
// ball put (transparent) at its new place, and the score line drawn with the
// game's character set. Reports the host time per frame and, as counters,
// the emulated time the same work costs and the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "graphics/draw_box.h"
#include "graphics/draw_ellipse.h"
#include "graphics/sprite.h"
#include "machine/port.h"
#include "machine/services.h"
#include "machine/video_modes.h"
#include "text/char_set.h"
#include "text/draw_text.h"

namespace {

void BM_FrameDrawing(benchmark::State& state) {
  const auto pc = std::make_unique<qv::Machine>();
  qv::ScopedMachine use(*pc);
  qv::GlyphArray glyphs;
  std::int16_t stride = 0;
  qv::LoadCharSet(QV_BUILD_DIR "/CHARSET.BSV", stride, glyphs);
  qv::SetVideoMode(qv::kGraphicsMode);

  // The ball and the black square behind it, 21 x 21, as the calibration makes them.
  const std::int16_t cx = 100, cy = 100, radius = 10, colour = 18, shade = 16, blank = 0, noShade = -1;
  std::int16_t x1, y1, x2, y2;
  qv::DrawEllipse(cx, cy, radius, x1, y1, x2, y2, colour, shade);
  qv::SpriteImage ball, background;
  qv::CaptureSprite(x1, y1, x2, y2, ball);
  qv::DrawEllipse(cx, cy, radius, x1, y1, x2, y2, blank, noShade);
  qv::CaptureSprite(x1, y1, x2, y2, background);

  std::uint64_t emulatedNs = 0;
  std::int16_t ballX = 150, ballY = 100;
  const auto hostStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const std::uint64_t start = pc->Now();
    const std::int16_t newX = ballX == 150 ? 151 : 150;
    const std::int16_t newY = ballY == 100 ? 101 : 100;
    qv::DrawBox(0, 8, 319, 16, 0, 0);
    qv::PutSprite(ballX, ballY, background, 0);
    qv::PutSprite(newX, newY, ball, 1);
    std::int16_t y = 8;
    const std::int16_t x = 0, ink = 15;
    qv::DrawText("Your Score:  1234", glyphs, stride, x, y, ink);
    ballX = newX;
    ballY = newY;
    emulatedNs += pc->Now() - start;
  }
  const double hostNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - hostStart).count();

  state.counters["emulated_ns_per_frame"] = benchmark::Counter(static_cast<double>(emulatedNs), benchmark::Counter::kAvgIterations);
  state.counters["host_per_emulated"] = hostNs / static_cast<double>(emulatedNs);
}
BENCHMARK(BM_FrameDrawing);

}  // namespace

BENCHMARK_MAIN();
