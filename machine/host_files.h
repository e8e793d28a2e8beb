// The two file-system questions whose answers differ between platforms,
// each answered by one file per platform (host_files_posix.cpp,
// host_files_windows.cpp). Everything else the DOS file services do uses
// standard C++ only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace qv {

using FileCloser = int (*)(std::FILE*);
using HostFilePtr = std::unique_ptr<std::FILE, FileCloser>;

enum class HostOpenError { None, NotFound, AccessDenied };

// Opens an ordinary file for reading in binary mode, never waiting (a FIFO
// or a device is refused as AccessDenied, as is a directory), and gives its
// size in bytes.
HostFilePtr OpenForReading(const std::filesystem::path& path, std::uint64_t& size, HostOpenError& error);

// Whether a directory entry is hidden from DOS-style look-ups: dot-files on
// POSIX systems, entries with the hidden or system attribute on Windows.
bool IsHiddenEntry(const std::filesystem::path& path);

}  // namespace qv
