// quelvarnostik-scores: a public high-score table whose every entry is a
// recording the service replayed itself to find its score.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "replay/child_process.h"
#include "replay/confinement.h"
#include "service.h"
#include "storage/open_storage.h"

namespace {

std::filesystem::path ExecutableDir() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : self.parent_path();
}

// The first of `candidates` that exists, or the first when none does (for
// the message that says it is missing): beside the executable in a build
// folder, in the installed layout otherwise.
std::filesystem::path FirstExisting(std::initializer_list<std::filesystem::path> candidates) {
  std::error_code ec;
  for (const auto& c : candidates)
    if (std::filesystem::exists(c, ec)) return c;
  return *candidates.begin();
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "quelvarnostik-scores: %s\n", why.c_str());
  return 1;
}

// The first line of the file `path`, trimmed, into `line`; why not when it
// cannot be. A file any user may read is refused: it holds a password.
std::optional<std::string> ReadSecretFile(const std::string& path, std::string& line) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return "cannot read " + path + ": " + std::strerror(errno);
  if (st.st_mode & (S_IROTH | S_IWOTH))
    return path + " is readable or writable by every user: make it readable by the service alone (chmod o-rw)";
  std::ifstream in(path);
  if (!in || !std::getline(in, line)) return "cannot read " + path;
  const auto first = line.find_first_not_of(" \t\r");
  line = first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
  if (line.empty()) return path + " is empty: its first line is the database's address";
  return std::nullopt;
}

