/*
 * Looks up names in the ordered lists that requests and answers carry. Header names match in any
 * case, while query parameters and form fields must match exactly; duplicates stay in the list,
 * and single lookups return the first.
 */
#include "message.h"

#include <algorithm>
#include <cctype>

namespace qv::scores::http {

bool SameName(std::string_view a, std::string_view b) {
  // Passing both ends makes names of different length unequal instead of reading past the shorter
  // one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

namespace {
std::optional<std::string> First(const Fields& fields, std::string_view name, bool anyCase) {
  for (const auto& [n, v] : fields)
    if (anyCase ? SameName(n, name) : n == name) return v;
  return std::nullopt;
}
}  // namespace

std::optional<std::string> Request::Header(std::string_view name) const { return First(headers, name, true); }

std::vector<std::string> Request::Headers(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [n, v] : headers)
    if (SameName(n, name)) values.push_back(v);
  return values;
}

std::optional<std::string> Request::Param(std::string_view name) const { return First(query, name, false); }

const FormField* Request::Field(std::string_view name) const {
  // The pointer leads into `form`, so it holds only until that vector changes or the request is
  // moved or destroyed.
  for (const auto& f : form)
    if (f.name == name) return &f;
  return nullptr;
}

void Answer::Set(std::string_view name, std::string value) {
  std::erase_if(headers, [&](const auto& h) { return SameName(h.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> Answer::Header(std::string_view name) const { return First(headers, name, true); }

}  // namespace qv::scores::http
