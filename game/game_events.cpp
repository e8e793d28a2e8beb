/*
 * Keeps one process-wide set of host callbacks and forwards the game loop's events to whichever of
 * them are filled in.
 */
#include "game/game_events.h"

#include "game/program.h"

namespace qv {
namespace {

GameListener& Listener() {
  // Built on the first call, so registration works however early it comes.
  static GameListener listener;
  return listener;
}

}  // namespace

void SetGameListener(GameListener listener) { Listener() = std::move(listener); }

void SetGameOverListener(std::function<void(const GameOver&)> listener) {
  // Replaces the whole listener, so started and arrowsRead callbacks set earlier are dropped.
  GameListener onlyOver;
  onlyOver.over = std::move(listener);
  SetGameListener(std::move(onlyOver));
}

void NotifyGameStart() {
  if (const auto& started = Listener().started) started();
}

void NotifyArrowKeys(std::int16_t UpKey, std::int16_t DownKey, std::int16_t RightKey, std::int16_t LeftKey) {
  if (const auto& arrowsRead = Listener().arrowsRead)
    arrowsRead(ArrowKeys{.up = UpKey != 0, .down = DownKey != 0, .right = RightKey != 0, .left = LeftKey != 0});
}

void NotifyGameOver(std::int16_t score, std::int16_t highScore) {
  if (const auto& over = Listener().over) over(GameOver{score, highScore});
}

}  // namespace qv
