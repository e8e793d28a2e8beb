// The pacing clock and the choice of when to show a frame: pure arithmetic
// on emulated and real times. (How the host core uses them with a running
// program is tested in realtime_core_test.cpp.)
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hosts/common/core/pacing_clock.h"
#include "hosts/common/pictures/present_policy.h"

namespace qv {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

TEST(PacingClock, DeadlinesAreAbsoluteSoLateWakeUpsDoNotAddUp) {
  PacingClock clock;
  clock.Start(5'000 * kMs, 0);
  for (std::uint64_t t = 0; t <= 1000 * kMs; t += 100 * kMs) EXPECT_EQ(clock.Deadline(t), static_cast<std::int64_t>(5'000 * kMs + t));
  // Woken 30 ms late at emulated 100 ms: the next deadlines stay put.
  clock.DropBacklog(100 * kMs, 5'130 * kMs);
  EXPECT_EQ(clock.Deadline(200 * kMs), static_cast<std::int64_t>(5'200 * kMs));
}

TEST(PacingClock, ABacklogBeyondTheLimitIsDroppedNotRaced) {
  PacingClock clock;
  clock.Start(0, 0);
  clock.DropBacklog(10 * kMs, 10 * kMs + PacingClock::kMaxLagNs);  // at the limit: kept
  EXPECT_EQ(clock.Deadline(10 * kMs), static_cast<std::int64_t>(10 * kMs));
  clock.DropBacklog(10 * kMs, 2'000 * kMs);  // stalled for two seconds
  EXPECT_EQ(clock.Deadline(10 * kMs), static_cast<std::int64_t>(2'000 * kMs));
  EXPECT_EQ(clock.Deadline(11 * kMs), static_cast<std::int64_t>(2'001 * kMs));
}

TEST(PacingClock, PauseStopsEmulatedTimeAndResumeGoesOnWhereItWas) {
  PacingClock clock;
  clock.Start(0, 0);
  clock.Pause(100 * kMs);
  clock.Pause(400 * kMs);  // still the same pause
  EXPECT_TRUE(clock.paused());
  clock.Resume(1'100 * kMs);
  EXPECT_FALSE(clock.paused());
  EXPECT_EQ(clock.Deadline(100 * kMs), static_cast<std::int64_t>(1'100 * kMs));
  clock.Resume(5'000 * kMs);  // not paused: nothing moves
  EXPECT_EQ(clock.Deadline(100 * kMs), static_cast<std::int64_t>(1'100 * kMs));
}

// Watching a replay fast, emulated time runs at the speed chosen, going on
// from where it stood, paused or not.
TEST(PacingClock, ASpeedRunsEmulatedTimeFasterFromWhereItStands) {
  PacingClock clock;
  clock.Start(0, 0);
  clock.SetSpeed(1'000 * kMs, 8);
  EXPECT_EQ(clock.EmulatedAt(1'000 * kMs), 1'000 * kMs);
  EXPECT_EQ(clock.EmulatedAt(2'000 * kMs), 9'000 * kMs);
  EXPECT_EQ(clock.Deadline(17'000 * kMs), static_cast<std::int64_t>(3'000 * kMs));
  clock.Pause(2'000 * kMs);
  clock.SetSpeed(2'500 * kMs, 2);  // chosen while paused
  clock.Resume(3'000 * kMs);
  EXPECT_EQ(clock.EmulatedAt(3'000 * kMs), 9'000 * kMs);
  EXPECT_EQ(clock.EmulatedAt(4'000 * kMs), 11'000 * kMs);
  clock.SetSpeed(4'000 * kMs, 1);
  EXPECT_EQ(clock.Deadline(12'000 * kMs), static_cast<std::int64_t>(5'000 * kMs));
}

// A display that changes as the table says, looked at every millisecond as
// the host's syncs do: the times at which frames are shown.
struct Display {
  std::uint64_t version = 1;
  std::uint64_t changedAt = 0;
};

std::vector<std::uint64_t> ShownAt(const std::function<void(std::uint64_t now, Display&)>& draw, std::uint64_t untilMs,
                                   bool textMode = false, PresentPolicy policy = PresentPolicy()) {
  Display display;
  std::vector<std::uint64_t> shown;
  for (std::uint64_t ms = 0; ms <= untilMs; ++ms) {
    const std::uint64_t now = ms * kMs;
    draw(now, display);
    const bool cursor = textMode && (now / (228 * kMs)) % 2 == 0;
    if (policy.Due(now, display.version, display.changedAt, cursor)) {
      policy.Presented(now, display.version, cursor);
      shown.push_back(ms);
    }
  }
  return shown;
}

TEST(PresentPolicy, AFrameIsShownOnceDrawingHasSettled) {
  // Drawing from 100 to 104 ms and from 300 to 302 ms, then nothing.
  const auto shown = ShownAt(
      [](std::uint64_t now, Display& d) {
        if ((now >= 100 * kMs && now <= 104 * kMs) || (now >= 300 * kMs && now <= 302 * kMs)) {
          ++d.version;
          d.changedAt = now;
        }
      },
      1000);
  EXPECT_EQ(shown, (std::vector<std::uint64_t>{2, 106, 304}));
}

TEST(PresentPolicy, DrawingThatNeverPausesIsShownAtTheRefreshRate) {
  const auto shown = ShownAt(
      [](std::uint64_t now, Display& d) {
        ++d.version;
        d.changedAt = now;
      },
      1000);
  ASSERT_GE(shown.size(), 2u);
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GE(shown[i] - shown[i - 1], 14u) << "at " << shown[i];
    EXPECT_LE(shown[i] - shown[i - 1], 15u) << "at " << shown[i];
  }
  EXPECT_NEAR(static_cast<double>(shown.size() - 1) * 1000 / static_cast<double>(shown.back() - shown.front()), 70.0, 0.5);
}

TEST(PresentPolicy, FramesComeNoFasterThan70AndTheBlinkingCursorIsShown) {
  // A change every 5 ms, each settling at once: still one frame per refresh.
  const auto fast = ShownAt(
      [](std::uint64_t now, Display& d) {
        if (now % (5 * kMs) == 0) {
          ++d.version;
          d.changedAt = now;
        }
      },
      200);
  for (std::size_t i = 1; i < fast.size(); ++i) EXPECT_GE(fast[i] - fast[i - 1], 10u);
  EXPECT_LE(static_cast<double>(fast.size() - 1) * 1000 / static_cast<double>(fast.back() - fast.front()), 70.0);
  // An unchanging text screen: one frame, then one per cursor phase.
  const auto blink = ShownAt([](std::uint64_t, Display&) {}, 1000, true);
  EXPECT_EQ(blink, (std::vector<std::uint64_t>{2, 228, 456, 684, 912}));
}

// A movie's frames: no two closer than its gap, whatever the program draws.
TEST(PresentPolicy, WithoutFollowOnSlotsFramesAreAtLeastTheGapApart) {
  for (const std::uint64_t every : {1, 5, 13}) {
    const auto shown = ShownAt(
        [every](std::uint64_t now, Display& d) {
          if (now % (every * kMs) == 0) {
            ++d.version;
            d.changedAt = now;
          }
        },
        1000, false, PresentPolicy(20 * kMs, PresentPolicy::Slots::Apart));
    ASSERT_GE(shown.size(), 40u) << every;
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i] - shown[i - 1], 20u) << every << " at " << shown[i];
  }
}

TEST(PresentPolicy, PendingUntilTheWindowShowsWhatTheDisplayHolds) {
  PresentPolicy policy;
  EXPECT_TRUE(policy.Pending(1, false)) << "nothing shown yet";
  policy.Presented(2 * kMs, 1, false);
  EXPECT_FALSE(policy.Pending(1, false));
  EXPECT_TRUE(policy.Pending(2, false)) << "drawn since";
  EXPECT_TRUE(policy.Pending(1, true)) << "the cursor blinked";
}

}  // namespace
}  // namespace qv
