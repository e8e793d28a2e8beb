#pragma once

#include <filesystem>
#include <string>

#include "machine/picture.h"

namespace qv {

// Writes the picture as an 8-bit RGB PNG; on failure returns false and says why.
bool WritePng(const std::filesystem::path& path, const Picture& picture, std::string& error);

}  // namespace qv
