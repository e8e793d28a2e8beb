// quelvarnostik-scores as a client meets it: a real process on 127.0.0.1
// over a real SQLite file, fed recordings made from the scripted games the
// other suites play, and compared with what quelvarnostik-replay --summary
// prints for the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "finished_game.h"
#include "hosts/common/scripts/replay_rules.h"
#include "replay/recording_check.h"
#include "running_service.h"
#include "support/http_client.h"
#include "support/replay_runner.h"
#include "support/scratch_dir.h"

namespace qv::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// A script of the golden runs.
std::string ScriptFile(const std::string& name) {
  const std::string text = ReadAll(fs::path(QV_SOURCE_DIR) / "tests/golden/scripts" / name);
  if (text.empty()) throw std::runtime_error("no script tests/golden/scripts/" + name);
  return text;
}

// Each game's score as the runner prints it for `recording`.
std::vector<int> RunnerScores(const std::string& recording) {
  ScratchDir work;
  work.AddCharSet();
  const Outcome o = RunReplay(work.path(), "--summary --until 7200000", recording);
  std::vector<int> games;
  const std::regex game(R"(game \d+: score (\d+), high score \d+)");
  for (std::sregex_iterator it(o.out.begin(), o.out.end(), game), end; it != end; ++it) games.push_back(std::stoi((*it)[1]));
  return games;
}

struct Answer {
  int status = 0;
  json body;
  std::string raw;
  HttpHeaders headers;
};

class ScoresTest : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> args = {}) { service_ = std::make_unique<RunningService>(dir_ / "data", std::move(args)); }
  void TearDown() override {
    if (HasFailure() && service_) std::cerr << "service log:\n" << service_->Log();
  }
  static Answer From(const std::optional<HttpReply>& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.raw = r->body;
    a.headers = r->headers;
    a.body = json::parse(r->body, nullptr, false);
    return a;
  }
  Answer Send(const std::string& method, const std::string& path, const HttpHeaders& headers = {}, const std::string& body = "",
              const std::string& contentType = "") {
    return From(HttpRequest(service_->port(), method, path, headers, body, contentType));
  }
  // A submission as the pages send it: with the player key the service gave
  // for the name, once it gave one.
  Answer Submit(const std::string& recording, const std::string& name = "tester", HttpHeaders headers = {}) {
    const bool keyed = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "X-Player-Key"; });
    if (const auto key = keys_.find(name); key != keys_.end() && !keyed) headers.emplace_back("X-Player-Key", key->second);
    Answer a = Send("POST", "/api/runs?name=" + UrlEncode(name), headers, recording, "text/plain");
    if (a.body.is_object() && a.body.contains("player_key")) keys_[name] = a.body["player_key"];
    return a;
  }
  Answer Get(const std::string& path) { return Send("GET", path); }
  std::string Header(const Answer& a, std::string_view name) { return HttpReply{a.status, a.headers, a.raw}.Header(name); }

  ScratchDir dir_;
  std::unique_ptr<RunningService> service_;
  std::map<std::string, std::string> keys_;  // each name's player key
};

TEST_F(ScoresTest, ScriptedGamesScoreWhatTheRunnerPrints) {
  Start();
  int accepted = 0;
  for (const char* script : {"long-play.txt", "game-over.txt", "same-run.txt", "no-then-yes.txt", "held-n.txt", "break-in-play.txt"}) {
    SCOPED_TRACE(script);
    const std::string recording = RecordingOf(ScriptFile(script));
    const std::vector<int> games = RunnerScores(recording);
    const Answer a = Submit(recording, std::string("player ") + script);
    if (games.empty()) {  // no game ends in it
      EXPECT_EQ(a.status, 422);
      EXPECT_NE(a.body.value("error", "").find("no finished game"), std::string::npos) << a.raw;
      continue;
    }
    ++accepted;
    ASSERT_EQ(a.status, 201) << a.raw;
    EXPECT_EQ(a.body["games"].get<std::vector<int>>(), games);
    EXPECT_EQ(a.body["score"].get<int>(), *std::max_element(games.begin(), games.end()));
    EXPECT_EQ(a.body["name"], std::string("player ") + script);
    const Answer entry = Get("/api/runs/" + std::to_string(a.body["id"].get<long long>()));
    EXPECT_EQ(entry.body["score"], a.body["score"]);
    EXPECT_EQ(entry.body["rank"], a.body["rank"]);
    const Answer replay = Get("/api/runs/" + std::to_string(a.body["id"].get<long long>()) + "/replay");
    EXPECT_EQ(replay.raw, recording);
  }
  EXPECT_GE(accepted, 2);

  // The table: best first, ranks 1.., equal scores in submission order.
  const Answer table = Get("/api/scores?limit=500");
  ASSERT_EQ(table.status, 200);
  EXPECT_EQ(table.body["total"].get<int>(), accepted);
  int rank = 0, previous = INT32_MAX;
  long long previousId = 0;
  for (const auto& s : table.body["scores"]) {
    EXPECT_EQ(s["rank"].get<int>(), ++rank);
    EXPECT_LE(s["score"].get<int>(), previous);
    if (s["score"].get<int>() == previous) {
      EXPECT_GT(s["id"].get<long long>(), previousId);
    }
    previous = s["score"].get<int>();
    previousId = s["id"].get<long long>();
    EXPECT_TRUE(s.contains("date") && s.contains("length_ms") && s.contains("name"));
  }
  const Answer paged = Get("/api/scores?limit=1&offset=1");
  ASSERT_EQ(paged.body["scores"].size(), 1u);
  EXPECT_EQ(paged.body["scores"][0]["rank"], 2);
}

