// Files served from a folder: the table page, the game's web build, the GIFs.
#pragma once

#include <filesystem>
#include <string>

#include "message.h"

namespace qv::scores::http {

// The content type a file's name calls for.
const char* MimeType(const std::filesystem::path& p);
// `relative` (a request's path below the folder's URL) from inside `root`,
// or 404.
Answer ServeFile(const std::filesystem::path& root, std::string relative);

}  // namespace qv::scores::http
