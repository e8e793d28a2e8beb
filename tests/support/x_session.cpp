/*
 * Starts programs with fork and execve, and builds on that a private X server plus the tools that
 * look at its windows. The XSession constructor must get a display number from Xvfb before the
 * rest is of use; Run then starts a tool against that display, and FindWindow and Capture go
 * through Run. RequestClose speaks to the server directly through Xlib. A child's status is stored
 * once it has been reaped, and that stored status stops later signals and waits.
 */
#include "support/x_session.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv::test {

std::string FindTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current folder.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& folder,
             const std::string& outFile, const std::string& errFile, int keepFd) {
  // Built before the fork because growing a vector allocates, which is not async-signal-safe. The
  // pointers borrow the strings in argv and env.
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) vars.push_back(const_cast<char*>(e.c_str()));
  vars.push_back(nullptr);
  pid_ = fork();
  // A failed fork returns here too, with pid_ at -1, which makes Wait, Signal and the destructor
  // do nothing.
  if (pid_ != 0) return;
  // The child: only async-signal-safe calls from here on.
  if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
  const int devNull = open("/dev/null", O_RDONLY);
  const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (devNull < 0 || out < 0 || err < 0) _exit(126);
  dup2(devNull, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Runs after the dup2 calls, so it also closes the descriptors just copied. Xvfb's pipe end
  // survives through keepFd.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  execve(args[0], args.data(), vars.data());
  // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied from
  // the parent.
  _exit(127);
}

Child::~Child() {
  // After reaping, the system may give the pid to another process, so it must not be signalled.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    // Polled before the deadline check, so even a zero timeout looks once. A child ended by
    // SIGKILL (9) gives 137.
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Child::Signal(int signal) const {
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

XSession::XSession(const std::string& scratchFolder) : scratch_(scratchFolder) {
  const std::string xvfb = FindTool("Xvfb");
  int pipeFds[2];
  if (xvfb.empty() || pipe(pipeFds) != 0) return;
  // Xvfb picks a free display itself and writes its number to the pipe.
  server_.emplace(std::vector<std::string>{xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1024x768x24",
                                           "-nolisten", "tcp", "-noreset"},
                  std::vector<std::string>{"PATH=/usr/bin:/bin"}, scratch_, scratch_ + "/xvfb.out", scratch_ + "/xvfb.err",
                  pipeFds[1]);
  // With the parent's write end closed, Xvfb's exit shows as end of file instead of a full wait.
  close(pipeFds[1]);
  std::string number;
  pollfd p{pipeFds[0], POLLIN, 0};
  // The ten seconds apply to each byte. "99" and a newline make display_ 99; no digits leave it at
  // -1.
  while (poll(&p, 1, 10'000) > 0) {
    char c;
    if (read(pipeFds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(pipeFds[0]);
  if (!number.empty()) display_ = std::atoi(number.c_str());
}

std::optional<std::string> XSession::Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const {
  std::vector<std::string> command = argv;
  command[0] = FindTool(argv[0]);
  if (command[0].empty()) return std::nullopt;
  // Each Run overwrites this file, so runs in one scratch folder must not overlap.
  const std::string out = scratch_ + "/tool.out";
  Child tool(command, {"DISPLAY=" + DisplayName(), "PATH=/usr/bin:/bin"}, scratch_, out, scratch_ + "/tool.err");
  const auto status = tool.Wait(timeout);
  // On a timeout, the tool's destructor kills it.
  if (!status || *status != 0) return std::nullopt;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string XSession::FindWindow(const std::string& title) const {
  // xdotool's search fails at once when a window it looks at goes away
  // meanwhile (a previous test's window closing): it is asked again until
  // the deadline, not taken for the window's absence.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    // --sync blocks until a match, so Run's own timeout bounds each try; one begun just before the
    // deadline can outlast it.
    const auto found = Run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    if (found && !found->empty()) return found->substr(0, found->find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  return "";
}

Shot XSession::Capture(const std::string& window) const {
  Shot shot;
  const std::string file = scratch_ + "/capture.ppm";
  if (!Run({"import", "-silent", "-window", window, "-depth", "8", "ppm:" + file})) return shot;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> shot.width >> shot.height >> maxValue;
  // Skips the single whitespace byte after the header; >> could also swallow pixel bytes that look
  // like blanks.
  in.get();
  if (magic != "P6" || maxValue != 255 || shot.width <= 0 || shot.height <= 0) return Shot{};
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
  if (!in) return Shot{};
  return shot;
}

bool XSession::RequestClose(const std::string& window) const {
  ::Display* x = XOpenDisplay(DisplayName().c_str());
  if (!x) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::strtoul(window.c_str(), nullptr, 10);
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // True means the event was queued, not that the window closed; XCloseDisplay flushes it.
  const bool sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event) != 0;
  XCloseDisplay(x);
  return sent;
}

void XSession::KillServer() {
  if (!server_) return;
  server_->Signal(SIGKILL);
  // Reaps the server, so the destructor has nothing left to kill. display_ is kept, so ok() stays
  // true.
  server_->Wait(std::chrono::seconds(10));
}

}  // namespace qv::test
