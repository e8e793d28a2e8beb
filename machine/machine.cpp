#include "machine.h"

#include <algorithm>
#include <exception>
#include <new>

#include "services.h"

namespace qv {

Machine::Machine(Host* host) : host_(host) {
  Keyboard::Reset(memory);
  video.SetMode(memory, dac, kTextMode);
  console.Reset();
  console.SyncCursor(memory);
  nextEvent_ = std::min(timer.NextTickTime(), nextHostSync_);
}

void Machine::RunDueEvents() {
  while (now_ >= timer.NextTickTime()) timer.Tick(memory);
  if (now_ >= nextHostSync_) {
    nextHostSync_ = (now_ / kHostSyncPeriodNs + 1) * kHostSyncPeriodNs;
    SyncHost();
  }
  nextEvent_ = std::min(timer.NextTickTime(), nextHostSync_);
}

void Machine::SyncHost() {
  if (host_) host_->Sync(*this);
  if (stopRequested_) {
    stopRequested_ = false;
    files.CloseAll();
    throw requestedStop_;
  }
}

void Machine::WaitForEvent() {
  now_ = std::max(now_, nextEvent_);
  RunDueEvents();
}

void Machine::RequestStop(StopReason reason, int status) {
  stopRequested_ = true;
  requestedStop_ = {reason, status};
}

void Machine::Stop(StopReason reason, int status) {
  files.CloseAll();
  throw ProgramStop{reason, status};
}

RunResult RunProgram(Machine& pc, void (*program)()) {
  ScopedMachine use(pc);
  try {
    try {
      pc.SyncHost();
      program();
    } catch (const std::bad_alloc&) {
      FatalError(7, kPlaceOutOfMemory, "out of memory");
    } catch (const std::exception& e) {
      // A fault of the program itself: report it as the runtime's internal error.
      FatalError(51, kPlaceInternal, e.what());
    }
    pc.files.CloseAll();
    return {StopReason::ProgramExit, 0, pc.Now()};
  } catch (const ProgramStop& stop) {
    pc.files.CloseAll();
    return {stop.reason, stop.status, pc.Now()};
  }
}

}  // namespace qv
