// quelvarnostik-scores as an operator runs it on PostgreSQL: front-ends
// (--role api) and workers (--role worker) as separate processes sharing one
// database; a worker killed in the middle of a replay; the database stopped
// and started under load; a table copied over from SQLite. Every process is
// real, and the database is checked directly as well as through the API.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>
#include <regex>
#include <set>
#include <thread>

#include "game/program.h"
#include "storage/pg_storage.h"
#include "support/http_client.h"
#include "support/replay_runner.h"
#include "support/scratch_dir.h"
#include "test_database.h"

namespace qv::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kService = fs::path(QV_BUILD_DIR) / "quelvarnostik-scores";

// One process of the service in a process group of its own, as a service
// manager keeps it (a kill reaches the replay it runs too). Its standard
// error goes to `log`; its first line names the port it answers on.
class Process {
 public:
  Process(fs::path log, std::vector<std::string> args) : log_(std::move(log)) {
    args.insert(args.begin(), kService.string());
    args.insert(args.end(), {"--port", "0", "--listen", "127.0.0.1"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(out[1], 1);
      const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(fd, 2);
      close(out[0]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const auto colon = line.rfind(':');
    port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    if (port_ <= 0) {
      Stop();
      throw std::runtime_error("the service did not start: " + line + "\n" + Log());
    }
  }
  ~Process() { Stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int port() const { return port_; }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string Log() const { return ReadAll(log_); }

  // SIGTERM, as a service manager stops it; then whatever it left in its group.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    return Reap();
  }
  // SIGKILL to the whole group, in the middle of whatever it does.
  void Kill() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    Reap();
  }

 private:
  int Reap() {
    int raw = 0;
    waitpid(pid_, &raw, 0);
    kill(-pid_, SIGKILL);
    pid_ = -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }
  fs::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
};

struct Answer {
  int status = 0;  // 0: no answer
  json body;
  std::string raw;
  double seconds = 0;
};

Answer Ask(int port, const std::string& method, const std::string& path, const std::string& body = {}) {
  HttpConnection client(port, 60);
  const auto start = Clock::now();
  const auto r = method == "POST" ? client.Request("POST", path, {}, body, "text/plain") : client.Request("GET", path);
  Answer a;
  a.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!r) return a;
  a.status = r->status;
  a.raw = r->body;
  a.body = json::parse(r->body, nullptr, false);
  return a;
}

// A recording of one game: an arrow key held for two seconds from `atMs`,
// the program quit at `quitMs` (which makes each recording's bytes its own).
struct Play {
  std::string key;
  int atMs = 0;
  int quitMs = 0;
};
std::string RecordingOf(const Play& p) {
  return std::string("# QUELVARNOSTIK replay, version ") + ProgramVersion() + "\n420 press y\n440 release y\n" + std::to_string(p.atMs) +
         " press " + p.key + "\n" + std::to_string(p.atMs + 2000) + " release " + p.key + "\n" + std::to_string(p.quitMs) + " quit\n";
}
// The i-th of a family of plays: each its own game (its key held from its own
// moment, which the game reads), many of them of equal scores.
Play NthPlay(int i) {
  static const char* const keys[] = {"left", "right", "up", "down"};
  return {keys[i % 4], 1000 + (i / 4) * 100, 60'000 + i};
}

// The score the runner gives each kind of game, worked out once per kind.
int RunnerScore(const Play& p) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, int>, int> known;
  std::lock_guard lock(mutex);
  const auto key = std::make_pair(p.key, p.atMs);
  if (const auto it = known.find(key); it != known.end()) return it->second;
  ScratchDir work;
  work.AddCharSet();
  const Outcome o = RunReplay(work.path(), "--summary", RecordingOf({p.key, p.atMs, 60'000}));
  std::smatch m;
  if (!std::regex_search(o.out, m, std::regex(R"(game 1: score (\d+))"))) throw std::runtime_error("the runner printed no score: " + o.out);
  return known[key] = std::stoi(m[1]);
}

// Submits and, when the answer is 202, asks again until the verdict.
Answer SubmitAndWait(int port, const std::string& recording, const std::string& name) {
  Answer a = Ask(port, "POST", "/api/runs?name=" + name, recording);
  for (int i = 0; a.status == 202 && i < 600; ++i) {
    std::this_thread::sleep_for(100ms);
    const Answer polled = Ask(port, "GET", a.body["url"].get<std::string>());
    if (polled.status != 202) return polled;
  }
  return a;
}

// The sum of a counter over its labels, as /metrics shows it.
double MetricSum(int port, const std::string& name) {
  const Answer a = Ask(port, "GET", "/metrics");
  double sum = 0;
  std::istringstream in(a.raw);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name + "{") || line.starts_with(name + " ")) sum += std::stod(line.substr(line.rfind(' ') + 1));
  return sum;
}

// Waits until `done` holds (checked every 100 ms) or `limit` passes.
template <typename Done>
bool WaitFor(Done done, std::chrono::seconds limit) {
  for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(100ms))
    if (done()) return true;
  return done();
}

std::int64_t Count(const std::string& database, const std::string& sql) {
  pqxx::connection c(database);
  pqxx::nontransaction tx(c);
  return tx.exec_params1(sql)[0].as<std::int64_t>();
}

class ClusterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!HasFailure()) return;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().extension() == ".log") std::cerr << "--- " << entry.path().filename() << ":\n" << ReadAll(entry.path());
  }
  // A process of the service with its log and data folder in the test's folder.
  std::unique_ptr<Process> Start(const std::string& name, std::vector<std::string> args) {
    // These tests send many games from one address: its share of the queue is not what they test.
    args.insert(args.begin(), {"--queue-per-address", "1000", "--queue-per-name", "1000", "--queue-limit", "1000"});
    args.insert(args.end(), {"--data", (dir_ / name).string()});
    return std::make_unique<Process>(dir_ / (name + ".log"), std::move(args));
  }
  ScratchDir dir_;
};

