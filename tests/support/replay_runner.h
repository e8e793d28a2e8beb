// Runs the real quelvarnostik-replay in a folder of the test's choosing and
// collects what it printed, its exit status and its dumps.
#pragma once

#include <png.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "support/scratch_dir.h"

namespace qv::test {

struct Outcome {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A path or word quoted for the system's command interpreter.
inline std::string Quote(const std::string& s) {
#ifdef _WIN32
  return "\"" + s + "\"";  // cmd.exe; Windows paths cannot hold a '"'
#else
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
#endif
}
inline std::string Quote(const std::filesystem::path& p) { return Quote(std::filesystem::path(p).make_preferred().string()); }

inline std::filesystem::path ReplayExecutable() {
#ifdef _WIN32
  return std::filesystem::path(QV_BUILD_DIR) / "quelvarnostik-replay.exe";
#else
  return std::filesystem::path(QV_BUILD_DIR) / "quelvarnostik-replay";
#endif
}

// Runs the replay with `args` in `workDir`. A non-empty `script` is passed
// with --script from a folder of its own, so that the working directory
// holds only what the test put there. `shellFirst` runs in the command
// interpreter before it, e.g. `ulimit -f 1; trap '' XFSZ; `.
inline Outcome RunReplay(const std::filesystem::path& workDir, const std::string& args, const std::string& script = {},
                         const std::string& shellFirst = {}) {
  ScratchDir side;
#ifdef _WIN32
  std::string command = shellFirst + "cd /d " + Quote(workDir) + " && " + Quote(ReplayExecutable());
#else
  std::string command = shellFirst + "cd " + Quote(workDir) + " && " + Quote(ReplayExecutable());
#endif
  if (!script.empty()) {
    side.Write("script.txt", script);
    command += " --script " + Quote(side / "script.txt");
  }
  command += " " + args + " >" + Quote(side / "out") + " 2>" + Quote(side / "err");
#ifdef _WIN32
  // cmd.exe gets the command in UTF-16, so that names outside the ANSI code
  // page reach the runner whole.
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  const int raw = _wsystem(wide.c_str());
#else
  const int raw = std::system(command.c_str());
#endif
  Outcome o;
#ifdef _WIN32
  o.status = raw;  // cmd.exe's status: that of the last command
#else
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  o.out = ReadAll(side / "out");
  o.err = ReadAll(side / "err");
  return o;
}

// A .pgm dump: the 320 x 200 palette indices.
struct Screen {
  std::vector<std::uint8_t> pixels;  // empty when the dump was missing or malformed
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * 320 + x]; }
  bool valid() const { return pixels.size() == 320 * 200; }
};

inline Screen ReadPgm(const std::filesystem::path& file) {
  const std::string data = ReadAll(file);
  const std::string header = "P5\n320 200\n255\n";
  Screen s;
  if (data.size() == header.size() + 64000 && data.compare(0, header.size(), header) == 0)
    s.pixels.assign(data.begin() + static_cast<long>(header.size()), data.end());
  return s;
}

// A decoded .png dump.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  std::uint32_t At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
  }
  // Every pixel as At gives it, row by row.
  std::vector<std::uint32_t> Pixels() const {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(At(x, y));
    return pixels;
  }
  // The colours in text cell (row, column), both from 1: 9 x 16 dots.
  std::set<std::uint32_t> CellColours(int row, int column) const {
    std::set<std::uint32_t> colours;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 9; ++x) colours.insert(At((column - 1) * 9 + x, (row - 1) * 16 + y));
    return colours;
  }
};

inline bool ReadPng(const std::filesystem::path& path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  const std::string bytes = ReadAll(path);
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return false;
  return true;
}

// The lines of a .txt dump.
inline std::vector<std::string> TextLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qv::test
