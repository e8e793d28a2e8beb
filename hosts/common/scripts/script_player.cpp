/*
 * Feeds a list of timed events to the emulated PC as its clock reaches them, and passes keys and
 * breaks on to a recorder when there is one. next_ keeps the place between calls to Play, so each
 * event is given once. Failed dumps set dumpFailed_ and the run goes on.
 */
#include "hosts/common/scripts/script_player.h"

#include <cstdio>

#include "hosts/common/pictures/dump.h"
#include "hosts/common/scripts/script_recorder.h"
#include "machine/port.h"

namespace qv {

ScriptPlayer::ScriptPlayer(std::vector<ScriptEvent> events, std::string who) : events_(std::move(events)), who_(std::move(who)) {}

bool ScriptPlayer::Play(Machine& pc, ScriptRecorder* recorder) {
  bool keyGiven = false;
  // An event at 5 ms is due once Now() reaches 5'000'000 ns. The product cannot wrap for parsed
  // scripts, as ParseScript refuses later times.
  while (next_ < events_.size() && events_[next_].atMs * 1'000'000 <= pc.Now()) {
    const ScriptEvent& ev = events_[next_++];
    switch (ev.kind) {
      case ScriptEvent::Kind::Press:
      case ScriptEvent::Kind::Release:
        pc.KeyEvent(ev.make, ev.kind == ScriptEvent::Kind::Press);
        if (recorder) recorder->Key(pc.Now(), ev.make, ev.kind == ScriptEvent::Kind::Press);
        keyGiven = true;
        break;
      case ScriptEvent::Kind::CtrlBreak:
        pc.CtrlBreak();
        if (recorder) recorder->Break(pc.Now());
        keyGiven = true;
        break;
      case ScriptEvent::Kind::Dump: Dump(pc, ev.file); break;
      case ScriptEvent::Kind::Quit: pc.RequestStop(StopReason::Quit, 0); return keyGiven;
    }
  }
  return keyGiven;
}

bool ScriptPlayer::Dump(const Machine& pc, const std::string& path) {
  std::string message;
  if (WriteDump(pc, path, message) == DumpResult::Written) {
    dumpsWritten_.push_back(path);
    return true;
  }
  dumpFailed_ = true;
  std::fprintf(stderr, "%s: %s\n", who_.c_str(), message.c_str());
  return false;
}

}  // namespace qv
