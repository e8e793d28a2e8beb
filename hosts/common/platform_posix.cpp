// POSIX systems (Linux, emscripten): see platform.h.
#include "hosts/common/platform.h"

#include "hosts/common/user_dirs.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <initializer_list>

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

}  // namespace qv::platform
