// libFuzzer target: any bytes as a character-set file. The file is loaded
// and every code from 0 to 255 is drawn with it in the 320 x 200 mode, from
// the top-left corner, from near the bottom-right corner and from just off
// the top-left one. Refusing the file with a fatal error is a fine outcome;
// what must never happen is a crash, a sanitizer report, or a write to
// emulated memory outside the frame buffer.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/bios_data.h"
#include "machine/services.h"
#include "machine/video_modes.h"
#include "machine_state.h"  // white-box: the fuzzer checks every byte of emulated memory
#include "text/char_set.h"
#include "text/draw_text.h"

namespace {

std::string& CharSetPath() {
  static std::string path =
      (std::filesystem::temp_directory_path() / ("qv-charset-fuzz-" + std::to_string(::getpid()) + ".bsv")).string();
  return path;
}

void LoadAndDrawEverything() {
  qv::GlyphArray glyphs;
  std::int16_t stride = 0;
  qv::LoadCharSet(CharSetPath(), stride, glyphs);

  std::string every(256, '\0');
  for (int code = 0; code < 256; ++code) every[static_cast<std::size_t>(code)] = static_cast<char>(code);
  for (const auto& [x, y0] : {std::pair<std::int16_t, std::int16_t>{0, 0}, {300, 190}, {-5, -5}}) {
    std::int16_t y = y0;
    qv::DrawText(every, glyphs, stride, x, y, 15);
  }
}

// The frame buffer: the only emulated memory drawing may change.
constexpr std::size_t kFrameStart = 0xA0000;
constexpr std::size_t kFrameEnd = kFrameStart + 320 * 200;

// Whether memory equals `baseline` everywhere but in the frame buffer and
// the BIOS clock bytes, which the timer interrupt moves on while the load
// and the drawing take emulated time.
bool OnlyFrameBufferChanged(const qv::Memory& memory, const std::vector<std::uint8_t>& baseline) {
  const auto same = [&](std::size_t from, std::size_t to) {
    return std::equal(memory.bytes.begin() + static_cast<std::ptrdiff_t>(from), memory.bytes.begin() + static_cast<std::ptrdiff_t>(to),
                      baseline.begin() + static_cast<std::ptrdiff_t>(from));
  };
  const std::size_t clockFirst = qv::bda::Linear(qv::bda::kTickCount);
  const std::size_t clockEnd = qv::bda::Linear(qv::bda::kTickRollover) + 1;
  return same(0, clockFirst) && same(clockEnd, kFrameStart) && same(kFrameEnd, memory.bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 70'000) return -1;  // far past the longest set the loader takes; nothing new to find
  {
    std::FILE* file = std::fopen(CharSetPath().c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
      std::perror(CharSetPath().c_str());
      std::abort();
    }
  }

  // One PC for the whole run, put back into the same state for each input.
  static const auto pc = std::make_unique<qv::Machine>();
  static const std::vector<std::uint8_t> baseline = [] {
    qv::ScopedMachine use(*pc);
    qv::SetVideoMode(qv::kGraphicsMode);
    return std::vector<std::uint8_t>(qv::StateOf(*pc).memory.bytes.begin(), qv::StateOf(*pc).memory.bytes.end());
  }();
  std::copy(baseline.begin(), baseline.end(), qv::StateOf(*pc).memory.bytes.begin());

  qv::RunProgram(*pc, &LoadAndDrawEverything);
  std::remove(CharSetPath().c_str());

  if (!OnlyFrameBufferChanged(qv::StateOf(*pc).memory, baseline)) {
    // On stdout too: fuzz/run.sh closes the target's stderr.
    for (std::FILE* out : {stdout, stderr}) {
      std::fprintf(out, "charset_fuzz: emulated memory outside the frame buffer changed\n");
      std::fflush(out);
    }
    std::abort();
  }
  return 0;
}
