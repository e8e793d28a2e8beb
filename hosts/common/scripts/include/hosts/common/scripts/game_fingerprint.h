// A game's fingerprint: what tells one game from another, whatever the
// bytes of the recording that played it.
//
// A game's course follows from two things only: the state of the program's
// random source when the game began, and what the game read of the arrow
// keys in each of its frames. Two games alike in both are the same game;
// a comment, other line ends, a blank line, a time written with a leading
// zero, a key moved within a stretch where the game did not look, or keys
// after the game ended change neither. So the fingerprint is the SHA-256 of
//
//   "QUELVARNOSTIK game, fingerprint 1, replay rules R\n"   (R: kReplayRules)
//   the random source's state when the game began: 4 bytes, big-endian
//   one byte for each frame of the game, in the order played (the frame's
//   number is its place): the arrow flags the frame read, up 1, down 2,
//   right 4, left 8 (ReadArrowKeys sets at most one)
//
// written as 64 lower-case hex digits. The frames run from the game's first
// to its last, the one whose move ended it.
//
// When this must change: the replay rules are part of the text hashed, so a
// change of the rules (replay_rules.h) gives every game a new fingerprint by
// itself. If a game's course ever came to depend on anything else (another
// key read during play, a setting chosen before the game), that would be a
// change of the rules too, and it goes into what is hashed here, with
// kFingerprintForm raised: whatever a game depends on must be in its
// fingerprint, and nothing else may be.
#pragma once

#include <cstdint>
#include <string>

#include "game/program.h"
#include "hosts/common/scripts/sha256.h"

namespace qv {

inline constexpr int kFingerprintForm = 1;

struct GameFingerprint {
  Sha256 hash;
  std::uint64_t frames = 0;  // frames added so far
};

// Starts the fingerprint of a game that begins with the random source at `randomState`.
void StartGameFingerprint(GameFingerprint& fingerprint, std::uint32_t randomState);

// Adds a frame that read these arrow flags.
void AddFrameToFingerprint(GameFingerprint& fingerprint, const ArrowKeys& keys);

// The fingerprint of the game, once its last frame is added (64 lower-case hex digits).
std::string FinishGameFingerprint(GameFingerprint& fingerprint);

}  // namespace qv
