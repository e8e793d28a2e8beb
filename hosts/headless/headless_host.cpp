#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <thread>

#include "hosts/common/platform.h"
#include "machine/port.h"

namespace qv {

HeadlessHost::HeadlessHost(std::vector<ScriptEvent> events, std::uint64_t untilMs, bool realtime, Movie* movie,
                           ScriptRecorder* recorder)
    : script_(std::move(events), "quelvarnostik-replay"),
      // A limit past what the clock can count means no limit.
      untilNs_(untilMs > UINT64_MAX / 1'000'000 ? UINT64_MAX : untilMs * 1'000'000),
      realtime_(realtime),
      movie_(movie),
      recorder_(recorder),
      start_(std::chrono::steady_clock::now()) {}

void HeadlessHost::Sync(Machine& pc) {
  const std::uint64_t now = pc.Now();
  if (realtime_) {
    const auto due = start_ + std::chrono::nanoseconds(now);
    if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
  }
  script_.Play(pc, recorder_);
  if (const int signal = platform::StopSignal()) pc.RequestStop(StopReason::Quit, 128 + signal);
  if (now >= untilNs_) {
    pc.RequestStop(StopReason::Limit, 124);
  } else if (movie_ && !movie_->Sync(pc)) {
    pc.RequestStop(StopReason::Quit, 1);  // the movie cannot be written: no use going on
  } else if (pc.Idle()) {
    // A program waiting for a key: nothing happens before the next scripted
    // event or the limit (or the movie's next look), so its wait runs on to
    // there in one step. A skip spans at most kMaxSkipNs, so that a stop
    // signal is seen soon, and under --realtime a tenth of a second, so
    // that the next sync's sleep is no longer.
    const std::uint64_t most = now + (realtime_ ? kMaxRealtimeSkipNs : kMaxSkipNs);
    pc.SkipIdle(std::min({script_.NextEventNs(), untilNs_, movie_ ? movie_->NextLookNs(pc) : UINT64_MAX, most}));
  }
}

}  // namespace qv