// The scale-out shape: two front-ends and three workers, 200 submissions
// from concurrent clients split over both front-ends. Every one is verified
// exactly once, by some worker, and both front-ends show the same table.
TEST_F(ClusterTest, TwoFrontEndsAndThreeWorkersVerifyEachSubmissionOnce) {
  const std::string db = PostgresDatabase(dir_.path().string());
  // All five start at once: the schema is made once however they race.
  std::vector<std::future<std::unique_ptr<Process>>> starting;
  for (int i = 0; i < 2; ++i)
    starting.push_back(std::async(std::launch::async, [&, i] {
      return Start("api" + std::to_string(i), {"--role", "api", "--database", db, "--rate-limit", "0", "--answer-wait", "2"});
    }));
  for (int i = 0; i < 3; ++i)
    starting.push_back(std::async(std::launch::async, [&, i] {
      return Start("worker" + std::to_string(i), {"--role", "worker", "--workers", "1", "--database", db});
    }));
  std::vector<std::unique_ptr<Process>> processes;
  for (auto& s : starting) processes.push_back(s.get());
  const int api[2] = {processes[0]->port(), processes[1]->port()};
  for (const auto& p : processes) EXPECT_EQ(Ask(p->port(), "GET", "/healthz").status, 200);
  EXPECT_EQ(Ask(processes[2]->port(), "GET", "/api/scores").status, 404);  // a worker serves no API

  constexpr int kRuns = 200, kClients = 8;
  std::vector<Answer> answers(kRuns);
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t)
    clients.emplace_back([&, t] {
      for (int i = t; i < kRuns; i += kClients) answers[i] = SubmitAndWait(api[i % 2], RecordingOf(NthPlay(i)), "p" + std::to_string(i));
    });
  for (auto& c : clients) c.join();

  // Late plays play a game that ended before their key: copies of one
  // another, refused (409) naming the entry of the first verified.
  std::set<std::int64_t> ids;
  std::vector<std::int64_t> holders;
  for (int i = 0; i < kRuns; ++i) {
    if (answers[i].status == 409) {
      holders.push_back(answers[i].body["id"].get<std::int64_t>());
      continue;
    }
    ASSERT_EQ(answers[i].status, 201) << i << ": " << answers[i].raw;
    EXPECT_EQ(answers[i].body["score"], RunnerScore(NthPlay(i))) << i;
    EXPECT_EQ(answers[i].body["games"].size(), 1u) << i;
    ids.insert(answers[i].body["id"].get<std::int64_t>());
  }
  EXPECT_GE(ids.size(), 100u);
  for (const auto id : holders) EXPECT_TRUE(ids.count(id)) << id;
  const int entries = static_cast<int>(ids.size());

  // The same table from both front-ends, rank after rank.
  const Answer table = Ask(api[0], "GET", "/api/scores?limit=500");
  EXPECT_EQ(Ask(api[1], "GET", "/api/scores?limit=500").body, table.body);
  ASSERT_EQ(table.body["total"], entries);
  std::set<std::int64_t> listed;
  for (std::size_t r = 0; r < table.body["scores"].size(); ++r) {
    const json& e = table.body["scores"][r];
    EXPECT_EQ(e["rank"], r + 1);
    listed.insert(e["id"].get<std::int64_t>());
    if (r > 0) {
      const json& above = table.body["scores"][r - 1];
      EXPECT_TRUE(above["score"] > e["score"] || (above["score"] == e["score"] && above["id"] < e["id"])) << r;
    }
    EXPECT_EQ(Ask(api[r % 2], "GET", "/api/runs/" + std::to_string(e["id"].get<std::int64_t>())).body["rank"], r + 1);
  }
  EXPECT_EQ(listed, ids);

  // Exactly once: one claim per job, one replay per job over all workers.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM jobs WHERE state = 'accepted' AND attempts = 1"), entries);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM jobs WHERE attempts = 1"), kRuns);
  double verified = 0;
  std::string share;
  for (int w = 2; w < 5; ++w) {
    const double n = MetricSum(processes[w]->port(), "qv_verifications_total");
    verified += n;
    share += " " + std::to_string(static_cast<int>(n));
  }
  EXPECT_EQ(verified, kRuns) << "replays by worker:" << share;
  for (int a = 0; a < 2; ++a) EXPECT_EQ(MetricSum(api[a], "qv_verifications_total"), 0);
}

