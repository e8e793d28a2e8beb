// A fresh PC in the 320 x 200, 256-colour mode for the drawing tests, with
// helpers to look at its frame buffer and to catch a fatal error.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/bios_data.h"
#include "machine/machine.h"
#include "machine/services.h"
#include "machine/video.h"

namespace qv::test {

inline constexpr std::uint32_t kScreenStart = 0xA0000;
inline constexpr std::uint32_t kScreenBytes = 320 * 200;

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : pc_(std::make_unique<Machine>()), use_(*pc_) { SetVideoMode(kGraphicsMode); }

  Machine& pc() { return *pc_; }
  std::uint8_t& Pixel(int x, int y) { return pc_->memory.At(kScreenStart + static_cast<std::uint32_t>(320 * y + x)); }
  void Fill(std::uint8_t colour) {
    std::fill_n(pc_->memory.bytes.begin() + kScreenStart, kScreenBytes, colour);
  }
  std::vector<std::uint8_t> Screen() const {
    const auto first = pc_->memory.bytes.begin() + kScreenStart;
    return {first, first + kScreenBytes};
  }
  int Count(std::uint8_t colour) const {
    const auto first = pc_->memory.bytes.begin() + kScreenStart;
    return static_cast<int>(std::count(first, first + kScreenBytes, colour));
  }

  // Emulated memory outside the frame buffer, with the BIOS data area (whose
  // tick count runs on while drawing costs time) left out.
  std::vector<std::uint8_t> OutsideScreen() const {
    std::vector<std::uint8_t> bytes(pc_->memory.bytes.begin(), pc_->memory.bytes.end());
    std::fill_n(bytes.begin() + bda::Linear(0), 0x100, std::uint8_t{0});
    std::fill_n(bytes.begin() + kScreenStart, kScreenBytes, std::uint8_t{0});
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
