// Screenshots (Ctrl+F5): what the display shows, at the 4:3 shape the window
// gives it, as a PNG in the user's pictures folder (saved_files.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "machine/picture.h"

namespace qv::sdl {


// Saves the picture; returns the file's path, or nothing with `error` set.
std::optional<std::filesystem::path> SaveScreenshot(const Picture& picture, std::string& error);

}  // namespace qv::sdl
