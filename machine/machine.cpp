#include "machine_state.h"

#include <algorithm>
#include <exception>
#include <new>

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
  while (now_ >= timer.NextTickTime()) timer.Tick(memory);
  while (now_ >= keyboard.NextRepeatAt()) keyboard.Repeat(memory);
  if (now_ >= nextHostSync_) {
    nextHostSync_ = (now_ / kHostSyncPeriodNs + 1) * kHostSyncPeriodNs;
    SyncHost();
  }
  ScheduleNextEvent();
}

void MachineState::SyncHost() {
  if (host_) host_->Sync(port_);
  ScheduleNextEvent();  // the host's input may have started a key repeat
  if (stopRequested_) {
    stopRequested_ = false;
    files.CloseAll();
    throw requestedStop_;
  }
}

void MachineState::WaitForEvent() {
  now_ = std::max(now_, nextEvent_);
  RunDueEvents();
}

void MachineState::KeyEvent(std::uint8_t make, bool pressed) {
  keyboard.KeyEvent(memory, make, pressed, now_);
  ScheduleNextEvent();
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
void Machine::CtrlBreak() { state_->keyboard.CtrlBreak(state_->memory); }
void Machine::RequestStop(StopReason reason, int status) { state_->RequestStop(reason, status); }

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
