// The emulated PC as its hosts see it: one narrow port.
//
// Input goes in as key events, Ctrl+Break and a request to stop; what the
// display shows comes out read-only. Everything else (memory, ports, the
// timer, the keyboard controller, the DAC, DOS files) is private to the
// machine and the services the program calls.
//
// The PC starts no threads. RunProgram runs the program on the calling
// thread; every millisecond of emulated time the PC calls its Host (host.h),
// which delivers input through this port and may show the display. Emulated
// time moves only with the program's own work, so a run depends only on the
// program and on the input delivered, never on how fast the host is. While
// the program only waits for input, the host may let the wait run on to its
// next input in one step (Idle, SkipIdle): the run stays the same.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "machine/picture.h"

namespace qv {

class Host;
struct MachineState;

enum class StopReason {
  ProgramExit,  // the program ended (EndProgram, a fatal error, or its last statement)
  Quit,         // the host closed it, as closing the window does
  Limit,        // the host's time limit was reached
};

// What the display shows.
enum class DisplayMode {
  Text,      // 80 x 25 colour text
  Graphics,  // 320 x 200, 256 colours
  Blank,     // 640 x 480, 16 colours: the program never draws in it; shown black
};

class Machine {
 public:
  explicit Machine(Host* host = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---- Input (from Host::Sync, or before the run starts) ------------------

  // A physical key (scan-code set 1 make code) went down or up. Hosts send
  // real presses and releases only: the keyboard repeats a held key itself,
  // on emulated time, as a PC keyboard does.
  void KeyEvent(std::uint8_t make, bool pressed);
  // Ctrl+Break.
  void CtrlBreak();
  // Ends the run at the next opportunity, with this reason and status.
  void RequestStop(StopReason reason, int status);

  // ---- Waiting for input (from Host::Sync) ---------------------------------

  // True when the program has done nothing but wait for input since the
  // sync before this one (the machine's idle.h states the rule): until the
  // next input event, nothing it shows or does depends on how long it waits.
  // Deliver the input that is due first: input ends the wait.
  bool Idle() const;
  // While Idle(): the emulated time at which the PC next changes something
  // by itself (a held key repeats, which ends the wait; the text cursor
  // blinks), or UINT64_MAX.
  std::uint64_t IdleUntil() const;
  // While Idle(), for a host that has nothing for the PC before emulated time
  // `ns`: when Sync returns, the wait runs on to there in one step, as if the
  // program had waited all that time (the time passed is emulated time:
  // timer ticks and key repeats come at their times). The host's next Sync
  // is the one at `ns` (rounded up to a sync period), or an earlier one if
  // the program does anything but wait first (a held key repeats). Emulated
  // time ends up exactly where it would have been without the skip, and so
  // does every later sync. Does nothing when the program is not Idle().
  void SkipIdle(std::uint64_t ns);

  // ---- Output (read-only) ------------------------------------------------

  // Emulated nanoseconds since power-on.
  std::uint64_t Now() const;
  // Changes whenever anything the display shows changed (memory, palette,
  // mode, cursor); DisplayChangedAt is the emulated time of the last change.
  std::uint64_t DisplayVersion() const;
  std::uint64_t DisplayChangedAt() const;
  DisplayMode Mode() const;
  // The 320 x 200 palette indices, row after row (what Graphics mode shows).
  std::span<const std::uint8_t, kGraphicsWidth * kGraphicsHeight> GraphicsIndices() const;
  // The 80 x 25 text cells, row after row, each a character byte and an
  // attribute byte (what Text mode shows).
  std::span<const std::uint8_t, kTextColumns * kTextRows * 2> TextCells() const;
  // The 256 DAC colours as 0x00RRGGBB.
  std::array<std::uint32_t, 256> Palette() const;
  // Whether the text cursor is drawn now (Text mode, blink phase on).
  bool CursorShown() const;
  // The picture a person sees now, reusing `out`'s storage (picture.h).
  void RenderPicture(Picture& out) const;
  // The state of the program's random source now: the 32-bit value its next
  // draw starts from. Everything a game does follows from it and from the
  // keys the game reads, so a host fingerprints a game by it.
  std::uint32_t RandomState() const;

 private:
  friend MachineState& StateOf(Machine& pc);
  friend const MachineState& StateOf(const Machine& pc);
  std::unique_ptr<MachineState> state_;
};

struct RunResult {
  StopReason reason;
  int status;
  std::uint64_t endedAtNs;
};

// Runs `program` on `pc` until it ends, whatever ends it.
RunResult RunProgram(Machine& pc, const std::function<void()>& program);

}  // namespace qv
