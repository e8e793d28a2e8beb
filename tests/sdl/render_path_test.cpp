#include "hosts/sdl/render_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::sdl {
namespace {

using Verdict = RenderPathJudge::Verdict;
constexpr std::int64_t kMs = 1'000'000;

TEST(RenderPath, TheMedianOfTheFramesAfterTheFirstDecides) {
  const struct {
    const char* what;
    std::vector<std::int64_t> frames;  // the first one included
    Verdict verdict;
  } kCases[] = {
      {"a GPU: the first frame slow, then fast", {300 * kMs, kMs / 2, kMs / 3, kMs / 2, kMs, kMs / 4}, Verdict::KeepRenderer},
      {"Direct3D in Wine without a GPU", {90 * kMs, 80 * kMs, 85 * kMs, 79 * kMs, 82 * kMs, 81 * kMs}, Verdict::UsePlainPath},
      {"software GL at a large size", {20 * kMs, 9 * kMs, 8 * kMs, 9 * kMs, 10 * kMs, 9 * kMs}, Verdict::UsePlainPath},
      {"two hiccups do not condemn a fast renderer", {kMs, 50 * kMs, kMs, 40 * kMs, kMs, kMs}, Verdict::KeepRenderer},
      {"two quick frames do not save a slow one", {kMs, 50 * kMs, kMs, 40 * kMs, kMs, 45 * kMs}, Verdict::UsePlainPath},
      {"exactly the limit is kept", {kMs, 4 * kMs, 4 * kMs, 4 * kMs, 4 * kMs, 4 * kMs}, Verdict::KeepRenderer},
  };
  for (const auto& c : kCases) {
    RenderPathJudge judge;
    Verdict last = Verdict::Undecided;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      last = judge.Record(c.frames[i]);
      if (i + 1 < c.frames.size()) {
        EXPECT_EQ(last, Verdict::Undecided) << c.what << ", frame " << i;
      }
    }
    EXPECT_EQ(last, c.verdict) << c.what;
    EXPECT_EQ(judge.Record(c.verdict == Verdict::KeepRenderer ? 500 * kMs : 0), c.verdict) << c.what << ": the verdict stands";
  }
}

}  // namespace
}  // namespace qv::sdl