// A worker killed (SIGKILL, with the replay it runs) loses its job when its
// lease ends; another worker takes it and finishes it. Nothing is lost and
// nothing is counted twice.
TEST_F(ClusterTest, AJobOfAWorkerKilledMidReplayIsTakenAgainAndFinishedOnce) {
  const std::string db = PostgresDatabase(dir_.path().string());
  // A runner stuck until it is killed, so that the kill lands in the middle of the replay.
  const fs::path slow = QV_FAULT_RUNNER_STUCK;
  auto api = Start("api", {"--role", "api", "--database", db, "--rate-limit", "0", "--answer-wait", "0"});
  auto doomed = Start("doomed", {"--role", "worker", "--workers", "1", "--lease", "6", "--wall-limit", "1", "--runner", slow.string(), "--database", db});

  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    const Answer a = Ask(api->port(), "POST", "/api/runs?name=k" + std::to_string(i), RecordingOf(NthPlay(i)));
    ASSERT_EQ(a.status, 202) << a.raw;
    ids.push_back(a.body["id"].get<std::int64_t>());
  }
  ASSERT_TRUE(WaitFor([&] { return Count(db, "SELECT COUNT(*) FROM jobs WHERE state = 'running'") == 1; }, 30s));
  std::this_thread::sleep_for(300ms);  // well inside the replay
  doomed->Kill();
  EXPECT_EQ(Ask(api->port(), "GET", "/api/jobs/" + std::to_string(ids[0])).body["state"], "running");  // its lease still runs

  auto rescuer = Start("rescuer", {"--role", "worker", "--workers", "1", "--database", db});
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Answer verdict;
    ASSERT_TRUE(WaitFor([&] { return (verdict = Ask(api->port(), "GET", "/api/jobs/" + std::to_string(ids[i]))).status != 202; }, 60s));
    EXPECT_EQ(verdict.status, 200) << verdict.raw;
    EXPECT_EQ(verdict.body["score"], RunnerScore(NthPlay(static_cast<int>(i))));
  }
  EXPECT_EQ(Ask(api->port(), "GET", "/api/scores").body["total"], 3);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM runs"), 3);
  EXPECT_EQ(Count(db, "SELECT attempts FROM jobs WHERE id = " + std::to_string(ids[0])), 2);  // the killed claim and the one that ended it
  EXPECT_EQ(Count(db, "SELECT SUM(attempts) FROM jobs"), 4);
  EXPECT_EQ(MetricSum(rescuer->port(), "qv_verifications_total"), 3);
  EXPECT_NE(rescuer->Log().find("requeued 1 expired job"), std::string::npos) << rescuer->Log();
}

