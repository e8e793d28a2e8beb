#include "text/char_set.h"

#include <string>

#include "machine/fatal_errors.h"
#include "graphics/frame_buffer.h"
#include "machine/services.h"

namespace qv {
namespace {

// The file is read into elements 0 to length div 2, which must stay within
// a 16-bit index: at most 65,533 bytes. It must hold record 0's width and
// height words at least: 4 bytes.
constexpr std::int32_t kMinFileLength = 4;
constexpr std::int32_t kMaxFileLength = 65'533;
constexpr std::int32_t kMaxGlyphPixels = 32'766;

// Refuses the file with fatal error 5 (a value the load does not accept).
[[noreturn]] void Refuse(std::string_view name, std::int16_t handle, const std::string& why) {
  CloseFile(handle);
  FatalError(5, kPlaceLoadCharSet, std::string(name) + " " + why);
}

}  // namespace

void LoadCharSet(std::string_view name, std::int16_t& stride, GlyphArray& glyphs) {
  const std::int16_t handle = OpenBinary(name);  // read-only; a file that cannot be opened is fatal
  const std::int32_t length = FileLength(handle);
  if (length < 0 || length > kMaxFileLength)  // a negative length is one past 2 GiB
    Refuse(name, handle,
           (length < 0 ? std::string("is more than 2 GiB long") : "is " + std::to_string(length) + " bytes long") +
               "; a character set can be at most 65533 bytes");
  if (length < kMinFileLength)
    Refuse(name, handle,
           "is " + std::to_string(length) + (length == 1 ? " byte" : " bytes") +
               " long; a character set needs at least 4 (the width and height of its first glyph)");

  // Elements 0 to N; the last read meets the end of the file and keeps
  // only what it got (nothing when the length is even, the last byte when
  // it is odd).
  const auto N = static_cast<std::int16_t>(length / 2);
  glyphs.assign(static_cast<std::size_t>(N) + 1, 0);
  for (std::int32_t k = 0; k <= N; ++k) glyphs[static_cast<std::size_t>(k)] = ReadWord(handle);

  // Only record 0's width and height matter: every glyph has its size.
  const std::int16_t widthWord = glyphs[0];
  const std::int16_t H = glyphs[1];
  const std::int16_t W = static_cast<std::int16_t>(widthWord / 8);
  if (widthWord < 0 || H < 0)
    Refuse(name, handle,
           "gives its glyphs a negative size (width word " + std::to_string(widthWord) + ", height " + std::to_string(H) + ")");
  if (W > kFrameWidth || H > kFrameHeight)
    Refuse(name, handle,
           "has glyphs of " + std::to_string(W) + " x " + std::to_string(H) + " pixels, larger than the 320 x 200 screen");
  const std::int32_t pixels = std::int32_t{W} * H;
  if (pixels > kMaxGlyphPixels)
    Refuse(name, handle,
           "has glyphs of " + std::to_string(W) + " x " + std::to_string(H) + " = " + std::to_string(pixels) +
               " pixels; a glyph can have at most 32766");
  if (4 + pixels > length)
    Refuse(name, handle,
           "is " + std::to_string(length) + " bytes long, too short for even one glyph of " + std::to_string(W) + " x " +
               std::to_string(H) + " pixels (" + std::to_string(4 + pixels) + " bytes)");

  CloseFile(handle);
  stride = static_cast<std::int16_t>((pixels + 1) / 2 + 2);
}

}  // namespace qv
