/*
 * Drives FullscreenRequests with a simulated clock and a window that is just a bool, so no real
 * window is needed. Play hands presses to Toggle and polls Next once per simulated millisecond,
 * applies what Next returns and records it with its time. Two tests check those records for exact
 * times or for spacing, number and final state; the third calls the class directly, starting from
 * a fullscreen state it never asked for.
 */
#include "hosts/sdl/fullscreen_requests.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv::sdl {
namespace {

constexpr std::int64_t kMs = 1'000'000;

// A window whose state changes the moment it is set, pressed at the given
// times (ms) and looked at every millisecond until `endMs`: the times and
// states of the changes made.
struct Change {
  std::int64_t atMs;
  bool on;
  bool operator==(const Change&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Change& c) { return os << c.atMs << (c.on ? ":on" : ":off"); }

std::vector<Change> Play(const std::vector<std::int64_t>& pressesMs, std::int64_t endMs) {
  FullscreenRequests requests;
  bool fullscreen = false;
  std::vector<Change> changes;
  std::size_t next = 0;
  for (std::int64_t ms = 0; ms <= endMs; ++ms) {
    // Presses due now go in before Next is asked, so a press can be answered in its own
    // millisecond. The loop takes two presses at 10 together, and they cancel out before Next sees
    // them. The times must be in ascending order, or a press would be skipped and block those
    // after it.
    while (next < pressesMs.size() && pressesMs[next] == ms) {
      requests.Toggle(fullscreen);
      ++next;
    }
    // The optional is tested for presence, not for its value: one holding false is a request to
    // leave fullscreen.
    if (const auto on = requests.Next(ms * kMs, fullscreen)) {
      fullscreen = *on;
      changes.push_back({ms, *on});
    }
  }
  return changes;
}

TEST(FullscreenRequests, AtMostOneChangeIsInFlightAndPressesBetweenDecideTheNext) {
  const std::int64_t settle = FullscreenRequests::kSettleNs / kMs;
  const struct {
    const char* name;
    std::vector<std::int64_t> presses;
    std::vector<Change> changes;
  } kCases[] = {
      {"one press: at once", {10}, {{10, true}}},
      {"presses far apart: each at once", {10, 10 + settle, 20 + 2 * settle}, {{10, true}, {10 + settle, false}, {20 + 2 * settle, true}}},
      {"a second press soon after: once the first has settled", {10, 50}, {{10, true}, {10 + settle, false}}},
      {"two presses soon after cancel out", {10, 50, 60}, {{10, true}}},
      {"two presses in the same moment make no change", {10, 10}, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Play(c.presses, 2000), c.changes) << c.name;
}

TEST(FullscreenRequests, ManyPressesMakeFewChangesAndEndInTheStateAskedFor) {
  for (const int presses : {30, 31}) {
    std::vector<std::int64_t> times;
    for (int i = 0; i < presses; ++i) times.push_back(10 + 20 * i);
    const auto changes = Play(times, 2000);
    ASSERT_FALSE(changes.empty());
    EXPECT_LE(changes.size(), 4u) << presses << " presses over 600 ms";
    for (std::size_t i = 1; i < changes.size(); ++i)
      EXPECT_GE(changes[i].atMs - changes[i - 1].atMs, FullscreenRequests::kSettleNs / kMs);
    // Play starts windowed and each press flips the wanted state, so 30 presses must end windowed
    // and 31 fullscreen.
    EXPECT_EQ(changes.back().on, presses % 2 == 1) << presses << " presses";
  }
}

TEST(FullscreenRequests, ATogglePressedStartsFromTheWindowsOwnState) {
  FullscreenRequests requests;
  requests.Toggle(true);  // fullscreen by other means: the press leaves it
  EXPECT_EQ(requests.Next(0, true), std::optional<bool>(false));
  EXPECT_EQ(requests.Next(FullscreenRequests::kSettleNs, false), std::nullopt) << "nothing more was asked for";
}

}  // namespace
}  // namespace qv::sdl
