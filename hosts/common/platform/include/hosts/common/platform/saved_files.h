// Where the files a player asks for (screenshots, recordings) are saved,
// and under which names.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The folder screenshots and recordings go to: the user's pictures folder
// when it is set and exists (see platform.h), otherwise the home folder, or
// the current folder without a home. Nothing, with `error` set, when there
// is no such folder (the current one was deleted since the start).
std::optional<std::filesystem::path> SavedFilesFolder(std::string& error);

// A name in `folder` for a file saved at `when`, quelvarnostik-DATE-TIME
// followed by `ending` (and -2, -3 ... before it when needed), that is not
// taken yet.
std::filesystem::path FreeDatedPath(const std::filesystem::path& folder, const std::tm& when, std::string_view ending);

}  // namespace qv
