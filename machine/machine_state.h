// Inside the emulated PC: its devices and its clock.
//
// Every access the program makes costs emulated time (costs.h). The clock
// drives the timer interrupt, the keyboard's typematic repeat and the calls
// to the host; nothing else moves it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "console.h"
#include "dac.h"
#include "files.h"
#include "idle.h"
#include "keyboard.h"
#include "machine/host.h"
#include "machine/port.h"
#include "machine/services.h"
#include "memory.h"
#include "random.h"
#include "timer.h"
#include "video.h"

namespace qv {

struct MachineState {
  MachineState(Machine& port, Host* host);

  Memory memory;
  Timer timer;
  Keyboard keyboard;
  Dac dac;
  Video video;
  Console console;
  Files files;
  RandomSource random;
  IdleWatch idle;

  std::uint64_t Now() const { return now_; }

  // Lets `ns` of emulated time pass, running whatever falls due.
  void Spend(std::uint64_t ns) {
    now_ += ns;
    if (now_ >= nextEvent_) [[unlikely]]
      RunDueEvents();
  }
  // The same for a quiet access (idle.h): one that leaves everything as it
  // was. Any other access is work.
  void SpendQuiet(QuietAccess kind, std::uint32_t where, std::uint64_t ns) {
    idle.Quiet(kind, where, ns, now_);
    Spend(ns);
  }
  // Lets time pass up to the next event: for waits with nothing to do.
  void WaitForEvent();

  // Whether the program waits for input and nothing else (idle.h), and the
  // emulated time at which the PC next changes something by itself while it
  // waits (a held key repeats, the text cursor blinks).
  bool Idle() const { return idle.Analyse(now_).idle; }
  std::uint64_t IdleUntil() const;
  // From Host::Sync: the host has nothing for the PC before emulated time
  // `ns`; the wait runs on to there when the host returns (idle.h).
  void SkipIdle(std::uint64_t ns) { skipTo_ = std::max(skipTo_, ns); }
  // Calls the host now (RunProgram does so once before the program starts,
  // so that input due at time 0 is there from the first instruction).
  void SyncHost();

  void RequestStop(StopReason reason, int status);
  [[noreturn]] void Stop(StopReason reason, int status);

  // Display memory, the DAC, the video mode or the cursor changed.
  void NoteDisplayChange() {
    ++displayVersion;
    displayChangedAt = now_;
  }
  std::uint64_t displayVersion = 1;
  std::uint64_t displayChangedAt = 0;

  // A key event from the host at the current time.
  void KeyEvent(std::uint8_t make, bool pressed);
  // Ctrl+Break from the host at the current time.
  void CtrlBreak();

 private:
  void RunDueEvents();
  void ScheduleNextEvent();
  void RunDueTicks() {
    while (now_ >= timer.NextTickTime()) timer.Tick(memory);
  }
  void SkipIdleWait(std::uint64_t until);

  Machine& port_;
  Host* host_;
  std::uint64_t now_ = 0;
  std::uint64_t nextEvent_ = 0;
  std::uint64_t nextHostSync_ = kHostSyncPeriodNs;
  std::uint64_t skipTo_ = 0;  // asked for by the host in the current sync
  bool stopRequested_ = false;
  ProgramStop requestedStop_{StopReason::Quit, 0};
};

MachineState& StateOf(Machine& pc);
const MachineState& StateOf(const Machine& pc);

// The PC the program's services act on (set by RunProgram or ScopedMachine).
namespace detail {
inline MachineState* currentMachine = nullptr;
}
inline MachineState& CurrentMachine() { return *detail::currentMachine; }

}  // namespace qv
