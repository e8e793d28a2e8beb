/*
 * Feeds RenderPathJudge made-up frame times and checks at which frame it settles on keeping the
 * renderer or using the plain path, and that it then stays with that verdict.
 */
#include "hosts/sdl/render_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::sdl {
namespace {

using Verdict = RenderPathJudge::Verdict;
constexpr std::int64_t kMs = 1'000'000;

TEST(RenderPath, MostOfTheFramesAfterTheFirstDecideAsSoonAsTheyAgree) {
  const struct {
    const char* what;
    std::vector<std::int64_t> frames;  // the first one included
    Verdict verdict;
    std::size_t decidedAt;             // the frame whose time settles it
  } kCases[] = {
      {"a GPU: the first frame slow, then fast", {200 * kMs, kMs / 2, kMs / 3, kMs / 2}, Verdict::KeepRenderer, 3},
      {"Direct3D in Wine without a GPU: the first frame says it", {1900 * kMs}, Verdict::UsePlainPath, 0},
      {"a first frame at the limit is not counted", {250 * kMs, 80 * kMs, 85 * kMs, 79 * kMs}, Verdict::UsePlainPath, 3},
      {"software GL at a large size", {20 * kMs, 9 * kMs, 8 * kMs, 9 * kMs}, Verdict::UsePlainPath, 3},
      {"two hiccups do not condemn a fast renderer", {kMs, 50 * kMs, kMs, 40 * kMs, kMs, kMs}, Verdict::KeepRenderer, 5},
      {"two quick frames do not save a slow one", {kMs, 50 * kMs, kMs, 40 * kMs, kMs, 45 * kMs}, Verdict::UsePlainPath, 5},
      {"exactly the limit is fast enough", {kMs, 4 * kMs, 5 * kMs, 4 * kMs, 4 * kMs}, Verdict::KeepRenderer, 4},
  };
  // After a first frame that does not decide by itself, three agreeing frames do. With 50, 1, 40,
  // 1, 1 ms after the first, the third fast one is frame 5, so the renderer is kept there.
  for (const auto& c : kCases) {
    RenderPathJudge judge;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      const Verdict now = judge.Record(c.frames[i]);
      EXPECT_EQ(now, i < c.decidedAt ? Verdict::Undecided : c.verdict) << c.what << ", frame " << i;
    }
    // One more frame that speaks against the verdict, 500 ms after keeping the renderer or 0 after
    // leaving it, must not change it.
    EXPECT_EQ(judge.Record(c.verdict == Verdict::KeepRenderer ? 500 * kMs : 0), c.verdict) << c.what << ": the verdict stands";
  }
}

}  // namespace
}  // namespace qv::sdl
