// The emulated PC: its devices, its clock, and the link to its host.
//
// Every access the program makes costs emulated time (costs.h). The clock
// drives the timer interrupt and the calls to the host; nothing else moves
// it, so a run depends only on the program and the input the host delivers,
// never on how fast the host is.
#pragma once

#include <cstdint>
#include <string>

#include "console.h"
#include "dac.h"
#include "files.h"
#include "host.h"
#include "keyboard.h"
#include "memory.h"
#include "random.h"
#include "timer.h"
#include "video.h"

namespace qv {

enum class StopReason {
  ProgramExit,  // the program ended (EndProgram, a fatal error, or its last statement)
  Quit,         // the host closed it, as closing the window does
  Limit,        // the host's time limit was reached
};

// Thrown to unwind the program when it ends; caught by RunProgram.
struct ProgramStop {
  StopReason reason;
  int status;
};

class Machine {
 public:
  explicit Machine(Host* host = nullptr);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory memory;
  Timer timer;
  Keyboard keyboard;
  Dac dac;
  Video video;
  Console console;
  Files files;
  RandomSource random;

  std::uint64_t Now() const { return now_; }

  // Lets `ns` of emulated time pass, running whatever falls due.
  void Spend(std::uint64_t ns) {
    now_ += ns;
    if (now_ >= nextEvent_) [[unlikely]]
      RunDueEvents();
  }
  // Lets time pass up to the next event: for waits with nothing to do.
  void WaitForEvent();
  // Calls the host now (RunProgram does so once before the program starts,
  // so that input due at time 0 is there from the first instruction).
  void SyncHost();

  // Ends the program; the host calls RequestStop from Sync, the machine's
  // own services call Stop.
  void RequestStop(StopReason reason, int status);
  [[noreturn]] void Stop(StopReason reason, int status);

  // Display memory, the DAC, the video mode or the cursor changed.
  void NoteDisplayChange() {
    ++displayVersion_;
    displayChangedAt_ = now_;
  }
  std::uint64_t DisplayVersion() const { return displayVersion_; }
  std::uint64_t DisplayChangedAt() const { return displayChangedAt_; }

  // Input from the host: a physical key (scan-code set 1 make code) went
  // down, repeated or went up; Ctrl+Break.
  void KeyEvent(std::uint8_t make, bool pressed) { keyboard.KeyEvent(memory, make, pressed); }
  void CtrlBreak() { keyboard.CtrlBreak(memory); }

  Host* host() const { return host_; }

 private:
  void RunDueEvents();

  Host* host_;
  std::uint64_t now_ = 0;
  std::uint64_t nextEvent_ = 0;
  std::uint64_t nextHostSync_ = kHostSyncPeriodNs;
  std::uint64_t displayVersion_ = 1;
  std::uint64_t displayChangedAt_ = 0;
  bool stopRequested_ = false;
  ProgramStop requestedStop_{StopReason::Quit, 0};
};

namespace detail {
inline Machine* currentMachine = nullptr;
}

// The PC the program's services act on.
inline Machine& CurrentMachine() { return *detail::currentMachine; }

// Makes `pc` the current PC for as long as it lives.
class ScopedMachine {
 public:
  explicit ScopedMachine(Machine& pc) : previous_(detail::currentMachine) { detail::currentMachine = &pc; }
  ~ScopedMachine() { detail::currentMachine = previous_; }
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

 private:
  Machine* previous_;
};

struct RunResult {
  StopReason reason;
  int status;
  std::uint64_t endedAtNs;
};

// Runs `program` on `pc` until it ends, whatever ends it.
RunResult RunProgram(Machine& pc, void (*program)());

}  // namespace qv
