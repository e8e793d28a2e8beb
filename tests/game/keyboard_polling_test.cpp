/*
 * Checks keyboard polling on an emulated PC, where a key's latest byte stays readable at the port
 * while its character waits in the type-ahead buffer. The arrow-key tests feed key events straight
 * into a Machine and poll once. The yes/no tests go through AskWith, which plays a timed script to
 * a whole program run and records the outcome from inside it.
 */
#include "game/keyboard_polling.h"

#include <gtest/gtest.h>

#include "game/machine_addresses.h"
#include "game/program_objects.h"
#include "hosts/headless/headless_host.h"
#include "machine/port.h"
#include "machine/scan_codes.h"
#include "machine/services.h"

namespace qv {
namespace {

// Compares low bytes only, so a changed high byte of the head pointer does not affect the result.
bool TypeAheadEmpty() { return PeekByte(KeyBufferHead) == PeekByte(KeyBufferTail); }

struct ArrowCase {
  std::uint8_t port;
  // Right comes before left, as in the ReadArrowKeys arguments: 0x4D sets the third flag, 0x4B the
  // fourth.
  std::int16_t up, down, right, left;
};

TEST(ReadArrowKeys, TurnsThePortByteIntoAtMostOneFlag) {
  const ArrowCase cases[] = {
      {0x48, 1, 0, 0, 0}, {0x50, 0, 1, 0, 0}, {0x4D, 0, 0, 1, 0}, {0x4B, 0, 0, 0, 1},
      {0xC8, 0, 0, 0, 0},  // Up released: the break code matches nothing
      {0x15, 0, 0, 0, 0}, {0x80, 0, 0, 0, 0}, {0xE0, 0, 0, 0, 0},
  };
  Machine pc;
  ScopedMachine use(pc);
  ProgramObjects objects;
  CreateProgramObjects(objects);
  for (const auto& c : cases) {
    // Splits the byte into key and direction: 0xC8 becomes key 0x48 released.
    pc.KeyEvent(c.port & 0x7F, (c.port & kBreakBit) == 0);  // the keyboard sends the byte
    // Starting from 7 exposes any flag the call leaves unwritten, which a starting 0 would hide.
    std::int16_t up = 7, down = 7, right = 7, left = 7;
    ReadArrowKeys(up, down, right, left);
    EXPECT_EQ((std::array<std::int16_t, 4>{up, down, right, left}), (std::array<std::int16_t, 4>{c.up, c.down, c.right, c.left}))
        << "port byte " << int{c.port};
  }
}

TEST(ReadArrowKeys, EmptiesTheTypeAheadBufferByCopyingTheTailLowByte) {
  Machine pc;
  ScopedMachine use(pc);
  ProgramObjects objects;
  CreateProgramObjects(objects);
  pc.KeyEvent(0x1E, true);  // 'a'
  pc.KeyEvent(0x30, true);  // 'b'
  ASSERT_FALSE(TypeAheadEmpty());
  PokeByte(KeyBufferHead + 1, 0x12);  // a high byte the flush must leave alone
  std::int16_t up, down, right, left;
  ReadArrowKeys(up, down, right, left);
  EXPECT_TRUE(TypeAheadEmpty());
  EXPECT_EQ(PeekByte(KeyBufferHead + 1), 0x12);
}

// Runs AskYesNo on a PC fed by a script; returns the answer and when it came.
struct Answer {
  std::int16_t value;
  std::uint64_t atMs;
  bool bufferEmpty;
};

Answer AskWith(std::vector<ScriptEvent> events) {
  HeadlessHost host(std::move(events), 10'000, HeadlessHost::Clock::Free);
  Machine pc(&host);
  Answer answer{};
  RunProgram(pc, [&] {
    ProgramObjects objects;
    CreateProgramObjects(objects);
    answer.value = AskYesNo();
    // Nanoseconds to whole milliseconds, rounding down, so polling time under a millisecond past
    // the key press does not show.
    answer.atMs = pc.Now() / 1'000'000;
    answer.bufferEmpty = TypeAheadEmpty();
  });
  return answer;
}

ScriptEvent Press(std::uint64_t ms, std::uint8_t make) { return {ms, ScriptEvent::Kind::Press, make, {}}; }
ScriptEvent Release(std::uint64_t ms, std::uint8_t make) { return {ms, ScriptEvent::Kind::Release, make, {}}; }

TEST(AskYesNo, WaitsForYOrNAndIgnoresEveryOtherKey) {
  const Answer yes = AskWith({Press(10, 0x01), Release(11, 0x01), Press(20, 0x1C), Press(30, 0x15)});
  EXPECT_EQ(yes.value, 1);
  EXPECT_EQ(yes.atMs, 30u);
  EXPECT_TRUE(yes.bufferEmpty);  // Escape, Enter and Y were typed and flushed

  const Answer no = AskWith({Press(40, 0x31)});
  EXPECT_EQ(no.value, 0);
  EXPECT_EQ(no.atMs, 40u);
}

TEST(AskYesNo, AKeyStillHeldAnswersAtOnceButAReleasedOneDoesNot) {
  EXPECT_EQ(AskWith({Press(0, 0x31)}).atMs, 0u);
  // The release leaves 0x95 at the port, which is neither Y nor N, so polling goes on until N
  // arrives at 25 ms.
  const Answer later = AskWith({Press(0, 0x15), Release(0, 0x15), Press(25, 0x31)});
  EXPECT_EQ(later.value, 0);
  EXPECT_EQ(later.atMs, 25u);
}

}  // namespace
}  // namespace qv