TEST_F(ScoresTest, OnlyTheReplayDecidesTheScore) {
  Start();
  const std::string recording = RecordingOf(ScriptFile("long-play.txt"));
  const Answer original = Submit(recording);
  ASSERT_EQ(original.status, 201) << original.raw;

  // A claimed high score is a comment to the replay: the same game, entered already.
  const Answer boasting = Submit(RecordingOf(ScriptFile("long-play.txt"), 32000));
  ASSERT_EQ(boasting.status, 409) << boasting.raw;
  EXPECT_EQ(boasting.body["id"], original.body["id"]);

  // The same bytes again are the same entry.
  const Answer again = Submit(recording, "someone else");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["id"], original.body["id"]);

  // An edited key plays another game: the score is what the runner makes of it.
  std::string edited = recording;
  for (const auto& [from, to] : {std::pair{"600 press left", "600 press right"}, std::pair{"900 release left", "900 release right"}}) {
    const auto at = edited.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    edited.replace(at, std::string(from).size(), to);
  }
  const std::vector<int> games = RunnerScores(edited);
  ASSERT_FALSE(games.empty());
  ASSERT_NE(games, original.body["games"].get<std::vector<int>>()) << "the edit should change the play";
  const Answer changed = Submit(edited);
  ASSERT_EQ(changed.status, 201) << changed.raw;
  EXPECT_EQ(changed.body["games"].get<std::vector<int>>(), games);
}

