#include "game/pacing.h"

#include <gtest/gtest.h>

#include "game/program.h"
#include "machine/costs.h"
#include "machine/services.h"
#include "machine/timer.h"

namespace qv {
namespace {

class PacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPacing();
    CreateProgramObjects(objects_);
  }
  void TearDown() override { ResetPacing(); }

  Machine pc_;
  ScopedMachine use_{pc_};
  ProgramObjects objects_;
};

TEST_F(PacingTest, CalibrationCountsTheLoopPassesOfOneTickAndWaitsNoLonger) {
  const std::int16_t ignored = 50;
  WaitPace(ignored);
  // One pass costs one memory read; a tick lasts 54,925.4 us.
  const double passesPerTick = static_cast<double>(Timer::TickTime(1)) / cost::kMemoryByte;
  EXPECT_NEAR(LoopsPerTick, passesPerTick, 2.0);
  EXPECT_EQ(TickMark, 256);
  EXPECT_GT(pc_.Now(), Timer::TickTime(1));  // waited for a fresh tick, then measured a whole one
  EXPECT_LE(pc_.Now(), Timer::TickTime(2) + cost::kMemoryByte);
}

TEST_F(PacingTest, AWaitLastsDelayFiftyFourthsOfATick) {
  WaitPace(0);
  for (const std::int16_t delay : {0, 1, 5, 50}) {
    const std::uint64_t before = pc_.Now();
    WaitPace(delay);
    const double expectedNs = static_cast<double>(Timer::TickTime(1)) * delay / 54.0;
    EXPECT_NEAR(static_cast<double>(pc_.Now() - before), expectedNs, 2.0 * cost::kMemoryByte) << "delay " << delay;
  }
}

TEST_F(PacingTest, APassCountThatOverflows32BitsIsFatalError6) {
  const RunResult result = RunProgram(pc_, [] {
    LoopsPerTick = 50'000'000;
    TickMark = 256;
    const std::int16_t delay = 50;
    WaitPace(delay);
  });
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace qv