// Overwrites the value of --database in this process's arguments, which
// every local user can read in /proc/PID/cmdline: they see it only for the
// moment the service starts. QV_DATABASE or --database-file hide it always.
void HideDatabaseArgument(int argc, char** argv, const std::string& database) {
  for (int i = 1; i < argc; ++i) {
    char* value = nullptr;
    if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc) value = argv[i + 1];
    else if (std::strncmp(argv[i], "--database=", 11) == 0) value = argv[i] + 11;
    if (value && database == value) std::memset(value, '*', std::strlen(value));
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path here = ExecutableDir();
  qv::scores::ServiceConfig config;
  std::string database, databaseFile, role = "both", adminTokenFile, copyFrom, replayUserName = "nobody";
  int connections = 0;
  double leaseSeconds = static_cast<double>(config.lease.count()) / 1000;
  fs::path dataDir = "scores-data";
  int cpuSeconds = config.verifier.cpuSeconds;
  double wallSeconds = static_cast<double>(config.verifier.wall.count()) / 1000;
  std::uint64_t untilMinutes = config.verifier.untilMs / 60'000;
  double answerWait = 5;
  config.verifier.runner = here / "quelvarnostik-replay";
  config.verifier.charset = FirstExisting({here / "CHARSET.BSV", here / "../share/games/quelvarnostik/CHARSET.BSV"});
  config.pageDir = FirstExisting({here / "scores-page", here / "../share/quelvarnostik-scores/page"});
  if (const auto site = here / "../share/quelvarnostik-scores/site"; std::filesystem::exists(site / "index.html")) config.siteDir = site;
  config.workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  CLI::App app{"quelvarnostik-scores: a high-score table whose every entry is a recording, verified by replaying it"};
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // a later option overrides a script's default
  app.add_option("--port", config.port, "TCP port to listen on (0: any free one)")->check(CLI::Range(0, 65535))->capture_default_str();
  app.add_option("--listen", config.listen, "address to listen on")->capture_default_str();
  app.add_option("--data", dataDir, "folder for the database, cached GIFs and the replays' scratch folders")->capture_default_str();
  auto* databaseOption =
      app.add_option("--database", database,
                     "the database: an SQLite file (default DATA/scores.sqlite) or a PostgreSQL URI (postgresql://...); "
                     "one with a password is better given in the environment (QV_DATABASE) or with --database-file");
  app.add_option("--database-file", databaseFile,
                 "a file whose first line is the database (readable by the service alone: it may hold a password)")
      ->excludes(databaseOption);
  app.add_option("--database-connections", connections, "PostgreSQL: most connections this process opens (0: HTTP threads + workers)")
      ->check(CLI::Range(0, 1000));
  app.add_option("--copy-from", copyFrom,
                 "copy every run of this table (an SQLite file or a PostgreSQL URI) into --database, check the ranks, and exit");
  app.add_option("--rate-limit", config.rateLimit, "submissions a minute from one address (0: no limit)")
      ->check(CLI::Range(0, 1'000'000))
      ->capture_default_str();
  app.add_option("--trusted-proxy", config.trustedProxies,
                 "address or CIDR range (10.0.0.0/8, fd00::/8) of a reverse proxy whose X-Forwarded-For is believed (repeat for several)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--connections", config.connections, "open connections at most, in all (new ones beyond are refused)")
      ->check(CLI::Range(16, 1'000'000))
      ->capture_default_str();
  app.add_option("--connections-per-client", config.connectionsPerClient,
                 "open connections at most from one IPv4 address or IPv6 /64 (a trusted proxy: no limit)")
      ->check(CLI::Range(1, 1'000'000))
      ->capture_default_str();
  app.add_option("--admin-token-file", adminTokenFile, "file holding the token that allows removing entries (DELETE /api/runs/ID)");
  app.add_option("--role", role, "api (HTTP only), worker (verification only) or both")
      ->check(CLI::IsMember({"api", "worker", "both"}))
      ->capture_default_str();
  app.add_option("--workers", config.workers, "verification threads in this process")->check(CLI::Range(0, 256))->capture_default_str();
  app.add_option("--lease", leaseSeconds, "seconds a worker holds a job before another may take it")
      ->check(CLI::Range(1.0, 86400.0))
      ->capture_default_str();
  app.add_option("--answer-wait", answerWait, "seconds a submission waits for its verdict before the answer 202")
      ->check(CLI::Range(0.0, 60.0))
      ->capture_default_str();
  app.add_option("--cpu-limit", cpuSeconds, "CPU seconds one replay may use")->check(CLI::Range(1, 3600))->capture_default_str();
  app.add_option("--wall-limit", wallSeconds, "seconds of real time one replay may take (a replay stopped at it is tried again)")
      ->check(CLI::Range(1.0, 86400.0))
      ->capture_default_str();
  app.add_option("--queue-limit", config.queueLimit, "games waiting to be verified, in all (more: 503)")
      ->check(CLI::Range(1, 1'000'000))
      ->capture_default_str();
  app.add_option("--queue-per-address", config.queuePerAddress, "games one address may have waiting (more: 429)")
      ->check(CLI::Range(1, 1'000'000))
      ->capture_default_str();
  app.add_option("--queue-per-name", config.queuePerName, "games one name may have waiting (more: 429)")
      ->check(CLI::Range(1, 1'000'000))
      ->capture_default_str();
  app.add_option("--max-minutes", untilMinutes, "emulated minutes a recording may last")->check(CLI::Range(1, 24 * 60))->capture_default_str();
  app.add_option("--runner", config.verifier.runner, "the headless runner (quelvarnostik-replay)")->capture_default_str();
  app.add_option("--charset", config.verifier.charset, "the character set the replays use")->capture_default_str();
  app.add_option("--page-dir", config.pageDir, "the table page's files")->capture_default_str();
  app.add_option("--site-dir", config.siteDir, "the game's web build, served under /game/ (none when not given)");
  app.add_option("--replay-user", replayUserName, "the user replays run as when the service starts as root")->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  HideDatabaseArgument(argc, argv, database);
  if (!databaseFile.empty()) {
    if (const auto why = ReadSecretFile(databaseFile, database)) return Fail(*why + " (--database-file)");
  } else if (database.empty()) {
    if (const char* fromEnvironment = std::getenv("QV_DATABASE"); fromEnvironment && *fromEnvironment) database = fromEnvironment;
  }
  unsetenv("QV_DATABASE");
#if !defined(__SANITIZE_ADDRESS__)
  // No process of the same user (a replay when the service does not run as
  // root) may read this one's memory or environment; LeakSanitizer needs
  // it readable to look for leaks at the end.
  prctl(PR_SET_DUMPABLE, 0);
#endif
  // A file-size limit or a full disk is a write that fails, not the end.
  signal(SIGXFSZ, SIG_IGN);

  if (!copyFrom.empty()) {
    if (database.empty()) return Fail("--copy-from needs --database, the table to copy into");
    try {
      auto from = qv::scores::OpenStorage(copyFrom, {2, "quelvarnostik-scores (copy)"});
      auto to = qv::scores::OpenStorage(database, {2, "quelvarnostik-scores (copy)"});
      const auto report = qv::scores::CopyTable(*from, *to);
      std::printf("quelvarnostik-scores: %lld run(s) in %s: %lld copied, %lld there already; every rank agrees\n",
                  static_cast<long long>(report.total), qv::scores::DatabaseForLog(copyFrom).c_str(),
                  static_cast<long long>(report.copied), static_cast<long long>(report.present));
      return 0;
    } catch (const std::exception& e) {
      return Fail(qv::scores::WithoutPassword(qv::scores::WithoutPassword(std::string("copy failed: ") + e.what(), copyFrom), database));
    }
  }

  if (role == "api") config.workers = 0;
  if (role == "worker") config.api = false;
  if (role == "worker" && config.workers == 0) return Fail("--role worker needs at least one worker (--workers)");
  config.verifier.cpuSeconds = cpuSeconds;
  config.verifier.untilMs = untilMinutes * 60'000;
  config.answerWait = std::chrono::milliseconds(static_cast<long long>(answerWait * 1000));
  config.lease = std::chrono::milliseconds(static_cast<long long>(leaseSeconds * 1000));
  config.verifier.wall = std::chrono::milliseconds(static_cast<long long>(wallSeconds * 1000));
  // A job's lease outlasts its replay and the writing of its verdict, so
  // that no other worker takes a job whose replay still runs.
  if (config.workers > 0 && config.lease < config.verifier.wall + std::chrono::seconds(5)) {
    char why[200];
    std::snprintf(why, sizeof why, "--lease (%g s) must be at least 5 s longer than a replay's wall-clock limit (--wall-limit, %g s)",
                  leaseSeconds, wallSeconds);
    return Fail(why);
  }
  // The submissions' threads and the other lanes' (health 1, reads 4, files 2, movies 2).
  if (connections == 0) connections = (config.api ? config.httpThreads : 0) + 9 + config.workers + 1;
  std::error_code ec;
  if (config.workers > 0) {
    if (access(config.verifier.runner.c_str(), X_OK) != 0) return Fail("cannot run " + config.verifier.runner.string() + " (--runner)");
    if (geteuid() == 0) {
      std::string why;
      config.verifier.replayUser = qv::scores::FindReplayUser(replayUserName, why);
      if (!config.verifier.replayUser) return Fail(why + " (--replay-user)");
    }
    if (!fs::is_regular_file(config.verifier.charset, ec)) return Fail("no character set at " + config.verifier.charset.string() + " (--charset)");
  }
  if (config.api && !fs::is_regular_file(config.pageDir / "index.html", ec)) return Fail("no table page in " + config.pageDir.string() + " (--page-dir)");
  if (!config.siteDir.empty() && !fs::is_regular_file(config.siteDir / "index.html", ec))
    return Fail("no game page in " + config.siteDir.string() + " (--site-dir): build it with ./web.sh --no-serve");
  if (!adminTokenFile.empty()) {
    std::ifstream in(adminTokenFile);
    if (!in) return Fail("cannot read the admin token file " + adminTokenFile);
    std::getline(in, config.adminToken);
    while (!config.adminToken.empty() && std::isspace(static_cast<unsigned char>(config.adminToken.back()))) config.adminToken.pop_back();
    if (config.adminToken.size() < 16) return Fail("the admin token in " + adminTokenFile + " is shorter than 16 characters");
  }

  fs::create_directories(dataDir, ec);
  if (ec) return Fail("cannot make the data folder " + dataDir.string() + ": " + ec.message());
  config.dataDir = fs::absolute(dataDir);
  config.verifier.scratch = config.dataDir / "tmp";
  fs::remove_all(config.verifier.scratch, ec);  // what replays that ended with the process left
  config.verifier.runner = fs::absolute(config.verifier.runner);
  config.verifier.charset = fs::absolute(config.verifier.charset);
  if (database.empty()) database = (config.dataDir / "scores.sqlite").string();

  // SIGINT and SIGTERM end the service through a thread that waits for them;
  // a client that goes away mid-answer is not a signal.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<qv::scores::Service> service;
  try {
    auto storage = qv::scores::OpenStorage(database, {connections, "quelvarnostik-scores (" + role + ")"});
    service = std::make_unique<qv::scores::Service>(config, std::move(storage));
  } catch (const std::exception& e) {
    return Fail(qv::scores::WithoutPassword(e.what(), database));
  }
  if (!service->Bind()) return 1;
  if (config.api) std::printf("quelvarnostik-scores: listening on http://%s:%d/\n", config.listen.c_str(), service->port());
  else std::printf("quelvarnostik-scores: verifying with %d worker(s); health and metrics on http://%s:%d/\n", config.workers,
                   config.listen.c_str(), service->port());
  std::fflush(stdout);
  // A stop signal lets the replays under way end and write their verdicts
  // (the service stops in a thread of its own); any later one ends them at
  // once.
  std::mutex stopMutex;
  std::thread stopper;
  bool stopping = false, finishing = false;  // under stopMutex
  std::atomic<bool> ended{false};
  std::thread watcher([&] {
    for (;;) {
      int sig = 0;
      sigwait(&stops, &sig);
      if (ended) return;
      std::lock_guard lock(stopMutex);
      if (!stopping && !finishing) {
        stopping = true;
        std::fprintf(stderr, "quelvarnostik-scores: stopping (signal %d); another ends the replays under way\n", sig);
        stopper = std::thread([&] { service->Stop(); });
      } else {
        std::fprintf(stderr, "quelvarnostik-scores: ending the replays under way\n");
        qv::scores::KillAllChildren();
      }
    }
  });
  service->Run();
  std::thread stopped;
  {
    std::lock_guard lock(stopMutex);
    finishing = true;
    stopped = std::move(stopper);
  }
  if (stopped.joinable()) stopped.join();  // the watcher still hears a second signal meanwhile
  ended = true;
  kill(getpid(), SIGTERM);  // wakes the watcher
  watcher.join();
  qv::scores::KillAllChildren();  // none outlives the service
  return 0;
}
