// A fair table, tried as a cheat or a pest would try it, against the real
// service (on SQLite here, on PostgreSQL in tests/postgres): a game is entered
// once, by its player; what the keeper removes stays out; the service never
// blames a recording for its own faults; nobody's work crowds out anyone
// else's.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "running_service.h"
#include "support/http_client.h"
#include "support/scratch_dir.h"

namespace qv::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Fingerprinted(const std::string& name) {
  const std::string text = ReadAll(fs::path(QV_SOURCE_DIR) / "tests/golden/fingerprint" / name);
  if (text.empty()) throw std::runtime_error("no tests/golden/fingerprint/" + name);
  return text;
}

// `recording` with its closing quit moved `laterMs` later.
std::string QuitLater(std::string recording, int laterMs) {
  const auto at = recording.rfind('\n', recording.size() - 2) + 1;
  const auto ms = std::stoll(recording.substr(at));
  return recording.substr(0, at) + std::to_string(ms + laterMs) + " quit\n";
}

struct Answer {
  int status = 0;
  json body;
  std::string raw;
  HttpHeaders headers;
  std::string Header(std::string_view name) const { return HttpReply{status, headers, raw}.Header(name); }
};

class FairTable : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> args = {}) { service_ = std::make_unique<RunningService>(dir_ / "data", std::move(args)); }
  void TearDown() override {
    if (HasFailure() && service_) std::cerr << "service log:\n" << service_->Log();
  }
  Answer Send(const std::string& method, const std::string& path, const HttpHeaders& headers = {}, const std::string& body = "") {
    HttpConnection c(service_->port(), 120);
    const auto r = c.Request(method, path, headers, body, body.empty() ? "" : "text/plain");
    Answer a;
    if (!r) return a;
    a.status = r->status, a.raw = r->body, a.headers = r->headers;
    a.body = json::parse(r->body, nullptr, false);
    return a;
  }
  Answer Submit(const std::string& recording, const std::string& name, HttpHeaders headers = {}) {
    return Send("POST", "/api/runs?name=" + UrlEncode(name), headers, recording);
  }
  static HttpHeaders Key(const std::string& key) { return {{"X-Player-Key", key}}; }
  // A runner at a path of the test's, pointed at `target` (the service reads it anew for each replay).
  fs::path Runner(const fs::path& target) {
    const fs::path link = dir_ / "runner";
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(target, link);
    return link;
  }
  int Refusals(const std::string& reason) {
    const std::string metrics = Send("GET", "/metrics").raw;
    const std::string label = "qv_refusals_total{reason=\"" + reason + "\"} ";
    const auto at = metrics.find(label);
    return at == std::string::npos ? 0 : std::atoi(metrics.c_str() + at + label.size());
  }

  ScratchDir dir_;
  std::unique_ptr<RunningService> service_;
};

TEST_F(FairTable, AGameIsEnteredOnceWhateverItsBytesAndWhatTheKeeperRemovesStaysOut) {
  dir_.Write("token", "an-admin-token-of-some-length\n");
  Start({"--rate-limit", "0", "--admin-token-file", (dir_ / "token").string()});
  const std::string game = Fingerprinted("game.txt");
  const Answer original = Submit(game, "Topper");
  ASSERT_EQ(original.status, 201) << original.raw;
  const auto id = original.body["id"];
  EXPECT_TRUE(original.body.contains("player_key"));

  // The top entry downloaded, edited where the program did not look, and sent as someone else's.
  const struct {
    const char* what;
    std::string recording;
  } copies[] = {
      {"the same bytes", game},
      {"a comment", Fingerprinted("same-comment.txt")},
      {"CRLF line ends", Fingerprinted("same-crlf.txt")},
      {"a blank line", Fingerprinted("same-blank-line.txt")},
      {"a leading zero", Fingerprinted("same-leading-zero.txt")},
      {"every time 1 ms later", Fingerprinted("same-every-time-1ms-later.txt")},
      {"keys after the game ended", Fingerprinted("same-keys-after-the-end.txt")},
      {"the closing quit 500 ms later", QuitLater(game, 500)},
  };
  int n = 0;
  for (const auto& c : copies) {
    SCOPED_TRACE(c.what);
    const Answer a = Submit(c.recording, "copycat " + std::to_string(++n));
    EXPECT_EQ(a.status, 409) << a.raw;
    EXPECT_EQ(a.body["id"], id) << a.raw;
  }
  // A key moved into a frame the game read is another game.
  const Answer other = Submit(Fingerprinted("other-key-moved.txt"), "Topper", Key(original.body["player_key"]));
  ASSERT_EQ(other.status, 201) << other.raw;
  EXPECT_FALSE(other.body.contains("player_key"));  // the name had its key already
  EXPECT_EQ(Send("GET", "/api/scores").body["total"], 2);

  const Answer removed = Send("DELETE", "/api/runs/" + id.dump(), {{"Authorization", "Bearer an-admin-token-of-some-length"}});
  ASSERT_EQ(removed.status, 200) << removed.raw;
  // Removed: sent again, its bytes or an edited copy, it stays out.
  for (const std::string& again : {game, Fingerprinted("same-comment.txt")}) {
    const Answer a = Submit(again, "Topper", Key(original.body["player_key"]));
    EXPECT_EQ(a.status, 410) << a.raw;
    EXPECT_EQ(a.body["id"], id) << a.raw;
  }
}

