// The headless host: plays a script into the PC, writes its dumps, and
// gives a movie, when there is one, a look at every sync. The emulated clock
// runs free (as fast as the host can) unless `realtime` asks for it to be
// kept in step with real time. While the program waits for a key, the PC
// skips straight to the next scripted event (Machine::SkipIdle).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/movie.h"
#include "hosts/common/script_player.h"
#include "hosts/common/script_recorder.h"
#include "machine/host.h"

namespace qv {

class HeadlessHost : public Host {
 public:
  // Keys and breaks the script gives the PC also go to `recorder`, when there is one.
  HeadlessHost(std::vector<ScriptEvent> events, std::uint64_t untilMs, bool realtime, Movie* movie = nullptr,
               ScriptRecorder* recorder = nullptr);

  void Sync(Machine& pc) override;

  // True when a dump was not written: the display's mode could not give it,
  // or the file could not be written.
  bool dumpFailed() const { return script_.dumpFailed(); }

  // Writes a dump now, reporting problems on standard error.
  bool Dump(const Machine& pc, const std::string& path) { return script_.Dump(pc, path); }

 private:
  static constexpr std::uint64_t kMaxSkipNs = 60'000'000'000;
  static constexpr std::uint64_t kMaxRealtimeSkipNs = 100'000'000;

  ScriptPlayer script_;
  std::uint64_t untilNs_;
  bool realtime_;
  Movie* movie_;
  ScriptRecorder* recorder_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace qv
