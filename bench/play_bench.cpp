// Whole program runs at full emulation speed:
//  - a minute of play from a fixed script (Y tapped every half second, so a
//    new game starts whenever one ends), as the headless runner plays it:
//    emulated seconds per second of host CPU time;
//  - the same for a minute that spends about half its time at the prompts
//    (Y every 8 s: each game ends at a wall after a few seconds and the
//    play-again prompt waits for the next Y);
//  - ten emulated minutes waiting at the circle question: host CPU time;
//  - a game with a scripted player who keeps the ball alive: what the
//    emulated clock says about the frame pacing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>

#include "game/pacing.h"
#include "game/program.h"
#include "machine/scan_codes.h"
#include "hosts/headless/headless_host.h"
#include "support/player_bot.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Mean time between the looks of frames first..last (1-based scores) of one
// game. The player looks while a frame pauses, so frames without a pause
// (from a score of 1000 on) are not seen one by one.
double MeanFrameMs(const std::vector<qv::test::Look>& frames, std::size_t first, std::size_t last) {
  if (frames.size() <= last) return 0;
  return static_cast<double>(frames[last - 1].atNs - frames[first - 1].atNs) / 1e6 / static_cast<double>(last - first);
}

void BM_ScriptedMinuteOfPlay(benchmark::State& state) {
  constexpr std::uint64_t kEmulatedMs = 60'000;
  std::filesystem::current_path(QV_BUILD_DIR);  // where CHARSET.BSV lies
  for (auto _ : state) {
    std::vector<qv::ScriptEvent> script;
    for (std::uint64_t ms = 300; ms < kEmulatedMs; ms += 500) {
      script.push_back({ms, qv::ScriptEvent::Kind::Press, qv::scan::kY, {}});
      script.push_back({ms + 50, qv::ScriptEvent::Kind::Release, qv::scan::kY, {}});
    }
    qv::HeadlessHost host(std::move(script), kEmulatedMs, qv::HeadlessHost::Clock::Free);
    qv::Machine pc(&host);
    const double cpuBefore = CpuSeconds();
    const qv::RunResult result = qv::RunProgram(pc, &qv::QuelvarnostikMain);
    const double cpu = CpuSeconds() - cpuBefore;
    state.counters["emulated_s"] = static_cast<double>(result.endedAtNs) / 1e9;
    state.counters["host_cpu_s"] = cpu;
    state.counters["emulated_per_cpu_s"] = static_cast<double>(result.endedAtNs) / 1e9 / cpu;
  }
}
BENCHMARK(BM_ScriptedMinuteOfPlay)->Iterations(3)->Unit(benchmark::kMillisecond);

// A headless run of `script` up to `untilMs`: emulated and host CPU seconds.
void RunHeadless(benchmark::State& state, std::vector<qv::ScriptEvent> script, std::uint64_t untilMs) {
  qv::HeadlessHost host(std::move(script), untilMs, qv::HeadlessHost::Clock::Free);
  qv::Machine pc(&host);
  const double cpuBefore = CpuSeconds();
  const qv::RunResult result = qv::RunProgram(pc, &qv::QuelvarnostikMain);
  const double cpu = CpuSeconds() - cpuBefore;
  state.counters["emulated_s"] = static_cast<double>(result.endedAtNs) / 1e9;
  state.counters["host_cpu_ms"] = cpu * 1e3;
  state.counters["emulated_per_cpu_s"] = static_cast<double>(result.endedAtNs) / 1e9 / cpu;
}

void BM_MinuteHalfAtPrompts(benchmark::State& state) {
  std::filesystem::current_path(QV_BUILD_DIR);  // where CHARSET.BSV lies
  for (auto _ : state) {
    std::vector<qv::ScriptEvent> script;
    for (std::uint64_t ms = 5'000; ms < 60'000; ms += 8'000) {
      script.push_back({ms, qv::ScriptEvent::Kind::Press, qv::scan::kY, {}});
      script.push_back({ms + 50, qv::ScriptEvent::Kind::Release, qv::scan::kY, {}});
    }
    RunHeadless(state, std::move(script), 60'000);
  }
}
BENCHMARK(BM_MinuteHalfAtPrompts)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TenMinutesAtTheQuestion(benchmark::State& state) {
  std::filesystem::current_path(QV_BUILD_DIR);  // where CHARSET.BSV lies
  for (auto _ : state) RunHeadless(state, {}, 600'000);
}
BENCHMARK(BM_TenMinutesAtTheQuestion)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_SteeredGamePacing(benchmark::State& state) {
  constexpr std::uint64_t kEmulatedMs = 70'000;
  std::filesystem::current_path(QV_BUILD_DIR);  // where CHARSET.BSV lies
  for (auto _ : state) {
    qv::test::Plan plan;
    plan.framesCentred = 1'000'000;
    plan.playAgainAnswers.assign(1000, qv::test::kKeyY);
    qv::test::PlayerBot bot(qv::test::Follow(plan), false, kEmulatedMs);
    qv::Machine pc(&bot);
    qv::RunProgram(pc, &qv::QuelvarnostikMain);

    std::vector<qv::test::Look> firstGame;
    for (const auto& look : bot.looks()) {
      if (look.playAgain) break;
      if (look.graphics && look.ballSeen && !look.question) firstGame.push_back(look);
    }
    state.counters["loops_per_tick"] = qv::LoopsPerTick;
    state.counters["first_game_frames"] = static_cast<double>(firstGame.size());
    state.counters["frame_ms_delay50"] = MeanFrameMs(firstGame, 2, 99);
    // At a pause of 0 a frame is its drawing alone: the frame at 50 less the pause.
    // passes x ns per pass (a tick of 54,925,401 ns over the passes it holds)
    const double pause50Ms = static_cast<double>(qv::LoopsPerTick * 50 / 54) * (54'925'401.0 / qv::LoopsPerTick) / 1e6;
    state.counters["pause_ms_delay50"] = pause50Ms;
    state.counters["frame_ms_delay0"] = MeanFrameMs(firstGame, 2, 99) - pause50Ms;
  }
}
BENCHMARK(BM_SteeredGamePacing)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
