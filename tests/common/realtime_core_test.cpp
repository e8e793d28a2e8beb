// The host core running the whole program against a platform whose real
// clock moves only when the core sleeps or waits, with the window's
// settings: the first picture at once, pacing, frames at their own time,
// sleeping while the program waits for a key, quick taps, pauses, stops and
// the recording. (The page's settings are tested through the page's host in
// tests/web/web_host_test.cpp.)
#include "hosts/common/core/realtime_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "game/program.h"
#include "machine/host.h"
#include "machine/port.h"
#include "machine/scan_codes.h"
#include "support/scratch_dir.h"

namespace qv {
namespace {

constexpr std::int64_t kMs = 1'000'000;

class FakePlatform : public RealtimePlatform, public CoreHooks {
 public:
  std::int64_t now = 0;                    // real time, ns
  std::vector<std::int64_t> sleeps;        // every sleep, its length
  std::vector<std::int64_t> waits;         // every wait for input, the length asked for
  struct Shown {
    std::int64_t real;
    std::uint64_t emulated;
    std::uint64_t version;
  };
  std::vector<Shown> shown;
  std::function<void()> during;            // the host's side while real time passes (a ms at a time)
  std::function<void()> onPoll;            // the host's side at the start of a sync
  std::int64_t longestWait = -1;           // LongestIdleWaitNs, when set

  std::int64_t NowNs() override { return now; }
  void SleepUntil(std::int64_t deadline) override {
    sleeps.push_back(deadline - now);
    Pass(deadline, false);
  }
  void WaitForInput(std::int64_t deadline) override {
    waits.push_back(deadline - now);
    woken_ = false;
    Pass(deadline, true);
  }
  void Wake() override { woken_ = true; }
  void Poll() override {
    if (onPoll) onPoll();
  }
  void Show(const Machine& pc, bool) override { shown.push_back({now, pc.Now(), pc.DisplayVersion()}); }
  std::int64_t LongestIdleWaitNs(std::int64_t d) override { return longestWait >= 0 ? longestWait : d; }

 private:
  void Pass(std::int64_t deadline, bool wakeable) {
    while (now < deadline && !(wakeable && woken_)) {
      now = std::min(deadline, now + kMs);
      if (during) during();
    }
  }
  bool woken_ = false;
};

// A core with the window's settings over the fake platform, and the host
// the PC calls.
struct CoreRun : Host {
  FakePlatform platform;
  CoreOptions options;
  std::unique_ptr<RealtimeCore> core;
  Machine pc{this};
  RunResult result{};

  CoreRun() {
    options.freeStart = true;
    options.lookaheadNs = 4 * kMs;
  }
  void Sync(Machine& m) override { core->Sync(m); }

