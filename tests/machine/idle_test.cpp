// Idle waits (idle.h): which loops the PC lets run on in one step, and that
// a run with the steps ends exactly where the same run without them does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "machine/bios_data.h"
#include "machine/io_ports.h"
#include "machine/scan_codes.h"
#include "keyboard.h"
#include "pc_fixture.h"

namespace qv::test {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint8_t kKeyA = 0x1E, kKeyB = 0x30;  // scan-code set 1

struct KeyAt {
  std::uint64_t atMs;
  std::uint8_t make;
  bool pressed;
};

// Delivers keys at their times, records every call, and, when `skip` is
// set, lets an idle wait run on to the next key or the end, as the headless
// runner does.
class ScriptedHost : public Host {
 public:
  ScriptedHost(std::vector<KeyAt> keys, std::uint64_t endMs, bool skip) : keys_(std::move(keys)), endNs_(endMs * kMs), skip_(skip) {}

  void Sync(Machine& pc) override {
    calls.push_back(pc.Now());
    while (next_ < keys_.size() && keys_[next_].atMs * kMs <= pc.Now()) {
      pc.KeyEvent(keys_[next_].make, keys_[next_].pressed);
      ++next_;
    }
    if (pc.Now() >= endNs_) {
      pc.RequestStop(StopReason::Limit, 0);
      return;
    }
    if (pc.Idle()) {
      ++idleSyncs;
      if (skip_) pc.SkipIdle(std::min(next_ < keys_.size() ? keys_[next_].atMs * kMs : UINT64_MAX, endNs_));
    }
  }

  std::vector<std::uint64_t> calls;
  int idleSyncs = 0;

