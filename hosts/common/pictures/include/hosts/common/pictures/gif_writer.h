// Animated GIFs of indexed pictures, written frame by frame with Debian's
// giflib. Each frame stores only the rectangle that changed since the frame
// before (the rest stays on screen), so a game where a ball moves and a
// score counts up costs little per frame. The animation loops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/platform/atomic_file.h"

struct GifFileType;

namespace qv {

// A picture of up to 256 colours.
struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;    // row-major palette indices
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB, 1 to 256 colours
};

class GifWriter {
 public:
  GifWriter() = default;
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;
  // Gives the file up if Close was not called.
  ~GifWriter();

  // Starts a GIF of frames of `width` x `height` for `path` (UTF-8), written
  // beside it and put in its place by Close only (atomic_file.h).
  bool Open(const std::string& path, int width, int height, std::string& error);

  // Adds a frame of the size given to Open, shown for `delayCs` hundredths
  // of a second. A delay past what one GIF frame can hold (655.35 s) goes on
  // in further frames of a single unchanged pixel.
  bool Add(const IndexedPicture& frame, std::uint64_t delayCs, std::string& error);

  // Finishes the file and puts it in place of any file at the path.
  bool Close(std::string& error);

  // Gives the file up: whatever was at the path stays.
  void Abandon();

  // Frames written so far (those that carry on a long delay included).
  int frames() const { return frames_; }

 private:
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
  };
  Rect Changed(const IndexedPicture& frame) const;
  bool Put(const IndexedPicture& frame, const Rect& rect, int delayCs, std::string& error);
  bool Fail(std::string& error, const std::string& what, int code);
  static int Write(GifFileType* gif, const unsigned char* bytes, int length);

  std::optional<AtomicFile> file_;
  GifFileType* gif_ = nullptr;
  std::string path_;
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> globalPalette_;
  IndexedPicture previous_;  // what the animation shows after the last frame
  int frames_ = 0;
};

}  // namespace qv
