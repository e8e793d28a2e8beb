// Temporary folders for tests that touch the file system: each test gets a
// fresh one under the system's temporary folder, removed when it ends.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::test {

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The character set the build makes, for runs that must get past the file check.
inline std::string BuiltCharSet() { return ReadAll(std::filesystem::path(QV_BUILD_DIR) / "CHARSET.BSV"); }

class ScratchDir {
 public:
  ScratchDir() {
    // A random name, taken only if nothing has it yet.
    static std::mt19937_64 random{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "qv-test-%016llx", static_cast<unsigned long long>(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(base / name, ec)) path_ = base / name;
    }
    if (path_.empty()) throw std::runtime_error("cannot create a temporary folder");
  }
  ~ScratchDir() {
    std::error_code ec;
    // Give back any permission a test took away, so that everything goes.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec)) std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

  // Writes a file at `relative`, creating the folders on the way.
  std::filesystem::path Write(const std::string& relative, std::string_view bytes) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  // The whole of the file at `relative`, or "" when there is none.
  std::string Read(const std::string& relative) const { return ReadAll(path_ / relative); }
  // Puts the character set the build made at `relative`.
  void AddCharSet(const std::string& relative = "CHARSET.BSV") const { Write(relative, BuiltCharSet()); }
  std::filesystem::path MakeDir(const std::string& relative) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::filesystem::path path_;
};

// Makes `dir` the working directory for as long as it lives.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace qv::test
