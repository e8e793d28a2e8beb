// The page's host running the whole program against a page whose real-time
// clock moves only when the host sleeps: pacing, a hidden page, a quick tap,
// and frames made only when the display changes.
#include "hosts/web/web_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

TEST(WebHost, KeepsInStepWithRealTimeSleepingAboutOnceADisplayRefresh) {
  PageRun run;
  run.Go(3000);
  EXPECT_EQ(run.result.reason, StopReason::Quit);
  EXPECT_NEAR(run.EmulatedMs(), 3000, 2 * WebHost::kLookaheadMs);
  // The PC ran at least a refresh ahead before each sleep, and slept that
  // long: about a refresh, more only where one step of the program took
  // longer than a millisecond.
  for (int ms : run.page.sleeps) EXPECT_GE(ms, WebHost::kLookaheadMs);
  EXPECT_NEAR(static_cast<double>(run.page.sleeps.size()), 3000 / WebHost::kLookaheadMs, 30);
}

TEST(WebHost, ClockStandsStillWhileHiddenAndGoesOnFromThere) {
  PageRun run;
  double hiddenAt = -1, hiddenEmulated = -1, shownEmulated = -1;
  run.Go(4000, [&] {
    if (hiddenAt < 0 && run.page.now >= 1000) {
      hiddenAt = run.page.now;
      run.host.SetHidden(true);
      hiddenEmulated = run.host.EmulatedMs();
    } else if (hiddenAt >= 0 && shownEmulated < 0 && run.page.now >= hiddenAt + 1500) {
      shownEmulated = run.host.EmulatedMs();
      run.host.SetHidden(false);
    }
  });
  EXPECT_EQ(shownEmulated, hiddenEmulated) << "the clock moved while hidden";
  // Hidden for 1.5 s of the 4 s: the clock lost exactly that.
  EXPECT_NEAR(run.EmulatedMs(), 4000 - 1500, 2 * WebHost::kLookaheadMs + 100);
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

TEST(WebHost, FramesAreMadeOnlyWhenTheDisplayChangesWithThePartThatChanged) {
  PageRun run;
  int madeAt2s = -1;
  std::vector<Rect> changes;
  run.Go(3500, [&] {
    int w = 0, h = 0;
    Rect changed;
    if (!run.host.TakeFrame(w, h, changed).empty() && w == 320) changes.push_back(changed);  // after the text screen
    if (madeAt2s < 0 && run.page.now >= 2000) madeAt2s = run.page.framesReady;
  });
  // The circle question is up by 2 s and nothing changes on it after.
  EXPECT_GT(madeAt2s, 0);
  EXPECT_EQ(run.page.framesReady, madeAt2s);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes.front(), (Rect{0, 0, 320, 200}));
  EXPECT_LT(changes.back().w * changes.back().h, 320 * 200) << "later frames carry only what changed";
}

}  // namespace
}  // namespace qv::web
