// Choosing how frames reach the window, by what showing one really costs.
//
// SDL's accelerated renderer is the cheap way to the screen where a GPU does
// the drawing, and a costly one where none does: Mesa's software GL driver,
// or Direct3D in Wine without a GPU, spend milliseconds of CPU on every
// frame, tens of them in Wine. The window system's plain framebuffer, fed by
// the CPU scaler with only the part that changed, then costs far less. So the
// presenter starts with the renderer where one can be made, times the frames
// it shows first, and goes over to the plain path for good when they are
// slow. Driver names are not consulted: the cost is what counts, and it is
// measured the same way on every platform.
#pragma once

#include <cstdint>

namespace qv::sdl {

// False when the system plainly has no GPU a GL driver could use (no DRM or
// NVIDIA device nodes on Linux), so that creating the renderer, which loads
// the whole driver stack, can be skipped.
bool MayHaveGpu();

// Judges the renderer by the time its first frames took to show.
class RenderPathJudge {
 public:
  // The first frame sets up textures and is not counted, unless it took
  // longer than kFirstSlowNs, which no GPU needs even for its set-up (Wine
  // without a GPU needs seconds). Of the next kSamples, the renderer is kept
  // when most took at most kSlowNs (a quarter of a 60 Hz frame): their
  // median decides. The verdict comes as soon as the majority is reached, so
  // that a slow renderer is left after three slow frames.
  static constexpr int kSamples = 5;
  static constexpr std::int64_t kSlowNs = 4'000'000;
  static constexpr std::int64_t kFirstSlowNs = 250'000'000;

  enum class Verdict { Undecided, KeepRenderer, UsePlainPath };

  // Records how long showing one frame took, in ns; the verdict so far.
  Verdict Record(std::int64_t ns);
  Verdict verdict() const { return verdict_; }

 private:
  bool sawFirst_ = false;
  int fast_ = 0, slow_ = 0;
  Verdict verdict_ = Verdict::Undecided;
};

}  // namespace qv::sdl
