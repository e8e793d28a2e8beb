// Waiting for a deadline or the window system, whichever comes first.
//
// Under X11 the wait is a single poll on the X connection with a nanosecond
// timeout: it wakes the moment a key or window event arrives, and costs one
// system call, where SDL's own wait polls the connection several times on
// every call and only knows whole milliseconds. Elsewhere SDL's wait is used.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace qv::sdl {

class EventWait {
 public:
  // Looks up the window system's connection behind `window`.
  void Attach(SDL_Window* window);

  // Returns when the monotonic clock reaches `deadlineNs`, when an event is
  // in SDL's queue (pumped there from the window system), or on a signal.
  void Until(std::int64_t deadlineNs);

  // The host has just talked to the window system (shown a frame, resized
  // the window): the X library may have read events off the connection
  // while waiting for its replies, so the next wait pumps them out first.
  void NoteWindowCalls() { pumpFirst_ = true; }

 private:
  // SDL's pump also reads the gamepads and keeps the screensaver away; with
  // no gamepad it is needed only this often while nothing arrives.
  static constexpr std::int64_t kIdlePumpNs = 100'000'000;

  int fd_ = -1;  // the X connection, or -1
  bool pumpFirst_ = true;
  std::int64_t lastPumpAt_ = 0;
};

}  // namespace qv::sdl
