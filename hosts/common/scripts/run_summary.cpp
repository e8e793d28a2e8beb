/*
 * Collects the games of a run as they are played and words them as text or JSON. The listener's
 * callbacks share `summary.current`: the start of a game opens its fingerprint, each arrow read
 * adds a frame, and the end turns it into a finished entry in `games`. The reporting functions
 * only read that list, so they can be called at any point and cover the games ended so far.
 */
#include "hosts/common/scripts/run_summary.h"

#include "game/program.h"

namespace qv {

// The callbacks hold `pc` and `summary` by reference, so both must outlive the watch.
GameWatch::GameWatch(const Machine& pc, RunSummary& summary, std::function<void(const SummaryGame&)> ended) {
  GameListener listener;
  listener.started = [&pc, &summary] { StartGameFingerprint(summary.current, pc.RandomState()); };
  listener.arrowsRead = [&summary](const ArrowKeys& keys) { AddFrameToFingerprint(summary.current, keys); };
  listener.over = [&summary, ended = std::move(ended)](const GameOver& over) {
    SummaryGame game;
    game.score = over.score;
    game.highScore = over.highScore;
    game.frames = summary.current.frames;
    game.fingerprint = FinishGameFingerprint(summary.current);
    // The finished hash takes no more bytes, so a fresh one replaces it, with its frame count back
    // at 0.
    summary.current = GameFingerprint{};
    summary.games.push_back(std::move(game));
    // The reference points into the vector and may dangle once a later game is added; a callback
    // that needs the game longer must copy it.
    if (ended) ended(summary.games.back());
  };
  SetGameListener(std::move(listener));
}

GameWatch::~GameWatch() { SetGameListener({}); }

std::string SummaryLine(const RunSummary& summary, std::size_t i) {
  const SummaryGame& game = summary.games.at(i);
  return "game " + std::to_string(i + 1) + ": score " + std::to_string(game.score) + ", high score " +
         std::to_string(game.highScore);
}

std::string SummaryText(const RunSummary& summary) {
  std::string text;
  for (std::size_t i = 0; i < summary.games.size(); ++i) text += SummaryLine(summary, i) + "\n";
  return text;
}

// Only a strictly higher score takes the lead, so among scores 30, 50, 50 the answer is index 1.
std::optional<std::size_t> BestGame(const RunSummary& summary) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < summary.games.size(); ++i)
    if (!best || summary.games[i].score > summary.games[*best].score) best = i;
  return best;
}

const char* RunEndWord(const RunResult& result) {
  switch (result.reason) {
    case StopReason::ProgramExit: return "exit";
    case StopReason::Quit: return "quit";
    case StopReason::Limit: return "limit";
  }
  return "quit";
}

std::string SummaryJson(const RunSummary& summary, const RunResult& result) {
  // Every value is a number, a fixed word or hex digits: nothing to escape.
  std::string json = "{\"games\":[";
  for (std::size_t i = 0; i < summary.games.size(); ++i) {
    const SummaryGame& game = summary.games[i];
    if (i != 0) json += ',';
    json += "{\"score\":" + std::to_string(game.score) + ",\"frames\":" + std::to_string(game.frames) +
            ",\"fingerprint\":\"" + game.fingerprint + "\"}";
  }
  const auto best = BestGame(summary);
  json += "],\"best\":" + (best ? std::to_string(*best) : std::string("null"));
  json += ",\"length_ms\":" + std::to_string(result.endedAtNs / 1'000'000);
  json += ",\"end\":\"" + std::string(RunEndWord(result)) + "\"}";
  return json;
}

}  // namespace qv
