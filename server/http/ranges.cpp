/*
 * Turns a Range header and a body size into a first byte and a length, falling back to the whole
 * body when the header cannot be used.
 */
#include "ranges.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace qv::scores::http {
namespace {
std::optional<std::uint64_t> Number(std::string_view s) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The entire text must be digits that fit 64 bits; "12x" and an overflowing number are both
  // refused.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}
}  // namespace

RangeChoice ChooseRange(const std::optional<std::string>& header, std::uint64_t size) {
  using Kind = RangeChoice::Kind;
  if (!header || !header->starts_with("bytes=")) return {};
  std::string_view asked = std::string_view(*header).substr(6);
  while (!asked.empty() && asked.front() == ' ') asked.remove_prefix(1);
  while (!asked.empty() && asked.back() == ' ') asked.remove_suffix(1);
  if (asked.find(',') != std::string_view::npos) return {};  // several ranges: the whole body
  const auto dash = asked.find('-');
  if (dash == std::string_view::npos) return {};
  const auto from = asked.substr(0, dash), to = asked.substr(dash + 1);
  if (from.empty()) {  // the last N bytes
    const auto n = Number(to);
    if (!n) return {};
    if (*n == 0 || size == 0) return {Kind::Unsatisfiable};
    // Of 1000 bytes, "-200" gives first 800 and length 200, while "-5000" is cut to all 1000.
    const std::uint64_t length = std::min(*n, size);
    return {Kind::Part, size - length, length};
  }
  const auto first = Number(from);
  if (!first) return {};
  // An empty body is set apart because size - 1 would wrap round.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    const auto l = Number(to);
    if (!l || *l < *first) return {};
    last = std::min(last, *l);
  }
  if (*first >= size) return {Kind::Unsatisfiable};
  // With size 1000, "900-2000" ends at 999 and so has length 100.
  return {Kind::Part, *first, last - *first + 1};
}

}  // namespace qv::scores::http
