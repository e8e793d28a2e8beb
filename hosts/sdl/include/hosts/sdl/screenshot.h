// Screenshots (Ctrl+F5): what the display shows, at the 4:3 shape the window
// gives it, as a PNG in the user's pictures folder; and recordings (Ctrl+F6),
// beside them.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "machine/picture.h"

namespace qv::sdl {

// The folder screenshots go to: the user's pictures folder when it is set
// and exists (see platform.h), otherwise the home folder, or the current
// folder without a home. Nothing, with `error` set, when there is no such
// folder (the current one was deleted since the start).
std::optional<std::filesystem::path> ScreenshotFolder(std::string& error);

// A name in `folder` for a screenshot (or, with another `ending`, a
// recording) taken at `when` that is not taken yet.
std::filesystem::path FreeScreenshotPath(const std::filesystem::path& folder, const std::tm& when,
                                         std::string_view ending = ".png");

// Saves the picture; returns the file's path, or nothing with `error` set.
std::optional<std::filesystem::path> SaveScreenshot(const Picture& picture, std::string& error);

// Saves a recording's text in a new file beside the screenshots, never in
// place of another; returns the file's path, or nothing with `error` set.
std::optional<std::filesystem::path> SaveRecording(const std::string& text, std::string& error);

}  // namespace qv::sdl
