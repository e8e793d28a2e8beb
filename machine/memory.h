// The PC's 1 MiB real-mode address space.
#pragma once

#include <array>
#include <cstdint>

#include "machine/far_pointer.h"

namespace qv {

// Display memory: the VGA window at A000..BFFF (graphics at A000, colour text at B800).
inline constexpr std::uint32_t kDisplayMemoryStart = 0xA0000;
inline constexpr std::uint32_t kDisplayMemoryEnd = 0xC0000;
constexpr bool IsDisplayMemory(std::uint32_t linear) {
  return linear - kDisplayMemoryStart < kDisplayMemoryEnd - kDisplayMemoryStart;
}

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
