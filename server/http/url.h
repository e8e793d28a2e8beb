// A request target's path and query, decoded once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "message.h"

namespace qv::scores::http {

// %XX sequences (and, in a query, '+') decoded once; nothing when a % is
// not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);
// "/path?a=1&b=2" into its decoded path and parameters; false when the
// target is not an origin form ("/...") or does not decode.
bool SplitTarget(std::string_view target, std::string& path, Fields& query);
// "a=1&b=2" into its decoded parameters (as a query, or a form's body).
bool ParseQuery(std::string_view text, Fields& out);

}  // namespace qv::scores::http
