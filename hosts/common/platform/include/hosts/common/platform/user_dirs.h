// The XDG user-dirs.dirs file of POSIX desktops (~/.config/user-dirs.dirs).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The pictures folder named by the text of an XDG user-dirs.dirs file
// (XDG_PICTURES_DIR="$HOME/Pictures" or an absolute path), if it names one.
std::optional<std::filesystem::path> PicturesDirFromUserDirs(std::string_view userDirs, const std::string& home);

}  // namespace qv
