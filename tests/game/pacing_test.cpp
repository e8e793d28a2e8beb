#include "game/pacing.h"

#include <gtest/gtest.h>

#include <string>

#include "game/machine_addresses.h"
#include "game/program_objects.h"
#include "machine/port.h"
#include "machine/services.h"

namespace qv {
namespace {

// The timer ticks 1,193,182 / 65,536 times a second: the first tick comes
// at 54,925,401 ns (rounded up), the second at 109,850,802.
constexpr std::uint64_t kFirstTickNs = 54'925'401;
constexpr std::uint64_t kSecondTickNs = 109'850'802;

class PacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPacing();
    CreateProgramObjects(objects_);
  }
  void TearDown() override { ResetPacing(); }

  // What one read of the tick byte costs the emulated clock.
  std::uint64_t MemoryByteCost() {
    const std::uint64_t start = pc_.Now();
    PeekByte(TickCounter);
    return pc_.Now() - start;
  }

  Machine pc_;
  ScopedMachine use_{pc_};
  ProgramObjects objects_;
};

TEST_F(PacingTest, CalibrationCountsTheLoopPassesOfOneTickAndWaitsNoLonger) {
  const std::int16_t ignored = 50;
  WaitPace(ignored);
  const std::uint64_t end = pc_.Now();
  const std::uint64_t pass = MemoryByteCost();
  // One pass costs one memory read; a tick lasts 54,925.4 us.
  const double passesPerTick = static_cast<double>(kFirstTickNs) / static_cast<double>(pass);
  EXPECT_NEAR(LoopsPerTick, passesPerTick, 2.0);
  EXPECT_EQ(TickMark, 256);
  EXPECT_GT(end, kFirstTickNs);  // waited for a fresh tick, then measured a whole one
  EXPECT_LE(end, kSecondTickNs + pass);
}

TEST_F(PacingTest, AWaitLastsDelayFiftyFourthsOfATick) {
  WaitPace(0);
  const std::uint64_t pass = MemoryByteCost();
  for (const std::int16_t delay : {0, 1, 5, 50}) {
    const std::uint64_t before = pc_.Now();
    WaitPace(delay);
    const double expectedNs = static_cast<double>(kFirstTickNs) * delay / 54.0;
    EXPECT_NEAR(static_cast<double>(pc_.Now() - before), expectedNs, 2.0 * static_cast<double>(pass)) << "delay " << delay;
  }
}

TEST_F(PacingTest, APassCountThatOverflows32BitsIsFatalError6) {
  ::testing::internal::CaptureStderr();
  const RunResult result = RunProgram(pc_, [] {
    LoopsPerTick = 50'000'000;
    TickMark = 256;
    const std::int16_t delay = 50;
    WaitPace(delay);
  });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.reason, StopReason::ProgramExit);
  EXPECT_EQ(result.status, 1);
  // Error 6 (overflow) at the pacing wait's place, 0x1401.
  EXPECT_EQ(err.rfind("Error 6 at pgm-ctr: 5121: ", 0), 0u) << err;
}

}  // namespace
}  // namespace qv
