// POSIX (Linux, emscripten's virtual file system): see host_files.h.
#include "host_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

HostFilePtr OpenForReading(const std::filesystem::path& path, std::uint64_t& size, HostOpenError& error) {
  HostFilePtr none(nullptr, &std::fclose);
  error = HostOpenError::None;
  // Non-blocking, so that a FIFO does not wait for a writer before the
  // check below turns it down; it changes nothing for an ordinary file.
  int flags = O_RDONLY | O_NONBLOCK;
#ifdef O_CLOEXEC
  flags |= O_CLOEXEC;
#endif
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    error = (errno == ENOENT || errno == ENOTDIR) ? HostOpenError::NotFound : HostOpenError::AccessDenied;
    return none;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = HostOpenError::AccessDenied;  // a directory, device or FIFO is no file to load
    return none;
  }
  HostFilePtr file(::fdopen(fd, "rb"), &std::fclose);
  if (!file) {
    ::close(fd);
    error = HostOpenError::AccessDenied;
    return none;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

bool IsHiddenEntry(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] == '.';
}

}  // namespace qv
