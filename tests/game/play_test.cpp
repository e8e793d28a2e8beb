// Whole games played by a scripted player on the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "game/pacing.h"
#include "game/program.h"
#include "machine/port.h"
#include "machine/services.h"
#include "support/player_bot.h"
#include "support/text_alone.h"

namespace qv::test {
namespace {

// True when rows first..last of the look hold exactly what the text alone would.
bool RowsShow(const Look& look, int first, int last, const std::vector<std::uint8_t>& expected) {
  for (int y = first; y <= last; ++y)
    for (int x = 0; x < 320; ++x)
      if (look.Pixel(x, y) != expected[static_cast<std::size_t>(y) * 320 + x]) return false;
  return true;
}

bool RowsBlank(const Look& look, int first, int last) {
  for (int y = first; y <= last; ++y)
    for (int x = 0; x < 320; ++x)
      if (look.Pixel(x, y) != 0) return false;
  return true;
}

struct Game {
  RunResult result;
  std::vector<Look> looks;
  std::string textScreen;  // the 80 x 25 characters at the end
  DisplayMode finalMode = DisplayMode::Blank;
};

Game Play(Plan plan, bool holdAnswers = false) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(QV_BUILD_DIR);  // where CHARSET.BSV lies
  PlayerBot bot(Follow(std::move(plan)), holdAnswers);
  Machine pc(&bot);
  Game game;
  game.result = RunProgram(pc, QuelvarnostikMain);
  std::filesystem::current_path(cwd);
  game.looks = bot.looks();
  game.finalMode = pc.Mode();
  for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) game.textScreen += static_cast<char>(pc.TextCells()[2 * cell]);
  return game;
}

// The looks taken during play, by game: a look per frame, whose score is its index + 1.
std::vector<std::vector<Look>> FramesByGame(const std::vector<Look>& looks) {
  std::vector<std::vector<Look>> games;
  bool inGame = false;
  for (const Look& look : looks) {
    const bool playing = look.graphics && look.ballSeen && !look.question && !look.playAgain;
    if (playing && !inGame) games.emplace_back();
    if (playing) games.back().push_back(look);
    if (look.playAgain || look.question) inGame = false;
    else if (playing) inGame = true;
  }
  return games;
}

TEST(Play, YesAtOnceThenAGameAReplayAndNo) {
  Plan plan;
  plan.playAgainAnswers = {kKeyY, kKeyN};
  std::vector<GameOver> ended;  // what the program tells its host
  SetGameOverListener([&ended](const GameOver& g) { ended.push_back(g); });
  const Game game = Play(plan);
  SetGameOverListener({});
  ASSERT_EQ(game.result.reason, StopReason::ProgramExit);
  EXPECT_EQ(game.result.status, 0);

  const auto games = FramesByGame(game.looks);
  ASSERT_EQ(games.size(), 2u);
  const Look& first = games[0].front();
  EXPECT_EQ(first.ballWidth, 21);
  EXPECT_EQ(first.ballHeight, 21);
  // The first frame already shows a score of 1; the high score reads 0 and
  // shares the top line with the title.
  EXPECT_TRUE(RowsShow(first, 8, 16, TextAlone("Your Score:  1", 0, 8, 2)));
  const auto top = TextAlone("High Score:  0", 0, 0, 1);
  int titlePixels = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 320; ++x) {
      if (first.Pixel(x, y) == 14) ++titlePixels;
      else EXPECT_EQ(first.Pixel(x, y), top[static_cast<std::size_t>(y) * 320 + x]) << x << "," << y;
    }
  EXPECT_GT(titlePixels, 0);
  // Walls: inner red, middle light red, outer red.
  EXPECT_EQ(first.Pixel(49, 19), 4);
  EXPECT_EQ(first.Pixel(270, 180), 4);
  EXPECT_EQ(first.Pixel(48, 18), 12);
  EXPECT_EQ(first.Pixel(47, 182), 4);

  // The score counts frames; the high score only moves at the next game.
  const int firstScore = static_cast<int>(games[0].size());
  EXPECT_TRUE(RowsShow(games[0].back(), 8, 16, TextAlone("Your Score:  " + std::to_string(firstScore), 0, 8, 2)));
  const Look& replay = games[1].front();
  EXPECT_TRUE(RowsShow(replay, 0, 7, TextAlone("High Score:  " + std::to_string(firstScore), 0, 0, 1)))
      << "the title must be gone and the high score updated";
  EXPECT_TRUE(RowsShow(replay, 8, 16, TextAlone("Your Score:  1", 0, 8, 2)));
  // Each game's end reaches the host with the score it showed and the high
  // score the next game shows.
  const int secondScore = static_cast<int>(games[1].size());
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0].score, firstScore);
  EXPECT_EQ(ended[0].highScore, firstScore);
  EXPECT_EQ(ended[1].score, secondScore);
  EXPECT_EQ(ended[1].highScore, std::max(firstScore, secondScore));
  EXPECT_TRUE(RowsBlank(replay, 17, 17));
  EXPECT_TRUE(RowsBlank(replay, 191, 199)) << "the prompt is cleared on replay";

  // N ends the program on a cleared text screen.
  EXPECT_EQ(game.finalMode, DisplayMode::Text);
  EXPECT_EQ(game.textScreen, std::string(80 * 25, ' '));
}

