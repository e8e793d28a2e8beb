/*
 * Runs the emulator core in an SDL window; the core calls back here for the clock, sleeping,
 * polling and showing frames. Poll and SleepUntil drain SDL's queue into Handle, which passes keys
 * to router_, window events to HandleWindow and what is left over to pads_, and these act on
 * core_. Poll also makes fullscreen changes and takes notices down. Handlers ask for a new frame
 * with RequestRepaint rather than draw; only a paused replay's notice is drawn at once. All
 * notices share one deadline, noticeUntil_, which is 0 when none is up.
 */
#include "hosts/sdl/sdl_host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "hosts/common/core/pacing_clock.h"
#include "hosts/common/scripts/script_recorder.h"
#include "hosts/sdl/screenshot.h"

namespace qv::sdl {
namespace {

constexpr std::int64_t kMs = 1'000'000;

long long WallClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

CoreOptions WindowOptions(HostOptions& options) {
  CoreOptions core;
  core.script = std::move(options.replay);
  core.who = "quelvarnostik";
  core.watching = options.watching;
  core.freeStart = true;
  core.lookaheadNs = SdlHost::kLookaheadNs;
  core.idleWaitNs = SdlHost::kIdleWaitNs;
  return core;
}

// A file's name, in UTF-8, for a notice.
std::string FileName(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

SdlHost::~SdlHost() = default;

// presenter must be open already, since wait_ attaches to its window here. replayEndMs_ has to be
// read before WindowOptions moves the replay away, so it must be declared before core_: members
// are initialised in declaration order, whatever the order of this list. The last event's time
// stands for the replay's length.
SdlHost::SdlHost(Presenter& presenter, HostOptions options)
    : presenter_(presenter),
      options_(std::move(options)),
      replayEndMs_(options_.replay.empty() ? 0 : options_.replay.back().atMs),
      core_(*this, *this, WindowOptions(options_)),
      router_(options_.watching ? KeyRouter::Run::Watching : KeyRouter::Run::Playing) {
  wait_.Attach(presenter_.window());
}

std::int64_t SdlHost::NowNs() { return MonotonicNowNs(); }

// Events that came in during the wait are handled before the core goes on, so a key reaches it
// without waiting for the next Poll.
void SdlHost::SleepUntil(std::int64_t deadlineNs) {
  wait_.Until(deadlineNs);
  lastPumpAt_ = MonotonicNowNs();  // the wait has seen what arrived while it lasted
  HandleQueuedEvents();
}

void SdlHost::Poll() {
  // Events are looked at once a millisecond of real time, and at once
  // whenever one arrives during a wait.
  const std::int64_t real = MonotonicNowNs();
  if (real - lastPumpAt_ >= kMs) {
    SDL_PumpEvents();
    HandleQueuedEvents();
    lastPumpAt_ = real;
  }
  ChangeFullscreenIfDue();
  // real was read before the events above were handled, so a notice they put up has a later
  // deadline and a progressAt_ that is no earlier; the signed difference below is then zero or
  // negative.
  if (noticeUntil_ != 0 && real >= noticeUntil_) {
    noticeUntil_ = 0;
    watchingNotice_ = watchingHelp_ = false;
    presenter_.SetNotice({});
    core_.RequestRepaint();
  } else if (watchingNotice_ && real - progressAt_ >= kProgressEveryNs) {
    presenter_.SetNotice(WatchingNotice());
    progressAt_ = real;
    core_.RequestRepaint();
  }
}

std::int64_t SdlHost::LongestIdleWaitNs(std::int64_t defaultNs) {
  // Gamepads are read, a fullscreen change waiting for the last one to
  // settle is made, and a notice is taken down only when the wait wakes.
  if (SDL_NumJoysticks() > 0 || fullscreen_.pending()) return kLookaheadNs;
  // With 300 ms left the wait is 300 ms if that lies between the bounds; an overdue notice gives
  // kLookaheadNs, and the endless deadline of a paused replay gives defaultNs. std::clamp needs
  // kLookaheadNs to be no greater than defaultNs.
  if (noticeUntil_ != 0) return std::clamp<std::int64_t>(noticeUntil_ - MonotonicNowNs(), kLookaheadNs, defaultNs);
  return defaultNs;
}

// SDL_PeepEvents does not gather new events itself here, unlike SDL_PollEvent: the queue must have
// been filled beforehand, by SDL_PumpEvents or during the wait.
void SdlHost::HandleQueuedEvents() {
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(event);
}

void SdlHost::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      core_.Stop(0);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(event.key);
      break;
    case SDL_WINDOWEVENT:
      HandleWindow(event.window);
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      presenter_.Invalidate();
      core_.RequestRepaint();
      break;
    default:
      pads_.Handle(event, padInput_);
      break;
  }
}

void SdlHost::HandleKey(const SDL_KeyboardEvent& key) {
  const int usage = static_cast<int>(key.keysym.scancode);  // SDL numbers keys by their HID usage
  if (key.type == SDL_KEYUP) {
    router_.Up(usage, core_);
    return;
  }
  const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0, alt = (key.keysym.mod & KMOD_ALT) != 0;
  const HostAction action = router_.Down(usage, ctrl, alt, key.repeat != 0, core_);
  switch (action) {
    case HostAction::None:
      break;
    case HostAction::ToggleFullscreen:
      fullscreen_.Toggle(presenter_.fullscreen());  // made at the next Sync, unless one is in flight
      break;
    case HostAction::Screenshot:
      Screenshot();
      break;
    case HostAction::SaveRecording:
      SaveRecording();
      break;
    case HostAction::CtrlBreak:
      core_.CtrlBreak();
      break;
    case HostAction::StopWatching:
      core_.Stop(0);
      break;
    case HostAction::PauseOrGoOn:
    case HostAction::Speed1:
    case HostAction::Speed2:
    case HostAction::Speed4:
    case HostAction::Speed8:
      Watch(action);
      break;
  }
}

// State changes come before the notice, because WatchingNotice builds its text from
// watchingPaused_ and core_.speed(). Choosing a speed does not end a pause.
void SdlHost::Watch(HostAction action) {
  watchingHelp_ = false;
  if (action == HostAction::PauseOrGoOn) {
    watchingPaused_ = !watchingPaused_;
    UpdatePaused();
  } else {
    core_.SetSpeed(WatchingSpeed(action));
  }
  // Paused, the core shows no frames: the notice goes up at once.
  ShowWatchingNotice(watchingPaused_);
}

// "Replay 12.3 / 45.6 s at 8x", or paused, or how to steer it at the start.
std::string SdlHost::WatchingNotice() {
  char text[96];
  // The clock can run past the last event, so the time shown stops at the replay's end.
  // 12'345'000'000 ns becomes 12345 ms, then 12.345, shown as 12.3.
  const double at = static_cast<double>(std::min<std::uint64_t>(core_.EmulatedNs() / 1'000'000, replayEndMs_)) / 1000;
  const double end = static_cast<double>(replayEndMs_) / 1000;
  if (watchingPaused_) {
    std::snprintf(text, sizeof text, "Paused at %.1f / %.1f s - Space goes on", at, end);
  } else if (watchingHelp_) {
    std::snprintf(text, sizeof text, "Replay %.1f / %.1f s - Space pauses, 1 2 4 8 speed, Esc stops", at, end);
  } else {
    std::snprintf(text, sizeof text, "Replay %.1f / %.1f s at %dx", at, end, core_.speed());
  }
  return text;
}

void SdlHost::ShowWatchingNotice(bool atOnce) {
  presenter_.SetNotice(WatchingNotice());
  watchingNotice_ = watchingNoticeShown_ = true;
  progressAt_ = MonotonicNowNs();
  // The largest time there is keeps a pause notice from falling due; going on comes through Watch,
  // which sets an ordinary deadline again.
  noticeUntil_ = watchingPaused_ ? std::numeric_limits<std::int64_t>::max() : progressAt_ + kNoticeNs;
  core_.RequestRepaint();
  // picture_ is empty until the first frame; from then on the last one is drawn again whole, with
  // the new notice over it.
  if (atOnce && !picture_.pixels.empty()) {
    presenter_.Show(picture_, true);
    wait_.NoteWindowCalls();
  }
}

void SdlHost::HandleWindow(const SDL_WindowEvent& window) {
  if (window.windowID != presenter_.windowId()) return;
  switch (window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      core_.Stop(0);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      minimised_ = true;
      UpdatePaused();
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
      minimised_ = false;  // a replay paused with Space stays paused
      UpdatePaused();
      core_.RequestRepaint();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      core_.RequestRepaint();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // SDL sends this for size changes made by the program as well as by the user, so a
      // fullscreen switch that resizes the window ends up here too.
      presenter_.Invalidate();
      core_.RequestRepaint();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Keys held when the focus moved may have been let go elsewhere: start
      // from nothing held, so no modifier sticks.
      router_.Reset(core_);
      break;
    default:
      break;
  }
}

void SdlHost::Show(const Machine& pc, bool whole) {
  const std::uint64_t now = pc.Now();
  if (options_.watching && !watchingNoticeShown_) {
    watchingHelp_ = true;
    presenter_.SetNotice(WatchingNotice());  // how to steer the replay, with the first picture
    watchingNotice_ = watchingNoticeShown_ = true;
    progressAt_ = MonotonicNowNs();
    noticeUntil_ = progressAt_ + kNoticeNs;
    whole = true;
  }
  pc.RenderPicture(picture_);
  presenter_.Show(picture_, whole);
  wait_.NoteWindowCalls();
  if (options_.trace) {
    std::fprintf(options_.trace, "present wall_us=%lld emu_us=%llu %s\n", WallClockUs(),
                 static_cast<unsigned long long>(now / 1000), whole ? "whole" : "part");
    std::fflush(options_.trace);
  }
}

// Called only while the run goes on: a close request is never kept waiting
// behind a fullscreen change.
void SdlHost::ChangeFullscreenIfDue() {
  if (core_.stopping()) return;
  if (const auto on = fullscreen_.Next(MonotonicNowNs(), presenter_.fullscreen())) {
    presenter_.SetFullscreen(*on);
    wait_.NoteWindowCalls();
    core_.RequestRepaint();
  }
}

void SdlHost::Notify(std::string text) {
  presenter_.SetNotice(std::move(text));
  noticeUntil_ = MonotonicNowNs() + kNoticeNs;
  core_.RequestRepaint();
}

void SdlHost::Screenshot() {
  std::string error;
  std::optional<std::filesystem::path> path;
  if (pc_) {
    // Rendered afresh from the machine rather than taken from picture_, which holds the last frame
    // shown; the notice bar is laid on by the presenter and so is not in the file.
    Picture picture;
    pc_->RenderPicture(picture);
    path = SaveScreenshot(picture, error);
  } else {
    error = "the program has not started";
  }
  if (path) {
    std::printf("Screenshot saved to %s\n", reinterpret_cast<const char*>(path->u8string().c_str()));
    std::fflush(stdout);
    Notify("Screenshot saved: " + FileName(*path));
  } else {
    std::fprintf(stderr, "quelvarnostik: the screenshot was not saved: %s\n", error.c_str());
    Notify("Screenshot not saved: " + error);
  }
}

// Saves the run as recorded so far and lets it go on: a failure is reported on stderr and in a
// notice, not by stopping.
void SdlHost::SaveRecording() {
  std::string error;
  if (const auto path = SaveNewRecording(core_.Recording(highScore_), error)) {
    std::printf("Recording saved to %s\n", reinterpret_cast<const char*>(path->u8string().c_str()));
    std::fflush(stdout);
    Notify("Recording saved: " + FileName(*path));
  } else {
    std::fprintf(stderr, "quelvarnostik: the recording was not saved: %s\n", error.c_str());
    Notify("Recording not saved: " + error);
  }
}

}  // namespace qv::sdl
