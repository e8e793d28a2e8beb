// The PC's 1 MiB real-mode address space.
#pragma once

#include <array>
#include <cstdint>

namespace qv {

// A real-mode far pointer: segment in the high 16 bits, offset in the low 16.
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

// Display memory: the VGA window at A000..BFFF (graphics at A000, colour text at B800).
inline constexpr std::uint32_t kDisplayMemoryStart = 0xA0000;
inline constexpr std::uint32_t kDisplayMemoryEnd = 0xC0000;
constexpr bool IsDisplayMemory(std::uint32_t linear) {
  return linear - kDisplayMemoryStart < kDisplayMemoryEnd - kDisplayMemoryStart;
}

inline constexpr std::uint16_t kGraphicsSegment = 0xA000;
inline constexpr std::uint16_t kTextSegment = 0xB800;

struct Memory {
  std::array<std::uint8_t, kAddressSpaceSize> bytes{};

  std::uint8_t& At(std::uint32_t linear) { return bytes[linear]; }
  std::uint8_t At(std::uint32_t linear) const { return bytes[linear]; }

  std::uint16_t Word(std::uint32_t linear) const {
    return static_cast<std::uint16_t>(bytes[linear] | (bytes[(linear + 1) & (kAddressSpaceSize - 1)] << 8));
  }
  void SetWord(std::uint32_t linear, std::uint16_t value) {
    bytes[linear] = static_cast<std::uint8_t>(value);
    bytes[(linear + 1) & (kAddressSpaceSize - 1)] = static_cast<std::uint8_t>(value >> 8);
  }
};

}  // namespace qv
