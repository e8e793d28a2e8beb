// The one interface between the emulated PC and whatever brings it to life
// (a window, a web page, the headless runner). The PC starts no threads: it
// calls its host from the program's own thread as emulated time passes.
#pragma once

#include <cstdint>

namespace qv {

class Machine;

// How often, in emulated time, the PC calls Host::Sync.
inline constexpr std::uint64_t kHostSyncPeriodNs = 1'000'000;

class Host {
 public:
  virtual ~Host() = default;

  // Called every kHostSyncPeriodNs of emulated time (pc.Now() is a multiple
  // of it, or just past one), except those a host leaves out while the
  // program waits for input (Machine::SkipIdle). The host:
  //  - delivers the input that is due: pc.KeyEvent(), pc.CtrlBreak();
  //  - may show the display: pc.DisplayVersion() tells whether it changed;
  //  - may block, so that emulated time does not run ahead of real time
  //    (while pc.Idle(), it may sleep until its next input, then skip);
  //  - may end the run with pc.RequestStop().
  virtual void Sync(Machine& pc) = 0;
};

}  // namespace qv