// A cluster of the test's own, which it may stop and start.
class PrivateCluster {
 public:
  PrivateCluster() : dir_(PostgresClusterDir().parent_path() / ("restart-" + std::to_string(getpid()))) { Run("start"); }
  ~PrivateCluster() { Run("stop"); }
  void Run(const std::string& what) {
    const std::string command = Quote(std::string(QV_PG_CLUSTER_SCRIPT)) + " " + what + " " + Quote(dir_);
    if (std::system(command.c_str()) != 0) throw std::runtime_error("pg_cluster.sh " + what + " failed");
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// The database stopped and started while clients submit: the front-end
// answers 503 at once while it is away, answers again when it is back
// without being restarted, and every submission it accepted is in the table.
TEST_F(ClusterTest, WhileTheDatabaseIsAwayTheFrontEndAnswers503AndLosesNothingItAccepted) {
  PrivateCluster cluster;
  const std::string db = PostgresDatabase("restart", cluster.dir());
  auto api = Start("api", {"--role", "api", "--database", db, "--rate-limit", "0", "--answer-wait", "0"});
  auto worker = Start("worker", {"--role", "worker", "--workers", "2", "--database", db});

  constexpr int kRuns = 60;
  std::mutex mutex;
  std::vector<int> accepted, unanswered;  // plays answered 201/202, and those answered 503
  std::atomic<int> acceptedCount{0};
  double slowest = 0;
  std::thread client([&] {
    for (int i = 0; i < kRuns; ++i) {
      const Answer a = Ask(api->port(), "POST", "/api/runs?name=r" + std::to_string(i), RecordingOf(NthPlay(i)));
      std::lock_guard lock(mutex);
      slowest = std::max(slowest, a.seconds);
      if (a.status == 201 || a.status == 202) {
        accepted.push_back(i);
        ++acceptedCount;
      } else {
        EXPECT_EQ(a.status, 503) << a.raw;
        EXPECT_TRUE(a.body.contains("error")) << a.raw;
        unanswered.push_back(i);
      }
      std::this_thread::sleep_for(60ms);
    }
  });
  ASSERT_TRUE(WaitFor([&] { return acceptedCount >= 10; }, 60s));
  cluster.Run("stop");
  std::this_thread::sleep_for(1500ms);
  const Answer down = Ask(api->port(), "GET", "/api/scores");
  EXPECT_EQ(down.status, 503) << down.raw;
  EXPECT_LT(down.seconds, 10);
  const Answer health = Ask(api->port(), "GET", "/healthz");
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(health.body.value("status", ""), "the database is away") << health.raw;
  cluster.Run("start");
  client.join();
  EXPECT_FALSE(unanswered.empty()) << "no submission met the database away";
  EXPECT_LT(slowest, 10) << "an answer waited on the database";
  EXPECT_TRUE(WaitFor([&] { return Ask(api->port(), "GET", "/healthz").status == 200; }, 30s));

  // Those refused while it was away are accepted now.
  for (int i : unanswered) {
    const Answer a = Ask(api->port(), "POST", "/api/runs?name=r" + std::to_string(i), RecordingOf(NthPlay(i)));
    EXPECT_TRUE(a.status == 201 || a.status == 202 || a.status == 409) << i << ": " << a.raw;  // 409: it had got in after all
  }
  ASSERT_TRUE(WaitFor([&] { return Count(db, "SELECT COUNT(*) FROM jobs WHERE state IN ('queued', 'running')") == 0; }, 60s));
  const Answer table = Ask(api->port(), "GET", "/api/scores?limit=500");
  EXPECT_EQ(table.body["total"], kRuns);
  std::set<std::string> names;
  for (const json& e : table.body["scores"]) names.insert(e["name"].get<std::string>());
  for (int i : accepted) EXPECT_TRUE(names.contains("r" + std::to_string(i))) << "accepted submission " << i << " is lost";
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM jobs WHERE state <> 'accepted'"), 0);
  EXPECT_TRUE(api->running() && worker->running()) << "a process did not survive the database's restart";
}

// A table that began on one machine's SQLite file moves to PostgreSQL with
// every entry, id and rank; copying again adds nothing; a destination that
// holds another run under a copied id is refused.
TEST_F(ClusterTest, ASqliteTableCopiedToPostgresKeepsEveryEntryAndRank) {
  const fs::path sqlite = dir_ / "sqlite" / "scores.sqlite";
  // Twelve games, several of them of equal scores.
  const auto play = [](int i) { return NthPlay(i); };
  Answer before;
  {
    auto one = Start("sqlite", {"--database", sqlite.string(), "--rate-limit", "0", "--workers", "1"});
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(SubmitAndWait(one->port(), RecordingOf(play(i)), "s" + std::to_string(i)).status, 201) << i;
      // An id taken by a recording the replay refuses: a gap the copy keeps.
      if (i == 4) {
        EXPECT_EQ(SubmitAndWait(one->port(), std::string("# QUELVARNOSTIK replay, version ") + ProgramVersion() + "\n100 quit\n", "none").status, 422);
      }
    }
    before = Ask(one->port(), "GET", "/api/scores?limit=500");
  }
  ASSERT_EQ(before.body["total"], 12);
  const std::string db = PostgresDatabase(dir_.path().string());
  const std::string copy = Quote(kService) + " --copy-from " + Quote(sqlite) + " --database " + Quote(db);
  const auto run = [&](const std::string& command) {
    ScratchDir side;
    const int raw = std::system((command + " >" + Quote(side / "out") + " 2>" + Quote(side / "err")).c_str());
    return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(side / "out"), ReadAll(side / "err")};
  };
  Outcome o = run(copy);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("12 run(s)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("12 copied, 0 there already"), std::string::npos) << o.out;
  o = run(copy);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("0 copied, 12 there already"), std::string::npos) << o.out;

