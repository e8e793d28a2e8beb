// Plays a script's events into the PC as emulated time reaches them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/scripts/script.h"

namespace qv {

class Machine;
class ScriptRecorder;

// Plays a script into a machine as emulated time reaches each event: keys
// and breaks go to the machine, dumps are written (a problem is reported on
// standard error after `who`), and quit asks the machine to stop.
class ScriptPlayer {
 public:
  ScriptPlayer(std::vector<ScriptEvent> events, std::string who);

  // Applies every event due at pc.Now(); call it from Host::Sync. Keys and
  // breaks also go to `recorder` when there is one. True when it gave the PC
  // a key or a break.
  bool Play(Machine& pc, ScriptRecorder* recorder = nullptr);

  // The emulated time of the next event still to play, or UINT64_MAX: a host
  // whose PC waits for input has nothing for it before then.
  std::uint64_t NextEventNs() const { return next_ < events_.size() ? events_[next_].atMs * 1'000'000 : UINT64_MAX; }

  // Writes a dump of what pc shows now; false (and a message on standard
  // error) when the dump could not be made or written.
  bool Dump(const Machine& pc, const std::string& path);

  // True once a dump has failed.
  bool dumpFailed() const { return dumpFailed_; }
  // The paths of the dumps written, in order.
  const std::vector<std::string>& dumpsWritten() const { return dumpsWritten_; }

 private:
  std::vector<ScriptEvent> events_;
  std::size_t next_ = 0;
  std::string who_;
  bool dumpFailed_ = false;
  std::vector<std::string> dumpsWritten_;
};

}  // namespace qv
