#include "hosts/sdl/screenshot.h"

#include <ctime>

#include "hosts/common/platform.h"
#include "hosts/common/saved_files.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/scaler.h"

namespace qv::sdl {
namespace fs = std::filesystem;

std::optional<fs::path> SaveScreenshot(const Picture& picture, std::string& error) {
  Picture shot;
  ScaleTo4By3(picture, shot);
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  const std::optional<fs::path> folder = SavedFilesFolder(error);
  if (!folder) return std::nullopt;
  const fs::path path = FreeDatedPath(*folder, local, ".png");
  if (!WritePng(path, shot, error)) return std::nullopt;
  return path;
}

}  // namespace qv::sdl
