/*
 * Ties one run of the program to the page: time and input come in from the page, pictures go out
 * to it. The core is handed this object as its platform and hooks, and its waits are turned into
 * page sleeps on a clock that can run faster than the page's. Keyboard presses pass through the
 * router, which picks out the host's own keys; gamepad input goes to the pads. Each new picture is
 * converted to RGBA and merged into one waiting frame, which the page collects with TakeFrame.
 */
#include "hosts/web/web_host.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "hosts/common/input/key_table.h"
#include "machine/port.h"

namespace qv::web {

namespace {

// The page leaves Ctrl+F5 to the browser; Ctrl+F6 saves the recording, as
// in the window.
constexpr HostKeys kPageKeys{.screenshot = false, .recording = true};

// Moves the script out of `options`, so the caller must not use it afterwards. The recorder is
// kept by address and has to live as long as the core.
CoreOptions PageOptions(RunOptions& options, ScriptRecorder& recorder) {
  CoreOptions core;
  core.recorder = &recorder;
  core.watching = options.watching;
  core.script = std::move(options.script);
  core.who = "quelvarnostik";
  core.freeRunning = options.freeRunning;
  // A time limit counts only for a free-running run; a live or real-time one gets UINT64_MAX,
  // whatever was passed.
  core.untilNs = options.freeRunning ? options.untilNs : UINT64_MAX;
  core.lookaheadNs = static_cast<std::int64_t>(WebHost::kLookaheadMs * 1e6);
  core.idleWaitNs = static_cast<std::int64_t>(WebHost::kIdleWaitMs * 1e6);
  core.yieldEveryNs = static_cast<std::int64_t>(WebHost::kYieldEveryMs * 1e6);
  // A frame is made as soon as it is due; the page draws it at its next
  // animation frame.
  core.frameAtItsTime = false;
  return core;
}

}  // namespace

WebHost::~WebHost() = default;

// `page` is held by reference and must outlive the host.
WebHost::WebHost(WebPage& page, RunOptions options)
    : page_(page),
      watching_(options.watching),
      core_(*this, *this, PageOptions(options, recorder_)),
      router_(watching_ ? KeyRouter::Run::Watching : KeyRouter::Run::Playing, kPageKeys) {}

// The page sleeps whole milliseconds: at least until the deadline.
void WebHost::SleepUntil(std::int64_t deadlineNs) {
  // The deadline is in the run's clock, so what is left is divided by the speed to get page time:
  // 5 ms left at speed 2 is 2.5, rounded up to a sleep of 3.
  const double left = (static_cast<double>(deadlineNs) / 1e6 - ClockMs(page_.NowMs())) / speed_;
  page_.Sleep(left > 0 ? static_cast<int>(std::ceil(left)) : 0);
}

// Rounds down where SleepUntil rounds up, so rounding never carries the wait past the deadline:
// 2.5 ms becomes 2, and less than 1 ms becomes 0.
void WebHost::WaitForInput(std::int64_t deadlineNs) {
  const double left = (static_cast<double>(deadlineNs) / 1e6 - ClockMs(page_.NowMs())) / speed_;
  page_.WaitForInput(left > 0 ? static_cast<int>(left) : 0);
}

void WebHost::SetSpeed(double speed) {
  // Written as a negation so that NaN is refused along with speeds below 1.
  if (!(speed >= 1) || speed == speed_) return;
  // The clock goes on from where it stands, at the new rate.
  const double now = page_.NowMs();
  // ClockMs must be read before the base and the speed change, or the time already passed would be
  // counted at the new rate and the clock would jump.
  baseClockMs_ = ClockMs(now);
  basePageMs_ = now;
  speed_ = speed;
  page_.Wake();  // a wait for input under way was measured at the old rate
}

WebHost::PageKey WebHost::KeyDown(int usage, bool ctrl, bool alt, bool meta, bool repeat) {
  // The router sees every press first and gets the core as its key sink; what comes back is only
  // the action left for the host to carry out.
  const HostAction action = router_.Down(usage, ctrl, alt, repeat, core_);
  switch (action) {
    case HostAction::ToggleFullscreen:
      return PageKey::ToggleFullscreen;
    case HostAction::SaveRecording:
      return PageKey::SaveRecording;
    case HostAction::CtrlBreak:
      core_.CtrlBreak();
      return PageKey::Taken;
    case HostAction::StopWatching:
      Stop();
      return PageKey::Taken;
    case HostAction::PauseOrGoOn:
      SetPaused(!paused_);
      return PageKey::WatchingChanged;
    case HostAction::Speed1:
    case HostAction::Speed2:
    case HostAction::Speed4:
    case HostAction::Speed8:
      SetSpeed(WatchingSpeed(action));
      return PageKey::WatchingChanged;
    case HostAction::Screenshot:
      return PageKey::Taken;
    case HostAction::None:
      break;
  }
  if (router_.Taken(usage)) return PageKey::Taken;  // a repeat of a host key
  // The PC's keys never scroll or move the page; the browser's own
  // shortcuts (with Ctrl or Cmd) still work.
  return MakeCodeForUsage(usage) && !ctrl && !meta ? PageKey::Taken : PageKey::Browsers;
}

// With no run there is no core, so a throwaway router feeds a sink that drops keys. Only saving
// the recording is acted on; other keys stay with the browser.
WebHost::PageKey WebHost::KeyDownBetweenRuns(int usage, bool ctrl, bool alt, bool repeat) {
  struct Nowhere : KeySink {
    void Key(int, unsigned char, bool) override {}
    void ReleaseSources(int, int) override {}
  } nowhere;
  KeyRouter router(KeyRouter::Run::Playing, kPageKeys);
  return router.Down(usage, ctrl, alt, repeat, nowhere) == HostAction::SaveRecording ? PageKey::SaveRecording : PageKey::Browsers;
}

void WebHost::GamepadButton(int pad, int index, bool down) {
  if (const auto button = PadButtonForStandardIndex(index)) pads_.Button(pad, *button, down);
}

void WebHost::GamepadAxis(int pad, int axis, double value) {
  if (axis != 0 && axis != 1) return;
  // Scales the browser's -1..1 to a signed 16-bit range: -0.5 becomes -16383.
  const double v = std::clamp(value, -1.0, 1.0) * 32767;
  pads_.Axis(pad, axis == 0 ? PadAxis::LeftX : PadAxis::LeftY, static_cast<int>(v));
}

void WebHost::MakeFrame(const Machine& pc) {
  pc.RenderPicture(picture_);
  const Rect changed = ChangedArea(picture_, shown_);
  if (changed.empty()) return;
  const int w = picture_.width;
  // While the size stays the same, resizing keeps the bytes already converted, so only the changed
  // rectangle has to be written below.
  rgba_.resize(picture_.pixels.size() * 4);
  for (int y = changed.y; y < changed.y + changed.h; ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * w + changed.x;
    std::uint8_t* out = &rgba_[first * 4];
    for (std::size_t i = first; i < first + static_cast<std::size_t>(changed.w); ++i) {
      const std::uint32_t p = picture_.pixels[i];
      *out++ = static_cast<std::uint8_t>(p >> 16);
      *out++ = static_cast<std::uint8_t>(p >> 8);
      *out++ = static_cast<std::uint8_t>(p);
      *out++ = 0xFF;
    }
  }
  // A change of the whole picture replaces the waiting area, which may have been measured on a
  // picture of another size.
  if (changed_.empty() || (changed.w == w && changed.h == picture_.height)) {
    changed_ = changed;
  } else {
    // Two changes before the page takes a frame become the smallest rectangle around both: 10 x 10
    // at (0, 0) and 10 x 10 at (20, 5) give 30 x 15 at (0, 0).
    const int x0 = std::min(changed_.x, changed.x), y0 = std::min(changed_.y, changed.y);
    const int x1 = std::max(changed_.x + changed_.w, changed.x + changed.w);
    const int y1 = std::max(changed_.y + changed_.h, changed.y + changed.h);
    changed_ = {x0, y0, x1 - x0, y1 - y0};
  }
  // The page is told once per waiting frame; later changes join that frame until TakeFrame clears
  // the flag.
  const bool wasWaiting = frameWaiting_;
  frameWaiting_ = true;
  if (!wasWaiting) page_.FrameReady();
}

// The span points into rgba_, so it must be used before the next MakeFrame, which may overwrite or
// move the bytes. With no frame waiting it is empty and the outputs are left untouched.
std::span<const std::uint8_t> WebHost::TakeFrame(int& width, int& height, Rect& changed) {
  if (!frameWaiting_) return {};
  frameWaiting_ = false;
  width = shown_.width;
  height = shown_.height;
  changed = changed_;
  changed_ = {};
  return rgba_;
}

}  // namespace qv::web
