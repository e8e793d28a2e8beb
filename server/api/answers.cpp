/*
 * Turns results and failures into the API's HTTP answers, and reads run ids out of request text.
 * Each error goes through the same JSON builder, so they share one body shape and content type.
 */
#include "answers.h"

#include <charconv>

#include "metrics/log.h"

namespace qv::scores {

using json = nlohmann::json;

http::Answer Json(int status, const json& body) {
  http::Answer a;
  a.status = status;
  a.contentType = "application/json";
  // Compact output; bytes that are not valid UTF-8 become the replacement character, where the
  // default handler would throw.
  a.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return a;
}

http::Answer Error(int status, const std::string& why) { return Json(status, {{"error", why}}); }

http::Answer Error(Metrics& metrics, int status, const std::string& why, const std::string& reason) {
  metrics.Refused(reason);
  return Error(status, why);
}

http::Answer Unavailable(const std::string& why) {
  http::Answer a = Error(503, why);
  a.Set("Retry-After", "5");
  return a;
}

json RunJson(const RankedRun& r) {
  return {{"rank", r.rank},
          {"id", r.run.id},
          {"name", r.run.name},
          {"score", r.run.score},
          {"games", r.run.games},
          {"date", IsoTime(r.run.submittedAt)},
          {"length_ms", r.run.lengthMs}};
}

std::optional<std::int64_t> ParseId(const std::string& text) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be the number: "12a" stops before its end, "-1" parses but is below 0, and
  // empty or overflowing text sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

void AddSecurityHeaders(const http::Request& req, http::Answer& answer) {
  // The game's page runs WebAssembly; nothing anywhere runs inline script.
  const bool game = req.path.starts_with("/game/");
  // Compiling WebAssembly needs 'wasm-unsafe-eval', so just paths under /game/ get it.
  answer.Set("Content-Security-Policy", std::string("default-src 'self'; script-src 'self'") + (game ? " 'wasm-unsafe-eval'" : "") +
                                            "; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; "
                                            "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
  answer.Set("X-Content-Type-Options", "nosniff");
  answer.Set("Referrer-Policy", "no-referrer");
}

}  // namespace qv::scores
