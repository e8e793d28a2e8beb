// Idle waits: telling from what the program does that it only waits for
// input, so that the PC can let the wait run on in one step and its host
// can sleep.
//
// THE RULE. Between two host syncs the program was waiting for input, and
// nothing else, when everything it did in that span was a quiet access:
//   - reading memory, except the BIOS tick count and its midnight flag
//     (0040:006C..0070), which move with time;
//   - writing a byte of ordinary memory (not display memory) with the value
//     it already held: the Y/N question empties the type-ahead buffer on
//     every pass by writing the head it already has;
//   - reading the keyboard port 0x60, or a port with no device behind it;
//   - the machine's own wait for a key (the console's line input);
// and no input event came (a key pressed or released, a typematic repeat,
// Ctrl+Break). Anything else is work: a byte changed, any write to display
// memory (the host sees it), any port written, the tick count or the timer
// read or written, a DAC port read, any other service.
//
// After such a span, what the program reads can change only by an input
// event, and what it writes changes nothing; so until the next input event
// every pass of its loop is like the last, and nothing the program can see
// depends on how many passes it makes. The PC may then jump emulated time
// forward in one step, as if the loop had run:
//   - a busy loop (the Y/N question) jumps by whole passes (its accesses
//     repeat with a period the watch finds in the trace), so that it lands
//     at the same point of the same pass, at the same emulated time, as
//     without the jump; the timer ticks passed on the way are run, and the
//     jump ends before the next key repeat and the next sync the host wants;
//   - the machine's own wait for a key sleeps through the host syncs left
//     out, waking only for timer ticks.
// Either way, the tick count, key repeats and every later host sync come at
// exactly the emulated times they would have come at; only the host calls
// in between are left out. A loop that reads the tick count (the pacing
// busy-wait, the tick calibration) is never idle: its pass count is what it
// measures.
//
// The rule assumes that what the program's wait depends on lives in the
// machine, as it does on a PC, where a waiting loop's state is the memory
// and ports it reads. A loop that counted its passes in a variable of its
// own and read only quiet things would be cut short; every loop of the
// program that ends by itself reads the tick count.
#pragma once

#include <array>
#include <cstdint>

#include "machine/bios_data.h"

namespace qv {

// What kind of quiet access a trace entry records.
enum class QuietAccess : std::uint8_t {
  MemoryRead = 1,
  SameByteWrite = 2,
  PortRead = 3,
  KeyWait = 4,  // one look at the type-ahead buffer by the machine's own wait for a key
};

// Watches the program's accesses for the rule above. Work costs it nothing:
// time passes only through the program's accesses (and the machine's own
// wait for a key), so a span in which the quiet accesses follow one another
// with no gap had nothing else in it. Only quiet accesses and input are
// noted.
class IdleWatch {
 public:
  // Accesses remembered: more than one sync period holds (the cheapest
  // access costs 1 us), so that a whole span between syncs is in view.
  static constexpr std::size_t kTraceLength = 2048;
  static constexpr std::uint64_t kNever = UINT64_MAX;

  // Whether `linear` moves with time: the tick count and its midnight flag.
  static bool MovesWithTime(std::uint32_t linear) {
    return linear - bda::Linear(bda::kTickCount) <= bda::kTickRollover - bda::kTickCount;
  }

  // A quiet access to `where` (address or port), from `now`, costing `ns`.
  // (Out of line, so that the services whose other accesses are work stay
  // small enough to be inlined into the program's loops.)
  void Quiet(QuietAccess kind, std::uint32_t where, std::uint64_t ns, std::uint64_t now);
  // The machine waits for an event, from `now` to `until`, doing nothing:
  // quiet if what came before was.
  void QuietWait(std::uint64_t now, std::uint64_t until) {
    if (now == quietEnd_) quietEnd_ = until;
  }
  // Emulated time jumped by `ns` in the middle of a run.
  void Jumped(std::uint64_t ns) { quietEnd_ += ns; }
  // Input came, or work that takes no time (the machine taking a key from
  // the type-ahead buffer): the run ends.
  void Interrupt() { quietEnd_ = kNever; }
  // A host sync fell due at `now` (called or left out).
  void Synced(std::uint64_t now) {
    runAtPreviousSync_ = runAtLastSync_;
    runAtLastSync_ = Ongoing(now) ? runStart_ : kNever;
    analysed_ = false;
  }

  // How the program waits, when one run of quiet accesses has lasted from
  // before the sync before this one to `now`.
  struct Wait {
    bool idle = false;
    bool keyWait = false;        // the machine's own wait for a key
    std::uint64_t passNs = 0;    // a busy loop: emulated time of one pass
  };
  Wait Analyse(std::uint64_t now) const;

  // Host syncs before `until` are left out, for as long as the run lasts.
  void LeaveOut(std::uint64_t until) {
    leaveOutRun_ = runStart_;
    leaveOutUntil_ = until;
  }
  // At `now`: the end of the syncs left out, or 0.
  std::uint64_t leaveOutUntil(std::uint64_t now) const {
    return Ongoing(now) && runStart_ == leaveOutRun_ ? leaveOutUntil_ : 0;
  }

 private:
  bool Ongoing(std::uint64_t now) const { return now == quietEnd_; }

  std::array<std::uint64_t, kTraceLength> trace_{};
  std::uint64_t count_ = 0;           // accesses in the run
  std::uint64_t runStart_ = kNever;   // when the run began
  std::uint64_t quietEnd_ = kNever;   // when its last access ended
  std::uint64_t runAtLastSync_ = kNever, runAtPreviousSync_ = kNever;
  std::uint64_t leaveOutRun_ = kNever, leaveOutUntil_ = 0;
  mutable bool analysed_ = false;
  mutable Wait wait_;
  mutable std::array<std::uint64_t, kTraceLength> scratch_{};   // the trace in order
  mutable std::array<std::uint16_t, kTraceLength> border_{};    // its prefix function
};

}  // namespace qv
