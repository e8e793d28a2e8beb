// The BIOS tick count and the host calls, both driven by emulated time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "machine/bios_data.h"
#include "timer.h"
#include "pc_fixture.h"

namespace qv::test {
namespace {

std::uint32_t TickCount(const Machine& pc) {
  const MachineState& st = StateOf(pc);
  const std::uint32_t a = bda::Linear(bda::kTickCount);
  return st.memory.At(a) | (st.memory.At(a + 1) << 8) | (st.memory.At(a + 2) << 16) | (std::uint32_t{st.memory.At(a + 3)} << 24);
}

constexpr std::uint64_t kSecond = 1'000'000'000;

using BiosTicks = PcTest;

TEST_F(BiosTicks, TickNComesAtNTimes65536Over1193182Seconds) {
  for (std::uint64_t n : {1ull, 2ull, 18ull, 1000ull, 65543ull}) {
    const long double exact = static_cast<long double>(n) * 65536.0L / 1193182.0L * 1e9L;
    const std::uint64_t at = Timer::TickTime(n);
    EXPECT_GE(static_cast<long double>(at), exact) << "tick " << n << " is never seen early";
    EXPECT_LT(static_cast<long double>(at), exact + 1) << "tick " << n;
    Machine fresh;
    StateOf(fresh).Spend(at - 1);
    EXPECT_EQ(TickCount(fresh), n - 1);
    StateOf(fresh).Spend(1);
    EXPECT_EQ(TickCount(fresh), n);
  }
}

// Exact in integers however long the PC has run (a day, 7.5 years), with no
// wider arithmetic than 64 bits: the values are ceil(n x 65,536 x 10^9 / 1,193,182).
TEST(TickTime, IsExactForLongRuns) {
  EXPECT_EQ(Timer::TickTime(0x1800B0), 86'399'853'031'642u);
  EXPECT_EQ(Timer::TickTime(1ull << 32), 235'902'801'677'075'250u);
}

TEST_F(BiosTicks, CountMatchesTheStandardRateOverLongRuns) {
  // 18.2065 ticks a second.
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {{1, 18}, {60, 1092}, {3600, 65543}};
  for (const auto& [seconds, ticks] : cases) {
    Machine fresh;
    for (std::uint64_t s = 0; s < seconds; ++s) StateOf(fresh).Spend(kSecond);
    EXPECT_EQ(TickCount(fresh), ticks) << seconds << " s";
  }
}

TEST_F(BiosTicks, CountIsThirtyTwoBitsLittleEndianAndRestartsAtMidnight) {
  const std::uint32_t at = bda::Linear(bda::kTickCount);
  st.memory.SetWord(at, 0xFFFF);
  st.memory.SetWord(at + 2, 0x0000);
  st.Spend(Timer::TickTime(1));
  EXPECT_EQ(PeekByte(0x0040, 0x006C), 0x00);
  EXPECT_EQ(PeekByte(0x0040, 0x006D), 0x00);
  EXPECT_EQ(PeekByte(0x0040, 0x006E), 0x01);
  EXPECT_EQ(PeekByte(0x0040, 0x006F), 0x00);

  st.memory.SetWord(at, 0x00AF);  // 0x1800AF: the last tick of the day
  st.memory.SetWord(at + 2, 0x0018);
  EXPECT_EQ(st.memory.At(bda::Linear(bda::kTickRollover)), 0);
  st.Spend(Timer::TickTime(2) - pc.Now());
  EXPECT_EQ(TickCount(pc), 0u);
  EXPECT_EQ(st.memory.At(bda::Linear(bda::kTickRollover)), 1);
}

// Records when it was called, and can end the run.
struct RecordingHost : Host {
  std::vector<std::uint64_t> calls;
  std::uint64_t stopAt = UINT64_MAX;
  void Sync(Machine& pc) override {
    calls.push_back(pc.Now());
    if (pc.Now() >= stopAt) pc.RequestStop(StopReason::Limit, 124);
  }
};

TEST(HostSync, ComesAtEachEmulatedMillisecondPassed) {
  RecordingHost host;
  Machine pc(&host);
  MachineState& st = StateOf(pc);
  for (int i = 0; i < 10'000; ++i) st.Spend(700);  // 7 ms in small steps
  st.Spend(3'000'000);                             // and 3 ms at once
  ASSERT_EQ(host.calls.size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_GE(host.calls[i], (i + 1) * 1'000'000);
    EXPECT_LT(host.calls[i], (i + 1) * 1'000'000 + 700);
  }
  EXPECT_EQ(host.calls[7], 10'000'000u);
}

TEST(HostSync, WaitForEventJumpsToTheNextTickOrSync) {
  RecordingHost host;
  Machine pc(&host);
  MachineState& st = StateOf(pc);
  st.WaitForEvent();
  EXPECT_EQ(pc.Now(), 1'000'000u);
  st.Spend(53'500'000);  // 54.5 ms: the tick at 54.93 ms comes before the sync at 55
  st.WaitForEvent();
  EXPECT_EQ(pc.Now(), Timer::TickTime(1));
  EXPECT_EQ(TickCount(pc), 1u);
}

TEST(HostSync, AStopRequestedByTheHostEndsTheProgramAtThatSync) {
  RecordingHost host;
  host.stopAt = 5'000'000;
  Machine pc(&host);
  const RunResult r = RunProgram(pc, [] {
    for (;;) CurrentMachine().Spend(100'000);
  });
  EXPECT_EQ(r.reason, StopReason::Limit);
  EXPECT_EQ(r.status, 124);
  EXPECT_EQ(r.endedAtNs, 5'000'000u);
  EXPECT_EQ(host.calls.front(), 0u) << "RunProgram calls the host before the program starts";
}

}  // namespace
}  // namespace qv::test
