// Linux and other X11 systems: see event_wait.h.
#include "hosts/sdl/event_wait.h"

#include <SDL_syswm.h>
#include <poll.h>

#include <ctime>

#include "hosts/common/core/pacing_clock.h"
#include "hosts/common/platform/platform.h"

namespace qv::sdl {

void EventWait::Attach(SDL_Window* window) {
  fd_ = -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    fd_ = ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
}

void EventWait::Until(std::int64_t deadlineNs) {
  std::int64_t now = MonotonicNowNs();
  if (fd_ < 0 || pumpFirst_ || SDL_NumJoysticks() > 0 || now - lastPumpAt_ >= kIdlePumpNs) {
    // Pumping drains what the X library has already read and flushes what
    // it has to send, so that the poll below sees only what is new.
    SDL_PumpEvents();
    pumpFirst_ = false;
    lastPumpAt_ = now;
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    now = MonotonicNowNs();
  }
  const std::int64_t left = deadlineNs - now;
  if (left <= 0) return;
  if (fd_ < 0) {
    constexpr std::int64_t kMs = 1'000'000;
    if (left >= kMs) {
      SDL_WaitEventTimeout(nullptr, static_cast<int>(left / kMs));
    } else {
      platform::SleepUntil(deadlineNs);
    }
    return;
  }
  // The X connection, and the stop signal's descriptor: a stop ends the wait at once.
  pollfd fds[2] = {{fd_, POLLIN, 0}, {platform::StopSignalDescriptor(), POLLIN, 0}};
  const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
  if (ppoll(fds, 2, &timeout, nullptr) > 0 && fds[0].revents != 0) {
    SDL_PumpEvents();
    lastPumpAt_ = MonotonicNowNs();
  }
}

}  // namespace qv::sdl
