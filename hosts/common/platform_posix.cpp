// POSIX systems (Linux, emscripten): see platform.h.
#include "hosts/common/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "hosts/common/user_dirs.h"

namespace qv::platform {
namespace {

// A type that a signal handler may write; zero means no stop was asked for.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) { stopSignal = signal; }

}  // namespace

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends at once
  // Replaces the default action, which would end the process, with a note that StopSignal()
  // reports.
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
  // An empty XDG_CONFIG_HOME counts as unset. HOME is still passed on below, since the file's own
  // text may refer to it.
  if (config && *config) {
    file = fs::path(config) / "user-dirs.dirs";
  } else if (home && *home) {
    file = fs::path(home) / ".config" / "user-dirs.dirs";
  }
  if (file.empty()) return std::nullopt;
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // A file that could not be read leaves the text empty, which names no folder.
  auto dir = PicturesDirFromUserDirs(text.str(), home ? home : "");
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return std::nullopt;
  return dir;
}

void BinaryStandardStreams() {}  // POSIX never translates line ends

// Leaves either the whole file or none of its own making. `error` is set for Failed but not for
// Exists, so a caller can try another name.
NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string& error) {
  // O_EXCL makes the check and the creation one step, and refuses a link even when it leads
  // nowhere.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::Exists;
    error = "cannot write " + path + ": " + std::strerror(errno);
    return NewFile::Failed;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part: if 4096 of 10000 bytes go out, the next call starts at 4096 with
    // 5904 left. One interrupted by a signal before writing is tried again.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Kept now because close may overwrite errno.
  const int writeErrno = errno;
  // Some file systems report a failed write only at the close, so that counts as a failure too.
  const bool closed = close(fd) == 0;
  if (done < bytes.size() || !closed) {
    error = "cannot write " + path + ": " + std::strerror(done < bytes.size() ? writeErrno : errno);
    unlink(path.c_str());
    return NewFile::Failed;
  }
  return NewFile::Written;
}

}  // namespace qv::platform
