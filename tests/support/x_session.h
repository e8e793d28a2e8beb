// What the window test needs around the real program: child processes, a
// private X server (Xvfb), keys sent with xdotool, and screenshots of the
// window taken with ImageMagick's import, read as RGB pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qv::test {

// The path of `tool` on PATH, or "".
std::string FindTool(const std::string& tool);

// A child process with its own environment, working folder and output files.
// Killed, if still running, when this object goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& folder,
        const std::string& outFile, const std::string& errFile, int keepFd = -1);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // The exit status (128 + N when killed by signal N), or nothing if the
  // process is still running after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Signal(int signal) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Rgb {
  int r = 0, g = 0, b = 0;
};
inline std::ostream& operator<<(std::ostream& os, Rgb c) { return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  Rgb At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A private X server and the tools that act on it.
class XSession {
 public:
  // Starts Xvfb with one 1024 x 768 screen; check ok() afterwards.
  explicit XSession(const std::string& scratchFolder);
  bool ok() const { return display_ >= 0; }
  std::string DisplayName() const { return ":" + std::to_string(display_); }

  // Runs a tool with DISPLAY set; its standard output, or nothing if it
  // failed or took longer than `timeout`.
  std::optional<std::string> Run(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // The id of the visible window titled exactly `title`, waiting for it.
  std::string FindWindow(const std::string& title) const;
  // What the window shows now; empty on failure.
  Shot Capture(const std::string& window) const;
  // Asks the window to close, as a window manager's close button does.
  bool RequestClose(const std::string& window) const;
  // Kills the X server, as a crash would end it, and waits for it to go.
  void KillServer();

 private:
  std::string scratch_;
  std::optional<Child> server_;
  int display_ = -1;
};

}  // namespace qv::test
