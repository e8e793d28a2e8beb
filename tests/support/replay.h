// Running quelvarnostik-replay from a test: a temporary folder to run it in,
// the run itself, and readers for the dumps it writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace qv::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("qv-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void Write(const std::string& name, const std::string& contents) const {
    std::ofstream(path_ / name, std::ios::binary) << contents;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Puts the game's character set into the folder.
  void AddCharSet(const std::string& name = "CHARSET.BSV") const {
    std::filesystem::copy_file(std::filesystem::path(QV_BUILD_DIR) / "CHARSET.BSV", path_ / name,
                               std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::filesystem::path path_;
};

struct ReplayRun {
  int status = -1;      // exit status of the runner
  std::string output;   // what it printed on standard output
  std::string errors;   // what it printed on standard error
};

// Runs the runner in `dir` with the script text and extra arguments.
inline ReplayRun RunReplay(const TempDir& dir, const std::string& script, const std::string& args = "") {
  dir.Write("script.txt", script);
  const std::string command = "cd '" + dir.path().string() + "' && '" QV_BUILD_DIR "/quelvarnostik-replay' --script script.txt " +
                              args + " 2>stderr.txt";
  ReplayRun run;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  run.errors = dir.Read("stderr.txt");
  return run;
}

// A 320 x 200 dump of palette indices.
struct Screen {
  std::vector<std::uint8_t> pixels;  // empty when the dump was missing or malformed
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * 320 + x]; }
  bool valid() const { return pixels.size() == 320 * 200; }
};

inline Screen ReadPgm(const TempDir& dir, const std::string& name) {
  const std::string data = dir.Read(name);
  const std::string header = "P5\n320 200\n255\n";
  Screen s;
  if (data.size() == header.size() + 64000 && data.compare(0, header.size(), header) == 0)
    s.pixels.assign(data.begin() + static_cast<long>(header.size()), data.end());
  return s;
}

}  // namespace qv::test
