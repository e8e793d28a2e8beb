#include "hosts/sdl/screenshot.h"

#include <cstdlib>

#include "hosts/common/platform.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/scaler.h"

namespace qv::sdl {
namespace fs = std::filesystem;

std::optional<fs::path> ScreenshotFolder(std::string& error) {
  if (auto pictures = platform::PicturesFolder()) return *pictures;
  const char* home = std::getenv("HOME");
  // As xdg-user-dirs does for a folder it has no entry for: the home folder.
  // Never the current folder while there is a home: the installed game runs
  // in its data folder.
  std::error_code ec;
  if (home && *home && fs::is_directory(home, ec)) return fs::path(home);
  fs::path current = fs::current_path(ec);  // fails when the folder has been deleted since the start
  if (ec) {
    error = "the current folder cannot be found (" + ec.message() + ")";
    return std::nullopt;
  }
  return current;
}

fs::path FreeScreenshotPath(const fs::path& folder, const std::tm& when, std::string_view ending) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  const std::string base = std::string("quelvarnostik-") + stamp;
  fs::path path = folder / (base + std::string(ending));
  std::error_code ec;
  // A link counts as taken even when it leads nowhere: it is never written through.
  for (int n = 2; fs::exists(fs::symlink_status(path, ec)); ++n) path = folder / (base + "-" + std::to_string(n) + std::string(ending));
  return path;
}

std::optional<fs::path> SaveScreenshot(const Picture& picture, std::string& error) {
  Picture shot;
  ScaleTo4By3(picture, shot);
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  const std::optional<fs::path> folder = ScreenshotFolder(error);
  if (!folder) return std::nullopt;
  const fs::path path = FreeScreenshotPath(*folder, local);
  if (!WritePng(path, shot, error)) return std::nullopt;
  return path;
}

std::optional<fs::path> SaveRecording(const std::string& text, std::string& error) {
  const std::tm local = platform::LocalTime(std::time(nullptr));
  const std::optional<fs::path> folder = ScreenshotFolder(error);
  if (!folder) return std::nullopt;
  // Another file may take the free name between the look and the write: the
  // file is only ever created new, and the next name is tried.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path path = FreeScreenshotPath(*folder, local, "-replay.txt");
    switch (platform::WriteNewFile(path.string(), text, error)) {
      case platform::NewFile::Written: return path;
      case platform::NewFile::Exists: continue;
      case platform::NewFile::Failed: return std::nullopt;
    }
  }
  error = "no free file name in " + folder->string();
  return std::nullopt;
}

}  // namespace qv::sdl
