#include "graphics/sprite.h"

#include <bit>
#include <string>

#include "machine/fatal_errors.h"
#include "graphics/frame_buffer.h"
#include "machine/services.h"

namespace qv {
namespace {

// The pixel bytes are read and written through a byte view of the 16-bit
// elements, which puts the left pixel of a pair in the low byte only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "sprite pixel bytes assume a little-endian host");

constexpr std::size_t kPixelByteOffset = 4;

}  // namespace

void CaptureSprite(std::int16_t X1, std::int16_t Y1, std::int16_t X2, std::int16_t Y2, SpriteImage& Sprite) {
  const std::int16_t W = Int16OrOverflow(std::int32_t{X2} - X1 + 1, kPlaceCaptureSprite, "a sprite width");
  const std::int16_t H = Int16OrOverflow(std::int32_t{Y2} - Y1 + 1, kPlaceCaptureSprite, "a sprite height");
  const std::int32_t pixels = std::int32_t{W} * H;

  // The old contents go first, whatever follows.
  SpriteImage().swap(Sprite);

  // The pixel count is a 16-bit value, so a sprite holds at most 32,767
  // pixels; the upper index N = pixels \ 2 + 2 must leave room for the
  // width and height at least.
  if (pixels > INT16_MAX)
    FatalError(9, kPlaceCaptureSprite,
               "a sprite of " + std::to_string(W) + " x " + std::to_string(H) + " = " + std::to_string(pixels) +
                   " pixels is larger than 32,767 pixels");
  const std::int32_t N = pixels / 2 + 2;
  if (N < 1)
    FatalError(9, kPlaceCaptureSprite,
               "a sprite of " + std::to_string(W) + " x " + std::to_string(H) + " has no room for its width and height");

  Sprite.assign(static_cast<std::size_t>(N) + 1, 0);
  Sprite[0] = W;
  Sprite[1] = H;
  if (W <= 0 || H <= 0) return;

  // Row by row from the top; a pixel off the screen is captured as 0.
  auto* out = reinterpret_cast<std::uint8_t*>(Sprite.data()) + kPixelByteOffset;
  for (std::int32_t y = Y1; y < Y1 + H; ++y) {
    FarPointer from = PixelAddress(X1, y);
    for (std::int32_t x = X1; x < X1 + W; ++x, ++from, ++out)
      *out = OnScreen(x, y) ? PeekByte(from) : std::uint8_t{0};
  }
}

void PutSprite(std::int16_t X, std::int16_t Y, const SpriteImage& Sprite, std::int16_t Mode) {
  if (Sprite.size() < 2) return;
  const std::int32_t W = Sprite[0];
  const std::int32_t H = Sprite[1];
  if (W <= 0 || H <= 0) return;
  if (kPixelByteOffset + static_cast<std::size_t>(W) * static_cast<std::size_t>(H) > Sprite.size() * 2)
    FatalError(9, kPlacePutSprite,
               "a sprite of " + std::to_string(W) + " x " + std::to_string(H) + " pixels holds only " +
                   std::to_string(Sprite.size() * 2 - kPixelByteOffset) + " pixel bytes");

  const bool opaque = Mode == 0;
  const auto* in = reinterpret_cast<const std::uint8_t*>(Sprite.data()) + kPixelByteOffset;
  for (std::int32_t r = 0; r < H; ++r) {
    const std::int32_t y = Y + r;
    FrameCursor = PixelAddress(X, y);
    for (std::int32_t c = 0; c < W; ++c, ++FrameCursor) {
      const std::uint8_t v = *in++;
      if ((opaque || v != 0) && OnScreen(X + c, y)) PokeByte(FrameCursor, v);
    }
  }
}

}  // namespace qv
