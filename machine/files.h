// DOS file services on the host's file system.
//
// Paths are taken as DOS took them: "\" and "/" both separate directories, a
// leading drive letter ("C:") names that drive where the host has drives
// (Windows) and the one host file system elsewhere, and a name that does not
// exist as written is matched case-insensitively, as on DOS; names come back
// as the directory stores them. Files are opened for reading only: nothing
// here ever creates or changes a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_files.h"

namespace qv {

// DOS-style wildcard match of one name: "*" any run, "?" any one character,
// letters compared without case; "*.*" (and any pattern "X.*") also matches
// names that have no dot, as on DOS.
bool MatchesDosWildcard(std::string_view pattern, std::string_view name);

// The bare name of the first ordinary file (no directory, device, FIFO or
// hidden dot-file) that matches pattern, or "" when there is none. A pattern that
// ends in ":", "\" or "/" gets "*.*" appended.
std::string FindFirstFile(std::string_view pattern);

// The host path that a DOS path names, resolving each part case-insensitively
// when it does not exist as written; nothing when a part cannot be found.
std::optional<std::filesystem::path> ResolveDosPath(std::string_view dosPath);

enum class FileError { None, NotFound, AccessDenied, ReadFailed, BadHandle, TooManyOpen };

struct Files {
  struct Handle {
    HostFilePtr file{nullptr, &std::fclose};
    std::uint32_t length = 0;
  };
  std::vector<Handle> handles;  // index + 1 is the DOS handle number

  // Opens for reading; on success returns the handle (1 or more).
  std::int16_t Open(std::string_view dosPath, FileError& error);
  Handle* Find(std::int16_t handle);
  // Reads up to two bytes; missing bytes at the end of the file read as 0.
  std::int16_t ReadWord(std::int16_t handle, FileError& error);
  void Close(std::int16_t handle);
  void CloseAll() { handles.clear(); }
};

}  // namespace qv
