// The whole program through quelvarnostik-replay: scripts in, dumps and the
// exit line out.
#include <gtest/gtest.h>

#include "support/replay_runner.h"
#include "support/text_alone.h"

namespace qv::test {
namespace {

struct Disc {
  int pixels = 0;
  int left = 999, top = 999, right = -1, bottom = -1;
};

// The non-zero pixels below the question line: only the disc should be there.
Disc DiscOn(const Screen& s) {
  Disc d;
  for (int y = 34; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (s.at(x, y) != 0) {
        ++d.pixels;
        d.left = std::min(d.left, x), d.right = std::max(d.right, x);
        d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
      }
  return d;
}

bool RowsMatch(const Screen& s, int first, int last, const std::vector<std::uint8_t>& expected) {
  for (int y = first; y <= last; ++y)
    for (int x = 0; x < 320; ++x)
      if (s.at(x, y) != expected[static_cast<std::size_t>(y) * 320 + x]) return false;
  return true;
}

const char* const kNoThenYes =
    "400 dump round.pgm\n"
    "400 dump round.png\n"
    "420 press n\n"
    "440 release n\n"
    "700 dump corrected.pgm\n"
    "720 press y\n"
    "740 release y\n"
    "800 press left\n"
    "1500 release left\n"
    "1600 press n\n";

TEST(Replay, CircleQuestionNoThenYesThenPlayAndNoEndsOnAClearedTextScreen) {
  ScratchDir dir;
  dir.AddCharSet();
  const Outcome run = RunReplay(dir.path(), "--final end.txt", kNoThenYes);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("ended: program exit 0 at ")) << run.out;

  const auto title = TextAlone("QUELVARNOSTIK", 112, 0, 14);
  const auto question = TextAlone("Does this look like a circle Y/N?", 0, 25, 1);
  const Screen round = ReadPgm(dir / "round.pgm");
  ASSERT_TRUE(round.valid());
  EXPECT_TRUE(RowsMatch(round, 0, 7, title));
  EXPECT_TRUE(RowsMatch(round, 25, 32, question));
  const Disc d1 = DiscOn(round);
  EXPECT_EQ(d1.pixels, 357);
  EXPECT_EQ((std::array{d1.left, d1.top, d1.right, d1.bottom}), (std::array{90, 90, 110, 110}));
  EXPECT_EQ(round.at(100, 90), 18) << "the rim is the darkest grey";
  EXPECT_EQ(round.at(100, 100), 28) << "the centre the lightest";

  const Screen corrected = ReadPgm(dir / "corrected.pgm");
  ASSERT_TRUE(corrected.valid());
  EXPECT_TRUE(RowsMatch(corrected, 25, 32, question));
  const Disc d2 = DiscOn(corrected);
  EXPECT_EQ(d2.pixels, 293);
  EXPECT_EQ((std::array{d2.left, d2.top, d2.right, d2.bottom}), (std::array{90, 92, 110, 108}));

  // The picture a person sees: a PNG of the mode's 320 x 200 pixels.
  const std::string png = dir.Read("round.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x01\x40\0\0\0\xC8", 8)) << "320 x 200";

  std::string blank;
  for (int row = 0; row < 25; ++row) blank += std::string(80, ' ') + "\n";
  EXPECT_EQ(dir.Read("end.txt"), blank);
}

TEST(Replay, AnNStillHeldAnswersTheSecondQuestionAtOnce) {
  ScratchDir dir;
  dir.AddCharSet();
  const Outcome run = RunReplay(dir.path(), "",
                                "400 press n\n"
                                "700 dump held.pgm\n"
                                "800 press y\n"
                                "900 dump play.pgm\n"
                                "1000 quit\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "ended: quit at 1000 ms\n");
  const Screen held = ReadPgm(dir / "held.pgm");
  ASSERT_TRUE(held.valid());
  // The corrected disc is drawn and blanked again and again; whatever the
  // moment, nothing of the round one shows.
  const Disc d = DiscOn(held);
  EXPECT_GT(d.pixels, 0);
  EXPECT_GE(d.top, 92);
  EXPECT_LE(d.bottom, 108);
  const Screen play = ReadPgm(dir / "play.pgm");
  ASSERT_TRUE(play.valid());
  int top = 999, bottom = -1;
  for (int y = 20; y < 180; ++y)
    for (int x = 50; x < 270; ++x)
      if (play.at(x, y) >= 18 && play.at(x, y) <= 28) top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_EQ(bottom - top + 1, 17) << "the ball is the corrected disc";
}

// Only the text console acts on a break, and it is not used in play: a run
// with Ctrl+Break pressed during play is the run without it, picture, scores
// and end alike.
TEST(Replay, CtrlBreakDuringPlayChangesNothing) {
  const std::string play = "400 press y\n1900 dump play.pgm\n2000 quit\n";
  std::string withBreak = play;
  withBreak.insert(withBreak.find("1900"), "500 press break\n");
  ScratchDir a, b;
  a.AddCharSet();
  b.AddCharSet();
  const Outcome without = RunReplay(a.path(), "--summary", play), with = RunReplay(b.path(), "--summary", withBreak);
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, "ended: quit at 2000 ms\n");
  EXPECT_EQ(with.out, without.out);
  ASSERT_TRUE(ReadPgm(b / "play.pgm").valid()) << "the game is in play";
  EXPECT_EQ(b.Read("play.pgm"), a.Read("play.pgm"));
}

// The run depends on the script alone, not on how fast the host runs it:
// kept in step with real time, it gives the same dumps as running free.
TEST(Replay, RealTimePacingGivesTheSameDumpsAsTheFreeRunningClock) {
  std::string script = kNoThenYes;
  script.insert(script.find("1600 press n"), "1550 dump play.pgm\n");
  ScratchDir a, b;
  a.AddCharSet();
  b.AddCharSet();
  const Outcome first = RunReplay(a.path(), "", script), second = RunReplay(b.path(), "--realtime", script);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.out, second.out);
  for (const char* name : {"round.pgm", "round.png", "corrected.pgm", "play.pgm"}) {
    EXPECT_FALSE(a.Read(name).empty()) << name;
    EXPECT_EQ(a.Read(name), b.Read(name)) << name;
  }
}

}  // namespace
}  // namespace qv::test
