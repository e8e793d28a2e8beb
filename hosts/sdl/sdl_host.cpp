#include "hosts/sdl/sdl_host.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "hosts/common/platform.h"
#include "hosts/sdl/screenshot.h"

namespace qv::sdl {
namespace {

constexpr std::int64_t kMs = 1'000'000;

long long WallClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

SdlHost::SdlHost(Presenter& presenter, HostOptions options)
    : presenter_(presenter),
      options_(std::move(options)),
      script_(std::move(options_.replay), "quelvarnostik"),
      router_(options_.watching) {
  wait_.Attach(presenter_.window());
}

void SdlHost::CheckSignals() {
  if (const int signal = platform::StopSignal(); signal != 0 && !stopping_) {
    stopping_ = true;
    stopStatus_ = 128 + signal;
  }
}

void SdlHost::Sync(Machine& pc) {
  const std::int64_t real = MonotonicNowNs();
  if (!started_) {
    clock_.Start(real, pc.Now());
    started_ = true;
  }
  // Events are looked at once a millisecond of real time, and at once
  // whenever one arrives during a wait.
  if (real - lastPumpAt_ >= kMs) {
    PumpEvents(pc);
    lastPumpAt_ = real;
  } else if (std::exchange(queuedByIdleWait_, false)) {
    HandleQueuedEvents(pc);
  }
  if (minimised_) StayPausedWhileMinimised(pc);
  if (stopping_) {
    pc.RequestStop(StopReason::Quit, stopStatus_);
    return;
  }
  ChangeFullscreenIfDue();
  script_.Play(pc, &recorder_);
  Deliver(pc);
  const std::int64_t deadline = clock_.Deadline(pc.Now());
  if (PresentDue(pc)) {
    // A frame goes on screen at its own time, not early.
    WaitUntil(pc, deadline);
    Present(pc);
  } else if (pc.Idle() && !policy_.Pending(pc.DisplayVersion(), pc.CursorShown())) {
    WaitIdle(pc);
  } else if (deadline - real >= kLookaheadNs) {
    WaitUntil(pc, deadline);
  } else {
    clock_.DropBacklog(pc.Now(), real);
  }
  if (stopping_) pc.RequestStop(StopReason::Quit, stopStatus_);
}

void SdlHost::PumpEvents(Machine& pc) {
  SDL_PumpEvents();
  HandleQueuedEvents(pc);
}

void SdlHost::HandleQueuedEvents(Machine& pc) {
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(pc, event);
  CheckSignals();
  Deliver(pc);
}

void SdlHost::Deliver(Machine& pc) {
  if (!options_.watching) {
    for (const KeyChange& change : changes_) {
      pc.KeyEvent(change.make, change.pressed);
      recorder_.Key(pc.Now(), change.make, change.pressed);
    }
  }
  changes_.clear();  // watching, the replay alone gives the PC its keys
}

void SdlHost::Handle(Machine& pc, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      stopping_ = true;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(pc, event.key);
      break;
    case SDL_WINDOWEVENT:
      HandleWindow(pc, event.window);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      presenter_.Invalidate();
      repaint_ = true;
      break;
    default:
      pads_.Handle(event, keys_, changes_);
      break;
  }
}

void SdlHost::HandleKey(Machine& pc, const SDL_KeyboardEvent& key) {
  if (key.type == SDL_KEYUP) {
    router_.Up(key.keysym.scancode, keys_, changes_);
    return;
  }
  switch (router_.Down(key.keysym.scancode, key.keysym.mod, key.repeat != 0, keys_, changes_)) {
    case HostAction::None:
      break;
    case HostAction::ToggleFullscreen:
      fullscreen_.Toggle(presenter_.fullscreen());  // made at the next Sync, unless one is in flight
      break;
    case HostAction::Screenshot:
      Screenshot(pc);
      break;
    case HostAction::SaveRecording:
      SaveRecording(pc);
      break;
    case HostAction::CtrlBreak:
      Deliver(pc);  // keys before the break reach the PC before it
      pc.CtrlBreak();
      recorder_.Break(pc.Now());
      break;
    case HostAction::StopWatching:
      stopping_ = true;
      break;
  }
}

void SdlHost::HandleWindow(Machine& pc, const SDL_WindowEvent& window) {
  if (window.windowID != presenter_.windowId()) return;
  switch (window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      stopping_ = true;
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      minimised_ = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
      minimised_ = false;
      repaint_ = true;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      repaint_ = true;
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      presenter_.Invalidate();
      repaint_ = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Keys held when the focus moved may have been let go elsewhere: start
      // from nothing held, so no modifier sticks.
      router_.Reset(keys_, changes_);
      Deliver(pc);
      break;
    default:
      break;
  }
}

bool SdlHost::PresentDue(const Machine& pc) {
  return repaint_ || policy_.Due(pc.Now(), pc.DisplayVersion(), pc.DisplayChangedAt(), pc.CursorShown());
}

void SdlHost::Present(const Machine& pc) {
  const std::uint64_t now = pc.Now();
  const bool cursorOn = pc.CursorShown();
  pc.RenderPicture(picture_);
  presenter_.Show(picture_, repaint_);
  wait_.NoteWindowCalls();
  policy_.Presented(now, pc.DisplayVersion(), cursorOn);
  if (options_.trace) {
    std::fprintf(options_.trace, "present wall_us=%lld emu_us=%llu %s\n", WallClockUs(),
                 static_cast<unsigned long long>(now / 1000), repaint_ ? "whole" : "part");
    std::fflush(options_.trace);
  }
  repaint_ = false;
}

void SdlHost::WaitUntil(Machine& pc, std::int64_t deadline) {
  for (;;) {
    CheckSignals();
    if (stopping_ || minimised_) return;
    const std::int64_t now = MonotonicNowNs();
    if (now >= deadline) {
      clock_.DropBacklog(pc.Now(), now);
      return;
    }
    wait_.Until(deadline);
    lastPumpAt_ = MonotonicNowNs();  // the wait has seen what arrived while it lasted
    HandleQueuedEvents(pc);
  }
}

void SdlHost::WaitIdle(Machine& pc) {
  // Until a window-system event or a signal, the PC's next change of its own
  // (a key repeat, a cursor blink), the next scripted event, or at most a
  // bounded while (gamepads are read, and a fullscreen change waiting for
  // the last one to settle is made, only when the wait wakes).
  const bool soon = SDL_NumJoysticks() > 0 || fullscreen_.pending();
  const auto most = static_cast<std::uint64_t>(soon ? kLookaheadNs : kIdleWaitNs);
  const std::uint64_t until = std::min({pc.IdleUntil(), script_.NextEventNs(), pc.Now() + most});
  CheckSignals();
  if (!stopping_) wait_.Until(clock_.Deadline(until));
  // The wait runs on to the emulated time of waking (not past a scripted
  // event), so that the PC's clock keeps up with real time. The next sync
  // comes at most a millisecond of emulated time later and handles what
  // woke the host: a key reaches the PC there.
  const std::int64_t real = MonotonicNowNs();
  pc.SkipIdle(std::min(clock_.EmulatedAt(real), script_.NextEventNs()));
  lastPumpAt_ = real;  // the wait has pumped what arrived
  queuedByIdleWait_ = true;
}

void SdlHost::StayPausedWhileMinimised(Machine& pc) {
  clock_.Pause(MonotonicNowNs());
  while (minimised_ && !stopping_) {
    wait_.Until(MonotonicNowNs() + 100'000'000);
    HandleQueuedEvents(pc);
  }
  clock_.Resume(MonotonicNowNs());
  repaint_ = true;
}

// Called only while the run goes on: a close request is never kept waiting
// behind a fullscreen change.
void SdlHost::ChangeFullscreenIfDue() {
  if (const auto on = fullscreen_.Next(MonotonicNowNs(), presenter_.fullscreen())) {
    presenter_.SetFullscreen(*on);
    wait_.NoteWindowCalls();
    repaint_ = true;
  }
}

void SdlHost::Screenshot(const Machine& pc) {
  Picture picture;
  pc.RenderPicture(picture);
  std::string error;
  if (const auto path = SaveScreenshot(picture, error)) {
    std::printf("Screenshot saved to %s\n", reinterpret_cast<const char*>(path->u8string().c_str()));
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "quelvarnostik: the screenshot was not saved: %s\n", error.c_str());
  }
}

void SdlHost::SaveRecording(Machine& pc) {
  Deliver(pc);  // keys that came before Ctrl+F6 are in the recording
  std::string error;
  if (const auto path = SaveNewRecording(recorder_.Text(highScore_, pc.Now()), error)) {
    std::printf("Recording saved to %s\n", reinterpret_cast<const char*>(path->u8string().c_str()));
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "quelvarnostik: the recording was not saved: %s\n", error.c_str());
  }
}

}  // namespace qv::sdl