TEST_F(FairTable, RacingCopiesOfOneGameMakeOneEntry) {
#ifdef __SANITIZE_ADDRESS__
  // Two confined replays started at once by a sanitized service: now and then
  // AddressSanitizer in the runner cannot find its main stack and reports a
  // stack overflow of its own making at the program's first unwinding, which
  // the service rightly takes for its own fault. The race itself is the
  // storage's and is checked in the normal build.
  GTEST_SKIP() << "sanitized replays started together misreport their stack";
#endif
  Start({"--rate-limit", "0", "--queue-per-address", "100", "--queue-per-name", "100", "--workers", "2"});
  // The same bytes fifty times, and ten copies of one game in bytes of their own, all at once.
  const std::string game = Fingerprinted("other-key-moved.txt");
  std::vector<std::string> sent(50, game);
  for (int i = 0; i < 10; ++i) sent.push_back(QuitLater(Fingerprinted("game.txt"), 100 * (i + 1)));
  std::vector<Answer> answers(sent.size());
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < sent.size(); ++i)
    clients.emplace_back([&, i] { answers[i] = Submit(sent[i], "racer " + std::to_string(i)); });
  for (auto& c : clients) c.join();
  for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 50}, {50, sent.size()}}) {
    std::map<int, int> statuses;
    std::set<std::string> ids;
    for (std::size_t i = from; i < to; ++i) {
      ++statuses[answers[i].status];
      ids.insert(answers[i].body.value("id", json()).dump());
    }
    EXPECT_EQ(statuses[201], 1);
    EXPECT_EQ(statuses[409], static_cast<int>(to - from) - 1);
    EXPECT_EQ(ids.size(), 1u) << "every answer names the one entry";
  }
  EXPECT_EQ(Send("GET", "/api/scores").body["total"], 2);
}

