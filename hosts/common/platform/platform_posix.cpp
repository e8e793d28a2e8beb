// POSIX systems (Linux, emscripten): see platform.h.
#include "hosts/common/platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "hosts/common/platform/user_dirs.h"

namespace qv::platform {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) { stopSignal = signal; }

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends at once
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StopSignal() { return stopSignal; }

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