struct Edge {
  const char* name;
  Aim aimX, aimY;
  int lastX, lastY;  // -1: not checked
};

class WallEdges : public ::testing::TestWithParam<Edge> {};

// Heading for a wall at one pixel a frame, the ball is still drawn one pixel
// inside the limit; the step onto the limit ends the game.
TEST_P(WallEdges, TheLimitItselfEndsTheGameButOneInsideIsInPlay) {
  const Edge edge = GetParam();
  Plan plan;
  plan.aimX = edge.aimX;
  plan.aimY = edge.aimY;
  plan.circleAnswers = {kKeyN, kKeyY};
  const Game game = Play(plan);
  const auto games = FramesByGame(game.looks);
  ASSERT_EQ(games.size(), 1u);
  ASSERT_GE(games[0].size(), 3u);
  const Look& last = games[0].back();
  const Look& before = games[0][games[0].size() - 2];
  EXPECT_TRUE(std::any_of(game.looks.begin(), game.looks.end(), [](const Look& l) { return l.playAgain; }));
  if (edge.lastX >= 0) {
    EXPECT_EQ(last.ballX, edge.lastX);
    EXPECT_EQ(std::abs(last.ballX - before.ballX), 1);
  }
  if (edge.lastY >= 0) {
    EXPECT_EQ(last.ballY, edge.lastY);
    EXPECT_EQ(std::abs(last.ballY - before.ballY), 1);
  }
  EXPECT_EQ(last.ballHeight, 17);
}

INSTANTIATE_TEST_SUITE_P(Play, WallEdges,
                         ::testing::Values(Edge{"left", Aim::Minus, Aim::Centre, 51, -1}, Edge{"right", Aim::Plus, Aim::Centre, 248, -1},
                                           Edge{"top", Aim::Centre, Aim::Minus, -1, 21}, Edge{"bottom", Aim::Centre, Aim::Plus, -1, 161}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Play, TheTallBallDrawsOverTheInnerWallsAndErasingItLeavesThemBlack) {
  Plan plan;
  plan.aimX = Aim::Centre;
  plan.aimY = Aim::Plus;
  plan.playAgainAnswers = {kKeyY, kKeyN};
  std::vector<GameOver> ended;  // what the program tells its host
  SetGameOverListener([&ended](const GameOver& g) { ended.push_back(g); });
  const Game game = Play(plan);
  SetGameOverListener({});
  const auto games = FramesByGame(game.looks);
  ASSERT_EQ(games.size(), 2u);
  const Look& last = games[0].back();
  ASSERT_EQ(last.ballY, 161);
  ASSERT_EQ(last.ballHeight, 21);
  // Every place the ball was drawn is later blanked by the opaque black
  // image of its size, the last one by the replay.
  std::set<int> blankedRow180, blankedRow181;
  for (const Look& frame : games[0]) {
    for (int x = frame.ballX; x < frame.ballX + 21; ++x) {
      if (frame.ballY + 20 >= 180) blankedRow180.insert(x);
      if (frame.ballY + 20 >= 181) blankedRow181.insert(x);
    }
  }
  ASSERT_FALSE(blankedRow181.empty());
  const Look& replay = games[1].front();
  for (int x = 47; x <= 272; ++x) {
    if (x >= 49 && x <= 270) {
      EXPECT_EQ(replay.Pixel(x, 180), blankedRow180.count(x) ? 0 : 4) << "row 180, column " << x;
    }
    if (x >= 48 && x <= 271) {
      EXPECT_EQ(replay.Pixel(x, 181), blankedRow181.count(x) ? 0 : 12) << "row 181, column " << x;
    }
    EXPECT_EQ(replay.Pixel(x, 182), 4) << "the outer wall is out of reach";
  }
}

TEST(Play, ThePauseShrinksInTheFrameThatReachesAHundred) {
  Plan plan;
  plan.framesCentred = 150;
  const Game game = Play(plan);
  const auto games = FramesByGame(game.looks);
  ASSERT_FALSE(games.empty());
  const auto& frames = games[0];
  ASSERT_GT(frames.size(), 130u) << "the player must survive past a score of 130";
  // frames[k] is the look during the pause of the frame that scored k + 1, so
  // period(k) spans the pause of the frame that scored k and the drawing of
  // the next. Looks fall on whole emulated milliseconds: average over runs of
  // frames, and allow a millisecond for single ones.
  const auto period = [&](std::size_t score) { return static_cast<double>(frames[score].atNs - frames[score - 1].atNs); };
  const auto mean = [&](std::size_t first, std::size_t last) {
    double sum = 0;
    for (std::size_t k = first; k <= last; ++k) sum += period(k);
    return sum / static_cast<double>(last - first + 1);
  };
  const double fiveFiftyFourths = 54'925'401.0 * 5.0 / 54.0;  // a tick lasts 54,925,401 ns
  const double at50 = mean(70, 99), at45 = mean(100, 129);
  EXPECT_NEAR(at50 - at45, fiveFiftyFourths, 200'000.0);
  EXPECT_NEAR(period(99), at50, 1'100'000.0) << "score 99 still pauses for 50";
  EXPECT_NEAR(period(100), at45, 1'100'000.0) << "the frame that reaches 100 already pauses for 45";
}

}  // namespace
}  // namespace qv::test
