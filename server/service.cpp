#include "service.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <unordered_map>

#include "recording_check.h"

namespace qv::scores {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

UnixMs NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr)) throw std::runtime_error("SHA-256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) hex += kHex[digest[i] >> 4], hex += kHex[digest[i] & 15];
  return hex;
}

std::string IsoTime(UnixMs ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// One log line on standard error, with the time in front; control
// characters a client sent (in a path, say) cannot start a line of their own.
void Log(const std::string& line) {
  std::string text = IsoTime(NowMs()) + " ";
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    text += u < 0x20 || u == 0x7F ? '?' : c;
  }
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::optional<std::int64_t> ParseId(const std::string& text) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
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

// Submissions a minute from each address: the times of the last ones.
class RateLimiter {
 public:
  explicit RateLimiter(int perMinute) : perMinute_(perMinute) {}
  bool Allow(const std::string& address) {
    if (perMinute_ <= 0) return true;
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (recent_.size() > 100'000) Prune(now);  // bounded however many addresses come
    auto& times = recent_[address];
    while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) times.pop_front();
    if (times.size() >= static_cast<std::size_t>(perMinute_)) return false;
    times.push_back(now);
    return true;
  }

 private:
  void Prune(Clock::time_point now) {
    for (auto it = recent_.begin(); it != recent_.end();)
      it = (it->second.empty() || now - it->second.back() >= std::chrono::minutes(1)) ? recent_.erase(it) : std::next(it);
  }
  int perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> recent_;
};

// Counters for /metrics, in the Prometheus text format.
class Metrics {
 public:
  void Submitted() { ++submissions_; }
  void Refused(const std::string& reason) {
    std::lock_guard lock(mutex_);
    ++refusals_[reason];
  }
  void Verified(const char* outcome, double seconds, double cpuSeconds) {
    std::lock_guard lock(mutex_);
    ++verifications_[outcome];
    verifySeconds_ += seconds;
    verifyCpuSeconds_ += cpuSeconds;
    ++verifyCount_;
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
      if (seconds <= kBuckets[i]) ++bucketCounts_[i];
  }
  void Request(int status) {
    std::lock_guard lock(mutex_);
    ++requests_[status];
  }
  std::string Text(std::int64_t pending) {
    std::lock_guard lock(mutex_);
    std::string t;
    t += "# HELP qv_submissions_total Submissions received (before any check).\n# TYPE qv_submissions_total counter\n";
    t += "qv_submissions_total " + std::to_string(submissions_.load()) + "\n";
    t += "# HELP qv_refusals_total Submissions refused, by reason.\n# TYPE qv_refusals_total counter\n";
    for (const auto& [reason, n] : refusals_) t += "qv_refusals_total{reason=\"" + reason + "\"} " + std::to_string(n) + "\n";
    t += "# HELP qv_verifications_total Replays run by this process's workers, by outcome.\n# TYPE qv_verifications_total counter\n";
    for (const auto& [outcome, n] : verifications_)
      t += "qv_verifications_total{outcome=\"" + outcome + "\"} " + std::to_string(n) + "\n";
    t += "# HELP qv_verification_seconds Wall-clock time of a verification.\n# TYPE qv_verification_seconds histogram\n";
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
      t += "qv_verification_seconds_bucket{le=\"" + Number(kBuckets[i]) + "\"} " + std::to_string(bucketCounts_[i]) + "\n";
    t += "qv_verification_seconds_bucket{le=\"+Inf\"} " + std::to_string(verifyCount_) + "\n";
    t += "qv_verification_seconds_sum " + Number(verifySeconds_) + "\n";
    t += "qv_verification_seconds_count " + std::to_string(verifyCount_) + "\n";
    t += "# HELP qv_verification_cpu_seconds_total CPU time the replays used.\n# TYPE qv_verification_cpu_seconds_total counter\n";
    t += "qv_verification_cpu_seconds_total " + Number(verifyCpuSeconds_) + "\n";
    t += "# HELP qv_http_requests_total HTTP requests answered, by status.\n# TYPE qv_http_requests_total counter\n";
    for (const auto& [status, n] : requests_) t += "qv_http_requests_total{code=\"" + std::to_string(status) + "\"} " + std::to_string(n) + "\n";
    t += "# HELP qv_jobs_pending Submissions queued or being verified.\n# TYPE qv_jobs_pending gauge\n";
    t += "qv_jobs_pending " + std::to_string(pending) + "\n";
    return t;
  }

 private:
  static std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
  }
  static constexpr std::array<double, 8> kBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2.5, 10, 60};
  std::atomic<std::uint64_t> submissions_{0};
  std::mutex mutex_;
  std::map<std::string, std::uint64_t> refusals_, verifications_;
  std::map<int, std::uint64_t> requests_;
  std::array<std::uint64_t, kBuckets.size()> bucketCounts_{};
  std::uint64_t verifyCount_ = 0;
  double verifySeconds_ = 0, verifyCpuSeconds_ = 0;
};

