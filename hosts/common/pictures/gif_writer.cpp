/*
 * Streams frames through giflib into an AtomicFile that replaces the target only on Close. Open
 * creates both, each Add finds the changed rectangle against previous_ and has Put encode it, and
 * Close or Abandon ends the file. giflib's output comes back through the static Write callback,
 * which reaches file_ by the writer's address. The screen header waits for the first Put, since
 * the global palette is taken from the first frame.
 */
#include "hosts/common/pictures/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "hosts/common/platform/platform.h"

namespace qv {
namespace {

// The delay field of a GIF frame is 16 bits wide.
constexpr int kLongestDelayCs = 0xFFFF;

// A giflib colour map of the palette, padded with black to a power of two.
std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> ColourMap(const std::vector<std::uint32_t>& palette) {
  // GifMakeMapObject accepts only powers of two: a palette of 5 colours gets a map of 8, the last
  // three black.
  int size = 2;
  while (size < static_cast<int>(palette.size())) size *= 2;
  std::vector<GifColorType> colours(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < palette.size(); ++i)
    colours[i] = {static_cast<GifByteType>(palette[i] >> 16), static_cast<GifByteType>(palette[i] >> 8),
                  static_cast<GifByteType>(palette[i])};
  return {GifMakeMapObject(size, colours.data()), &GifFreeMapObject};
}

std::uint32_t Colour(const IndexedPicture& p, std::size_t i) { return p.palette[p.pixels[i]]; }

}  // namespace

GifWriter::~GifWriter() { Abandon(); }

// giflib is closed before file_ is reset, because closing still writes a trailer through Write,
// which uses file_.
void GifWriter::Abandon() {
  if (gif_) {
    int code = 0;
    EGifCloseFile(gif_, &code);
    gif_ = nullptr;
  }
  file_.reset();  // removes the temporary file
}

// Returns false in every case, so callers can return its result directly.
bool GifWriter::Fail(std::string& error, const std::string& what, int code) {
  std::string reason = GifErrorString(code);
  if (code == E_GIF_ERR_WRITE_FAILED && file_ && !file_->failure().empty()) reason = file_->failure();  // the system's
  error = what + " " + path_ + ": " + reason;
  return false;
}

// giflib takes a count other than `length` as a failed write, hence the 0.
int GifWriter::Write(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* self = static_cast<GifWriter*>(gif->UserData);
  return self->file_->Write(bytes, static_cast<std::size_t>(length)) ? length : 0;
}

bool GifWriter::Open(const std::string& path, int width, int height, std::string& error) {
  path_ = path;
  width_ = width;
  height_ = height;
  // The file is made here rather than by giflib, which would make it
  // readable by its owner alone: a GIF is made to be shared.
  file_.emplace(platform::PathFromUtf8(path));
  if (!file_->Open(error)) {
    file_.reset();
    return false;
  }
  int code = 0;
  // giflib keeps `this` as UserData, so the writer must stay at this address while the GIF is
  // open.
  gif_ = EGifOpen(this, &GifWriter::Write, &code);
  if (!gif_) return Fail(error, "cannot write", code);
  EGifSetGifVersion(gif_, true);  // GIF89a: frame delays
  return true;
}

GifWriter::Rect GifWriter::Changed(const IndexedPicture& frame) const {
  if (previous_.pixels.empty()) return {0, 0, width_, height_};
  // Equal indices mean equal colours only under the same palette. Otherwise the colours themselves
  // are compared, so a palette change that leaves a pixel looking the same does not widen the
  // rectangle.
  const bool samePalette = frame.palette == previous_.palette;
  int left = width_, right = -1, top = height_, bottom = -1;
  for (int y = 0; y < height_; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width_;
    int first = -1, last = -1;
    if (samePalette) {
      const std::uint8_t* a = &frame.pixels[row];
      const std::uint8_t* b = &previous_.pixels[row];
      if (std::memcmp(a, b, static_cast<std::size_t>(width_)) == 0) continue;
      // memcmp found a difference in this row, so both scans stop inside it.
      for (first = 0; a[first] == b[first]; ++first) {
      }
      for (last = width_ - 1; a[last] == b[last]; --last) {
      }
    } else {
      for (int x = 0; x < width_; ++x)
        if (Colour(frame, row + x) != Colour(previous_, row + x)) {
          if (first < 0) first = x;
          last = x;
        }
      if (first < 0) continue;
    }
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {0, 0, 1, 1};  // nothing changed: a frame must hold a pixel
  // The edges are inclusive: changes in columns 10 to 14 give a width of 5.
  return {left, top, right - left + 1, bottom - top + 1};
}

bool GifWriter::Put(const IndexedPicture& frame, const Rect& rect, int delayCs, std::string& error) {
  if (frames_ == 0) {
    globalPalette_ = frame.palette;
    const auto map = ColourMap(globalPalette_);
    if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, map.get()) == GIF_ERROR) return Fail(error, "cannot write", gif_->Error);
    // Loops for ever (the NETSCAPE2.0 application extension).
    static const GifByteType kLoop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR || EGifPutExtensionBlock(gif_, 3, kLoop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR)
      return Fail(error, "cannot write", gif_->Error);
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;  // the next frame draws over this one
  control.UserInputFlag = false;
  control.DelayTime = delayCs;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR)
    return Fail(error, "cannot write", gif_->Error);
  // A frame whose palette differs from the first frame's carries its own map; a null map makes
  // viewers use the global one.
  const bool local = frame.palette != globalPalette_;
  const auto map = local ? ColourMap(frame.palette) : decltype(ColourMap(frame.palette)){nullptr, &GifFreeMapObject};
  if (EGifPutImageDesc(gif_, rect.x, rect.y, rect.w, rect.h, false, map.get()) == GIF_ERROR)
    return Fail(error, "cannot write", gif_->Error);
  // EGifPutLine wants a writable buffer, so each row is copied out of the const frame.
  std::vector<GifPixelType> line(static_cast<std::size_t>(rect.w));
  for (int y = rect.y; y < rect.y + rect.h; ++y) {
    const std::uint8_t* row = &frame.pixels[static_cast<std::size_t>(y) * width_ + rect.x];
    std::copy(row, row + rect.w, line.begin());
    if (EGifPutLine(gif_, line.data(), rect.w) == GIF_ERROR) return Fail(error, "cannot write", gif_->Error);
  }
  ++frames_;
  return true;
}

