// The keyboard as the program sees it: port 0x60 and the BIOS type-ahead ring.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "machine/bios_data.h"
#include "keyboard.h"
#include "pc_fixture.h"

namespace qv::test {
namespace {

using KeyboardTest = PcTest;

// Both pointers are offsets within segment 0x0040, not linear addresses: an empty ring reads 0x1E
// from each at the start, and its first word lies at 0040:001E.
std::uint16_t Head(const Machine& pc) { return StateOf(pc).memory.Word(bda::Linear(bda::kKeyBufferHead)); }
std::uint16_t Tail(const Machine& pc) { return StateOf(pc).memory.Word(bda::Linear(bda::kKeyBufferTail)); }

// The release code is the make code with bit 7 set, so Left gives 0x4B while down and 0xCB once
// let go.
TEST_F(KeyboardTest, Port60HoldsTheMakeCodeOnPressAndPlus0x80OnRelease) {
  for (std::uint8_t make : {scan::kUp, scan::kDown, scan::kLeft, scan::kRight, scan::kY, scan::kN, scan::kLeftShift, scan::kEscape}) {
    pc.KeyEvent(make, true);
    EXPECT_EQ(PortIn(kKeyboardDataPort), make);
    EXPECT_EQ(PortIn(kKeyboardDataPort), make) << "reading does not change it";
    pc.KeyEvent(make, false);
    EXPECT_EQ(PortIn(kKeyboardDataPort), make + 0x80);
  }
}

struct WordCase {
  std::vector<std::uint8_t> held;  // modifiers pressed before the key
  bool capsLock;
  std::uint8_t make;
  // The high byte is the scan code and the low byte the character, so 0x1E61 is key 0x1E giving
  // 'a'. An empty value means the key puts no word in the ring, which differs from a word of zero.
  std::optional<std::uint16_t> word;
};

TEST_F(KeyboardTest, KeysGiveTheBiosWordForTheShiftState) {
  const WordCase cases[] = {
      {{}, false, 0x1E, 0x1E61},                         // a
      {{scan::kLeftShift}, false, 0x1E, 0x1E41},         // A
      {{scan::kRightShift}, false, 0x1E, 0x1E41},
      {{}, true, 0x1E, 0x1E41},                          // Caps Lock: A
      {{scan::kLeftShift}, true, 0x1E, 0x1E61},          // Shift undoes Caps Lock for letters
      {{}, true, 0x02, 0x0231},                          // ... but not for digits
      {{scan::kLeftShift}, false, 0x02, 0x0221},         // !
      {{scan::kLeftShift}, false, 0x2B, 0x2B7C},         // |
      {{}, false, 0x2B, 0x2B5C},                         // backslash
      {{scan::kLeftShift}, false, 0x27, 0x273A},         // :
      {{scan::kCtrl}, false, 0x2E, 0x2E03},              // Ctrl+C
      {{scan::kCtrl}, false, scan::kEnter, 0x1C0A},
      {{scan::kAlt}, false, 0x1E, 0x1E00},
      {{}, false, scan::kEnter, 0x1C0D},
      {{}, false, scan::kEscape, 0x011B},
      {{}, false, scan::kBackspace, 0x0E08},
      {{}, false, scan::kSpace, 0x3920},
      {{}, false, scan::kLeft, 0x4B00},
      {{}, false, scan::kUp, 0x4800},
      {{}, false, 0x3B, 0x3B00},                         // F1
      {{}, false, scan::kLeftShift, std::nullopt},
      {{}, false, scan::kCtrl, std::nullopt},
      {{}, false, scan::kCapsLock, std::nullopt},
      {{}, false, 0x45, std::nullopt},                   // Num Lock
  };
  for (const auto& c : cases) {
    // Each case needs its own machine, because the held modifiers are not released and Caps Lock
    // would carry over into the next case.
    Machine fresh;
    if (c.capsLock) {
      fresh.KeyEvent(scan::kCapsLock, true);
      fresh.KeyEvent(scan::kCapsLock, false);
    }
    for (auto m : c.held) fresh.KeyEvent(m, true);
    fresh.KeyEvent(c.make, true);
    // Had a modifier or Caps Lock queued a word of its own, this first pop would return that
    // instead. For the cases without a word, the pop from an empty ring must itself come back
    // empty.
    EXPECT_EQ(Keyboard::PopKey(StateOf(fresh).memory), c.word) << "make " << std::hex << int{c.make};
    EXPECT_FALSE(Keyboard::HasKey(StateOf(fresh).memory)) << "make " << std::hex << int{c.make};
  }
}

// The three presses of key 0x1E are the only ones that queue words, and they wait in the ring
// until the end. The pops therefore show the state at each press in order: Shift already released,
// Caps Lock on, Caps Lock off again.
TEST_F(KeyboardTest, ModifiersAndCapsLockFollowPressAndRelease) {
  pc.KeyEvent(scan::kLeftShift, true);
  pc.KeyEvent(scan::kLeftShift, false);
  pc.KeyEvent(0x1E, true);
  // A held Caps Lock repeats without toggling again.
  pc.KeyEvent(scan::kCapsLock, true);
  pc.KeyEvent(scan::kCapsLock, true);
  pc.KeyEvent(scan::kCapsLock, true);
  pc.KeyEvent(scan::kCapsLock, false);
  pc.KeyEvent(0x1E, true);
  // Caps Lock was released in between, so this counts as a new press and switches it off.
  pc.KeyEvent(scan::kCapsLock, true);
  pc.KeyEvent(scan::kCapsLock, false);
  pc.KeyEvent(0x1E, true);
  EXPECT_EQ(Keyboard::PopKey(st.memory), 0x1E61);
  EXPECT_EQ(Keyboard::PopKey(st.memory), 0x1E41);
  EXPECT_EQ(Keyboard::PopKey(st.memory), 0x1E61);
}

TEST_F(KeyboardTest, ReleasesAddNothingToTheBuffer) {
  pc.KeyEvent(0x1E, false);
  pc.KeyEvent(scan::kEnter, false);
  EXPECT_EQ(Head(pc), Tail(pc));
}

// The ring has 16 two-byte slots, from 0x1E up to 0x3D. Fifteen words move the tail by 30 bytes to
// 0x3C; a sixteenth would wrap it to 0x1E, equal to the head, and a full ring would look empty.
TEST_F(KeyboardTest, RingStartsEmptyAt0x1EAndHoldsFifteenKeys) {
  EXPECT_EQ(Head(pc), 0x1E);
  EXPECT_EQ(Tail(pc), 0x1E);
  for (int i = 0; i < 20; ++i) pc.KeyEvent(static_cast<std::uint8_t>(0x10 + i % 10), true);  // q w e r t y u i o p ...
  EXPECT_EQ(Head(pc), 0x1E);
  EXPECT_EQ(Tail(pc), 0x3C) << "one slot stays free; later keys are dropped";
  // The words sit in the ring where the program can read them.
  EXPECT_EQ(PeekByte(0x0040, 0x001E), 'q');
  // Words are little-endian: the character comes first and the scan code in the byte after it.
  EXPECT_EQ(PeekByte(0x0040, 0x001F), 0x10);
  std::string got;
  while (auto w = Keyboard::PopKey(st.memory)) got += static_cast<char>(*w & 0xFF);
  // Ten distinct keys and then the first five again make fifteen; the last five of the twenty
  // presses left no trace.
  EXPECT_EQ(got, "qwertyuiopqwert");
  EXPECT_EQ(Head(pc), Tail(pc));
}

// Popping after each press keeps at most one word in the ring, so 40 keys pass through all 16
// slots two and a half times without any being dropped.
TEST_F(KeyboardTest, HeadAndTailWrapFromTheEndOfTheRingToItsStart) {
  std::vector<std::uint16_t> tails;
  for (int i = 0; i < 40; ++i) {
    pc.KeyEvent(0x1E, true);
    tails.push_back(Tail(pc));
    ASSERT_EQ(Keyboard::PopKey(st.memory), 0x1E61) << "key " << i;
    ASSERT_EQ(Head(pc), Tail(pc));
  }
  // Key 0 leaves the tail at 0x20, key 14 at 0x3C, and key 15 brings it back to 0x1E.
  for (std::size_t i = 0; i < tails.size(); ++i) EXPECT_EQ(tails[i], 0x1E + 2 * ((i + 1) % 16)) << i;
}

TEST_F(KeyboardTest, TheProgramEmptiesTheRingByCopyingTheTailToTheHead) {
  for (std::uint8_t k : {0x1E, 0x30, 0x2E}) pc.KeyEvent(k, true);
  // Copying the low byte is enough, since the offsets stay below 0x100 and both high bytes are
  // zero. After three keys the tail is 0x24, so the head jumps there and the next key's word is
  // the first one popped.
  PokeByte(0x0040, 0x001A, PeekByte(0x0040, 0x001C));
  EXPECT_FALSE(Keyboard::HasKey(st.memory));
  pc.KeyEvent(0x20, true);
  EXPECT_EQ(Keyboard::PopKey(st.memory), 0x2064);
}

// The break is raised once by the direct call and once by Ctrl with Scroll Lock, and both ways
// must leave the same state. Two letters are queued first so that there is something to discard.
TEST_F(KeyboardTest, CtrlBreakEmptiesTheBufferLeavesAZeroWordAndFlagsTheBreak) {
  for (const bool byKeys : {false, true}) {
    Machine fresh;
    for (std::uint8_t k : {0x1E, 0x30}) fresh.KeyEvent(k, true);
    if (byKeys) {
      fresh.KeyEvent(scan::kCtrl, true);
      fresh.KeyEvent(scan::kScrollLock, true);
    } else {
      fresh.CtrlBreak();
    }
    EXPECT_TRUE(StateOf(fresh).keyboard.breakPending);
    EXPECT_EQ(StateOf(fresh).memory.At(bda::Linear(bda::kBreakFlag)) & 0x80, 0x80);
    // A zero word is a real entry: an empty ring would give no value and fail this comparison.
    EXPECT_EQ(Keyboard::PopKey(StateOf(fresh).memory), 0x0000);
    EXPECT_FALSE(Keyboard::HasKey(StateOf(fresh).memory));
  }
}

TEST(KeystrokeForChar, FindsTheKeyAndShiftForEveryPrintableCharacter) {
  for (int c = ' '; c <= '~'; ++c) {
    const auto k = KeystrokeForChar(static_cast<char>(c));
    ASSERT_TRUE(k) << "character " << static_cast<char>(c);
    // The round trip goes from character to keystroke and back through the BIOS word. The second
    // argument is a shift-state flag from the BIOS data area, not a scan code.
    const auto word = BiosKeyWord(k->make, k->shift ? bda::kLeftShift : 0);
    ASSERT_TRUE(word);
    EXPECT_EQ(*word & 0xFF, c) << "character " << static_cast<char>(c);
  }
  EXPECT_FALSE(KeystrokeForChar('\t'));
  EXPECT_FALSE(KeystrokeForChar('\x80'));
}

// The keyboard repeats a held key itself, on emulated time: the make code
// again after 500 ms, then every 1/10.9 s, only for the last key pressed.
// Key words in the type-ahead ring count the make codes sent.
std::string TypedUntil(MachineState& st, std::uint64_t ms) {
  // The time is absolute, counted from the machine's start. The test before the subtraction
  // matters because both sides are unsigned, and a moment already past would wrap to a huge wait.
  if (st.Now() < ms * 1'000'000) st.Spend(ms * 1'000'000 - st.Now());
  std::string typed;
  while (auto w = Keyboard::PopKey(st.memory)) typed += static_cast<char>(*w & 0xFF);
  return typed;
}

TEST_F(PcTest, HeldKeyRepeatsAtTheTypematicRate) {
  pc.KeyEvent(0x1E, true);  // a
  EXPECT_EQ(TypedUntil(st, 499), "a") << "no repeat before the 500 ms delay";
  EXPECT_EQ(st.keyboard.port60, 0x1E);
  // The first repeat falls at 500 ms and ten more follow about 91.7 ms apart up to 1500 ms. The
  // original press was already drained by the call before, so it is not among the eleven.
  EXPECT_EQ(TypedUntil(st, 1500), std::string(11, 'a')) << "a make code every 1/10.9 s from 500 ms";
  pc.KeyEvent(0x1E, false);
  EXPECT_EQ(TypedUntil(st, 3000), "");
  EXPECT_EQ(st.keyboard.port60, 0x9E);
}

TEST_F(PcTest, OnlyTheLastKeyPressedRepeatsAndItDoesNotHandBack) {
  pc.KeyEvent(0x1E, true);  // a
  st.Spend(300'000'000);
  pc.KeyEvent(0x30, true);  // b, 300 ms later
  EXPECT_EQ(TypedUntil(st, 799), "ab");
  // The delay counts from the press of b at 300 ms, so its first repeat is due at 800 ms. The
  // repeat of a, due at 500 ms, never came because b took over.
  EXPECT_EQ(TypedUntil(st, 800), "b");
  pc.KeyEvent(0x30, false);
  EXPECT_EQ(TypedUntil(st, 3000), "") << "a is still held but no longer repeats";
  EXPECT_EQ(st.keyboard.port60, 0xB0);
}

}  // namespace
}  // namespace qv::test
