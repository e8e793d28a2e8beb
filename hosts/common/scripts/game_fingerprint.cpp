/*
 * Builds a SHA-256 over a game's random state and the arrow keys of its frames, so equal input
 * gives an equal fingerprint. Start must come first, then one Add for each frame in order, then
 * Finish.
 */
#include "hosts/common/scripts/game_fingerprint.h"

#include "hosts/common/scripts/replay_rules.h"

namespace qv {

void StartGameFingerprint(GameFingerprint& fingerprint, std::uint32_t randomState) {
  fingerprint = GameFingerprint{};
  AddToSha256(fingerprint.hash, "QUELVARNOSTIK game, fingerprint " + std::to_string(kFingerprintForm) +
                                    ", replay rules " + std::to_string(kReplayRules) + "\n");
  // Highest byte first on any host: 0x12345678 is hashed as 12 34 56 78.
  const char state[4] = {static_cast<char>(randomState >> 24), static_cast<char>(randomState >> 16),
                         static_cast<char>(randomState >> 8), static_cast<char>(randomState)};
  AddToSha256(fingerprint.hash, std::string_view(state, 4));
}

void AddFrameToFingerprint(GameFingerprint& fingerprint, const ArrowKeys& keys) {
  // Up and right together give 1 + 4 = 5. A frame without keys still adds a zero byte, so pauses
  // count.
  const char flags = static_cast<char>((keys.up ? 1 : 0) | (keys.down ? 2 : 0) | (keys.right ? 4 : 0) | (keys.left ? 8 : 0));
  AddToSha256(fingerprint.hash, std::string_view(&flags, 1));
  ++fingerprint.frames;
}

std::string FinishGameFingerprint(GameFingerprint& fingerprint) { return FinishSha256(fingerprint.hash); }

}  // namespace qv
