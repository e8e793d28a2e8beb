// What the service checks in a submitted recording before it spends a replay
// on it: its size, that it is text, that it is a recording (its header line)
// of this version, whole (its closing quit), that it asks for no file, holds
// only what the game records (no `type` line) and ends within the longest
// replay the service makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::scores {

constexpr std::size_t kLargestRecording = 256 * 1024;

struct Refusal {
  int httpStatus = 400;
  std::string error;
};

// Nothing when the recording may be replayed up to `untilMs` of emulated
// time; otherwise why not, with the line it concerns as the runner names it
// ("line N: ...").
std::optional<Refusal> CheckRecording(std::string_view recording, std::uint64_t untilMs);

}  // namespace qv::scores
