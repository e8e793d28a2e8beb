#include "hosts/sdl/screenshot.h"

#include <ctime>

#include "hosts/common/pictures/png_writer.h"
#include "hosts/common/pictures/scaler.h"
#include "hosts/common/platform/atomic_file.h"
#include "hosts/common/platform/platform.h"
#include "hosts/common/platform/saved_files.h"

namespace qv::sdl {
namespace fs = std::filesystem;

std::optional<fs::path> SaveScreenshot(const Picture& picture, std::string& error) {
  Picture shot;
  ScaleTo4By3(picture, shot);
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  const std::optional<fs::path> folder = SavedFilesFolder(error);
  if (!folder) return std::nullopt;
  std::string bytes;
  if (!EncodePng(shot, bytes, error)) return std::nullopt;
  // Another file may take the free name between the look and the write: the
  // file is only ever put where none is, and the next name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = FreeDatedPath(*folder, local, ".png");
    switch (platform::WriteNewFile(Utf8Name(path), bytes, error)) {
      case platform::NewFile::Written: return path;
      case platform::NewFile::Exists: continue;
      case platform::NewFile::Failed: return std::nullopt;
    }
  }
  error = "no free file name in " + Utf8Name(*folder);
  return std::nullopt;
}

}  // namespace qv::sdl
