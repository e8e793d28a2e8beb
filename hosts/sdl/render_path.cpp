#include "hosts/sdl/render_path.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace qv::sdl {

bool MayHaveGpu() {
#if defined(__linux__)
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists("/dev/nvidiactl", ec)) return true;
  for (fs::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return false;
#else
  return true;
#endif
}

RenderPathJudge::Verdict RenderPathJudge::Record(std::int64_t ns) {
  if (verdict_ != Verdict::Undecided) return verdict_;
  if (seen_++ == 0) return verdict_;  // the first frame, with the set-up
  samples_[static_cast<std::size_t>(seen_ - 2)] = ns;
  if (seen_ - 1 < kSamples) return verdict_;
  auto middle = samples_.begin() + kSamples / 2;
  std::nth_element(samples_.begin(), middle, samples_.end());
  verdict_ = *middle <= kSlowNs ? Verdict::KeepRenderer : Verdict::UsePlainPath;
  return verdict_;
}

}  // namespace qv::sdl
