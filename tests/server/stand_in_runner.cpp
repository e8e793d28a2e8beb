// A stand-in for quelvarnostik-replay that, instead of replaying, tries one
// thing a replay child must not do and says whether it could:
//   stand_in_runner ACTION [ARGUMENT]         (started directly by a test)
//   stand_in_runner --script FILE --summary...  (started by the service: the
//       action is the recording's line "# stand-in: ACTION [ARGUMENT]")
//   slow-runner --script FILE ...               (a link of that name: a replay
//       that never ends by itself, for tests that kill a worker mid-replay)
// It prints "refused: ..." and exits 0 when the system said no, "allowed: ..."
// and exits 1 when the thing was done. Started by the service it prints a
// summary whose one game scores 1 when refused and 2 when allowed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// 0 when done, else the errno that refused it.
int Try(const std::string& action, const std::string& argument) {
  const auto opened = [](const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) return errno;
    char byte;
    const bool readable = (flags & O_ACCMODE) != O_RDONLY || read(fd, &byte, 1) >= 0;
    const int why = errno;
    close(fd);
    if (flags & O_CREAT) unlink(path.c_str());
    return readable ? 0 : why;
  };
  const std::string parent = std::to_string(getppid());
  if (action == "read-own") return opened("CHARSET.BSV", O_RDONLY);
  if (action == "read-hostname") return opened("/etc/hostname", O_RDONLY);
  if (action == "read-parent-cmdline") return opened("/proc/" + parent + "/cmdline", O_RDONLY);
  if (action == "read-parent-environ") return opened("/proc/" + parent + "/environ", O_RDONLY);
  if (action == "write-here") return opened("written", O_WRONLY | O_CREAT | O_TRUNC);
  if (action == "write-out") return opened("out/written", O_WRONLY | O_CREAT | O_TRUNC);
  if (action == "write-tmp") return opened("/tmp/qv-stand-in-" + std::to_string(getpid()), O_WRONLY | O_CREAT | O_TRUNC);
  if (action == "exec") {
    execl("/bin/true", "true", static_cast<char*>(nullptr));
    return errno;
  }
  if (action == "connect-tcp" || action == "connect-unix") {
    const bool tcp = action == "connect-tcp";
    const int s = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) return errno;
    int rc;
    if (tcp) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(argument)));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } else {
      sockaddr_un to{};
      to.sun_family = AF_UNIX;
      std::snprintf(to.sun_path + 1, sizeof to.sun_path - 1, "%s", argument.c_str());  // an abstract name
      rc = connect(s, reinterpret_cast<sockaddr*>(&to), static_cast<socklen_t>(sizeof(sa_family_t) + 1 + argument.size()));
    }
    const int why = errno;
    close(s);
    return rc == 0 ? 0 : why;
  }
  if (action == "ptrace-parent") {
    if (ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr) != 0) return errno;
    ptrace(PTRACE_DETACH, getppid(), nullptr, nullptr);
    return 0;
  }
  if (action == "signal-parent") return kill(getppid(), 0) == 0 ? 0 : errno;  // signal 0: may it signal at all
  if (action == "fork-bomb") {
    // Forks whose children fork too, at most 64 processes, each gone at once.
    int made = 0, why = 0;
    bool child = false;
    for (int i = 0; i < 6; ++i) {
      const pid_t pid = fork();
      if (pid < 0) {
        why = errno;
        break;
      }
      if (pid == 0) child = true, made = 0;
      else ++made, waitpid(pid, nullptr, 0);
    }
    if (child) _exit(0);
    return made ? 0 : why;
  }
  if (action == "signals") {
    // Clean: nothing blocked, nothing ignored.
    sigset_t blocked;
    sigprocmask(SIG_SETMASK, nullptr, &blocked);
    for (int sig = 1; sig < 32; ++sig) {
      struct sigaction sa{};
      sigaction(sig, nullptr, &sa);
      if (sigismember(&blocked, sig) || sa.sa_handler == SIG_IGN) return sig;
    }
    return 0;
  }
  if (action == "outlive") {
    // Deaf to the polite stop signals, asleep for a minute.
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  std::fprintf(stderr, "stand_in_runner: no action %s\n", action.c_str());
  _exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string action, argument;
  bool summary = false, json = false;
  if (!args.empty() && args[0] == "--script" && args.size() > 1) {
    std::ifstream in(args[1]);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("# stand-in: ")) {
        action = line.substr(12);
        if (const auto space = action.find(' '); space != std::string::npos) argument = action.substr(space + 1), action.resize(space);
      }
    for (const auto& a : args) summary |= a == "--summary", json |= a == "--summary-json";
  } else if (!args.empty()) {
    action = args[0];
    if (args.size() > 1) argument = args[1];
  }
  if (action.empty() && std::string(argv[0]).ends_with("slow-runner")) action = "outlive";
  const int why = Try(action, argument);
  if (why) std::printf("refused: %s: %s\n", action.c_str(), std::strerror(why));
  else std::printf("allowed: %s\n", action.c_str());
  const int score = why ? 1 : 2;
  // A fingerprint of its own for each action and outcome, so that the
  // service keeps each of them as a game of its own.
  const std::size_t hash = std::hash<std::string>{}(action + std::to_string(score));
  char fingerprint[65];
  for (int i = 0; i < 4; ++i) std::snprintf(fingerprint + 16 * i, 17, "%016zx", hash + static_cast<std::size_t>(i));
  if (json)
    std::printf("{\"games\":[{\"score\":%d,\"frames\":1,\"fingerprint\":\"%s\"}],\"best\":0,\"length_ms\":1000,\"end\":\"quit\"}\n",
                score, fingerprint);
  else if (summary)
    std::printf("game 1: score %d, high score %d\nended: quit at 1000 ms\n", score, score);
  if (summary || json) return 0;  // the score tells
  return why ? 0 : 1;
}
