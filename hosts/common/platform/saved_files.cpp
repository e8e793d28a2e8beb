#include "hosts/common/platform/saved_files.h"

#include <cstdlib>

#include "hosts/common/platform/platform.h"

namespace qv {
namespace fs = std::filesystem;

std::optional<fs::path> SavedFilesFolder(std::string& error) {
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

fs::path FreeDatedPath(const fs::path& folder, const std::tm& when, std::string_view ending) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  const std::string base = std::string("quelvarnostik-") + stamp;
  fs::path path = folder / (base + std::string(ending));
  std::error_code ec;
  // A link counts as taken even when it leads nowhere: it is never written through.
  for (int n = 2; fs::exists(fs::symlink_status(path, ec)); ++n) path = folder / (base + "-" + std::to_string(n) + std::string(ending));
  return path;
}

}  // namespace qv
