// Systems without an X connection to wait on (Windows, macOS): see
// event_wait.h. SDL's own wait, which knows whole milliseconds only.
#include "hosts/sdl/event_wait.h"

#include "hosts/common/core/pacing_clock.h"
#include "hosts/common/platform/platform.h"

namespace qv::sdl {

void EventWait::Attach(SDL_Window*) {}

void EventWait::Until(std::int64_t deadlineNs) {
  SDL_PumpEvents();
  pumpFirst_ = false;
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
  const std::int64_t left = deadlineNs - MonotonicNowNs();
  if (left <= 0) return;
  constexpr std::int64_t kMs = 1'000'000;
  if (left >= kMs) {
    SDL_WaitEventTimeout(nullptr, static_cast<int>(left / kMs));
  } else {
    platform::SleepUntil(deadlineNs);
  }
}

}  // namespace qv::sdl