  // Runs until the real clock reaches `stopAtMs` (then the host stops it).
  void Go(std::int64_t stopAtMs, const std::function<void()>& during = {}) {
    core = std::make_unique<RealtimeCore>(platform, platform, options);
    test::ScratchDir dir;
    dir.AddCharSet();
    test::ScopedWorkingDir cd(dir.path());
    platform.during = [&] {
      if (during) during();
      if (platform.now >= stopAtMs * kMs) core->Stop(0);
    };
    result = RunProgram(pc, QuelvarnostikMain);
  }
  // The game has started: its walls are drawn in red (colour 4).
  bool Playing() const {
    const auto indices = pc.GraphicsIndices();
    return pc.Mode() == DisplayMode::Graphics && std::count(indices.begin(), indices.end(), 4) > 1000;
  }
  void Tap(std::uint8_t make) {
    core->Key(0x1C, make, true);
    core->Key(0x1C, make, false);
  }
};

// Until the program first waits for a key nothing is slept nor shown: the
// circle question is the first picture, on screen at real time 0 although
// the program's start-up took a fifth of a second of emulated time. From there the clock is
// locked to real time: the program's later emulated time is real time plus
// that start-up, and it keeps in step.
TEST(RealtimeCore, TheFirstPictureComesAtOnceThenTheClockKeepsRealTime) {
  CoreRun run;
  std::int64_t startUp = -1;  // emulated time ahead of real time once locked
  run.Go(3000, [&] {
    if (run.platform.now == 1000 * kMs) startUp = static_cast<std::int64_t>(run.core->EmulatedNs()) - run.platform.now;
  });
  EXPECT_TRUE(run.core->locked());
  EXPECT_GT(startUp, 100 * kMs) << "the start-up ran free";
  // Nothing is shown on the way: the first picture is the question, at once.
  ASSERT_FALSE(run.platform.shown.empty());
  const FakePlatform::Shown question = run.platform.shown.front();
  EXPECT_EQ(question.real, 0) << "the circle question waited for real time";
  EXPECT_NEAR(static_cast<double>(question.emulated), static_cast<double>(startUp), 1.0 * kMs);
  EXPECT_NEAR(static_cast<double>(run.result.endedAtNs), static_cast<double>(3000 * kMs + startUp), 5.0 * kMs)
      << "in step with real time from the lock on";

  // Without the free start, the same picture waits for its own real time.
  CoreRun paced;
  paced.options.freeStart = false;
  paced.Go(3000);
  const auto later = std::find_if(paced.platform.shown.begin(), paced.platform.shown.end(),
                                  [&](const FakePlatform::Shown& s) { return s.version == question.version; });
  ASSERT_NE(later, paced.platform.shown.end());
  EXPECT_GE(later->emulated, question.emulated);
  EXPECT_GE(later->real + 1 * kMs, startUp);
}

// The free start ends at the first key due, when that comes before the
// program first waits: a replay that types ahead (Y at 150 ms, before the
// circle question is asked) is seen from its first key on, and so is a live
// key pressed during the start-up; the clock is locked to real time there.
TEST(RealtimeCore, TheFreeStartEndsAtTheFirstKeyDue) {
  const struct {
    const char* name;
    bool watching;
    std::vector<ScriptEvent> script;
    std::uint64_t liveKeyAtMs;  // 0: none
    std::uint64_t firstShownMs;
  } kCases[] = {
      {"a replay typing ahead", true,
       {{150, ScriptEvent::Kind::Press, scan::kY, ""}, {250, ScriptEvent::Kind::Release, scan::kY, ""}}, 0, 150},
      {"a script typing ahead", false,
       {{150, ScriptEvent::Kind::Press, scan::kY, ""}, {250, ScriptEvent::Kind::Release, scan::kY, ""}}, 0, 150},
      {"a live key", false, {}, 100, 100},
  };
  for (const auto& c : kCases) {
    CoreRun run;
    run.options.watching = c.watching;
    run.options.script = c.script;
    bool pressed = false;
    run.platform.onPoll = [&] {
      if (c.liveKeyAtMs != 0 && !pressed && run.pc.Now() >= c.liveKeyAtMs * kMs) {
        run.core->Key(0x1C, scan::kY, true);
        pressed = true;
      }
    };
    run.Go(1000);
    ASSERT_FALSE(run.platform.shown.empty()) << c.name;
    const FakePlatform::Shown first = run.platform.shown.front();
    EXPECT_EQ(first.real, 0) << c.name << ": shown at once";
    EXPECT_GE(first.emulated, c.firstShownMs * kMs) << c.name;
    EXPECT_LE(first.emulated, (c.firstShownMs + 1) * kMs) << c.name << ": the start ran on past the key";
    EXPECT_NEAR(static_cast<double>(run.result.endedAtNs), static_cast<double>((1000 + c.firstShownMs) * kMs), 5.0 * kMs)
        << c.name << ": in step with real time from the key on";
  }
}

// While the game plays, each frame goes on screen no earlier than its
// emulated time falls due (locked at the first wait for a key), and the
// core sleeps about every lookahead, never in slices so short that waking
// would cost more than it saves.
TEST(RealtimeCore, FramesGoOnScreenAtTheirOwnTimeAndSleepsAreAtLeastTheLookahead) {
  CoreRun run;
  bool tapped = false;
  std::int64_t offset = 0;
  std::size_t sleepsBefore = 0;
  std::size_t shownBefore = 0;
  run.Go(3000, [&] {
    if (!tapped && run.platform.now >= 500 * kMs) {
      offset = static_cast<std::int64_t>(run.core->EmulatedNs()) - run.platform.now;
      run.Tap(scan::kY);
      tapped = true;
      sleepsBefore = run.platform.sleeps.size();
      shownBefore = run.platform.shown.size();
    }
  });
  ASSERT_TRUE(run.Playing());
  ASSERT_GT(run.platform.shown.size(), shownBefore + 20) << "frames while the game plays";
  for (std::size_t i = shownBefore; i < run.platform.shown.size(); ++i) {
    const auto& s = run.platform.shown[i];
    EXPECT_GE(s.real + offset + 1 * kMs, static_cast<std::int64_t>(s.emulated)) << "frame " << i << " early";
    EXPECT_LE(s.real + offset, static_cast<std::int64_t>(s.emulated) + 5 * kMs) << "frame " << i << " late";
  }
  const auto sleeps = run.platform.sleeps.size() - sleepsBefore;
  EXPECT_GT(sleeps, run.platform.shown.size() - shownBefore) << "at least one sleep a frame";
  EXPECT_LE(sleeps, 2500u / 4 + (run.platform.shown.size() - shownBefore))
      << "sleeps once the PC is a lookahead ahead or a frame is due, not every emulated millisecond";
}

// At the circle question the program only waits for a key: the core waits
// for input in long stretches (at most the longest wait), a key ends the
// wait at once and reaches the PC at the emulated time of its arrival, and
// the clock keeps up with real time across the skips.
TEST(RealtimeCore, WaitingForAKeyTheHostSleepsUntilOneComes) {
  const struct {
    const char* name;
    std::int64_t longestWait;  // what the host allows (-1: the default, a second)
    std::size_t fewest, most;  // waits from 1 s to 5 s
  } kCases[] = {
      {"no gamepad", -1, 4, 8},
      {"a gamepad to read", 4 * kMs, 4000 / 5, 4000 / 4 + 10},
  };
  for (const auto& c : kCases) {
    CoreRun run;
    run.platform.longestWait = c.longestWait;
    std::size_t waitsAt1s = 0, waitsAtKey = 0, sleepsAt1s = 0, sleepsAtKey = 0;
    std::int64_t offset = 0;
    double emulatedAtKey = -1;
    bool tapped = false;
    run.Go(7000, [&] {
      if (run.platform.now == 1000 * kMs) {
        waitsAt1s = run.platform.waits.size();
        sleepsAt1s = run.platform.sleeps.size();
        offset = static_cast<std::int64_t>(run.core->EmulatedNs()) - run.platform.now;
      } else if (!tapped && run.platform.now >= 5000 * kMs) {
        waitsAtKey = run.platform.waits.size();
        sleepsAtKey = run.platform.sleeps.size();
        run.Tap(scan::kY);
        tapped = true;
      } else if (tapped && emulatedAtKey < 0) {
        emulatedAtKey = static_cast<double>(run.core->EmulatedNs()) - static_cast<double>(offset);
      }
    });
    EXPECT_GE(waitsAtKey - waitsAt1s, c.fewest) << c.name;
    EXPECT_LE(waitsAtKey - waitsAt1s, c.most) << c.name;
    EXPECT_LE(sleepsAtKey - sleepsAt1s, 2u) << c.name << ": no pacing sleeps while waiting";
    for (std::size_t i = waitsAt1s; i < waitsAtKey; ++i)
      EXPECT_LE(run.platform.waits[i], c.longestWait >= 0 ? c.longestWait : 1000 * kMs) << c.name;
    EXPECT_NEAR(emulatedAtKey, 5001.0 * kMs, 5.0 * kMs) << c.name << ": the key came at its real time";
    EXPECT_TRUE(run.Playing()) << c.name << ": Y started the game";
    EXPECT_NEAR(static_cast<double>(run.result.endedAtNs), static_cast<double>(7000 * kMs + offset), 5.0 * kMs) << c.name;
  }
}

// A key pressed and let go within one sync, however it comes (two events
// of one look at the window system, or both during a wait for input), still
// shows the program its make code: Y at the circle question starts the game.
TEST(RealtimeCore, AQuickTapIsSeenByTheProgram) {
  for (const bool inPoll : {true, false}) {
    CoreRun run;
    bool tapped = false;
    if (inPoll) {
      run.platform.onPoll = [&] {
        if (!tapped && run.platform.now >= 2000 * kMs) {
          run.Tap(scan::kY);
          tapped = true;
        }
      };
    }
    run.Go(4000, [&] {
      if (!inPoll && !tapped && run.platform.now >= 2000 * kMs) {
        EXPECT_FALSE(run.Playing());
        run.Tap(scan::kY);
        tapped = true;
      }
    });
    EXPECT_TRUE(tapped);
    EXPECT_TRUE(run.Playing()) << (inPoll ? "tapped within one look" : "tapped during a wait for input");
    // The recording has the release a millisecond after the press, so that
    // the replay plays it the same way.
    const std::string text = run.core->Recording(0);
    const auto press = text.find(" press y\n"), release = text.find(" release y\n");
    ASSERT_NE(press, std::string::npos) << text;
    ASSERT_NE(release, std::string::npos) << text;
    const auto timeBefore = [&](std::size_t at) {
      const auto start = text.rfind('\n', at) + 1;
      return std::stoull(text.substr(start, at - start));
    };
    EXPECT_EQ(timeBefore(release), timeBefore(press) + 1) << text;
  }
}

// A recording saved while keys wait for the next sync (Ctrl+F6 in the same
// look at the window system as a tap, at the circle question or while the
// game plays) holds them at the time the PC gets them, and the run goes on
// as the saved recording says.
TEST(RealtimeCore, ARecordingHoldsTheKeysWaitingForTheNextSync) {
  for (const bool atThePrompt : {true, false}) {
    const char* name = atThePrompt ? "at the circle question" : "while the game plays";
    CoreRun run;
    std::string saved;
    bool started = false;
    const auto tapAndSave = [&] {
      if (!saved.empty()) return;
      if (!atThePrompt && !started && run.platform.now >= 1000 * kMs) {
        run.Tap(scan::kY);  // the game starts
        started = true;
      } else if (run.platform.now >= 2000 * kMs) {
        run.Tap(atThePrompt ? scan::kY : scan::kRight);
        saved = run.core->Recording(0);
      }
    };
    if (atThePrompt) {
      run.Go(4000, tapAndSave);  // during a wait for input
    } else {
      run.platform.onPoll = tapAndSave;  // within one look, the game running
      run.Go(4000);
    }
    ASSERT_FALSE(saved.empty()) << name;
    EXPECT_TRUE(run.Playing()) << name;
    const std::string key = atThePrompt ? "y" : "right";
    const auto lineAt = [](const std::string& text, std::size_t at) {
      const auto start = text.rfind('\n', at) + 1;
      return text.substr(start, text.find('\n', at) + 1 - start);
    };
    const auto lastPress = saved.rfind(" press " + key + "\n");
    const auto release = saved.rfind(" release " + key + "\n");
    ASSERT_NE(lastPress, std::string::npos) << name << ": the held press is saved\n" << saved;
    ASSERT_NE(release, std::string::npos) << name << ": the held release is saved\n" << saved;
    const std::string pressLine = lineAt(saved, lastPress), releaseLine = lineAt(saved, release);
    const std::uint64_t pressMs = std::stoull(pressLine), releaseMs = std::stoull(releaseLine);
    EXPECT_EQ(releaseMs, pressMs + 1) << name << ": a quick tap, let go at the sync after\n" << saved;
    EXPECT_NE(saved.find("\n" + std::to_string(releaseMs) + " quit\n"), std::string::npos) << name << "\n" << saved;
    // The PC got them when the saved recording says.
    const std::string whole = run.core->Recording(0);
    EXPECT_NE(whole.find(pressLine + releaseLine), std::string::npos) << name << "\n" << saved << "\n---\n" << whole;
  }
}

// Paused (the window minimised), emulated time stands still and goes on
// from where it stood; Stop ends the run with the status it gives.
TEST(RealtimeCore, APauseStopsTheClockAndAStopEndsTheRunWithItsStatus) {
  CoreRun run;
  std::uint64_t pausedAt = 0, resumedAt = 0;
  bool paused = false, resumed = false;
  run.Go(100'000, [&] {
    if (!paused && run.platform.now >= 1000 * kMs) {
      run.core->SetPaused(true);
      pausedAt = run.core->EmulatedNs();
      paused = true;
    } else if (paused && !resumed && run.platform.now >= 3000 * kMs) {
      resumedAt = run.core->EmulatedNs();
      run.core->SetPaused(false);
      resumed = true;
    } else if (resumed && run.platform.now >= 4000 * kMs) {
      run.core->Stop(130);
    }
  });
  EXPECT_EQ(resumedAt, pausedAt) << "the clock moved while paused";
  EXPECT_EQ(run.result.reason, StopReason::Quit);
  EXPECT_EQ(run.result.status, 130);
  EXPECT_NEAR(static_cast<double>(run.result.endedAtNs - pausedAt), 1000.0 * kMs, 10.0 * kMs) << "a second after the pause";
}

}  // namespace
}  // namespace qv
