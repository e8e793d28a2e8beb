// The API's answers: JSON bodies, errors, an entry of the table.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/message.h"
#include "metrics/metrics.h"
#include "storage/storage.h"

namespace qv::scores {

http::Answer Json(int status, const nlohmann::json& body);
// {"error": why}; counted as a refusal under `reason` when one is given.
http::Answer Error(int status, const std::string& why);
http::Answer Error(Metrics& metrics, int status, const std::string& why, const std::string& reason);
// 503 with Retry-After: a fault of the service's own, with a short reason.
http::Answer Unavailable(const std::string& why);
// An entry of the table as the API shows it.
nlohmann::json RunJson(const RankedRun& r);
// A whole number from 0, or nothing.
std::optional<std::int64_t> ParseId(const std::string& text);
// The headers every answer carries: what the pages may load and run.
void AddSecurityHeaders(const http::Request& req, http::Answer& answer);

}  // namespace qv::scores