// The reason label a refusal is counted under.
std::string ReasonLabel(int status, const std::string& error) {
  if (status == 413) return "too_large";
  if (status == 409) return "duplicate";
  if (status == 429) return "rate_limited";
  if (error.find("CPU") != std::string::npos || error.find("longer than") != std::string::npos) return "replay_limits";
  if (error.find("runs past") != std::string::npos) return "too_long";
  if (error.find("name") != std::string::npos) return "bad_name";
  if (error.starts_with("line ")) return "bad_recording";
  return status >= 500 ? "service_error" : "refused";
}

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}

const char* MimeType(const std::filesystem::path& p) {
  static const std::map<std::string, const char*> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},         {".png", "image/png"}, {".gif", "image/gif"},                     {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"}, {".json", "application/json"},             {".BSV", "application/octet-stream"}};
  const auto it = types.find(p.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

}  // namespace

struct Service::Impl {
  ServiceConfig config;
  std::unique_ptr<Storage> storage;
  httplib::Server http;
  RateLimiter limiter;
  Metrics metrics;
  std::mutex mutex;                 // guards the two below
  std::condition_variable changed;  // a job was queued or ended
  bool stopping = false;
  std::vector<std::thread> workers;
  std::mutex movieMutex;            // one movie made at a time
  int boundPort = 0;
  std::string workerPrefix;

  Impl(ServiceConfig c, std::unique_ptr<Storage> s) : config(std::move(c)), storage(std::move(s)), limiter(config.rateLimit) {
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    workerPrefix = std::string(host) + ":" + std::to_string(getpid()) + ":";
    // Jobs queued and ended by other processes wake this one's workers and waiting answers.
    storage->OnChange([this] { changed.notify_all(); });
    Routes();
  }

  // --- answers ---
  static void Json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
  }
  void Error(httplib::Response& res, int status, const std::string& why, const std::string& reason = {}) {
    if (!reason.empty()) metrics.Refused(reason);
    Json(res, status, {{"error", why}});
  }

  // The address a request comes from: the peer, or, when the peer is a
  // trusted proxy, the last address of X-Forwarded-For that is not one.
  std::string ClientAddress(const httplib::Request& req) const {
    std::string address = req.remote_addr;
    const auto trusted = [&](const std::string& a) {
      return std::find(config.trustedProxies.begin(), config.trustedProxies.end(), a) != config.trustedProxies.end();
    };
    if (!trusted(address) || !req.has_header("X-Forwarded-For")) return address;
    std::vector<std::string> hops;
    std::string list = req.get_header_value("X-Forwarded-For");
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      std::string hop = list.substr(start, end - start);
      hop.erase(0, hop.find_first_not_of(" \t"));
      hop.erase(hop.find_last_not_of(" \t") + 1);
      if (!hop.empty()) hops.push_back(hop);
      start = end + 1;
    }
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
      if (!trusted(*it)) return *it;
    }
    return address;
  }

  void ServeFile(httplib::Response& res, const std::filesystem::path& root, std::string relative) {
    if (relative.empty() || relative.back() == '/') relative += "index.html";
    const std::filesystem::path rel(relative);
    for (const auto& part : rel)
      if (part == ".." || part.string().starts_with(".")) return Error(res, 404, "no such file");
    const auto path = root / rel;
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_regular_file(path, ec)) return Error(res, 404, "no such file");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(bytes), MimeType(path));
  }

  // --- the routes ---
  void Routes() {
    http.set_payload_max_length(kLargestRecording + 64 * 1024);  // the recording, and a form's wrapping
    // SO_REUSEADDR alone: the library's default also sets SO_REUSEPORT, with
    // which a second service started on a port in use would share it silently
    // instead of saying that it cannot listen.
    http.set_socket_options([](int sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_read_timeout(10, 0);
    http.set_write_timeout(10, 0);
    http.set_keep_alive_max_count(100);
    const int threads = config.httpThreads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    http.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      // The game's page runs WebAssembly; nothing anywhere runs inline script.
      const bool game = req.path.starts_with("/game/");
      res.set_header("Content-Security-Policy",
                     std::string("default-src 'self'; script-src 'self'") + (game ? " 'wasm-unsafe-eval'" : "") +
                         "; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; object-src 'none'; "
                         "base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Referrer-Policy", "no-referrer");
    });
    http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      metrics.Request(res.status);
      Log("request " + ClientAddress(req) + " " + req.method + " " + req.path + " " + std::to_string(res.status) + " " +
          std::to_string(res.body.size()));
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (!res.body.empty()) return;
      const char* why = res.status == 413 ? "the request is too large (a recording is at most 256 KiB)"
                        : res.status == 404 ? "no such page"
                        : res.status == 405 ? "method not allowed"
                                            : "bad request";
      Json(res, res.status, {{"error", why}});
    });
    http.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      try {
        std::rethrow_exception(ep);
      } catch (const StorageUnavailable& e) {
        Log(std::string("storage unavailable: ") + e.what());
        res.set_header("Retry-After", "5");
        Error(res, 503, "the table is unavailable for a moment; try again");
      } catch (const std::exception& e) {
        Log(std::string("error: ") + e.what());
        Error(res, 500, "internal error");
      } catch (...) {
        Error(res, 500, "internal error");
      }
    });

    http.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
      const bool ok = storage->Healthy();
      Json(res, ok ? 200 : 503, {{"status", ok ? "ok" : "database unavailable"}, {"workers", config.workers}});
    });
    http.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
      std::int64_t pending = -1;
      try {
        pending = storage->PendingJobs();
      } catch (const StorageError&) {
      }
      res.set_content(metrics.Text(pending), "text/plain; version=0.0.4");
    });
    if (!config.api) return;  // a worker answers only for its health and metrics
    http.Get("/api/scores", [this](const httplib::Request& req, httplib::Response& res) {
      std::int64_t limit = 50, offset = 0;
      if (req.has_param("limit")) {
        const auto v = ParseId(req.get_param_value("limit"));
        if (!v || *v < 1 || *v > 500) return Error(res, 400, "limit is a whole number from 1 to 500");
        limit = *v;
      }
      if (req.has_param("offset")) {
        const auto v = ParseId(req.get_param_value("offset"));
        if (!v || *v > (std::int64_t{1} << 40)) return Error(res, 400, "offset is a whole number from 0");
        offset = *v;
      }
      const ScorePage page = storage->ListScores(limit, offset);
      json scores = json::array();
      for (const auto& r : page.runs) scores.push_back(RunJson(r));
      res.set_header("Cache-Control", "no-cache");
      Json(res, 200, {{"total", page.total}, {"scores", scores}});
    });
    http.Post("/api/runs", [this](const httplib::Request& req, httplib::Response& res) { Submit(req, res); });
    http.Get(R"(/api/jobs/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto id = ParseId(req.matches[1]);
      const auto job = id ? storage->GetJob(*id) : std::nullopt;
      if (!job) return Error(res, 404, "no such submission");
      AnswerJob(res, *job, false);
    });
    http.Get(R"(/api/runs/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
      const auto id = ParseId(req.matches[1]);
      const auto run = id ? storage->GetRun(*id) : std::nullopt;
      if (!run) return Error(res, 404, "no such run");
      Json(res, 200, RunJson(*run));
    });
    http.Get(R"(/api/runs/(\d{1,18})/replay)", [this](const httplib::Request& req, httplib::Response& res) {
      const auto id = ParseId(req.matches[1]);
      const auto recording = id ? storage->GetRecording(*id) : std::nullopt;
      if (!recording) return Error(res, 404, "no such run");
      res.set_header("Content-Disposition", "attachment; filename=\"quelvarnostik-run-" + std::to_string(*id) + "-replay.txt\"");
      res.set_content(*recording, "text/plain; charset=us-ascii");
    });
    http.Get(R"(/api/runs/(\d{1,18})/movie\.gif)", [this](const httplib::Request& req, httplib::Response& res) { Movie(req, res); });
    http.Delete(R"(/api/runs/(\d{1,18}))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string auth = req.get_header_value("Authorization");
      if (config.adminToken.empty()) return Error(res, 403, "removal is not configured on this service");
      if (!auth.starts_with("Bearer ") || !ConstantTimeEquals(auth.substr(7), config.adminToken))
        return Error(res, 401, "removal needs the admin token");
      const auto id = ParseId(req.matches[1]);
      if (!id || !storage->RemoveRun(*id)) return Error(res, 404, "no such run");
      std::error_code ec;
      std::filesystem::remove(MoviePath(*id), ec);
      Log("removed run " + std::to_string(*id));
      Json(res, 200, {{"removed", *id}});
    });

    // The pages: the table at /, the game's web build under /game/.
    http.Get("/", [this](const httplib::Request&, httplib::Response& res) { ServeFile(res, config.pageDir, "index.html"); });
    http.Get(R"(/(table\.js|table\.css|player-keys\.js|icon-32\.png|icon-256\.png))",
             [this](const httplib::Request& req, httplib::Response& res) { ServeFile(res, config.pageDir, req.matches[1]); });
    http.Get("/game", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/game/"); });
    http.Get(R"(/game/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      if (config.siteDir.empty()) return Error(res, 404, "the game's page is not installed on this service");
      ServeFile(res, config.siteDir, req.matches[1]);
    });
  }

  std::filesystem::path MoviePath(std::int64_t id) const { return config.dataDir / "movies" / (std::to_string(id) + ".gif"); }

  void AnswerJob(httplib::Response& res, const Job& job, bool fresh) {
    switch (job.state) {
      case JobState::Accepted: {
        const auto run = storage->GetRun(job.id);
        if (!run) return Error(res, 410, "this run was removed from the table");
        json body = RunJson(*run);
        body["state"] = "accepted";
        res.set_header("Location", "/api/runs/" + std::to_string(job.id));
        return Json(res, fresh ? 201 : 200, body);
      }
      case JobState::Refused:
      case JobState::Failed:
        return Json(res, job.httpStatus ? job.httpStatus : 422, {{"error", job.error}, {"id", job.id}, {"state", JobStateName(job.state)}});
      case JobState::Queued:
      case JobState::Running: {
        const std::string url = "/api/jobs/" + std::to_string(job.id);
        res.set_header("Location", url);
        res.set_header("Retry-After", "2");
        return Json(res, 202, {{"id", job.id}, {"state", JobStateName(job.state)}, {"url", url}});
      }
    }
  }

  void Submit(const httplib::Request& req, httplib::Response& res) {
    metrics.Submitted();
    const std::string address = ClientAddress(req);
    std::string name, recording;
    if (req.is_multipart_form_data()) {
      if (req.has_file("name")) name = req.get_file_value("name").content;
      if (req.has_file("recording")) recording = req.get_file_value("recording").content;
      if (req.files.size() > 2) return Error(res, 400, "the form holds only name and recording", "bad_form");
    } else {
      recording = req.body;
    }
    if (req.has_param("name")) name = req.get_param_value("name");
    if (const auto bad = CheckName(name)) return Error(res, bad->httpStatus, bad->error, "bad_name");
    if (const auto bad = CheckRecording(recording)) return Error(res, bad->httpStatus, bad->error, ReasonLabel(bad->httpStatus, bad->error));
    if (!limiter.Allow(address)) {
      res.set_header("Retry-After", "60");
      return Error(res, 429, "too many submissions from your address; try again in a minute", "rate_limited");
    }
    const EnqueueResult queued = storage->Enqueue({name, recording, Sha256Hex(recording), address, NowMs()});
    if (queued.kind == EnqueueResult::Kind::InTable) {
      metrics.Refused("duplicate");
      return Json(res, 409, {{"error", "this recording is already in the table"}, {"id", queued.id}});
    }
    if (queued.kind == EnqueueResult::Kind::Queued) {
      Log("queued job " + std::to_string(queued.id) + " from " + address);
      changed.notify_all();
    }
    // Wait a little for the verdict, so that most submissions get it at once.
    const auto deadline = Clock::now() + config.answerWait;
    std::optional<Job> job = storage->GetJob(queued.id);
    while (job && (job->state == JobState::Queued || job->state == JobState::Running) && Clock::now() < deadline) {
      {
        std::unique_lock lock(mutex);
        changed.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(250)));
        if (stopping) break;
      }
      job = storage->GetJob(queued.id);
    }
    if (!job) return Error(res, 500, "the submission was lost");
    if (job->state == JobState::Refused || job->state == JobState::Failed) metrics.Refused(ReasonLabel(job->httpStatus, job->error));
    AnswerJob(res, *job, queued.kind == EnqueueResult::Kind::Queued || job->state != JobState::Accepted);
  }

  void Movie(const httplib::Request& req, httplib::Response& res) {
    const auto id = ParseId(req.matches[1]);
    const auto run = id ? storage->GetRun(*id) : std::nullopt;
    if (!run) return Error(res, 404, "no such run");
    const auto path = MoviePath(*id);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
      std::lock_guard lock(movieMutex);
      if (!std::filesystem::is_regular_file(path, ec)) {
        const auto recording = storage->GetRecording(*id);
        if (!recording) return Error(res, 404, "no such run");
        // The first five minutes at most: a preview, and a bounded file.
        const std::uint64_t until = static_cast<std::uint64_t>(std::clamp<std::int64_t>(run->run.lengthMs, 1, 300'000));
        if (const auto why = MakeMovie(config.verifier, *recording, until, path)) {
          Log("movie of run " + std::to_string(*id) + " failed: " + *why);
          return Error(res, 500, *why);
        }
      }
    }
    ServeFile(res, path.parent_path(), path.filename().string());
    res.set_header("Cache-Control", "public, max-age=86400");
    res.set_header("Content-Type", "image/gif");
  }

  // --- the workers ---
  void WorkerLoop(int index) {
    const std::string me = workerPrefix + std::to_string(index);
    auto lastRequeue = Clock::time_point{};
    while (true) {
      {
        std::lock_guard lock(mutex);
        if (stopping) return;
      }
      std::optional<ClaimedJob> job;
      try {
        if (Clock::now() - lastRequeue > std::chrono::seconds(5)) {
          lastRequeue = Clock::now();
          if (const int n = storage->RequeueExpired(NowMs(), config.maxAttempts)) Log("requeued " + std::to_string(n) + " expired job(s)");
        }
        job = storage->ClaimJob(me, config.lease, NowMs());
      } catch (const StorageError& e) {
        Log(std::string("worker ") + me + ": " + e.what());
      }
      if (!job) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(1));  // another process may queue jobs too
        continue;
      }
      const auto started = Clock::now();
      const Verdict verdict = Verify(config.verifier, job->recording);
      const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
      metrics.Verified(JobStateName(verdict.state), seconds, static_cast<double>(verdict.cpuMs) / 1000.0);
      bool written = false;
      for (int attempt = 0; attempt < 20 && !written; ++attempt) {
        try {
          if (!storage->FinishJob(job->id, me, verdict, NowMs())) Log("job " + std::to_string(job->id) + ": lease lost, result dropped");
          written = true;
        } catch (const StorageError& e) {
          Log(std::string("worker ") + me + ": cannot write job " + std::to_string(job->id) + ": " + e.what());
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
      }
      char line[512];
      std::snprintf(line, sizeof line, "verified job %lld: %s, %zu game(s), score %d, %lld ms emulated, cpu %lld ms, wall %.0f ms",
                    static_cast<long long>(job->id), JobStateName(verdict.state), verdict.games.size(),
                    verdict.games.empty() ? 0 : *std::max_element(verdict.games.begin(), verdict.games.end()),
                    static_cast<long long>(verdict.lengthMs), static_cast<long long>(verdict.cpuMs), seconds * 1000);
      Log(std::string(line) + (verdict.error.empty() ? "" : ": " + verdict.error));
      changed.notify_all();
    }
  }
};

