/*
 * Fills a picture from the machine's state, along a separate path for graphics, text and
 * everything else. RenderDisplay picks the path by video mode; each path first sets the size
 * through Resize, which may leave old pixels in place, and then writes every pixel. Graphics
 * pixels take their colours from the DAC entries, while text cells take theirs from
 * TextModeColours and their shapes from the font.
 */
#include "display.h"

#include <algorithm>

#include "machine_state.h"
#include "vga_font.h"

namespace qv {
namespace {

void Resize(Picture& out, int w, int h) {
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<std::size_t>(w) * h);
}

void RenderGraphics(const MachineState& pc, Picture& out) {
  Resize(out, kGraphicsWidth, kGraphicsHeight);
  std::uint32_t palette[256];
  for (int i = 0; i < 256; ++i) palette[i] = ToRgb(pc.dac.entries[i]);
  const std::uint8_t* src = &pc.memory.bytes[std::uint32_t{kGraphicsSegment} << 4];
  for (std::size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = palette[src[i]];
}

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;
constexpr int kCursorFirstLine = 13;  // the VGA BIOS default underline cursor
constexpr int kCursorLastLine = 14;

void RenderText(const MachineState& pc, Picture& out, bool cursorVisible) {
  Resize(out, kTextColumns * kCellWidth, kTextRows * kCellHeight);
  std::uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = ToRgb({TextModeColours()[i].r, TextModeColours()[i].g, TextModeColours()[i].b});
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const std::uint8_t ch = pc.memory.At(TextCellAddress(row, column));
      const std::uint8_t attribute = pc.memory.At(TextCellAddress(row, column) + 1);
      const std::uint32_t fg = colours[attribute & 0x0F];
      // Only three bits pick the background, so bit 7 of the attribute has no effect here: 0x1E
      // and 0x9E both give colour 14 on colour 1.
      const std::uint32_t bg = colours[(attribute >> 4) & 0x07];
      const bool cursorHere = cursorVisible && row == pc.console.row && column == pc.console.column;
      // Line-drawing characters continue into the ninth dot, as on a VGA.
      const bool extendNinth = ch >= 0xC0 && ch <= 0xDF;
      for (int line = 0; line < kCellHeight; ++line) {
        std::uint32_t* dst = &out.pixels[static_cast<std::size_t>(row * kCellHeight + line) * out.width + column * kCellWidth];
        std::uint8_t bits = kVgaFont8x16[ch][line];
        if (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine) bits = 0xFF;
        for (int dot = 0; dot < 8; ++dot) dst[dot] = (bits & (0x80 >> dot)) ? fg : bg;
        // The font has eight dots a row, so the ninth is background unless it repeats the eighth:
        // for 0xC0 to 0xDF, and on the cursor's lines, where bits is 0xFF and the underline spans
        // the whole cell.
        dst[8] = (extendNinth || (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine)) && (bits & 1) ? fg : bg;
      }
    }
  }
}

}  // namespace

void RenderDisplay(const MachineState& pc, Picture& out, bool cursorVisible) {
  switch (pc.video.mode) {
    case kGraphicsMode:
      RenderGraphics(pc, out);
      break;
    case kTextMode:
      RenderText(pc, out, cursorVisible);
      break;
    // Any mode without a case of its own is shown black too.
    default:
      Resize(out, 640, 480);
      std::fill(out.pixels.begin(), out.pixels.end(), 0u);
      break;
  }
}

}  // namespace qv
