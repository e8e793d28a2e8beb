// The page's host running the whole program against a page whose real-time
// clock moves only when the host sleeps: pacing, a hidden page, a quick tap,
// and frames made only when the display changes.
#include "hosts/web/web_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/program.h"
#include "machine/port.h"
#include "machine/scan_codes.h"
#include "support/scratch_dir.h"

namespace qv::web {
namespace {

class FakePage : public WebPage {
 public:
  double now = 0;                       // real milliseconds
  std::vector<int> sleeps;              // every sleep asked for, in ms
  int framesReady = 0;
  std::function<void()> onSleep;        // what the browser does during a sleep

  double NowMs() override { return now; }
  void Sleep(int ms) override {
    sleeps.push_back(ms);
    now += ms;
    if (onSleep) onSleep();
  }
  // Real time passes a millisecond at a time, the browser doing its part
  // after each, until `ms` have passed or the host wakes.
  void WaitForInput(int ms) override {
    waits.push_back(ms);
    woken = false;
    for (int i = 0; i < ms && !woken; ++i) {
      now += 1;
      if (onSleep) onSleep();
    }
  }
  void Wake() override { woken = true; }
  std::vector<int> waits;               // every wait for input asked for, in ms
  bool woken = false;
  void FrameReady() override { ++framesReady; }
};

// Runs the program with the built character set, in real time, until the
// page's clock reaches `stopAtMs`; `during` runs at every sleep.
struct PageRun {
  FakePage page;
  WebHost host{page, {}};
  Machine pc{&host};
  RunResult result{};

