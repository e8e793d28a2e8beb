/*
 * Decides whether a GPU renderer is worth trying, on Linux by looking for graphics device nodes,
 * and then judges from frame times whether to keep it.
 */
#include "hosts/sdl/render_path.h"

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
  if (!sawFirst_) {  // the first frame, with the set-up
    sawFirst_ = true;
    if (ns > kFirstSlowNs) verdict_ = Verdict::UsePlainPath;
    return verdict_;
  }
  // The majority settles it for good: if kSamples were 9, the fifth slow frame, or the fifth fast
  // one, would decide.
  ++(ns <= kSlowNs ? fast_ : slow_);
  if (fast_ > kSamples / 2) verdict_ = Verdict::KeepRenderer;
  if (slow_ > kSamples / 2) verdict_ = Verdict::UsePlainPath;
  return verdict_;
}

}  // namespace qv::sdl
