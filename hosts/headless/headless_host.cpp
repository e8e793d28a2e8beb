#include "hosts/headless/headless_host.h"

#include <utility>

#include "machine/port.h"

namespace qv {
namespace {

CoreOptions RunnerOptions(std::vector<ScriptEvent> events, std::uint64_t untilMs, HeadlessHost::Clock clock,
                          ScriptRecorder* recorder) {
  CoreOptions options;
  options.script = std::move(events);
  options.who = "quelvarnostik-replay";
  options.recorder = recorder;
  options.freeRunning = clock == HeadlessHost::Clock::Free;
  // A limit past what the clock can count means no limit.
  options.untilNs = untilMs > UINT64_MAX / 1'000'000 ? UINT64_MAX : untilMs * 1'000'000;
  // Under --realtime nothing but a stop signal can come during a wait for
  // input, and it ends the null platform's sleep at once: the waits are long.
  options.idleWaitNs = 10'000'000'000;
  return options;
}

}  // namespace

HeadlessHost::~HeadlessHost() = default;

HeadlessHost::HeadlessHost(std::vector<ScriptEvent> events, std::uint64_t untilMs, Clock clock, Movie* movie,
                           ScriptRecorder* recorder)
    : movie_(movie), core_(platform_, *this, RunnerOptions(std::move(events), untilMs, clock, recorder)) {}

void HeadlessHost::Look(Machine& pc) {
  if (movie_ && !movie_->Sync(pc)) core_.Stop(1);  // the movie cannot be written: no use going on
}

std::uint64_t HeadlessHost::NextLookNs(const Machine& pc) { return movie_ ? movie_->NextLookNs(pc) : UINT64_MAX; }

}  // namespace qv