Service::Service(ServiceConfig config, std::unique_ptr<Storage> storage) : impl_(std::make_unique<Impl>(std::move(config), std::move(storage))) {}

Service::~Service() { Stop(); }

bool Service::Bind() {
  if (impl_->config.port == 0) {
    impl_->boundPort = impl_->http.bind_to_any_port(impl_->config.listen);
    if (impl_->boundPort > 0) return true;
  } else if (impl_->http.bind_to_port(impl_->config.listen, impl_->config.port)) {
    impl_->boundPort = impl_->config.port;
    return true;
  }
  std::fprintf(stderr, "quelvarnostik-scores: cannot listen on %s port %d\n", impl_->config.listen.c_str(), impl_->config.port);
  return false;
}

int Service::port() const { return impl_->boundPort; }

void Service::Run() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) return;
    for (int i = 0; i < impl_->config.workers; ++i) impl_->workers.emplace_back([this, i] { impl_->WorkerLoop(i); });
  }
  impl_->http.listen_after_bind();
  Stop();
}

void Service::Stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    workers.swap(impl_->workers);
  }
  impl_->changed.notify_all();
  impl_->storage->OnChange({});
  impl_->http.stop();
  // A worker in the middle of a replay finishes it and writes its verdict.
  for (auto& t : workers) t.join();
}

}  // namespace qv::scores
