// The run's summary as every host reports it: the best game, the JSON line,
// and the games watched while the program plays.
#include "hosts/common/scripts/run_summary.h"

#include <gtest/gtest.h>


namespace qv {
namespace {

// Each score becomes one game whose high score equals its own score and whose frame count is one
// more, so a score of 3 gives 4 frames and no two fields can be swapped unnoticed where frames are
// printed.
RunSummary WithScores(std::initializer_list<int> scores) {
  RunSummary summary;
  for (const int score : scores) summary.games.push_back(SummaryGame{score, score, static_cast<std::uint64_t>(score) + 1, std::string(64, 'a')});
  return summary;
}

TEST(RunSummary, TheBestGameIsTheFirstOfTheHighestScore) {
  const struct {
    std::initializer_list<int> scores;
    std::optional<std::size_t> best;
  } cases[] = {
      {{}, std::nullopt}, {{0}, 0}, {{3, 7, 7, 2}, 1}, {{5, 4}, 0}, {{1, 2, 3}, 2},
  };
  // A tie goes to the earlier game: 3, 7, 7, 2 gives index 1. No games gives no index.
  for (const auto& c : cases) EXPECT_EQ(BestGame(WithScores(c.scores)), c.best) << c.scores.size() << " games";
}

TEST(RunSummary, TheJsonLineHoldsEveryGameTheBestTheLengthAndTheEnd) {
  const std::string hex(64, 'a');
  // Nanoseconds are cut down to whole milliseconds, so 250'999'999 gives 250.
  EXPECT_EQ(SummaryJson(WithScores({}), RunResult{StopReason::Limit, 124, 250'999'999}),
            R"({"games":[],"best":null,"length_ms":250,"end":"limit"})");
  // The best game is an index from zero, while the text form numbers games from 1.
  EXPECT_EQ(SummaryJson(WithScores({3, 7}), RunResult{StopReason::ProgramExit, 0, 9'000'000'000}),
            R"({"games":[{"score":3,"frames":4,"fingerprint":")" + hex + R"("},{"score":7,"frames":8,"fingerprint":")" + hex +
                R"("}],"best":1,"length_ms":9000,"end":"exit"})");
  EXPECT_EQ(SummaryJson(WithScores({}), RunResult{StopReason::Quit, 130, 5'000'000}),
            R"({"games":[],"best":null,"length_ms":5,"end":"quit"})");
  EXPECT_EQ(SummaryText(WithScores({3, 7})), "game 1: score 3, high score 3\ngame 2: score 7, high score 7\n");
}

}  // namespace
}  // namespace qv