bool GifWriter::Add(const IndexedPicture& frame, std::uint64_t delayCs, std::string& error) {
  if (!gif_) {
    error = "the GIF is not open";
    return false;
  }
  // Changed and Put index the pixels by width_ and height_ without bounds checks, so the sizes
  // must match exactly.
  if (frame.width != width_ || frame.height != height_ || frame.palette.empty() || frame.palette.size() > 256 ||
      frame.pixels.size() != static_cast<std::size_t>(width_) * height_) {
    error = "a frame does not fit the GIF";
    return false;
  }
  const Rect rect = Changed(frame);
  // A delay of 100000 is split into 65535 on the real frame and 34465 on one carry-on frame. A
  // delay of 0 still writes the frame.
  const int first = static_cast<int>(std::min<std::uint64_t>(delayCs, kLongestDelayCs));
  if (!Put(frame, rect, first, error)) return false;
  previous_ = frame;
  for (std::uint64_t left = delayCs - static_cast<std::uint64_t>(first); left > 0;) {
    const int part = static_cast<int>(std::min<std::uint64_t>(left, kLongestDelayCs));
    // Redraws the top left pixel in the colour it already has, so only time passes and previous_
    // stays right.
    if (!Put(frame, Rect{0, 0, 1, 1}, part, error)) return false;
    left -= static_cast<std::uint64_t>(part);
  }
  return true;
}

bool GifWriter::Close(std::string& error) {
  if (!gif_) return true;
  int code = 0;
  const int result = EGifCloseFile(gif_, &code);
  // Cleared whatever the result, so that Abandon does not close it a second time.
  gif_ = nullptr;
  if (result == GIF_ERROR) {
    const bool failed = Fail(error, "cannot finish", code);
    Abandon();
    return failed;
  }
  // Commit must follow EGifCloseFile, which writes the last bytes of the GIF.
  const bool written = file_->Commit(true, error) == AtomicFile::Result::Written;
  file_.reset();
  return written;
}

}  // namespace qv