TEST_F(FairTable, ANameIsItsFirstPlayersAndNamesThatCannotBeSeenOrThatImitateAreRefused) {
  Start({"--rate-limit", "0"});
  const Answer first = Submit(Fingerprinted("game.txt"), "Zo\xc3\xab");  // Zoë, precomposed
  ASSERT_EQ(first.status, 201) << first.raw;
  const std::string key = first.body["player_key"];
  EXPECT_GE(key.size(), 43u);
  const std::string another = Fingerprinted("other-key-moved.txt");
  const struct {
    const char* what;
    std::string name;
    HttpHeaders headers;
    int status;
    const char* error;
  } cases[] = {
      {"the name without its key", "Zo\xc3\xab", {}, 403, "belongs to another player"},
      {"another case", "ZO\xc3\x8b", {}, 403, "belongs to another player"},
      {"decomposed", "Zoe\xcc\x88", {}, 403, "belongs to another player"},
      {"a wrong key", "Zo\xc3\xab", Key("not-the-key"), 403, "not the key"},
      {"a lookalike: Cyrillic o", "Z\xd0\xbe\xc3\xab", {}, 403, "looks like"},
      {"an invisible character", "Zo\xc3\xab\xe2\x80\x8b", {}, 400, "U+200B"},
      {"a Hangul filler", "\xe3\x85\xa4", {}, 400, "U+3164"},
      {"a braille blank", "\xe2\xa0\x80", {}, 400, "U+2800"},
      {"a tag character", "ab\xf3\xa0\x81\x81", {}, 400, "U+E0041"},
      {"a bare combining mark", "\xcc\x81" "ab", {}, 400, "combining mark"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Submit(another, c.name, c.headers);
    EXPECT_EQ(a.status, c.status) << a.raw;
    EXPECT_NE(a.body.value("error", "").find(c.error), std::string::npos) << a.raw;
  }
  // The key holder plays under the name in any of its forms, and under a lookalike of it.
  const Answer mine = Submit(another, "ZOE\xcc\x88", Key(key));
  EXPECT_EQ(mine.status, 201) << mine.raw;
  EXPECT_EQ(Send("GET", "/api/scores").body["total"], 2);
}

TEST_F(FairTable, WhatCanBeKnownBeforeAReplayIsRefusedAtOnceAndEverySubmissionCounts) {
  Start({"--rate-limit", "4", "--max-minutes", "1", "--workers", "0"});  // no worker: nothing is replayed here
  const std::string header = "# QUELVARNOSTIK replay, rules 1\n";
  const struct {
    const char* what;
    std::string recording;
    const char* error;
  } cases[] = {
      {"past --max-minutes", header + "400 press y\n450 release y\n60001 quit\n", "runs past 1 minutes"},
      {"a type line", header + "400 type " + std::string(4000, 'y') + "\n1000 quit\n", "line 2: a 'type' line"},
      {"a dump line", header + "400 dump x.txt\n1000 quit\n", "line 2: 'dump'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Submit(c.recording, "pest");
    EXPECT_EQ(a.status, 422) << a.raw;
    EXPECT_NE(a.body.value("error", "").find(c.error), std::string::npos) << a.raw;
  }
  // A bad name counts too: the fifth submission of the minute is refused whatever it holds.
  EXPECT_EQ(Submit(Fingerprinted("game.txt"), "\xe3\x85\xa4").status, 400);
  const Answer limited = Submit(Fingerprinted("game.txt"), "pest");
  EXPECT_EQ(limited.status, 429) << limited.raw;
  EXPECT_EQ(limited.Header("Retry-After"), "60");
  EXPECT_EQ(service_->Log().find("queued job"), std::string::npos) << "nothing was queued";
}

TEST_F(FairTable, EachAddressAndNameHasAFewJobsWaitingAndAFullQueueSays503) {
  Start({"--rate-limit", "0", "--workers", "0", "--answer-wait", "0", "--queue-per-address", "2", "--queue-per-name", "2",
         "--queue-limit", "6", "--trusted-proxy", "127.0.0.1"});
  const auto from = [](const char* address) { return HttpHeaders{{"X-Forwarded-For", address}}; };
  const auto game = [](int i) { return QuitLater(Fingerprinted("game.txt"), 10 * i); };
  const struct {
    const char* name;
    const char* address;
    int status;
  } submissions[] = {
      {"a1", "198.51.100.1", 202},
      {"a2", "198.51.100.1", 202},
      {"a3", "198.51.100.1", 429},           // the address has two waiting
      {"b1", "2001:db8:1:2::1", 202},
      {"b2", "2001:db8:1:2::99", 202},
      {"b3", "2001:db8:1:2:ffff::1", 429},   // one subscriber's /64 is one address
      {"a1", "192.0.2.50", 202},
      {"a1", "192.0.2.51", 429},             // the name has two waiting
      {"c1", "203.0.113.1", 202},
      {"d1", "203.0.113.2", 503},            // the whole queue is full
  };
  int i = 0;
  for (const auto& s : submissions) {
    SCOPED_TRACE(std::string(s.name) + " from " + s.address);
    const Answer a = Submit(game(++i), s.name, from(s.address));
    EXPECT_EQ(a.status, s.status) << a.raw;
    if (s.status != 202) {
      EXPECT_FALSE(a.Header("Retry-After").empty());
    }
  }
}

TEST_F(FairTable, AReplayKilledFromOutsideOrARunnerThatCannotStartIsTheServicesFaultNeverTheRecordings) {
  // Runners the replay's own user may run, when the tests run as root.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const std::string game = Fingerprinted("game.txt");
  // A runner that cannot start: every attempt fails, the answer is 503 to try again, and nothing is refused.
  Start({"--rate-limit", "0", "--runner", Runner(QV_FAULT_RUNNER_MISSING).string(), "--answer-wait", "30"});
  const Answer failed = Submit(game, "patient");
  EXPECT_EQ(failed.status, 503) << failed.raw;
  EXPECT_FALSE(failed.Header("Retry-After").empty());
  EXPECT_EQ(Refusals("bad_recording") + Refusals("replay_limits"), 0);
  // The runner mended, the same bytes again: accepted.
  Runner(fs::path(QV_BUILD_DIR) / "quelvarnostik-replay");
  const Answer retried = Submit(game, "patient");
  EXPECT_EQ(retried.status, 201) << retried.raw;

  // A replay killed from outside: queued again at once, and the next attempt's verdict answers.
  service_.reset();
  Start({"--rate-limit", "0", "--runner", Runner(QV_FAULT_RUNNER_STUCK).string(), "--answer-wait", "0", "--workers", "1"});
  const Answer queued = Submit(Fingerprinted("other-key-moved.txt"), "patient too");
  ASSERT_EQ(queued.status, 202) << queued.raw;
  // The stuck replay, the service's child.
  pid_t child = 0;
  for (int i = 0; i < 200 && !child; ++i, std::this_thread::sleep_for(50ms)) {
    DIR* proc = opendir("/proc");
    while (const dirent* e = proc ? readdir(proc) : nullptr) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      int parent = 0;
      if (close != std::string::npos && std::sscanf(text.c_str() + close + 2, "%*c %d", &parent) == 1 && parent == service_->pid()) child = pid;
    }
    if (proc) closedir(proc);
  }
  ASSERT_GT(child, 0) << "no replay child";
  Runner(fs::path(QV_BUILD_DIR) / "quelvarnostik-replay");
  ASSERT_EQ(kill(child, SIGKILL), 0);
  const std::string url = "/api/jobs/" + queued.body["id"].dump();
  Answer verdict;
  for (int i = 0; i < 300 && (verdict = Send("GET", url)).status == 202; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(verdict.status, 200) << verdict.raw;
  EXPECT_EQ(verdict.body["state"], "accepted");
  EXPECT_NE(service_->Log().find("the replay was stopped by signal 9"), std::string::npos);
}

}  // namespace
}  // namespace qv::test
