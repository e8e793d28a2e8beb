// A real quelvarnostik-scores process on 127.0.0.1 at a free port, with its
// data in a folder of the test's; stopped (SIGTERM) when this goes. Its log
// is kept in the data folder's service.log for a failing test to show.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "test_database.h"

namespace qv::test {

class RunningService {
 public:
  // `extraEnv` ("NAME=value") is added to the environment the service gets.
  RunningService(const std::filesystem::path& dataDir, std::vector<std::string> extraArgs = {}, std::vector<std::string> extraEnv = {})
      : dataDir_(dataDir), extra_(std::move(extraArgs)), env_(std::move(extraEnv)) {
    Start();
  }
  ~RunningService() { Stop(); }
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string Log() const { return ReadAll(dataDir_ / "service.log"); }

  // Ends the process as a service manager would; the exit status.
  int Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }
  // Sends `sig` and waits up to `wait` for the end; the exit status, or -1
  // when it still runs.
  int Signal(int sig, std::chrono::milliseconds wait) {
    if (pid_ <= 0) return status_;
    kill(pid_, sig);
    for (const auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        pid_ = -1;
        return status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void Restart() {
    Stop();
    Start();
  }

 private:
  void Start() {
    std::filesystem::create_directories(dataDir_);
    std::vector<std::string> args = {std::string(QV_BUILD_DIR) + "/quelvarnostik-scores", "--port", "0", "--data", dataDir_.string()};
    // A loaded test machine may take longer than the service's usual wait
    // for a verdict: the tests wait for it, unless one sets its own.
    if (std::find(extra_.begin(), extra_.end(), "--answer-wait") == extra_.end()) {
      args.push_back("--answer-wait");
      args.push_back("60");
    }
    args.insert(args.end(), extra_.begin(), extra_.end());
    const bool databaseGiven = std::find(extra_.begin(), extra_.end(), "--database") != extra_.end() ||
                               std::find(extra_.begin(), extra_.end(), "--database-file") != extra_.end() ||
                               std::any_of(env_.begin(), env_.end(), [](const std::string& e) { return e.starts_with("QV_DATABASE="); });
    if (!databaseGiven) {
      const auto database = TestDatabaseArgs(dataDir_);
      args.insert(args.end(), database.begin(), database.end());
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (auto& e : env_) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    const std::string log = (dataDir_ / "service.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(fd, 2);
      close(out[0]);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    // "quelvarnostik-scores: listening on http://127.0.0.1:PORT/"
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

  std::filesystem::path dataDir_;
  std::vector<std::string> extra_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
};

}  // namespace qv::test
