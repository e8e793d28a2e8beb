// The whole program with a host that lets its waits for a key run on in one
// step (as the headless runner does) against a host that never does: the
// same pictures at the same emulated times, the same calibration, the same
// end, and the host called only at times it was called without skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "game/pacing.h"
#include "game/program.h"
#include "hosts/common/scripts/script_player.h"
#include "machine/host.h"
#include "machine/port.h"
#include "machine/scan_codes.h"

namespace qv {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

class Watcher : public Host {
 public:
  Watcher(std::vector<ScriptEvent> script, std::uint64_t lookEveryMs, std::uint64_t endMs, bool skip)
      : player_(std::move(script), "idle_wait_test"), lookEveryNs_(lookEveryMs * kMs), endNs_(endMs * kMs), skip_(skip) {}

  void Sync(Machine& pc) override {
    calls.push_back(pc.Now());
    player_.Play(pc);
    if (pc.Now() >= nextLookNs_) {
      const auto pixels = pc.GraphicsIndices();
      looks.push_back({pc.Now(), std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()))});
      nextLookNs_ += lookEveryNs_;
    }
    if (pc.Now() >= endNs_) {
      pc.RequestStop(StopReason::Limit, 0);
      return;
    }
    if (pc.Idle()) {
      ++idleSyncs;
      if (skip_) pc.SkipIdle(std::min({player_.NextEventNs(), nextLookNs_, endNs_}));
    }
  }

  struct Look {
    std::uint64_t atNs;
    std::size_t pictureHash;
    bool operator==(const Look&) const = default;
  };
  std::vector<Look> looks;
  std::vector<std::uint64_t> calls;
  int idleSyncs = 0;

 private:
  ScriptPlayer player_;
  std::uint64_t lookEveryNs_, nextLookNs_ = 0, endNs_;
  bool skip_;
};

struct Outcome {
  RunResult result;
  std::int32_t loopsPerTick;
  std::vector<Watcher::Look> looks;
  std::vector<std::uint64_t> calls;
  int idleSyncs;
};

Outcome RunGame(const std::vector<ScriptEvent>& script, bool skip) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(QV_BUILD_DIR);  // where CHARSET.BSV lies
  Watcher host(script, 100, 200'000, skip);
  Machine pc(&host);
  const RunResult result = RunProgram(pc, QuelvarnostikMain);
  std::filesystem::current_path(cwd);
  return {result, LoopsPerTick, host.looks, host.calls, host.idleSyncs};
}

ScriptEvent Key(std::uint64_t ms, bool press, std::uint8_t make) {
  return {ms, press ? ScriptEvent::Kind::Press : ScriptEvent::Kind::Release, make, {}};
}

TEST(IdleWait, AGameWithLongWaitsAtItsQuestionsIsTheSameWithSkips) {
  // 20 s at the circle question, N, 15 s more, Y; the ball drifts into a
  // wall; at the play-again prompt an arrow held for 3 s (repeats), then Y
  // and a game steered a little, and N at the prompt.
  const std::vector<ScriptEvent> script = {
      Key(20'000, true, scan::kN),     Key(20'050, false, scan::kN),     Key(35'000, true, scan::kY),
      Key(35'040, false, scan::kY),    Key(60'000, true, scan::kRight),  Key(63'000, false, scan::kRight),
      Key(90'000, true, scan::kY),     Key(90'030, false, scan::kY),     Key(91'000, true, scan::kUp),
      Key(91'300, false, scan::kUp),   Key(180'000, true, scan::kN),     Key(180'020, false, scan::kN),
  };
  const Outcome plain = RunGame(script, false);
  const Outcome skipped = RunGame(script, true);
  EXPECT_EQ(plain.result.reason, StopReason::ProgramExit);
  EXPECT_GT(plain.loopsPerTick, 0);
  EXPECT_EQ(skipped.loopsPerTick, plain.loopsPerTick);
  EXPECT_EQ(skipped.result.endedAtNs, plain.result.endedAtNs);
  EXPECT_EQ(skipped.result.reason, plain.result.reason);
  ASSERT_EQ(skipped.looks.size(), plain.looks.size());
  for (std::size_t i = 0; i < plain.looks.size(); ++i) ASSERT_EQ(skipped.looks[i], plain.looks[i]) << "look " << i;
  // Most of the run is waiting: the skipping host is called far less often,
  // and only at times the other was called.
  EXPECT_GT(plain.idleSyncs, 100'000);
  EXPECT_LT(skipped.calls.size(), plain.calls.size() / 2);
  for (const std::uint64_t at : skipped.calls)
    ASSERT_TRUE(std::binary_search(plain.calls.begin(), plain.calls.end(), at)) << "a sync at " << at << " ns";
}

}  // namespace
}  // namespace qv
