/*
 * Turns key events into the byte latched for port 0x60, the shift state in the BIOS data area and
 * key words in a ring there. KeyEvent and Repeat both go through Send, which latches the byte,
 * updates flags and hands other presses to BiosKeyWord and PushKey. Flags and ring live in
 * emulated memory, so the static ring functions need only a Memory; the latch, repeat timer and
 * pending break live in the Keyboard object. Reset must run before a key is pushed, since the
 * ring's bounds are read from memory.
 */
#include "keyboard.h"

#include <array>

#include "machine/bios_data.h"

namespace qv {
namespace {

struct KeyChars {
  char normal;
  char shifted;
};

// US layout, scan-code set 1. A zero character means the key gives a word
// with character 0 (function and navigation keys) or none at all (modifiers).
constexpr std::array<KeyChars, 0x54> kUsLayout = [] {
  std::array<KeyChars, 0x54> t{};
  // Both strings must line up key by key: in the row at 0x10, index 2 gives make 0x12 the pair 'e'
  // and 'E'.
  auto row = [&t](std::uint8_t first, std::string_view normal, std::string_view shifted) {
    for (std::size_t i = 0; i < normal.size(); ++i) t[first + i] = {normal[i], shifted[i]};
  };
  t[0x01] = {0x1B, 0x1B};
  row(0x02, "1234567890-=", "!@#$%^&*()_+");
  t[0x0E] = {0x08, 0x08};
  t[0x0F] = {0x09, 0};
  row(0x10, "qwertyuiop[]", "QWERTYUIOP{}");
  t[0x1C] = {0x0D, 0x0D};
  row(0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~");
  row(0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?");
  t[0x37] = {'*', '*'};
  t[0x39] = {' ', ' '};
  t[0x4A] = {'-', '-'};
  t[0x4E] = {'+', '+'};
  return t;
}();

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// Keypad minus (0x4A) and plus (0x4E) lie inside the navigation range but give characters, so they
// are left to the table.
bool IsFunctionOrNavigation(std::uint8_t make) {
  return (make >= 0x3B && make <= 0x44) || (make >= 0x47 && make <= 0x53 && make != 0x4A && make != 0x4E);
}

std::uint8_t& Flags(Memory& m) { return m.At(bda::Linear(bda::kKeyboardFlags)); }

}  // namespace

void Keyboard::Reset(Memory& memory) {
  memory.SetWord(bda::Linear(bda::kKeyBufferHead), bda::kKeyBufferFirst);
  memory.SetWord(bda::Linear(bda::kKeyBufferTail), bda::kKeyBufferFirst);
  memory.SetWord(bda::Linear(bda::kKeyBufferStart), bda::kKeyBufferFirst);
  memory.SetWord(bda::Linear(bda::kKeyBufferEnd), bda::kKeyBufferLimit);
  Flags(memory) = 0;
}

// Alt is tested before Ctrl and wins when both are held.
std::optional<std::uint16_t> BiosKeyWord(std::uint8_t make, std::uint8_t flags) {
  const auto word = [make](int ch) { return static_cast<std::uint16_t>((make << 8) | (ch & 0xFF)); };
  if (make >= kUsLayout.size()) return std::nullopt;
  if (IsFunctionOrNavigation(make)) return word(0);
  const KeyChars k = kUsLayout[make];
  if (k.normal == 0) return std::nullopt;
  if (flags & bda::kAlt) return word(0);
  if (flags & bda::kCtrl) {
    // The low five bits make the control code: Ctrl+C is 0x63 & 0x1F = 3, giving the word 0x2E03.
    if (IsLetter(k.normal)) return word(k.normal & 0x1F);
    if (make == scan::kEnter) return word(0x0A);
    if (make == scan::kBackspace) return word(0x7F);
    if (make == scan::kEscape) return word(0x1B);
    return std::nullopt;
  }
  bool shifted = (flags & (bda::kLeftShift | bda::kRightShift)) != 0;
  // Caps Lock inverts Shift for letters only: with both on, A gives 'a' but 1 still gives '!'.
  if (IsLetter(k.normal) && (flags & bda::kCapsLock)) shifted = !shifted;
  if (make == scan::kTab && shifted) return word(0);
  return word(shifted ? k.shifted : k.normal);
}

// The lowest make code wins where two keys share a character: '*' gives 0x09 with Shift, not
// keypad 0x37. The test against space keeps a zero character from matching an empty table entry.
std::optional<Keystroke> KeystrokeForChar(char c) {
  for (std::uint8_t make = 0x02; make < 0x3A; ++make) {
    if (IsFunctionOrNavigation(make)) continue;
    if (kUsLayout[make].normal == c && c >= ' ') return Keystroke{make, false};
    if (kUsLayout[make].shifted == c && c >= ' ') return Keystroke{make, true};
  }
  return std::nullopt;
}

// Any press, even of Shift, takes over the repeat; releasing a key other than the repeating one
// leaves the timer running.
void Keyboard::KeyEvent(Memory& memory, std::uint8_t make, bool pressed, std::uint64_t now) {
  make &= 0x7F;
  if (pressed) {
    repeatKey = make;
    repeatAt = now + kRepeatDelayNs;
  } else if (make == repeatKey) {
    repeatAt = kNoRepeat;
  }
  Send(memory, make, pressed);
}

void Keyboard::Repeat(Memory& memory) {
  // Counting from the due time, not the current time, keeps the rate steady when the call comes
  // late. Call only while a repeat is set, or the sum wraps.
  repeatAt += kRepeatPeriodNs;
  Send(memory, repeatKey, true);
}

void Keyboard::Send(Memory& memory, std::uint8_t make, bool pressed) {
  port60 = pressed ? make : static_cast<std::uint8_t>(make | kBreakBit);
  std::uint8_t& flags = Flags(memory);
  std::uint8_t bit = 0;
  switch (make) {
    case scan::kLeftShift: bit = bda::kLeftShift; break;
    case scan::kRightShift: bit = bda::kRightShift; break;
    case scan::kCtrl: bit = bda::kCtrl; break;
    case scan::kAlt: bit = bda::kAlt; break;
    default: break;
  }
  if (bit != 0) {
    flags = pressed ? (flags | bit) : (flags & ~bit);
    return;
  }
  if (make == scan::kCapsLock) {
    // The second flags byte remembers that Caps Lock is held, so that typematic
    // repeats of the key do not toggle the lock again.
    std::uint8_t& held = memory.At(bda::Linear(bda::kKeyboardFlags2));
    if (pressed && !(held & bda::kCapsLockHeld)) flags ^= bda::kCapsLock;
    held = pressed ? (held | bda::kCapsLockHeld) : (held & ~bda::kCapsLockHeld);
    return;
  }
  // Releases of ordinary keys change only the port byte.
  if (!pressed) return;
  if (make == scan::kScrollLock && (flags & bda::kCtrl)) {
    CtrlBreak(memory);
    return;
  }
  if (auto w = BiosKeyWord(make, flags)) PushKey(memory, *w);
}

void Keyboard::CtrlBreak(Memory& memory) {
  // Emptying the ring first makes room for the zero word even if it was full.
  memory.SetWord(bda::Linear(bda::kKeyBufferHead), memory.Word(bda::Linear(bda::kKeyBufferTail)));
  PushKey(memory, 0x0000);
  memory.At(bda::Linear(bda::kBreakFlag)) |= bda::kBreakSeen;
  breakPending = true;
}

bool Keyboard::HasKey(const Memory& memory) {
  return memory.Word(bda::Linear(bda::kKeyBufferHead)) != memory.Word(bda::Linear(bda::kKeyBufferTail));
}

namespace {
// Steps one word on and wraps: in a 16-word ring at 0x1E, 0x3C leads to 0x3E, the end, and so back
// to 0x1E.
std::uint16_t NextSlot(const Memory& memory, std::uint16_t offset) {
  const std::uint16_t start = memory.Word(bda::Linear(bda::kKeyBufferStart));
  const std::uint16_t end = memory.Word(bda::Linear(bda::kKeyBufferEnd));
  offset = static_cast<std::uint16_t>(offset + 2);
  return offset >= end ? start : offset;
}
}  // namespace

// Equal head and tail mean empty, so one slot stays unused and 16 slots hold at most 15 words.
bool Keyboard::PushKey(Memory& memory, std::uint16_t word) {
  const std::uint16_t head = memory.Word(bda::Linear(bda::kKeyBufferHead));
  const std::uint16_t tail = memory.Word(bda::Linear(bda::kKeyBufferTail));
  const std::uint16_t next = NextSlot(memory, tail);
  if (next == head) return false;  // full: the BIOS beeps and drops the key
  memory.SetWord(bda::Linear(tail), word);
  memory.SetWord(bda::Linear(bda::kKeyBufferTail), next);
  return true;
}

std::optional<std::uint16_t> Keyboard::PopKey(Memory& memory) {
  const std::uint16_t head = memory.Word(bda::Linear(bda::kKeyBufferHead));
  if (head == memory.Word(bda::Linear(bda::kKeyBufferTail))) return std::nullopt;
  const std::uint16_t word = memory.Word(bda::Linear(head));
  memory.SetWord(bda::Linear(bda::kKeyBufferHead), NextSlot(memory, head));
  return word;
}

}  // namespace qv
