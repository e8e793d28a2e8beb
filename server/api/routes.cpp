/*
 * Matches a request's method and path against a fixed table of regular expressions and runs the
 * handler of the first route that fits. Answer copies the captures into the request before calling
 * the handler, which reads its id or file name from `matches` and reaches storage, settings and
 * metrics through the Api it is given. Exceptions that leave a handler become 503 answers here.
 * LaneOf sorts the same paths on its own, without the table, so a new path may need a change in
 * both.
 */
#include "routes.h"

#include <functional>
#include <regex>

#include "answers.h"
#include "http/static_files.h"
#include "metrics/log.h"
#include "movies.h"
#include "submission.h"

namespace qv::scores {
namespace {

using Handler = std::function<http::Answer(Api&, const http::Request&)>;

struct Route {
  const char* method;
  std::regex pattern;
  Handler handler;
  bool api;  // false: also served by a worker (its health and metrics)
};

// Gathers the differences of all bytes of `a` in `diff` without an early exit, so the time taken
// does not tell at which byte a guess went wrong. Past the end of `b` a byte is compared with 0;
// the unequal lengths alone have already made the result false.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}

// 200 while the database answers and takes a write; else 503 saying what is wrong.
http::Answer Health(Api& api, const http::Request&) {
  const std::string problem = api.storage.Problem();
  if (problem.empty()) return Json(200, {{"status", "ok"}, {"workers", api.config.workers}});
  http::Answer a = Json(503, {{"status", problem}, {"workers", api.config.workers}});
  a.Set("Retry-After", "5");
  return a;
}

http::Answer MetricsText(Api& api, const http::Request&) {
  // Stays -1 when storage throws StorageError, so the other metrics are still served while the
  // database is away.
  std::int64_t pending = -1;
  try {
    pending = api.storage.PendingJobs();
  } catch (const StorageError&) {
  }
  http::Answer a;
  a.contentType = "text/plain; version=0.0.4";
  a.body = api.metrics.Text(pending);
  return a;
}

http::Answer Scores(Api& api, const http::Request& req) {
  std::int64_t limit = 50, offset = 0;
  if (const auto text = req.Param("limit")) {
    const auto v = ParseId(*text);
    // Out of range is refused, not clamped: 0 and 501 both give 400.
    if (!v || *v < 1 || *v > 500) return Error(400, "limit is a whole number from 1 to 500");
    limit = *v;
  }
  if (const auto text = req.Param("offset")) {
    const auto v = ParseId(*text);
    if (!v || *v > (std::int64_t{1} << 40)) return Error(400, "offset is a whole number from 0");
    offset = *v;
  }
  const ScorePage page = api.storage.ListScores(limit, offset);
  nlohmann::json scores = nlohmann::json::array();
  for (const auto& r : page.runs) scores.push_back(RunJson(r));
  http::Answer a = Json(200, {{"total", page.total}, {"scores", scores}});
  a.Set("Cache-Control", "no-cache");
  return a;
}

http::Answer GetRunAnswer(Api& api, const http::Request& req) {
  const auto id = ParseId(req.matches[1]);
  // An id that does not parse never reaches storage and ends in the same 404 as an id without a
  // run.
  const auto run = id ? api.storage.GetRun(*id) : std::nullopt;
  if (!run) return Error(404, "no such run");
  return Json(200, RunJson(*run));
}

http::Answer Replay(Api& api, const http::Request& req) {
  const auto id = ParseId(req.matches[1]);
  const auto recording = id ? api.storage.GetRecording(*id) : std::nullopt;
  if (!recording) return Error(404, "no such run");
  http::Answer a;
  a.Set("Content-Disposition", "attachment; filename=\"quelvarnostik-run-" + std::to_string(*id) + "-replay.txt\"");
  a.contentType = "text/plain; charset=us-ascii";
  a.body = *recording;
  return a;
}

http::Answer Remove(Api& api, const http::Request& req) {
  const std::string auth = req.Header("Authorization").value_or("");
  // Must come before the comparison: two empty strings compare equal, so with no token configured
  // a bare "Bearer " would pass.
  if (api.config.adminToken.empty()) return Error(403, "removal is not configured on this service");
  if (!auth.starts_with("Bearer ") || !ConstantTimeEquals(auth.substr(7), api.config.adminToken))
    return Error(401, "removal needs the admin token");
  const auto id = ParseId(req.matches[1]);
  if (!id || !api.storage.RemoveRun(*id)) return Error(404, "no such run");
  std::error_code ec;
  // The run is already gone from storage here. Taking the error in `ec` keeps a movie that was
  // never made, or cannot be deleted, from throwing and turning the removal into a 503.
  std::filesystem::remove(api.MoviePath(*id), ec);
  Log("removed run " + std::to_string(*id));
  return Json(200, {{"removed", *id}});
}

// The pages: the table at /, the game's web build under /game/.
http::Answer TablePage(Api& api, const http::Request& req) {
  // matches[0] is the whole path, so "/" has one match and gets index.html, while "/table.js" has
  // a second, "table.js".
  return http::ServeFile(api.config.pageDir, req.matches.size() > 1 ? req.matches[1] : "index.html");
}

http::Answer GameRedirect(Api&, const http::Request&) {
  http::Answer a;
  a.status = 302;
  a.Set("Location", "/game/");
  return a;
}

http::Answer GamePage(Api& api, const http::Request& req) {
  if (api.config.siteDir.empty()) return Error(404, "the game's page is not installed on this service");
  return http::ServeFile(api.config.siteDir, req.matches[1]);
}

const std::vector<Route>& Routes() {
  // Compiled once, on the first call; C++ guards the initialisation of a local static against
  // concurrent callers.
  static const std::vector<Route> routes = [] {
    std::vector<Route> r;
    const auto add = [&](const char* method, const char* pattern, Handler h, bool api = true) {
      r.push_back({method, std::regex(pattern), std::move(h), api});
    };
    add("GET", "/healthz", Health, false);
    add("GET", "/metrics", MetricsText, false);
    add("GET", "/api/scores", Scores);
    add("POST", "/api/runs", Submit);
    // At most 18 digits keeps an id under 10^18, within a signed 64-bit integer; a longer number
    // matches no route and is 404.
    add("GET", R"(/api/jobs/(\d{1,18}))", AskJob);
    add("GET", R"(/api/runs/(\d{1,18}))", GetRunAnswer);
    add("GET", R"(/api/runs/(\d{1,18})/replay)", Replay);
    add("GET", R"(/api/runs/(\d{1,18})/movie\.gif)", Movie);
    add("DELETE", R"(/api/runs/(\d{1,18}))", Remove);
    add("GET", "/", TablePage);
    add("GET", R"(/(table\.js|table\.css|player-keys\.js|icon-32\.png|icon-256\.png))", TablePage);
    add("GET", "/game", GameRedirect);
    add("GET", R"(/game/(.*))", GamePage);
    return r;
  }();
  return routes;
}

}  // namespace

http::LaneKind LaneOf(Api& api, const http::Request& req) {
  static const std::regex movie(R"(/api/runs/(\d{1,18})/movie\.gif)");
  std::smatch m;
  if (req.path == "/healthz" || req.path == "/metrics") return http::LaneKind::Health;
  if (req.method == "POST" && req.path == "/api/runs") return http::LaneKind::Submission;
  // Tested before the "/api/" prefix below, which would otherwise claim movie paths as reads. A
  // file system error counts as no file yet.
  if (std::regex_match(req.path, m, movie)) {
    std::error_code ec;
    const auto id = ParseId(m[1]);
    return id && std::filesystem::is_regular_file(api.MoviePath(*id), ec) ? http::LaneKind::Files : http::LaneKind::Movie;
  }
  return req.path.starts_with("/api/") ? http::LaneKind::Reads : http::LaneKind::Files;
}

http::Answer Answer(Api& api, http::Request& req) {
  // HEAD takes the GET route; `req.method` itself is left as it came.
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  for (const Route& route : Routes()) {
    // With the API switched off its routes are passed over as if absent, so they end in the 404
    // below.
    if (method != route.method || (route.api && !api.config.api)) continue;
    std::smatch m;
    if (!std::regex_match(req.path, m, route.pattern)) continue;
    req.matches.assign(m.begin(), m.end());
    // Catches are tried in order, so the storage one stands before the general one to keep its
    // more precise message.
    try {
      return route.handler(api, req);
    } catch (const StorageUnavailable& e) {
      Log(std::string("storage unavailable: ") + e.what());
      return Unavailable(e.reason.empty() ? "the table is unavailable for a moment; try again"
                                          : "the table is unavailable for a moment (" + e.reason + "); try again");
    } catch (const std::exception& e) {
      // The service's own fault: the log says what, the client only that
      // it may try again.
      Log(std::string("error: ") + e.what());
      return Unavailable("the service cannot answer this now; try again");
    }
  }
  return Error(404, "no such page");
}

}  // namespace qv::scores