  auto moved = Start("postgres", {"--database", db, "--rate-limit", "0", "--workers", "1"});
  EXPECT_EQ(Ask(moved->port(), "GET", "/api/scores?limit=500").body, before.body);
  std::int64_t highest = 0;
  for (const json& e : before.body["scores"]) {
    const std::int64_t id = e["id"].get<std::int64_t>();
    highest = std::max(highest, id);
    const int i = std::stoi(e["name"].get<std::string>().substr(1));
    EXPECT_EQ(Ask(moved->port(), "GET", "/api/runs/" + std::to_string(id) + "/replay").raw, RecordingOf(play(i))) << id;
  }
  EXPECT_EQ(highest, 13);  // twelve runs and the refusal's id
  // New entries are numbered after the copied ones, and rank among them.
  const Answer next = SubmitAndWait(moved->port(), RecordingOf(NthPlay(40)), "after");
  ASSERT_EQ(next.status, 201) << next.raw;
  EXPECT_GT(next.body["id"].get<std::int64_t>(), highest);

  // A table with a run of its own under a copied id: refused, naming the run.
  const std::string other = PostgresDatabase(dir_.path().string() + "/other");
  {
    auto elsewhere = Start("other", {"--database", other, "--rate-limit", "0", "--workers", "1"});
    ASSERT_EQ(SubmitAndWait(elsewhere->port(), RecordingOf(NthPlay(77)), "first").status, 201);
  }
  o = run(Quote(kService) + " --copy-from " + Quote(sqlite) + " --database " + Quote(other));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("run 1 cannot be copied"), std::string::npos) << o.err;
}

