// Windows: see host_files.h.
#include "host_files.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>

namespace qv {

HostFilePtr OpenForReading(const std::filesystem::path& path, std::uint64_t& size, HostOpenError& error) {
  HostFilePtr none(nullptr, &std::fclose);
  error = HostOpenError::None;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Read at once, before another call can replace the error code.
    const DWORD why = GetLastError();
    error = (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) ? HostOpenError::NotFound : HostOpenError::AccessDenied;
    return none;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    error = HostOpenError::AccessDenied;
    return none;
  }
  // Binary mode: text mode would turn CR LF into LF and stop at Ctrl+Z.
  HostFilePtr file(_wfopen(path.c_str(), L"rb"), &std::fclose);
  // The file can still vanish or be locked after the attribute check, so a failed open is sorted
  // again, this time by errno.
  if (!file) {
    error = errno == ENOENT ? HostOpenError::NotFound : HostOpenError::AccessDenied;
    return none;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    // Returning here also closes the open file, through its deleter.
    error = HostOpenError::AccessDenied;
    return none;
  }
  // Joins two 32-bit halves: high 1 and low 0 give 4,294,967,296 bytes.
  size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return file;
}

bool IsHiddenEntry(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test an entry that cannot be
  // queried would count as hidden.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

}  // namespace qv
