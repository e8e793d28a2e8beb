// Files served from a folder: the table page, the game's web build, the
// GIFs. Only a file inside the folder is ever served.
#pragma once

#include <filesystem>
#include <string>

#include "message.h"

namespace qv::scores::http {

// The content type a file's name calls for.
const char* MimeType(const std::filesystem::path& p);
// The file `relative` names below `root` (a request's path after the
// folder's URL, decoded once), or 404 when it holds a NUL, a backslash, an
// empty, "." or ".." segment or a hidden name, is absolute, or its real path
// (symbolic links followed) is not inside the real `root`. The answer names
// the real file; no answer names a path.
Answer ServeFile(const std::filesystem::path& root, std::string relative);

}  // namespace qv::scores::http
