// Offsets in the BIOS data area (segment 0x0040) that this PC keeps up to date.
#pragma once

#include <cstdint>

namespace qv::bda {

inline constexpr std::uint16_t kSegment = 0x0040;

inline constexpr std::uint16_t kKeyboardFlags = 0x0017;      // shift, ctrl, alt, caps lock state
inline constexpr std::uint16_t kKeyboardFlags2 = 0x0018;     // keys held down (caps lock...)
inline constexpr std::uint16_t kKeyBufferHead = 0x001A;      // offset of the next key to read
inline constexpr std::uint16_t kKeyBufferTail = 0x001C;      // offset of the next free slot
inline constexpr std::uint16_t kKeyBufferFirst = 0x001E;     // 16-word ring, 0x1E..0x3D
inline constexpr std::uint16_t kKeyBufferLimit = 0x003E;     // one past the ring
inline constexpr std::uint16_t kVideoMode = 0x0049;
inline constexpr std::uint16_t kScreenColumns = 0x004A;
inline constexpr std::uint16_t kCursorPosition = 0x0050;     // page 0: column byte, row byte
inline constexpr std::uint16_t kTickCount = 0x006C;          // 32-bit timer tick count
inline constexpr std::uint16_t kTickRollover = 0x0070;       // set when the count passes midnight
inline constexpr std::uint16_t kBreakFlag = 0x0071;          // bit 7: Ctrl+Break was pressed
inline constexpr std::uint16_t kKeyBufferStart = 0x0080;     // where the ring starts (word)
inline constexpr std::uint16_t kKeyBufferEnd = 0x0082;       // where the ring ends (word)

constexpr std::uint32_t Linear(std::uint16_t offset) { return (std::uint32_t{kSegment} << 4) + offset; }

// Keyboard flag bits at kKeyboardFlags.
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kCtrl = 0x04;
inline constexpr std::uint8_t kAlt = 0x08;
inline constexpr std::uint8_t kCapsLock = 0x40;
// Bits at kKeyboardFlags2 and kBreakFlag.
inline constexpr std::uint8_t kCapsLockHeld = 0x40;
inline constexpr std::uint8_t kBreakSeen = 0x80;

}  // namespace qv::bda
