// Files the program writes (dumps, screenshots, recordings, movies) are
// made whole or not at all: the bytes go to a temporary file beside the
// target, and only a complete, closed file is renamed onto the target's
// name. A failure removes the temporary file and leaves whatever was at the
// target before; the error says why, in the system's words.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

class AtomicFile {
 public:
  enum class Result { Written, Exists, Failed };

  explicit AtomicFile(std::filesystem::path target);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file if Commit was not reached.
  ~AtomicFile();

  // Creates the temporary file beside the target.
  bool Open(std::string& error);

  // Appends bytes; false once any write has failed (Commit then says why).
  bool Write(const void* bytes, std::size_t length);

  // Finishes the file and renames it onto the target: in place of a file
  // there when `replace`, otherwise only while the name is free (Exists,
  // and nothing written, when it is not).
  Result Commit(bool replace, std::string& error);

  // Gives the file up: the temporary file goes, the target stays as it was.
  void Abandon();

  const std::filesystem::path& target() const { return target_; }
  // The system's reason for the first write that failed, or empty.
  const std::string& failure() const { return failure_; }

 private:
  std::filesystem::path target_, temp_;
  std::FILE* file_ = nullptr;
  std::string failure_;  // the system's reason for the first failed write
};

// Writes `bytes` to `path` in one piece, replacing any file there.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// The name of `path` in UTF-8, as messages give it.
std::string Utf8Name(const std::filesystem::path& path);

}  // namespace qv
