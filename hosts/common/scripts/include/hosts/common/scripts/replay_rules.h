// The replay rules: what the keys of a recording need to play the same run
// again. A recording holds only keys and their emulated times, so it replays
// the same run only where the game's routines, the emulated costs
// (machine/costs.h), the random source and the script form are all the same
// as where it was made. kReplayRules names that whole set of rules; every
// recording says in its first line which rules it was made under, and only a
// recording made under these rules is played.
//
// Bump kReplayRules with any change that would play the same keys
// differently: an emulated cost, a drawing routine that takes more or less
// emulated time, the random source, the game's own rules, what a script line
// means. The golden runs tell: when one of them changes, the
// rules changed. A change that plays every key the same (a faster host, a new
// host, a new option) leaves kReplayRules alone, so that every saved
// recording and every shared link stays playable.
//
// The games' fingerprints (game_fingerprint.h) hash kReplayRules with each
// game, so a change of the rules is a change of every fingerprint.
#pragma once

#include <string>
#include <string_view>

namespace qv {

inline constexpr int kReplayRules = 1;

// The first line of a recording made under these rules.
std::string RecordingHeader();

enum class RecordingHeaderCheck {
  NotARecording,  // the line is no recording's first line
  Playable,       // a recording made under these rules
  OtherRules,     // a recording made under other rules; `why` says which
};
// What the first line of a script says about it.
RecordingHeaderCheck CheckRecordingHeader(std::string_view line, std::string& why);

}  // namespace qv
