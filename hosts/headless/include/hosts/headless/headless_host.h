// The headless host: plays a script into the PC through the real-time core
// (realtime_core.h), writes its dumps, and gives a movie, when there is one,
// a look at every sync. The emulated clock runs free (as fast as the host
// can) unless `realtime` asks for it to be kept in step with real time.
// While the program waits for a key, the PC skips straight to the next
// scripted event, the limit or the movie's next look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/movie.h"
#include "hosts/common/realtime_core.h"
#include "hosts/common/script.h"
#include "hosts/common/script_recorder.h"
#include "machine/host.h"

namespace qv {

class HeadlessHost : public Host, private RealtimePlatform, private CoreHooks {
 public:
  // Keys and breaks the script gives the PC also go to `recorder`, when there is one.
  HeadlessHost(std::vector<ScriptEvent> events, std::uint64_t untilMs, bool realtime, Movie* movie = nullptr,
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
  // Nothing but the script gives the PC input: a wait for input is a sleep.
  std::int64_t NowNs() override { return MonotonicNowNs(); }
  void SleepUntil(std::int64_t deadlineNs) override { SleepUntilNs(deadlineNs); }
  void WaitForInput(std::int64_t deadlineNs) override { SleepUntilNs(deadlineNs); }
  void Wake() override {}

  void Look(Machine& pc) override;
  std::uint64_t NextLookNs(const Machine& pc) override;

  Movie* movie_;
  RealtimeCore core_;
};

}  // namespace qv
