/*
 * Writes a file under a temporary name and moves it into place only when every byte has been
 * accepted. The order is Open, any number of Write calls, then Commit; Abandon, also run by the
 * destructor, cleans up at whatever point things stopped. The first write error is held in
 * failure_, so callers may ignore the result of Write and learn of it from Commit. An empty temp_
 * means there is no temporary file to remove.
 */
#include "hosts/common/platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "hosts/common/platform/platform.h"

namespace qv {
namespace fs = std::filesystem;

std::string Utf8Name(const fs::path& path) {
  const std::u8string name = path.u8string();
  return {name.begin(), name.end()};
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {}

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(std::string& error) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  std::string reason = "no free name for the temporary file";
  // ".NAME.XXXXXXXX.part" beside the target: hidden on POSIX desktops, and
  // on the same file system, so that the rename is one step.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    // The shared counter varies the name between attempts and threads even if the random source
    // repeats itself.
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random() ^ (counter++ * 0x9E3779B9u)));
    std::u8string name = u8".";
    name += target_.filename().u8string();
    for (const char c : std::string(suffix) + ".part") name += static_cast<char8_t>(c);
    temp_ = target_.parent_path() / fs::path(name);
    bool exists = false;
    file_ = platform::CreateNewFile(temp_, exists, reason);
    if (file_) {
      failure_.clear();
      return true;
    }
    // Only a name already taken is worth another try; other failures end the loop.
    if (!exists) break;
  }
  // The last name tried may be someone else's file, which Abandon would otherwise delete.
  temp_.clear();
  error = "cannot write " + Utf8Name(target_) + ": " + reason;
  return false;
}

bool AtomicFile::Write(const void* bytes, std::size_t length) {
  if (!file_ || !failure_.empty()) return false;
  // Cleared first, so that an old errno is not reported as the reason for this failure.
  errno = 0;
  if (std::fwrite(bytes, 1, length, file_) == length) return true;
  failure_ = errno != 0 ? std::strerror(errno) : "write failed";
  return false;
}

AtomicFile::Result AtomicFile::Commit(bool replace, std::string& error) {
  if (!file_) {
    error = "cannot write " + Utf8Name(target_) + ": the file is not open";
    return Result::Failed;
  }
  errno = 0;
  // Buffered bytes may reach the system only now or at fclose, so a full disk can first show here.
  // An earlier reason is kept.
  if (std::fflush(file_) != 0 && failure_.empty()) failure_ = errno != 0 ? std::strerror(errno) : "write failed";
  errno = 0;
  if (std::fclose(file_) != 0 && failure_.empty()) failure_ = errno != 0 ? std::strerror(errno) : "write failed";
  // Cleared even when fclose failed, since Abandon would otherwise close the stream a second time.
  file_ = nullptr;
  if (!failure_.empty()) {
    error = "cannot write " + Utf8Name(target_) + ": " + failure_;
    Abandon();
    return Result::Failed;
  }
  std::string reason;
  switch (platform::PlaceFile(temp_, target_, replace, reason)) {
    // The temporary name is gone after the rename; forgetting it leaves the destructor nothing to
    // remove.
    case platform::Placed::Done: temp_.clear(); return Result::Written;
    // The error text is not set in this case; the result alone tells the caller.
    case platform::Placed::Exists: Abandon(); return Result::Exists;
    case platform::Placed::Failed: break;
  }
  error = "cannot write " + Utf8Name(target_) + ": " + reason;
  Abandon();
  return Result::Failed;
}

// May be called repeatedly, as both members are reset. The stream is closed before removal because
// Windows generally refuses to delete an open file.
void AtomicFile::Abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) platform::RemoveFile(temp_);
  temp_.clear();
}

bool WriteFileAtomically(const fs::path& path, std::string_view bytes, std::string& error) {
  AtomicFile file(path);
  if (!file.Open(error)) return false;
  file.Write(bytes.data(), bytes.size());
  return file.Commit(true, error) == AtomicFile::Result::Written;
}

namespace platform {

NewFile WriteNewFile(const std::string& path, std::string_view bytes, std::string& error) {
  AtomicFile file(PathFromUtf8(path));
  if (!file.Open(error)) return NewFile::Failed;
  file.Write(bytes.data(), bytes.size());
  // Passing false makes the final rename the test for an existing file, so one that appears during
  // the writing is still respected.
  switch (file.Commit(false, error)) {
    case AtomicFile::Result::Written: return NewFile::Written;
    case AtomicFile::Result::Exists: return NewFile::Exists;
    case AtomicFile::Result::Failed: break;
  }
  return NewFile::Failed;
}

}  // namespace platform
}  // namespace qv
