#include "hosts/web/web_host.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "machine/port.h"

namespace qv::web {

namespace {

CoreOptions PageOptions(RunOptions& options) {
  CoreOptions core;
  core.script = std::move(options.script);
  core.who = "quelvarnostik";
  core.freeRunning = options.freeRunning;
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

WebHost::WebHost(WebPage& page, RunOptions options)
    : page_(page), core_(*this, *this, PageOptions(options)), router_(false, HostKeys{false, false}) {}

// The page sleeps whole milliseconds: at least until the deadline.
void WebHost::SleepUntil(std::int64_t deadlineNs) {
  const double left = static_cast<double>(deadlineNs) / 1e6 - page_.NowMs();
  page_.Sleep(left > 0 ? static_cast<int>(std::ceil(left)) : 0);
}

void WebHost::WaitForInput(std::int64_t deadlineNs) {
  const double left = static_cast<double>(deadlineNs) / 1e6 - page_.NowMs();
  page_.WaitForInput(left > 0 ? static_cast<int>(left) : 0);
}

HostAction WebHost::KeyDown(int usage, bool ctrl, bool alt, bool repeat) {
  const HostAction action = router_.Down(usage, ctrl, alt, repeat, core_);
  if (action == HostAction::CtrlBreak) core_.CtrlBreak();
  return action;
}

void WebHost::MakeFrame(const Machine& pc) {
  pc.RenderPicture(picture_);
  const Rect changed = ChangedArea(picture_, shown_);
  if (changed.empty()) return;
  const int w = picture_.width;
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
  if (changed_.empty() || (changed.w == w && changed.h == picture_.height)) {
    changed_ = changed;
  } else {
    const int x0 = std::min(changed_.x, changed.x), y0 = std::min(changed_.y, changed.y);
    const int x1 = std::max(changed_.x + changed_.w, changed.x + changed.w);
    const int y1 = std::max(changed_.y + changed_.h, changed.y + changed.h);
    changed_ = {x0, y0, x1 - x0, y1 - y0};
  }
  const bool wasWaiting = frameWaiting_;
  frameWaiting_ = true;
  if (!wasWaiting) page_.FrameReady();
}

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
