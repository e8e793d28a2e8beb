// Turning what display memory, the DAC and the video mode hold into the
// picture a person sees (picture.h).
#pragma once

#include <array>
#include <cstdint>

#include "dac.h"
#include "machine/picture.h"

namespace qv {

struct MachineState;

// The text cursor blinks as a VGA's did: 16 frames of 70 Hz on, 16 off.
inline constexpr std::uint64_t kCursorBlinkPhaseNs = 228'571'429;
inline bool CursorBlinkOn(std::uint64_t ns) { return (ns / kCursorBlinkPhaseNs) % 2 == 0; }
// When the cursor's phase next changes after `ns`.
inline std::uint64_t NextCursorBlinkAt(std::uint64_t ns) { return (ns / kCursorBlinkPhaseNs + 1) * kCursorBlinkPhaseNs; }

// A DAC entry (three 6-bit components) as 0x00RRGGBB.
inline std::uint32_t ToRgb(const std::array<std::uint8_t, 3>& e) {
  return (std::uint32_t{Expand6To8(e[0])} << 16) | (std::uint32_t{Expand6To8(e[1])} << 8) | Expand6To8(e[2]);
}

// Renders the current mode into `out`, reusing its storage.
void RenderDisplay(const MachineState& pc, Picture& out, bool cursorVisible);

}  // namespace qv
