/*
 * Turns a request target into a decoded path and a list of name and value pairs. SplitTarget cuts
 * at the first '?' before decoding, so an encoded %3F stays in the path; ParseQuery likewise cuts
 * at '&' and '=' before PercentDecode sees the pieces. One bad escape fails the whole call, and
 * what was already stored in the outputs stays there.
 */
#include "url.h"

namespace qv::scores::http {
namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: for "%4", i is 0 and the size 2, so 2 >= 2 refuses
      // it.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = Hex(text[i + 1]);
      const int lo = Hex(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += plusIsSpace && c == '+' ? ' ' : c;
    }
  }
  return out;
}

bool ParseQuery(std::string_view text, Fields& out) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      const auto name = PercentDecode(pair.substr(0, eq), true);
      // "a" and "a=" both give an empty value; "a=b=c" gives "b=c".
      const auto value = PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
      if (!name || !value) return false;
      out.emplace_back(*name, *value);
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return true;
}

bool SplitTarget(std::string_view target, std::string& path, Fields& query) {
  if (target.empty() || target.front() != '/') return false;
  const auto mark = target.find('?');
  const auto decoded = PercentDecode(target.substr(0, mark), false);
  if (!decoded) return false;
  path = *decoded;
  return mark == std::string_view::npos || ParseQuery(target.substr(mark + 1), query);
}

}  // namespace qv::scores::http
