// A fresh PC in the 320 x 200, 256-colour mode for the drawing tests, with
// helpers to look at its frame buffer and to catch a fatal error.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/far_pointer.h"
#include "machine/port.h"
#include "machine/services.h"
#include "machine/video_modes.h"

namespace qv::test {

inline constexpr int kScreenBytes = kGraphicsWidth * kGraphicsHeight;

// A PC in the 256-colour mode, current for the routines under test. The
// test sees the screen through the PC's port and changes it with the
// program's own services.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : pc_(std::make_unique<Machine>()), use_(*pc_) { SetVideoMode(kGraphicsMode); }

  Machine& pc() { return *pc_; }
  std::uint8_t Pixel(int x, int y) const { return pc_->GraphicsIndices()[static_cast<std::size_t>(320 * y + x)]; }
  void SetPixel(int x, int y, std::uint8_t colour) { PokeByte(kGraphicsSegment, static_cast<std::uint16_t>(320 * y + x), colour); }
  void Fill(std::uint8_t colour) {
    for (int i = 0; i < kScreenBytes; ++i) PokeByte(kGraphicsSegment, static_cast<std::uint16_t>(i), colour);
  }
  std::vector<std::uint8_t> Screen() const {
    const auto indices = pc_->GraphicsIndices();
    return {indices.begin(), indices.end()};
  }
  int Count(std::uint8_t colour) const {
    const auto indices = pc_->GraphicsIndices();
    return static_cast<int>(std::count(indices.begin(), indices.end(), colour));
  }

  // What one byte of display memory costs the emulated clock.
  std::uint64_t DisplayByteCost() {
    const std::uint64_t start = pc_->Now();
    PeekByte(kGraphicsSegment, 0);
    return pc_->Now() - start;
  }

  // Every byte of the 1 MiB address space outside the frame buffer, read
  // through the program's own services, with the BIOS data area (whose tick
  // count runs on while drawing costs time) left out.
  std::vector<std::uint8_t> OutsideScreen() const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kAddressSpaceSize);
    for (std::uint32_t a = 0; a < kAddressSpaceSize; ++a) {
      const bool screen = a >= LinearAddress(kGraphicsSegment, 0) && a < LinearAddress(kGraphicsSegment, 0) + kScreenBytes;
      const bool biosData = a >= 0x400 && a < 0x500;
      bytes.push_back(screen || biosData ? 0 : PeekByte(static_cast<std::uint16_t>(a >> 4), static_cast<std::uint16_t>(a & 0xF)));
    }
    return bytes;
  }

 private:
  std::unique_ptr<Machine> pc_;
  ScopedMachine use_;
};

// Runs `f`, which must end the program with a fatal error, and returns the
// report it wrote on standard error ("Error <code> at pgm-ctr: ...").
template <class F>
std::string FatalReport(F&& f) {
  ::testing::internal::CaptureStderr();
  bool stopped = false;
  try {
    f();
  } catch (const ProgramStop& stop) {
    stopped = true;
    EXPECT_EQ(stop.status, 1);
  }
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(stopped) << "the program went on";
  return report;
}

inline bool HasCode(const std::string& report, int code) {
  return report.rfind("Error " + std::to_string(code) + " at pgm-ctr:", 0) == 0;
}

}  // namespace qv::test
