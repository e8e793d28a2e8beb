#include "machine_state.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "display.h"

namespace qv {

// ---- Inside ---------------------------------------------------------------

MachineState::MachineState(Machine& port, Host* host) : port_(port), host_(host) {
  Keyboard::Reset(memory);
  video.SetMode(memory, dac, kTextMode);
  console.Reset();
  console.SyncCursor(memory);
  ScheduleNextEvent();
}

void MachineState::ScheduleNextEvent() {
  nextEvent_ = std::min({timer.NextTickTime(), nextHostSync_, keyboard.NextRepeatAt()});
}

void MachineState::RunDueEvents() {
  for (;;) {
    RunDueTicks();
    while (now_ >= keyboard.NextRepeatAt()) {
      idle.Interrupt();  // input: the key reaches the port and the type-ahead buffer
      keyboard.Repeat(memory);
    }
    if (now_ < nextHostSync_) break;
    nextHostSync_ = (now_ / kHostSyncPeriodNs + 1) * kHostSyncPeriodNs;
    if (now_ < idle.leaveOutUntil(now_)) {
      idle.Synced(now_);  // the host has nothing before then: the call is left out
    } else {
      SyncHost();  // an idle wait may have jumped forward: round again for what it passed
    }
  }
  ScheduleNextEvent();
}

void MachineState::SyncHost() {
  idle.Synced(now_);
  skipTo_ = 0;
  if (host_) host_->Sync(port_);
  ScheduleNextEvent();  // the host's input may have started a key repeat
  if (stopRequested_) {
    stopRequested_ = false;
    files.CloseAll();
    throw requestedStop_;
  }
  if (skipTo_ != 0) SkipIdleWait(std::exchange(skipTo_, 0));
}

void MachineState::SkipIdleWait(std::uint64_t until) {
  const IdleWatch::Wait wait = idle.Analyse(now_);
  if (!wait.idle) return;
  // The host's next sync: the first one at or after `until`.
  const std::uint64_t sync = until > UINT64_MAX - kHostSyncPeriodNs
                                 ? UINT64_MAX
                                 : (until + kHostSyncPeriodNs - 1) / kHostSyncPeriodNs * kHostSyncPeriodNs;
  if (sync <= nextHostSync_) return;
  idle.LeaveOut(sync);
  if (wait.keyWait) return;  // WaitForEvent sleeps through the syncs left out
  // A busy loop jumps by whole passes to its last pass before that sync and
  // before the next key repeat, at the same point of the pass.
  const std::uint64_t end = std::min(sync, keyboard.NextRepeatAt());
  if (end <= now_) return;
  const std::uint64_t passes = (end - 1 - now_) / wait.passNs;
  if (passes == 0) return;
  now_ += passes * wait.passNs;
  idle.Jumped(passes * wait.passNs);
  RunDueTicks();
  // The syncs passed were all left out, and so is one that fell due in the
  // access in progress: the next is the first after now_, before `sync`.
  nextHostSync_ = (now_ / kHostSyncPeriodNs + 1) * kHostSyncPeriodNs;
  ScheduleNextEvent();
}

void MachineState::WaitForEvent() {
  std::uint64_t wake = nextEvent_;
  // While host syncs are left out, the machine's own wait for a key sleeps
  // through them, waking for timer ticks only, up to the sync before the
  // next key repeat; it arrives at each of those as it would have by waking
  // at every sync, since one look at the buffer takes far less than a sync
  // period (idle.h).
  std::uint64_t through = idle.leaveOutUntil(now_);
  if (keyboard.NextRepeatAt() != Keyboard::kNoRepeat)
    through = std::min(through, keyboard.NextRepeatAt() / kHostSyncPeriodNs * kHostSyncPeriodNs);
  if (through > nextHostSync_) wake = std::min({timer.NextTickTime(), keyboard.NextRepeatAt(), through});
  wake = std::max(now_, wake);
  idle.QuietWait(now_, wake);
  now_ = wake;
  RunDueEvents();
}

void MachineState::KeyEvent(std::uint8_t make, bool pressed) {
  idle.Interrupt();
  keyboard.KeyEvent(memory, make, pressed, now_);
  ScheduleNextEvent();
}

void MachineState::CtrlBreak() {
  idle.Interrupt();
  keyboard.CtrlBreak(memory);
}

std::uint64_t MachineState::IdleUntil() const {
  std::uint64_t until = keyboard.NextRepeatAt();
  if (video.mode == kTextMode) until = std::min(until, NextCursorBlinkAt(now_));
  return until;
}

void MachineState::RequestStop(StopReason reason, int status) {
  stopRequested_ = true;
  requestedStop_ = {reason, status};
}

void MachineState::Stop(StopReason reason, int status) {
  files.CloseAll();
  throw ProgramStop{reason, status};
}

MachineState& StateOf(Machine& pc) { return *pc.state_; }
const MachineState& StateOf(const Machine& pc) { return *pc.state_; }

ScopedMachine::ScopedMachine(Machine& pc) : previous_(detail::currentMachine) { detail::currentMachine = &StateOf(pc); }
ScopedMachine::~ScopedMachine() { detail::currentMachine = previous_; }

// ---- The port ---------------------------------------------------------------

Machine::Machine(Host* host) : state_(std::make_unique<MachineState>(*this, host)) {}
Machine::~Machine() = default;

void Machine::KeyEvent(std::uint8_t make, bool pressed) { state_->KeyEvent(make, pressed); }
void Machine::CtrlBreak() { state_->CtrlBreak(); }
void Machine::RequestStop(StopReason reason, int status) { state_->RequestStop(reason, status); }

bool Machine::Idle() const { return state_->Idle(); }
std::uint64_t Machine::IdleUntil() const { return state_->IdleUntil(); }
void Machine::SkipIdle(std::uint64_t ns) { state_->SkipIdle(ns); }

std::uint64_t Machine::Now() const { return state_->Now(); }
std::uint64_t Machine::DisplayVersion() const { return state_->displayVersion; }
std::uint64_t Machine::DisplayChangedAt() const { return state_->displayChangedAt; }

DisplayMode Machine::Mode() const {
  switch (state_->video.mode) {
    case kGraphicsMode: return DisplayMode::Graphics;
    case kTextMode: return DisplayMode::Text;
    default: return DisplayMode::Blank;
  }
}

std::span<const std::uint8_t, kGraphicsWidth * kGraphicsHeight> Machine::GraphicsIndices() const {
  return std::span<const std::uint8_t, kGraphicsWidth * kGraphicsHeight>(
      &state_->memory.bytes[LinearAddress(kGraphicsSegment, 0)], kGraphicsWidth * kGraphicsHeight);
}

std::span<const std::uint8_t, kTextColumns * kTextRows * 2> Machine::TextCells() const {
  return std::span<const std::uint8_t, kTextColumns * kTextRows * 2>(&state_->memory.bytes[TextCellAddress(0, 0)],
                                                                        kTextColumns * kTextRows * 2);
}

std::array<std::uint32_t, 256> Machine::Palette() const {
  std::array<std::uint32_t, 256> rgb{};
  for (int i = 0; i < 256; ++i) rgb[i] = ToRgb(state_->dac.entries[i]);
  return rgb;
}

bool Machine::CursorShown() const { return state_->video.mode == kTextMode && CursorBlinkOn(state_->Now()); }

void Machine::RenderPicture(Picture& out) const { RenderDisplay(*state_, out, CursorShown()); }
std::uint32_t Machine::RandomState() const { return state_->random.state; }

RunResult RunProgram(Machine& pc, const std::function<void()>& program) {
  MachineState& state = StateOf(pc);
  ScopedMachine use(pc);
  try {
    try {
      state.SyncHost();
      program();
    } catch (const std::bad_alloc&) {
      FatalError(7, kPlaceOutOfMemory, "out of memory");
    } catch (const std::exception& e) {
      // A fault of the program itself: report it as the runtime's internal error.
      FatalError(51, kPlaceInternal, e.what());
    }
    state.files.CloseAll();
    return {StopReason::ProgramExit, 0, pc.Now()};
  } catch (const ProgramStop& stop) {
    state.files.CloseAll();
    return {stop.reason, stop.status, pc.Now()};
  }
}

}  // namespace qv
