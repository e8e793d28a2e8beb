// What the service checks in a submitted recording before it spends a replay
// on it: its size, that it is text, that it is a recording (its header line)
// of this version, whole (its closing quit), and that it asks for no file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::scores {

constexpr std::size_t kLargestRecording = 256 * 1024;

struct Refusal {
  int httpStatus = 400;
  std::string error;
};

// Nothing when the recording may be replayed; otherwise why not, with the
// line it concerns as the runner names it ("line N: ...").
std::optional<Refusal> CheckRecording(std::string_view recording);

// Nothing when `name` may stand in the table: 1 to 24 printable characters
// of valid UTF-8, not only blanks.
std::optional<Refusal> CheckName(std::string_view name);

}  // namespace qv::scores