  void Go(double stopAtMs, const std::function<void()>& during = {}) {
    test::ScratchDir dir;
    dir.AddCharSet();
    test::ScopedWorkingDir cd(dir.path());
    page.onSleep = [&] {
      if (during) during();
      if (page.now >= stopAtMs) host.Stop();
    };
    result = RunProgram(pc, QuelvarnostikMain);
  }
  double EmulatedMs() const { return static_cast<double>(result.endedAtNs) / 1e6; }
};

// Y at the circle question starts a game: from then on the program is busy.
TEST(WebHost, KeepsInStepWithRealTimeSleepingAboutOnceADisplayRefresh) {
  PageRun run;
  bool started = false;
  std::size_t before = 0;  // sleeps before 1 s
  run.Go(3000, [&] {
    if (!started && run.page.now >= 500) {
      run.host.Key(0x1C, scan::kY, true);
      run.host.Key(0x1C, scan::kY, false);
      started = true;
    }
    if (run.page.now < 1000) before = run.page.sleeps.size() + 1;
  });
  EXPECT_EQ(run.result.reason, StopReason::Quit);
  EXPECT_NEAR(run.EmulatedMs(), 3000, 2 * WebHost::kLookaheadMs);
  // While the game plays the PC runs at least a refresh ahead before each
  // sleep, and sleeps that long: about a refresh, more only where one step
  // of the program took longer than a millisecond.
  ASSERT_GT(run.page.sleeps.size(), before);
  for (std::size_t i = before; i < run.page.sleeps.size(); ++i) EXPECT_GE(run.page.sleeps[i], WebHost::kLookaheadMs);
  EXPECT_NEAR(static_cast<double>(run.page.sleeps.size() - before), 2000 / WebHost::kLookaheadMs, 20);
}

// At the circle question the program only waits for a key: the host waits
// for input in long stretches, a key ends the wait at once and reaches the
// PC at the emulated time of its arrival, and the clock keeps up.
TEST(WebHost, WaitingForAKeyTheHostSleepsUntilOneComes) {
  PageRun run;
  double keyAt = -1, wokeAt = -1, emulatedAtKey = -1;
  std::size_t waitsBeforeKey = 0, sleepsAt1s = 0, sleepsAtKey = 0;
  const auto walls = [&] {
    const auto indices = run.pc.GraphicsIndices();
    return std::count(indices.begin(), indices.end(), 4);
  };
  run.Go(7000, [&] {
    if (keyAt < 0 && run.page.now >= 5000.0) {
      keyAt = run.page.now;
      waitsBeforeKey = run.page.waits.size();
      sleepsAtKey = run.page.sleeps.size();
      run.host.Key(0x1C, scan::kY, true);
      run.host.Key(0x1C, scan::kY, false);
    } else if (run.page.now < 1000) {
      sleepsAt1s = run.page.sleeps.size();
    } else if (keyAt >= 0 && wokeAt < 0) {
      wokeAt = run.page.now;  // the first turn of the browser after the key
      emulatedAtKey = run.host.EmulatedMs();
    }
  });
  // About a wait a second, and no refresh-long sleeps, from 1 s to 5 s.
  EXPECT_GE(waitsBeforeKey, 4u);
  EXPECT_LE(waitsBeforeKey, 8u);
  EXPECT_LE(sleepsAtKey - sleepsAt1s, 1u);
  // The key ended the wait and was in the PC within a refresh.
  EXPECT_NEAR(emulatedAtKey, keyAt, WebHost::kLookaheadMs + 1);
  EXPECT_GT(walls(), 1000) << "Y started the game";
  EXPECT_NEAR(run.EmulatedMs(), 7000, 2 * WebHost::kLookaheadMs) << "the clock kept up with real time";
}

// Hidden, or paused while a replay is watched.
TEST(WebHost, ClockStandsStillWhileHiddenOrPausedAndGoesOnFromThere) {
  const std::pair<const char*, void (WebHost::*)(bool)> kCases[] = {{"hidden", &WebHost::SetHidden},
                                                                    {"paused", &WebHost::SetPaused}};
  for (const auto& [name, set] : kCases) {
    SCOPED_TRACE(name);
    PageRun run;
    double stoppedAt = -1, stoppedEmulated = -1, resumedEmulated = -1;
    run.Go(4000, [&] {
      if (stoppedAt < 0 && run.page.now >= 1000) {
        stoppedAt = run.page.now;
        (run.host.*set)(true);
        stoppedEmulated = run.host.EmulatedMs();
      } else if (stoppedAt >= 0 && resumedEmulated < 0 && run.page.now >= stoppedAt + 1500) {
        resumedEmulated = run.host.EmulatedMs();
        (run.host.*set)(false);
      }
    });
    EXPECT_EQ(resumedEmulated, stoppedEmulated) << "the clock moved";
    // Stopped for 1.5 s of the 4 s: the clock lost exactly that.
    EXPECT_NEAR(run.EmulatedMs(), 4000 - 1500, 2 * WebHost::kLookaheadMs + 100);
  }
}

// The page's keys, quick taps and Ctrl+Break included, are recorded as the
// PC got them: the recording, played back on a free-running clock, ends
// with the same display at the same time.
TEST(WebHost, TheRecordingOfAGamePlaysBackToTheSameEnd) {
  PageRun run;
  int step = 0;  // what the player has done so far
  run.Go(6000, [&] {
    const double t = run.page.now;
    if (step == 0 && t >= 300) {
      run.host.CtrlBreak();  // during start-up: changes nothing
      ++step;
    } else if (step == 1 && t >= 2000) {
      run.host.Key(0x1C, scan::kY, true);
      run.host.Key(0x1C, scan::kY, false);
      ++step;
    } else if (step == 2 && t >= 3000) {
      run.host.Key(0x50, scan::kLeft, true);
      ++step;
    } else if (step == 3 && t >= 3400) {
      run.host.Key(0x50, scan::kLeft, false);
      ++step;
    }
  });
  const auto live = run.pc.GraphicsIndices();
  const std::string text = run.host.RecordingOfEndedRun(0, run.result.endedAtNs);
  EXPECT_NE(text.find(" press break\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" release left\n"), std::string::npos) << text;

  RunOptions options;
  ScriptError error;
  ASSERT_TRUE(ParseScript(text, options.script, error, ScriptRules{.dumps = false})) << error.message;
  options.freeRunning = true;
  FakePage page;
  WebHost host(page, std::move(options));
  Machine pc(&host);
  test::ScratchDir dir;
  dir.AddCharSet();
  test::ScopedWorkingDir cd(dir.path());
  const RunResult replayed = RunProgram(pc, QuelvarnostikMain);
  EXPECT_EQ(replayed.reason, StopReason::Quit);
  EXPECT_EQ(replayed.endedAtNs / 1'000'000, run.result.endedAtNs / 1'000'000);
  const auto again = pc.GraphicsIndices();
  EXPECT_TRUE(std::equal(live.begin(), live.end(), again.begin(), again.end())) << "the display differs at the end";
}

// Watching a replay: its keys alone reach the PC (an N from the page at the
// circle question would correct the disc), and at 4x the clock runs four
// emulated milliseconds a real one.
TEST(WebHost, AWatchedReplayKeepsThePagesKeysOutAndRunsAtItsSpeed) {
  RunOptions options;
  options.watching = true;
  options.script = {{2000, ScriptEvent::Kind::Press, scan::kY, {}}, {2001, ScriptEvent::Kind::Release, scan::kY, {}}};
  FakePage page;
  WebHost host(page, std::move(options));
  Machine pc(&host);
  test::ScratchDir dir;
  dir.AddCharSet();
  test::ScopedWorkingDir cd(dir.path());
  double emulatedAt1s = -1;
  bool sped = false, pressed = false;
  page.onSleep = [&] {
    if (!sped) {
      host.SetSpeed(4);
      sped = true;
    }
    if (!pressed && page.now >= 250) {
      host.Key(0x1C, scan::kN, true);
      host.Key(0x1C, scan::kN, false);
      pressed = true;
    }
    if (emulatedAt1s < 0 && page.now >= 1000) emulatedAt1s = host.EmulatedMs();
    if (page.now >= 1500) host.Stop();
  };
  RunProgram(pc, QuelvarnostikMain);
  EXPECT_NEAR(emulatedAt1s, 4000, 4 * WebHost::kLookaheadMs + 10);
  const std::string text = host.RecordingOfEndedRun(0, pc.Now());
  EXPECT_EQ(text.find(" n\n"), std::string::npos) << "the page's N reached the PC:\n" << text;
  EXPECT_NE(text.find("2000 press y\n"), std::string::npos) << text;
  const auto indices = pc.GraphicsIndices();
  EXPECT_GT(std::count(indices.begin(), indices.end(), 4), 1000) << "the replay's Y started the game";
}

// A tap whose press and release both come while the program is suspended
// still shows the program its make code for a millisecond: Y at the circle
// question starts the game (the walls are drawn in red, colour 4).
TEST(WebHost, AQuickTapIsSeenByTheProgram) {
  PageRun run;
  bool tapped = false;
  const auto walls = [&] {
    const auto indices = run.pc.GraphicsIndices();
    return std::count(indices.begin(), indices.end(), 4);
  };
  run.Go(4000, [&] {
    if (!tapped && run.page.now >= 2000) {
      EXPECT_EQ(walls(), 0);
      run.host.Key(0x1C, scan::kY, true);
      run.host.Key(0x1C, scan::kY, false);
      tapped = true;
    }
  });
  EXPECT_GT(walls(), 1000);
}

// The circle question is up by 2 s and nothing changes on it after; once
// Y starts the game, frames carry only the part that changed.
TEST(WebHost, FramesAreMadeOnlyWhenTheDisplayChangesWithThePartThatChanged) {
  PageRun run;
  int madeAt2s = -1, madeAtKey = -1;
  std::vector<Rect> changes;
  run.Go(3500, [&] {
    int w = 0, h = 0;
    Rect changed;
    if (!run.host.TakeFrame(w, h, changed).empty() && w == 320) changes.push_back(changed);  // after the text screen
    if (madeAt2s < 0 && run.page.now >= 2000) madeAt2s = run.page.framesReady;
    if (madeAtKey < 0 && run.page.now >= 2500) {
      madeAtKey = run.page.framesReady;
      run.host.Key(0x1C, scan::kY, true);
      run.host.Key(0x1C, scan::kY, false);
    }
  });
  EXPECT_GT(madeAt2s, 0);
  EXPECT_EQ(madeAtKey, madeAt2s);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes.front(), (Rect{0, 0, 320, 200}));
  EXPECT_LT(changes.back().w * changes.back().h, 320 * 200) << "later frames carry only what changed";
}

// What the page does with a key's DOM event is the program's to say: the
// host keys it offers (fullscreen, Ctrl+Break) are taken, the PC's keys
// too unless Ctrl or Cmd is held (the browser's shortcuts), and Ctrl+F5 and
// Ctrl+F6 stay the browser's.
TEST(WebHost, TheProgramSaysWhatTheDomKeyEventsMean) {
  FakePage page;
  WebHost host(page, {});
  using K = WebHost::PageKey;
  constexpr int kF11 = 0x44, kEnter = 0x28, kC = 0x06, kPause = 0x48, kF5 = 0x3E, kLeft = 0x50, kLeftGui = 0xE3, kF6 = 0x3F,
                kSpace = 0x2C, kDigit8 = 0x25, kEscape = 0x29;
  const struct {
    int usage;
    bool ctrl, alt, meta, repeat;
    K answer;
  } kCases[] = {
      {kF11, false, false, false, false, K::ToggleFullscreen}, {kF11, false, false, false, true, K::Taken},
      {kEnter, false, true, false, false, K::ToggleFullscreen}, {kEnter, false, false, false, false, K::Taken},
      {kC, true, false, false, false, K::Taken},                {kPause, true, false, false, false, K::Taken},
      {kPause, false, false, false, false, K::Browsers},        {kF5, true, false, false, false, K::Browsers},
      {kLeft, false, false, false, false, K::Taken},            {kLeft, false, false, true, false, K::Browsers},
      {kLeftGui, false, false, false, false, K::Browsers},      {kF6, true, false, false, false, K::SaveRecording},
      {kSpace, false, false, false, false, K::Taken},           {kDigit8, false, false, false, false, K::Taken},
      {kEscape, false, false, false, false, K::Taken},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(host.KeyDown(c.usage, c.ctrl, c.alt, c.meta, c.repeat), c.answer)
        << "usage " << c.usage << (c.ctrl ? " ctrl" : "") << (c.alt ? " alt" : "") << (c.meta ? " meta" : "")
        << (c.repeat ? " repeat" : "");
    host.KeyUp(c.usage);
  }
}

// Watching a replay, the page's keys steer it as the window's do: Space
// pauses and goes on, 8 plays at eight times real time, Escape stops; the
// answers tell the page to show the new state. Between runs, Ctrl+F6 alone
// means anything.
TEST(WebHost, WatchingKeysSteerTheReplay) {
  constexpr int kSpace = 0x2C, kDigit8 = 0x25, kDigit1 = 0x1E, kEscape = 0x29, kF6 = 0x3F;
  using K = WebHost::PageKey;
  FakePage page;
  RunOptions options;
  options.watching = true;
  options.script = {{100'000, ScriptEvent::Kind::Quit, 0, ""}};
  WebHost host(page, options);
  Machine pc(&host);
  std::vector<std::pair<double, double>> clock;  // page ms, emulated ms, at each step
  const auto step = [&](int usage, K answer) {
    EXPECT_EQ(host.KeyDown(usage, false, false, false, false), answer) << "usage " << usage;
    host.KeyUp(usage);
    clock.push_back({page.now, host.EmulatedMs()});
  };
  page.onSleep = [&] {
    if (clock.empty() && page.now >= 1000) {
      step(kSpace, K::WatchingChanged);
      EXPECT_TRUE(host.paused());
    } else if (clock.size() == 1 && page.now >= 2000) {
      step(kSpace, K::WatchingChanged);
      step(kDigit8, K::WatchingChanged);
      EXPECT_EQ(host.speed(), 8);
    } else if (clock.size() == 3 && page.now >= 3000) {
      step(kDigit1, K::WatchingChanged);
    } else if (clock.size() == 4 && page.now >= 4000) {
      step(kEscape, K::Taken);
    } else if (page.now >= 10'000) {
      host.Stop();
    }
  };
  test::ScratchDir dir;
  dir.AddCharSet();
  test::ScopedWorkingDir cd(dir.path());
  const RunResult result = RunProgram(pc, QuelvarnostikMain);
  ASSERT_EQ(clock.size(), 5u);
  EXPECT_NEAR(clock[1].second - clock[0].second, 0, 20) << "paused";
  EXPECT_NEAR(clock[3].second - clock[2].second, 8 * (clock[3].first - clock[2].first), 100) << "at 8x";
  EXPECT_NEAR(clock[4].second - clock[3].second, clock[4].first - clock[3].first, 50) << "at 1x";
  EXPECT_EQ(result.reason, StopReason::Quit);
  EXPECT_LT(page.now, 4100) << "Escape stopped it";
  EXPECT_EQ(WebHost::KeyDownBetweenRuns(kF6, true, false, false), K::SaveRecording);
  EXPECT_EQ(WebHost::KeyDownBetweenRuns(kSpace, false, false, false), K::Browsers);
}

// The page's gamepads: a standard pad's A answers Y at the circle question.
TEST(WebHost, AGamepadsAAnswersTheQuestion) {
  PageRun run;
  bool pressed = false;
  run.Go(3000, [&] {
    if (!pressed && run.page.now >= 1500) {
      run.host.GamepadButton(0, 0, true);
      run.host.GamepadButton(0, 0, false);
      pressed = true;
    }
  });
  const auto indices = run.pc.GraphicsIndices();
  EXPECT_GT(std::count(indices.begin(), indices.end(), 4), 1000) << "A started the game";
}

}  // namespace
}  // namespace qv::web
