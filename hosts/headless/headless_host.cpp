#include "hosts/headless/headless_host.h"

#include <cstdio>
#include <thread>

#include "hosts/common/dump.h"
#include "machine/machine.h"

namespace qv {

HeadlessHost::HeadlessHost(std::vector<ScriptEvent> events, std::uint64_t untilMs, bool realtime)
    : events_(std::move(events)),
      // A limit past what the clock can count means no limit.
      untilNs_(untilMs > UINT64_MAX / 1'000'000 ? UINT64_MAX : untilMs * 1'000'000),
      realtime_(realtime),
      start_(std::chrono::steady_clock::now()) {}

void HeadlessHost::Dump(const Machine& pc, const std::string& path) {
  std::string message;
  switch (WriteDump(pc, path, message)) {
    case DumpResult::Written:
      break;
    case DumpResult::WriteFailed:
      dumpFailed_ = true;
      [[fallthrough]];
    default:
      std::fprintf(stderr, "quelvarnostik-replay: %s\n", message.c_str());
      break;
  }
}

void HeadlessHost::Sync(Machine& pc) {
  const std::uint64_t now = pc.Now();
  if (realtime_) {
    const auto due = start_ + std::chrono::nanoseconds(now);
    if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
  }
  while (next_ < events_.size() && events_[next_].atMs * 1'000'000 <= now) {
    const ScriptEvent& ev = events_[next_++];
    switch (ev.kind) {
      case ScriptEvent::Kind::Press: pc.KeyEvent(ev.make, true); break;
      case ScriptEvent::Kind::Release: pc.KeyEvent(ev.make, false); break;
      case ScriptEvent::Kind::CtrlBreak: pc.CtrlBreak(); break;
      case ScriptEvent::Kind::Dump: Dump(pc, ev.file); break;
      case ScriptEvent::Kind::Quit: pc.RequestStop(StopReason::Quit, 0); return;
    }
  }
  if (now >= untilNs_) pc.RequestStop(StopReason::Limit, 124);
}

}  // namespace qv
