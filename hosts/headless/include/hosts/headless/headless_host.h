// The headless host: plays a script into the PC through the real-time core
// (realtime_core.h), writes its dumps, and gives a movie, when there is one,
// a look at every sync. The emulated clock runs free (as fast as the host
// can), or in step with real time.
// While the program waits for a key, the PC skips straight to the next
// scripted event, the limit or the movie's next look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/core/null_platform.h"
#include "hosts/common/core/realtime_core.h"
#include "hosts/common/pictures/movie.h"
#include "hosts/common/scripts/script.h"
#include "hosts/common/scripts/script_recorder.h"
#include "machine/host.h"

namespace qv {

class HeadlessHost : public Host, private CoreHooks {
 public:
  enum class Clock { Free, RealTime };

  // Keys and breaks the script gives the PC also go to `recorder`, when there is one.
  HeadlessHost(std::vector<ScriptEvent> events, std::uint64_t untilMs, Clock clock, Movie* movie = nullptr,
               ScriptRecorder* recorder = nullptr);
  // Out of line, so that the class's virtual tables live in its own source
  // alone (mingw's link-time optimisation otherwise finds them twice).
  ~HeadlessHost() override;

  void Sync(Machine& pc) override { core_.Sync(pc); }

  // True when a dump was not written: the display's mode could not give it,
  // or the file could not be written.
  bool dumpFailed() const { return core_.dumpFailed(); }

  // Writes a dump now, reporting problems on standard error.
  bool Dump(const Machine& pc, const std::string& path) { return core_.Dump(pc, path); }

 private:
  void Look(Machine& pc) override;
  std::uint64_t NextLookNs(const Machine& pc) override;

  Movie* movie_;
  NullPlatform platform_;  // nothing but the script gives the PC input
  RealtimeCore core_;
};

}  // namespace qv
