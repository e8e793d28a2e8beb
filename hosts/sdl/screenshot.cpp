#include "hosts/sdl/screenshot.h"

#include <ctime>

#include "hosts/common/platform.h"
#include "hosts/common/saved_files.h"
#include "hosts/common/png_writer.h"
#include "hosts/sdl/scaler.h"

namespace qv::sdl {
namespace fs = std::filesystem;

void ScaleTo4By3(const Picture& in, Picture& out) {
  constexpr int kMinWidth = 1280;
  const int w = in.width * ((kMinWidth + in.width - 1) / in.width);
  const int h = w * 3 / 4;
  out.width = w;
  out.height = h;
  out.pixels.assign(static_cast<std::size_t>(w) * h, 0);
  SharpScaler scaler;
  scaler.Configure(in.width, in.height, w, h);
  scaler.Scale(in.pixels.data(), out.pixels.data(), w, {0, 0, w, h});
}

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
