// Real-mode addresses as the program holds them: a far pointer is a 32-bit
// value with the segment in the high word and the offset in the low word,
// and segment:offset names linear address segment x 16 + offset.
#pragma once

#include <cstdint>

namespace qv {

using FarPointer = std::uint32_t;

constexpr FarPointer MakeFarPointer(std::uint16_t segment, std::uint16_t offset) {
  return (FarPointer{segment} << 16) | offset;
}
constexpr std::uint16_t SegmentOf(FarPointer p) { return static_cast<std::uint16_t>(p >> 16); }
constexpr std::uint16_t OffsetOf(FarPointer p) { return static_cast<std::uint16_t>(p); }

inline constexpr std::uint32_t kAddressSpaceSize = 1u << 20;

// Linear address = segment x 16 + offset; past 1 MiB it wraps, as on a PC with A20 off.
constexpr std::uint32_t LinearAddress(std::uint16_t segment, std::uint16_t offset) {
  return ((std::uint32_t{segment} << 4) + offset) & (kAddressSpaceSize - 1);
}

// Where display memory is seen: the 256-colour frame buffer and the colour text screen.
inline constexpr std::uint16_t kGraphicsSegment = 0xA000;
inline constexpr std::uint16_t kTextSegment = 0xB800;

}  // namespace qv