TEST_F(ScoresTest, BadSubmissionsAreRefusedWithTheirReason) {
  Start({"--rate-limit", "0", "--max-minutes", "120"});
  const std::string good = RecordingOf(ScriptFile("long-play.txt"));
  const std::string header = RecordingHeader() + "\n";
  std::string cut = good.substr(0, good.rfind("quit"));  // the last line's half
  std::string noQuit = good.substr(0, good.rfind('\n', good.size() - 2) + 1);
  struct Case {
    const char* what;
    std::string body;
    std::string name;
    int status;
    const char* error;  // a part of the error message
  };
  const Case cases[] = {
      {"empty body", "", "n", 400, "empty"},
      {"not a recording", "hello\n", "n", 422, "line 1: a recording opens with"},
      {"a binary file", std::string("\x7f" "ELF\x02\x01\x01\0\0", 9), "n", 422, "line 1: a byte that is not text"},
      {"a malformed line", header + "abc press y\n1000 quit\n", "n", 422, "line 2: 'abc' is not a time"},
      {"an unknown key", header + "100 press q!\n1000 quit\n", "n", 422, "line 2: unknown key"},
      {"cut in a line", cut, "n", 422, "without a line break"},
      {"cut before its quit", noQuit, "n", 422, "closing 'quit'"},
      {"another version", "# QUELVARNOSTIK replay, version 0.1\n100 quit\n", "n", 422, "line 1: a recording made by version '0.1'"},
      {"other rules", "# QUELVARNOSTIK replay, rules 999\n100 quit\n", "n", 422, "line 1: a recording made by replay rules '999'"},
      {"a dump line", header + "100 dump ../x.txt\n1000 quit\n", "n", 422, "line 2: 'dump'"},
      {"a wait that never ends", header + "100000000 quit\n", "n", 422, "runs past 120 minutes"},
      {"no game in it", header + "5000 quit\n", "n", 422, "no finished game"},
      {"too large", header + std::string(300 * 1024, '#') + "\n", "n", 413, "256 KiB"},
      {"no name", good, "", 400, "name"},
      {"a name too long", good, std::string(25, 'x'), 400, "longer than 24"},
      {"a name with a control character", good, "a\tb", 400, "not printable"},
      {"a name of blanks", good, "   ", 400, "blanks"},
      {"a name that is not UTF-8", good, "\xff\xfe", 400, "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Submit(c.body, c.name);
    EXPECT_EQ(a.status, c.status) << a.raw;
    ASSERT_TRUE(a.body.is_object()) << a.raw;
    EXPECT_NE(a.body.value("error", "").find(c.error), std::string::npos) << a.body.value("error", "");
  }
  EXPECT_EQ(Get("/api/scores").body["total"], 0);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "x.txt"));
  EXPECT_EQ(Get("/healthz").status, 200);  // still up

  const std::string metrics = Get("/metrics").raw;
  EXPECT_NE(metrics.find("qv_refusals_total{reason=\"bad_name\"} 5"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("qv_refusals_total{reason=\"too_large\"}"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("qv_verification_seconds_count"), std::string::npos) << metrics;
}

TEST_F(ScoresTest, AReplayThatWouldTakeTooMuchCpuIsStopped) {
  Start({"--cpu-limit", "1"});
  // Games started again and again for two hours of emulated time: far more
  // than a CPU second of replay.
  std::string recording = RecordingHeader() + "\n400 press y\n450 release y\n";
  std::uint64_t t = 3000;
  for (; t < 7'100'000; t += 3000) recording += std::to_string(t) + " press y\n" + std::to_string(t + 50) + " release y\n";
  recording += std::to_string(t) + " quit\n";
  const Answer a = Submit(recording);
  EXPECT_EQ(a.status, 422) << a.raw;
  EXPECT_NE(a.body.value("error", "").find("CPU"), std::string::npos) << a.raw;
  EXPECT_EQ(Get("/healthz").status, 200);
}

TEST_F(ScoresTest, SubmissionsFromOneAddressAreLimitedBehindATrustedProxyToo) {
  Start({"--rate-limit", "2", "--trusted-proxy", "127.0.0.1"});
  const std::string header = RecordingHeader() + "\n";
  const auto from = [](const char* address) { return HttpHeaders{{"X-Forwarded-For", address}}; };
  // Cheap refusals by the replay still count: the limit is on submissions.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Submit(header + std::to_string(5000 + i) + " quit\n", "n", from("198.51.100.7")).status, 422);
  const Answer limited = Submit(header + "6000 quit\n", "n", from("198.51.100.7"));
  EXPECT_EQ(limited.status, 429) << limited.raw;
  EXPECT_NE(limited.body.value("error", "").find("too many"), std::string::npos);
  // Another address behind the same proxy is not held back; a forged hop in front changes nothing.
  EXPECT_EQ(Submit(header + "7000 quit\n", "n", from("198.51.100.8")).status, 422);
  EXPECT_EQ(Submit(header + "8000 quit\n", "n", from("203.0.113.1, 198.51.100.7")).status, 429);
}

TEST_F(ScoresTest, TheTableOutlivesARestartAndEntriesGoOnlyWithTheAdminToken) {
  dir_.Write("token", "an-admin-token-of-some-length\n");
  Start({"--admin-token-file", (dir_ / "token").string()});
  std::vector<long long> ids;
  for (const char* script : {"long-play.txt", "no-then-yes.txt"}) {
    const Answer a = Submit(RecordingOf(ScriptFile(script)));
    ASSERT_EQ(a.status, 201) << a.raw;
    ids.push_back(a.body["id"].get<long long>());
  }
  const Answer before = Get("/api/scores");
  service_->Restart();
  const Answer after = Get("/api/scores");
  EXPECT_EQ(after.body, before.body);

  const std::string path = "/api/runs/" + std::to_string(ids[0]);
  EXPECT_EQ(Send("DELETE", path).status, 401);
  EXPECT_EQ(Send("DELETE", path, {{"Authorization", "Bearer wrong-token-of-some-length"}}).status, 401);
  const HttpHeaders admin = {{"Authorization", "Bearer an-admin-token-of-some-length"}};
  EXPECT_EQ(Send("DELETE", path, admin).status, 200);
  EXPECT_EQ(Get(path).status, 404);
  EXPECT_EQ(Send("DELETE", path, admin).status, 404);
  EXPECT_EQ(Get("/api/scores").body["total"], 1);
  EXPECT_EQ(Get("/api/runs/" + std::to_string(ids[1])).body["rank"], 1);
  EXPECT_EQ(service_->Stop(), 0);
}

TEST_F(ScoresTest, PagesAndMoviesComeWithTheirHeaders) {
  Start();
  const std::string recording = RecordingOf(ScriptFile("long-play.txt"));
  // The page's upload: a form with the name and the file.
  const auto [form, formType] = MultipartForm({{"name", "form player", ""}, {"recording", recording, "replay.txt"}});
  const Answer a = Send("POST", "/api/runs", {}, form, formType);
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["name"], "form player");
  const std::string id = std::to_string(a.body["id"].get<long long>());

  const Answer page = Get("/");
  EXPECT_EQ(page.status, 200);
  const std::string csp = Header(page, "Content-Security-Policy");
  EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
  EXPECT_EQ(Header(page, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(Get("/table.js").status, 200);
  EXPECT_EQ(Get("/../CMakeLists.txt").status, 404);
  EXPECT_EQ(Get("/game/index.html").status, 404);  // no web build given

  const Answer movie = Get("/api/runs/" + id + "/movie.gif");
  ASSERT_EQ(movie.status, 200) << movie.raw;
  EXPECT_EQ(Header(movie, "Content-Type"), "image/gif");
  const HttpReply movieHeaders{movie.status, movie.headers, ""};
  EXPECT_EQ(movieHeaders.Count("Content-Type"), 1);
  EXPECT_EQ(movieHeaders.Count("Cache-Control"), 1);
  EXPECT_EQ(Header(movie, "Cache-Control"), "public, max-age=86400");
  EXPECT_EQ(movie.raw.substr(0, 6), "GIF89a");
  EXPECT_TRUE(fs::exists(dir_ / "data" / "movies" / (id + ".gif")));  // kept for the next request
  EXPECT_EQ(Get("/api/runs/" + id + "/movie.gif").raw, movie.raw);
  EXPECT_EQ(Get("/api/runs/999/movie.gif").status, 404);

  for (const char* bad : {"/api/scores?limit=0", "/api/scores?limit=x", "/api/scores?offset=-1"}) EXPECT_EQ(Get(bad).status, 400) << bad;
  EXPECT_EQ(Get("/api/jobs/" + id).body["state"], "accepted");
  EXPECT_EQ(Get("/api/jobs/424242").status, 404);
}

TEST_F(ScoresTest, ASlowVerdictIsAnsweredWithAUrlToAskAgain) {
  Start({"--answer-wait", "0", "--workers", "1"});
  const Answer a = Submit(RecordingOf(ScriptFile("long-play.txt")));
  ASSERT_EQ(a.status, 202) << a.raw;
  // The address to ask again carries the new name's key, shown with the verdict once.
  const std::string url = a.body["url"];
  EXPECT_EQ(url, "/api/jobs/" + std::to_string(a.body["id"].get<long long>()) + "?player_key=" + a.body["player_key"].get<std::string>());
  Answer polled;
  for (int i = 0; i < 600; ++i) {
    polled = Get(url);
    if (polled.status != 202) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(polled.status, 201) << polled.raw;
  EXPECT_EQ(polled.body["state"], "accepted");
  EXPECT_EQ(polled.body["rank"], 1);
  EXPECT_EQ(polled.body["player_key"], a.body["player_key"]);
  // Without the key, the same job is the entry alone.
  const Answer plain = Get("/api/jobs/" + std::to_string(a.body["id"].get<long long>()));
  EXPECT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.body.contains("player_key"));
}

TEST(ScoresCommandLine, WhatCannotBeServedEndsWithAMessageAndAStatus) {
  ScratchDir dir;
  dir.Write("short-token", "abc\n");
  dir.Write("a-file", "x");
  dir.MakeDir("empty");
  RunningService running(dir / "running");
  const std::string exe = std::string(QV_BUILD_DIR) + "/quelvarnostik-scores";
  const struct {
    std::string args;
    const char* message;
  } cases[] = {
      {"--port 70000", "--port"},
      {"--role boss", "--role"},
      {"--database postgresql://127.0.0.1:1/scores", "cannot reach the database"},
      {"--runner " + Quote(dir / "none"), "cannot run"},
      {"--admin-token-file " + Quote(dir / "none"), "cannot read the admin token"},
      {"--admin-token-file " + Quote(dir / "short-token"), "shorter than 16"},
      {"--site-dir " + Quote(dir / "empty"), "no game page"},
      {"--data " + Quote(dir / "a-file"), "cannot make the data folder"},
      {"--database " + Quote(dir / "empty"), "cannot open the database"},
      {"--port " + std::to_string(running.port()), "cannot listen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command = Quote(exe) + " --data " + Quote(dir / "data") + " " + c.args + " 2>&1 </dev/null";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_TRUE(p);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    const int raw = pclose(p);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) != 0) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace qv::test
