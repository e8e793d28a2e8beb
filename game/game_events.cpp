#include "game/game_events.h"

#include "game/program.h"

namespace qv {
namespace {

std::function<void(const GameOver&)>& Listener() {
  static std::function<void(const GameOver&)> listener;
  return listener;
}

}  // namespace

void SetGameOverListener(std::function<void(const GameOver&)> listener) { Listener() = std::move(listener); }

void NotifyGameOver(std::int16_t score, std::int16_t highScore) {
  if (const auto& listener = Listener()) listener(GameOver{score, highScore});
}

}  // namespace qv
