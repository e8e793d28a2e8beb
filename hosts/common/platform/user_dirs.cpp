/*
 * Scans the text line by line for assignments of the pictures folder and turns the last usable one
 * into an absolute path. Lines that do not fit are passed over without an error and leave an
 * earlier result standing. Whether the folder exists is left to the caller.
 */
#include "hosts/common/platform/user_dirs.h"

#include <sstream>

namespace qv {
namespace fs = std::filesystem;

std::optional<fs::path> PicturesDirFromUserDirs(std::string_view userDirs, const std::string& home) {
  std::optional<fs::path> found;
  std::istringstream in{std::string(userDirs)};
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
    if (line.compare(first, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(first + kKey.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;  // with the shell-style escapes undone
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash at the very end has nothing to escape and is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      path += value[i];
    }
    if (path == "$HOME" || path.starts_with("$HOME/")) {
      // With no home, "$HOME/Pictures" would turn into "/Pictures" at the root.
      if (home.empty()) continue;
      path = home + path.substr(5);
    } else if (!path.starts_with("/")) {
      continue;  // only $HOME-relative and absolute paths are valid
    }
    found = fs::path(path);  // the last assignment wins, as in the shell
  }
  return found;
}

}  // namespace qv
