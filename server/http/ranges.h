// The Range header: one byte range answered with that part (206); several
// ranges, or one this service cannot read, with the whole body (200), so no
// answer is ever larger than the body itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::scores::http {

struct RangeChoice {
  enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
  std::uint64_t first = 0;   // for Part
  std::uint64_t length = 0;  // for Part
};

RangeChoice ChooseRange(const std::optional<std::string>& header, std::uint64_t size);

}  // namespace qv::scores::http
