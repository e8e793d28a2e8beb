#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace qv::scores {
namespace {

void SetLimit(int resource, rlim_t value) {
  struct rlimit r{value, value};
  setrlimit(resource, &r);
}

// The children running, each the leader of its process group. A child
// leaves the set before it is reaped, so a number here never names a
// process that took over a reaped child's number.
std::mutex childrenMutex;
std::set<pid_t> children;

// Appends what `fd` has to `to` (up to `cap` bytes kept); false at its end.
bool Drain(int fd, std::string& to, std::size_t cap) {
  char buffer[16384];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  if (to.size() < cap) to.append(buffer, std::min(static_cast<std::size_t>(n), cap - to.size()));
  return true;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv, const std::filesystem::path& workDir, const ChildLimits& limits,
                     const Confinement& confinement) {
  ChildResult result;
  // Everything the child needs is made before fork: after it, only system
  // calls, as are safe in a copy of a threaded process.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) envText.push_back(std::string(name) + "=" + v);
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer stops the program to look for leaks with ptrace from a
  // process it starts: the confinement forbids both, so a confined child
  // looks for none (the runner's own tests do, unconfined).
  if (confinement.enabled) {
    auto asan = std::find_if(envText.begin(), envText.end(), [](const std::string& e) { return e.starts_with("ASAN_OPTIONS="); });
    if (asan == envText.end()) envText.push_back("ASAN_OPTIONS=detect_leaks=0");
    else *asan += ":detect_leaks=0";
  }
#endif
  std::vector<char*> env;
  for (auto& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string dir = workDir.string();
  PreparedConfinement prepared;
  try {
    PrepareConfinement(prepared, confinement, args[0], workDir);
  } catch (const std::exception& e) {
    result.startError = e.what();
    return result;
  }
  const pid_t parent = getpid();

  int out[2], err[2], failPipe[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result.startError = std::strerror(errno), result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return result.startError = std::strerror(errno), result;
  }
  if (pipe2(failPipe, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    return result.startError = std::strerror(errno), result;
  }
  std::unique_lock registry(childrenMutex);  // the child is in the set before anyone may kill the set
  const pid_t pid = fork();
  if (pid == 0) {
    int failFd = failPipe[1];
    const auto fail = [&](int why) {
      [[maybe_unused]] const ssize_t w = write(failFd, &why, sizeof why);
      _exit(127);
    };
    setpgid(0, 0);
    // Killed by the kernel when the service's thread that started it ends
    // (the thread waits here for the child, so: when the service dies); if
    // the service died already, the death signal will not come.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (getppid() != parent) _exit(127);
    // The service blocks SIGINT and SIGTERM in its threads and ignores
    // SIGPIPE: none of that is the child's.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (chdir(dir.c_str()) != 0) fail(errno);
    SetLimit(RLIMIT_CORE, 0);
    SetLimit(RLIMIT_FSIZE, static_cast<rlim_t>(limits.fileSize));
    struct rlimit cpu{static_cast<rlim_t>(limits.cpuSeconds), static_cast<rlim_t>(limits.cpuSeconds) + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    if (limits.addressSpace) SetLimit(RLIMIT_AS, static_cast<rlim_t>(limits.addressSpace));
    SetLimit(RLIMIT_NOFILE, 64);
    if (const int why = ApplyConfinement(prepared)) fail(why);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    dup2(failPipe[1], 3);
    failFd = 3;
    fcntl(3, F_SETFD, FD_CLOEXEC);
    close_range(4, ~0U, 0);  // no socket or database of the service's reaches the child
    execve(args[0], args.data(), env.data());
    fail(errno);
  }
  if (pid > 0) children.insert(pid);
  registry.unlock();
  close(out[1]);
  close(err[1]);
  close(failPipe[1]);
  if (pid < 0) {
    result.startError = std::strerror(errno);
    close(out[0]), close(err[0]), close(failPipe[0]);
    return result;
  }
  int why = 0;
  const bool execFailed = read(failPipe[0], &why, sizeof why) == static_cast<ssize_t>(sizeof why);
  close(failPipe[0]);

  const auto deadline = std::chrono::steady_clock::now() + limits.wall;
  bool outOpen = true, errOpen = true;
  while ((outOpen || errOpen) && !result.timedOut) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    if (!outOpen) fds[0].fd = -1;
    if (!errOpen) fds[1].fd = -1;
    const int n = poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents) outOpen = Drain(out[0], result.out, limits.outputBytes);
    if (fds[1].revents) errOpen = Drain(err[0], result.err, limits.outputBytes);
  }
  close(out[0]);
  close(err[0]);

  int status = 0;
  struct rusage usage{};
  const auto killAll = [&] {
    kill(-pid, SIGKILL);  // the child and anything it started
    kill(pid, SIGKILL);
  };
  if (result.timedOut) killAll();
  // The pipes may close before the child ends: wait for it up to the deadline.
  for (;;) {
    siginfo_t info{};
    const int ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (ended == 0 && info.si_pid == pid) {
      {
        std::lock_guard lock(childrenMutex);
        children.erase(pid);
      }
      wait4(pid, &status, 0, &usage);
      break;
    }
    if (ended < 0 && errno != EINTR) break;
    if (!result.timedOut && std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      killAll();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  if (execFailed) {
    result.startError = "cannot start " + argv[0] + ": " + std::strerror(why);
    return result;
  }
  result.started = true;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

void KillAllChildren() {
  std::lock_guard lock(childrenMutex);
  for (const pid_t pid : children) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
}

}  // namespace qv::scores
