// POSIX systems (Linux, emscripten): see platform.h.
#include "hosts/common/platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>

#include "hosts/common/platform/user_dirs.h"

namespace qv::platform {
namespace {

volatile std::sig_atomic_t stopSignal = 0;
// A pipe the handler writes a byte to: a sleep or a wait that polls its
// read end ends at once, on whichever thread the signal landed.
int stopPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
  stopSignal = signal;
  if (stopPipe[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);  // full: a byte is there already
    errno = saved;
  }
}

}  // namespace

void InstallStopHandlers() {
  if (stopPipe[0] < 0) {
    if (pipe(stopPipe) == 0) {
      for (int end : stopPipe) fcntl(end, F_SETFD, FD_CLOEXEC);
      fcntl(stopPipe[1], F_SETFL, O_NONBLOCK);  // the handler never blocks
    } else {
      stopPipe[0] = stopPipe[1] = -1;  // sleeps still end on the signal's interruption
    }
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends at once
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StopSignal() { return stopSignal; }

int StopSignalDescriptor() { return stopPipe[0]; }

void SleepUntil(std::int64_t deadlineNs) {
  if (deadlineNs <= 0) return;
#if defined(__EMSCRIPTEN__)
  // No signals reach a page.
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)));
#else
  while (stopSignal == 0) {
    const std::int64_t left =
        deadlineNs - std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (left <= 0) return;
    const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    pollfd stop{stopPipe[0], POLLIN, 0};  // a negative descriptor is passed over
    if (ppoll(&stop, 1, &timeout, nullptr) > 0) return;
    // 0: the time is up (looked at again); -1: a signal, perhaps another.
  }
#endif
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

std::optional<std::filesystem::path> PicturesFolder() {
  namespace fs = std::filesystem;
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path file;
  if (config && *config) {
    file = fs::path(config) / "user-dirs.dirs";
  } else if (home && *home) {
    file = fs::path(home) / ".config" / "user-dirs.dirs";
  }
  if (file.empty()) return std::nullopt;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  auto dir = PicturesDirFromUserDirs(text.str(), home ? home : "");
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return std::nullopt;
  return dir;
}

void BinaryStandardStreams() {}  // POSIX never translates line ends

std::filesystem::path PathFromUtf8(const std::string& name) { return name; }

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::FILE* CreateNewFile(const std::filesystem::path& path, bool& exists, std::string& reason) {
  exists = false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    exists = errno == EEXIST;
    reason = std::strerror(errno);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    reason = std::strerror(errno);
    close(fd);
    unlink(path.c_str());
  }
  return file;
}

Placed PlaceFile(const std::filesystem::path& from, const std::filesystem::path& to, bool replace, std::string& reason) {
  if (replace) {
    if (rename(from.c_str(), to.c_str()) == 0) return Placed::Done;
    reason = std::strerror(errno);
    return Placed::Failed;
  }
  // A second name that fails when the target is taken, then the first name
  // goes: the target is never replaced, not even by a file made a moment ago.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return Placed::Done;
  }
  if (errno == EEXIST) return Placed::Exists;
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) {
    reason = std::strerror(errno);
    return Placed::Failed;
  }
  // A file system without hard links: a look, then the rename.
  struct stat taken {};
  if (lstat(to.c_str(), &taken) == 0) return Placed::Exists;
  if (rename(from.c_str(), to.c_str()) == 0) return Placed::Done;
  reason = std::strerror(errno);
  return Placed::Failed;
}

void RemoveFile(const std::filesystem::path& path) { unlink(path.c_str()); }

}  // namespace qv::platform
