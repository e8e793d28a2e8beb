// Form-encoded bodies: multipart/form-data (the table page's upload) and
// application/x-www-form-urlencoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message.h"

namespace qv::scores::http {

// True when `contentType` is one of the two form encodings.
bool IsForm(std::string_view contentType);
// The fields of a form body; nothing when it is not well formed.
std::optional<std::vector<FormField>> ParseForm(std::string_view contentType, std::string_view body);

}  // namespace qv::scores::http
