#pragma once

#include <filesystem>
#include <string>

#include "machine/picture.h"

namespace qv {

// The picture as the bytes of an 8-bit RGB PNG; on failure returns false
// and says why.
bool EncodePng(const Picture& picture, std::string& bytes, std::string& error);

// Writes the picture as a PNG to `path`, whole or not at all, in place of
// any file there (atomic_file.h); on failure returns false and says why.
bool WritePng(const std::filesystem::path& path, const Picture& picture, std::string& error);

}  // namespace qv