 private:
  std::vector<KeyAt> keys_;
  std::size_t next_ = 0;
  std::uint64_t endNs_;
  bool skip_;
};

std::uint32_t TickCount() {
  const Memory& m = CurrentMachine().memory;
  const std::uint32_t a = bda::Linear(bda::kTickCount);
  return m.Word(a) | (std::uint32_t{m.Word(a + 2)} << 16);
}

// The Y/N question's pass: the keyboard port, then the type-ahead buffer
// emptied by copying the tail's low byte into the head.
std::uint8_t QuestionPass() {
  const std::uint8_t code = PortIn(kKeyboardDataPort);
  PokeByte(bda::kSegment, bda::kKeyBufferHead, PeekByte(bda::kSegment, bda::kKeyBufferTail));
  return code;
}

struct LoopCase {
  const char* name;
  bool idle;
  std::function<void()> pass;
};

// Every loop runs for two emulated seconds under a host that skips whenever
// the PC is idle: an idle loop needs the host a handful of times, any other
// once every millisecond.
TEST(IdleWait, OnlyLoopsThatWaitForInputAndNothingElseAreSkipped) {
  const LoopCase cases[] = {
      {"the Y/N question: port 0x60, the type-ahead buffer emptied", true, [] { QuestionPass(); }},
      {"the same with a look at the screen", true, [] {
         QuestionPass();
         PeekByte(0xA000, 100);
       }},
      {"a port with nothing behind it", true, [] { PortIn(0x61); }},
      {"the file prompt: line input", true, [] { ConsoleReadLine(); }},
      {"pacing: reads the tick count", false, [] { PeekByte(bda::kSegment, bda::kTickCount); }},
      {"the question that also reads the tick count", false, [] {
         QuestionPass();
         PeekByte(bda::kSegment, 0x6F);
       }},
      {"reads the midnight flag", false, [] { PeekByte(bda::kSegment, bda::kTickRollover); }},
      {"writes the tick count's own value back", false, [] { PokeByte(bda::kSegment, 0x6D, PeekByte(bda::kSegment, 0x6D)); }},
      {"writes a changing byte", false, [] { PokeByte(0x2000, 0, (PeekByte(0x2000, 0) + 1) & 0xFF); }},
      {"writes display memory, even its own value", false, [] { PokeByte(0xA000, 0, PeekByte(0xA000, 0)); }},
      {"writes a port", false, [] {
         PortIn(kKeyboardDataPort);
         PortOut(kDacWriteIndexPort, 0);
       }},
      {"reads the DAC", false, [] { PortIn(kDacDataPort); }},
      {"reads the timer", false, [] { PortIn(0x40); }},
      {"draws random numbers", false, [] {
         PortIn(kKeyboardDataPort);
         NextRandom();
       }},
  };
  for (const LoopCase& c : cases) {
    ScriptedHost host({}, 2'000, true);
    Machine pc(&host);
    const RunResult r = RunProgram(pc, [&] {
      for (;;) c.pass();
    });
    EXPECT_EQ(r.reason, StopReason::Limit) << c.name;
    EXPECT_EQ(r.endedAtNs / kMs, 2'000u) << c.name;
    if (c.idle) {
      EXPECT_LT(host.calls.size(), 10u) << c.name;
      EXPECT_GT(host.idleSyncs, 0) << c.name;
    } else {
      EXPECT_EQ(host.calls.size(), 2'001u) << c.name;
      EXPECT_EQ(host.idleSyncs, 0) << c.name;
    }
  }
}

// The tick calibration counts the passes of a loop that reads the tick: it
// is never skipped, so the count is the same with and without a host that
// skips.
TEST(IdleWait, TheTickCalibrationCountsTheSamePasses) {
  std::int64_t counted[2] = {};
  for (const bool skip : {false, true}) {
    ScriptedHost host({}, 1'000, skip);
    Machine pc(&host);
    RunProgram(pc, [&] {
      const std::uint8_t start = PeekByte(bda::kSegment, bda::kTickCount);
      while (PeekByte(bda::kSegment, bda::kTickCount) == start) {
      }
      const std::uint8_t mark = PeekByte(bda::kSegment, bda::kTickCount);
      std::int64_t& n = counted[skip];
      while (PeekByte(bda::kSegment, bda::kTickCount) == mark) ++n;
    });
    EXPECT_EQ(host.idleSyncs, 0);
  }
  EXPECT_GT(counted[0], 20'000);
  EXPECT_EQ(counted[0], counted[1]);
}

// What a waiting program sees, and when: everything a skip must leave as it was.
struct Seen {
  std::uint64_t atNs;
  std::uint32_t ticks;
  std::uint16_t what;
  bool operator==(const Seen&) const = default;
};

struct Waited {
  std::vector<Seen> seen;
  RunResult result;
  std::vector<std::uint64_t> calls;
  int idleSyncs;
};

Waited RunWaiting(const std::vector<KeyAt>& keys, std::uint64_t endMs, bool skip, const std::function<void(std::vector<Seen>&)>& program) {
  ScriptedHost host(keys, endMs, skip);
  Machine pc(&host);
  Waited run;
  run.result = RunProgram(pc, [&] { program(run.seen); });
  run.calls = host.calls;
  run.idleSyncs = host.idleSyncs;
  return run;
}

// The question's loop, noting every scan code and every key word it sees
// (typematic repeats of a held key included), until Y. One pass also reads
// the screen, so that its accesses differ in cost.
void AskUntilYes(std::vector<Seen>& seen) {
  std::uint8_t last = 0;
  for (;;) {
    const std::uint8_t code = PortIn(kKeyboardDataPort);
    PeekByte(0xA000, 7);
    const std::uint8_t head = PeekByte(bda::kSegment, bda::kKeyBufferHead);
    const std::uint8_t tail = PeekByte(bda::kSegment, bda::kKeyBufferTail);
    if (head != tail) seen.push_back({CurrentMachine().Now(), TickCount(), PeekByte(bda::kSegment, head)});
    PokeByte(bda::kSegment, bda::kKeyBufferHead, tail);
    if (code != last) seen.push_back({CurrentMachine().Now(), TickCount(), code});
    last = code;
    if (code == scan::kY) return;
  }
}

// The file prompt: three lines read, each noted with when it ended.
void ReadThreeLines(std::vector<Seen>& seen) {
  for (int i = 0; i < 3; ++i) {
    const std::string line = ConsoleReadLine();
    seen.push_back({CurrentMachine().Now(), TickCount(), static_cast<std::uint16_t>(line.size())});
  }
}

// Keys over a minute: taps, a key held long enough to repeat, and keys at
// the same millisecond as a sync and a tick would fall due.
const std::vector<KeyAt> kKeys = {
    {1'200, scan::kLeft, true},   {1'260, scan::kLeft, false},  {9'000, kKeyA, true},     {11'300, kKeyA, false},
    {11'301, scan::kEnter, true}, {11'302, scan::kEnter, false}, {30'000, kKeyB, true},   {30'001, kKeyB, false},
    {30'002, scan::kEnter, true}, {30'003, scan::kEnter, false}, {54'926, scan::kUp, true},  {56'000, scan::kEnter, true},
    {56'001, scan::kEnter, false}, {57'500, scan::kUp, false},   {59'999, scan::kY, true},   {60'000, scan::kY, false},
};

struct WaitCase {
  const char* name;
  void (*program)(std::vector<Seen>&);
};

TEST(IdleWait, ASkippedRunSeesAndEndsExactlyAsTheRunWithoutSkips) {
  for (const WaitCase& c : {WaitCase{"the Y/N question", &AskUntilYes}, WaitCase{"the file prompt", &ReadThreeLines}}) {
    SCOPED_TRACE(c.name);
    const Waited plain = RunWaiting(kKeys, 70'000, false, c.program);
    const Waited skipped = RunWaiting(kKeys, 70'000, true, c.program);
    EXPECT_EQ(plain.result.reason, StopReason::ProgramExit);
    EXPECT_GE(plain.seen.size(), 3u);
    EXPECT_EQ(skipped.seen, plain.seen) << "the same keys and repeats, at the same emulated times and tick counts";
    EXPECT_EQ(skipped.result.endedAtNs, plain.result.endedAtNs);
    EXPECT_EQ(plain.result.endedAtNs, plain.seen.back().atNs);
    // The host is called at a few of the times it was called without skips,
    // and at no other.
    EXPECT_GT(plain.idleSyncs, 50'000);
    EXPECT_LT(skipped.calls.size(), plain.calls.size() / 50);
    for (const std::uint64_t at : skipped.calls)
      EXPECT_TRUE(std::binary_search(plain.calls.begin(), plain.calls.end(), at)) << "a sync at " << at << " ns";
  }
}

// A typematic repeat while the host skips ends the skip: the host is called
// at the first sync after it, as without the skip, and the tick count after
// a long skip is the one of that time.
TEST(IdleWait, AKeyRepeatEndsTheSkipAndTheTickCountKeepsTime) {
  const std::vector<KeyAt> held = {{100, scan::kRight, true}};
  const Waited plain = RunWaiting(held, 10'000, false, [](std::vector<Seen>& seen) {
    for (;;) AskUntilYes(seen);
  });
  const Waited skipped = RunWaiting(held, 10'000, true, [](std::vector<Seen>& seen) {
    for (;;) AskUntilYes(seen);
  });
  ASSERT_EQ(skipped.seen, plain.seen);
  // The press at 100 ms (its key word, then its scan code), the first
  // repeat 500 ms later, then one every 91.7 ms, each seen within a pass.
  ASSERT_GE(plain.seen.size(), 2u + 100);
  for (std::size_t i = 2; i < plain.seen.size(); ++i) {
    const std::uint64_t due = 600 * kMs + (i - 2) * Keyboard::kRepeatPeriodNs;
    EXPECT_GE(plain.seen[i].atNs, due);
    EXPECT_LT(plain.seen[i].atNs, due + 10'000);
  }
  // After each repeat the host is called again at the next sync.
  for (std::size_t i = 2; i < skipped.seen.size(); ++i) {
    const auto after = std::upper_bound(skipped.calls.begin(), skipped.calls.end(), skipped.seen[i].atNs);
    ASSERT_NE(after, skipped.calls.end());
    EXPECT_EQ(*after / kMs, skipped.seen[i].atNs / kMs + 1);
  }
  EXPECT_EQ(skipped.result.endedAtNs, plain.result.endedAtNs);
}

// A window woken by a key at any moment asks to skip to that moment: the
// next sync, where the key goes in, is the first at or after it, so the key
// reaches port 0x60 within a millisecond of emulated time of its arrival.
TEST(IdleWait, TheSyncAfterASkipIsTheFirstAtOrAfterItsTarget) {
  struct Probe final : Host {
    const std::vector<std::uint64_t> targets = {7'300'000, 1'234'567'891, 5'000'000'000};
    std::size_t next = 0;
    std::vector<std::uint64_t> reached;
    void Sync(Machine& pc) override {
      if (next > reached.size()) reached.push_back(pc.Now());
      if (next == targets.size()) {
        pc.RequestStop(StopReason::Limit, 0);
      } else if (pc.Idle()) {
        pc.SkipIdle(targets[next++]);
      }
    }
  } host;
  Machine pc(&host);
  RunProgram(pc, [] {
    for (;;) QuestionPass();
  });
  ASSERT_EQ(host.reached.size(), host.targets.size());
  for (std::size_t i = 0; i < host.targets.size(); ++i) {
    const std::uint64_t sync = (host.targets[i] + kMs - 1) / kMs * kMs;
    EXPECT_GE(host.reached[i], sync);
    EXPECT_LT(host.reached[i], sync + 3'000) << "within one pass of the loop";
  }
}

TEST(IdleWait, InputDeliveredAtASyncEndsTheIdleState) {
  struct Probe final : Host {
    std::vector<std::pair<bool, bool>> idleBeforeAfter;
    void Sync(Machine& pc) override {
      if (pc.Now() == 50 * kMs) {
        const bool before = pc.Idle();
        pc.KeyEvent(kKeyA, true);
        idleBeforeAfter.push_back({before, pc.Idle()});
      }
      if (pc.Now() >= 52 * kMs) {
        idleBeforeAfter.push_back({pc.Idle(), false});
        pc.RequestStop(StopReason::Limit, 0);
      }
    }
  } host;
  Machine pc(&host);
  RunProgram(pc, [] {
    for (;;) PortIn(kKeyboardDataPort);
  });
  ASSERT_EQ(host.idleBeforeAfter.size(), 2u);
  EXPECT_EQ(host.idleBeforeAfter[0], (std::pair{true, false}));
  EXPECT_TRUE(host.idleBeforeAfter[1].first) << "a sync period of waiting later, idle again";
}

TEST(IdleWait, IdleUntilIsTheNextKeyRepeatOrCursorBlink) {
  Machine pc;
  EXPECT_EQ(pc.IdleUntil(), 228'571'429u) << "text mode: the cursor's blink";
  pc.KeyEvent(kKeyA, true);
  EXPECT_EQ(pc.IdleUntil(), 228'571'429u);
  StateOf(pc).Spend(300 * kMs);
  EXPECT_EQ(pc.IdleUntil(), 457'142'858u);
  ScopedMachine use(pc);
  SetVideoMode(0x13);
  EXPECT_EQ(pc.IdleUntil(), 500 * kMs) << "graphics: the held key's first repeat";
  pc.KeyEvent(kKeyA, false);
  EXPECT_EQ(pc.IdleUntil(), UINT64_MAX);
}

}  // namespace
}  // namespace qv::test