// Workers on several processes claiming at once never share a job: 150
// jobs, six claimers over three pools, each job claimed and ended once.
TEST(PostgresQueue, ConcurrentClaimsNeverShareAJob) {
  const std::string db = PostgresDatabase("queue-" + std::to_string(getpid()) + "-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::vector<std::unique_ptr<scores::Storage>> pools;
  for (int i = 0; i < 3; ++i) pools.push_back(scores::OpenPostgresStorage({db, 2}));
  constexpr int kJobs = 150;
  for (int i = 0; i < kJobs; ++i) {
    scores::Submission sub;
    sub.name = "n", sub.recording = "rec" + std::to_string(i), sub.sha256 = "sha" + std::to_string(i), sub.address = "192.0.2.1";
    ASSERT_EQ(pools[0]->Enqueue(sub, {kJobs, kJobs, kJobs}).kind, scores::EnqueueResult::Kind::Queued);
  }
  std::mutex mutex;
  std::multiset<std::int64_t> claimed;
  std::vector<std::thread> claimers;
  for (int t = 0; t < 6; ++t)
    claimers.emplace_back([&, t] {
      const std::string me = "w" + std::to_string(t);
      while (const auto job = pools[t % 3]->ClaimJob(me, 60s)) {
        scores::Verdict v;
        v.state = scores::JobState::Accepted;
        v.games = {static_cast<int>(job->id % 17)};
        EXPECT_TRUE(pools[t % 3]->FinishJob(job->id, me, v));
        std::lock_guard lock(mutex);
        claimed.insert(job->id);
      }
    });
  for (auto& c : claimers) c.join();
  EXPECT_EQ(claimed.size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(std::set<std::int64_t>(claimed.begin(), claimed.end()).size(), static_cast<std::size_t>(kJobs));
  EXPECT_EQ(pools[1]->ListScores(1, 0).total, kJobs);
  EXPECT_EQ(pools[2]->PendingJobs(), 0);
}

// A database that cannot be used is refused at once with the reason, by
// the storage and by the service's command line.
TEST(PostgresStorage, AnUnusableDatabaseIsRefusedAtOnceWithTheReason) {
  const fs::path cluster = PostgresClusterDir();
  struct Case {
    std::string uri;
    std::string why;
  };
  const Case cases[] = {
      {"postgresql:///postgres?host=/nonexistent-socket-dir&user=postgres", "cannot reach the database"},
      {PostgresUri(cluster, "postgres") + "&application_name=x&user=nosuchrole", "cannot reach the database"},
      {PostgresUri(cluster, "no_such_database"), "cannot reach the database"},
      {"postgresql://[::1", "not a PostgreSQL connection string"},
  };
  for (const auto& c : cases) {
    const auto start = Clock::now();
    try {
      scores::OpenPostgresStorage({c.uri, 2});
      ADD_FAILURE() << c.uri << " was opened";
    } catch (const scores::StorageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << c.uri << ": " << e.what();
    }
    EXPECT_LT(Clock::now() - start, 10s) << c.uri;
    ScratchDir data;
    const std::string command = Quote(kService) + " --port 0 --data " + Quote(data.path()) + " --database " + Quote(c.uri) + " 2>" +
                                Quote(data / "err") + " >/dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << c.uri;
    EXPECT_NE(ReadAll(data / "err").find(c.why), std::string::npos) << ReadAll(data / "err");
  }

  // A database a newer service has migrated is left alone.
  const std::string db = PostgresDatabase("newer-" + std::to_string(getpid()));
  { scores::OpenPostgresStorage({db, 1}); }
  {
    pqxx::connection c(db);
    pqxx::work tx(c);
    tx.exec0("UPDATE schema_version SET version = 999");
    tx.commit();
  }
  try {
    scores::OpenPostgresStorage({db, 1});
    ADD_FAILURE() << "a newer schema was opened";
  } catch (const scores::StorageError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qv::test
