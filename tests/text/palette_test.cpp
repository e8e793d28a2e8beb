#include <gtest/gtest.h>

#include "../graphics/screen_fixture.h"
#include "machine/io_ports.h"
#include "text/palette.h"

namespace qv::test {
namespace {

class PaletteTest : public ScreenTest {
 protected:
  PaletteTable Distinct() {
    PaletteTable t{};
    for (int i = 0; i < 256; ++i)
      t[i] = {static_cast<std::int16_t>(i % 64), static_cast<std::int16_t>((i * 5 + 1) % 64), static_cast<std::int16_t>((63 - i) & 63)};
    return t;
  }
  // The DAC's colours as the port gives them (0x00RRGGBB).
  auto Dac() { return pc().Palette(); }
  // What one I/O-port access costs the emulated clock.
  std::uint64_t PortAccessCost() {
    const std::uint64_t start = pc().Now();
    PortIn(kDacWriteIndexPort);
    return pc().Now() - start;
  }
};

// The 6-bit green component of a port colour.
int Green6(std::uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF) >> 2; }

bool Same(const PaletteEntry& a, const PaletteEntry& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Writing a run and reading it back gives the same table; each entry is
// three data-port transfers after one index-port write.
TEST_F(PaletteTest, WriteThenReadRoundTripsEveryRun) {
  const PaletteTable table = Distinct();
  for (const auto& [first, last] : {std::pair{0, 255}, std::pair{16, 32}, std::pair{7, 7}, std::pair{255, 255}}) {
    SCOPED_TRACE(::testing::Message() << first << ".." << last);
    const auto run = static_cast<std::uint64_t>(last - first + 1);
    auto start = pc().Now();
    WritePalette(table, static_cast<std::int16_t>(first), static_cast<std::int16_t>(last));
    const std::uint64_t writing = pc().Now() - start;
    EXPECT_EQ(writing, (1 + 3 * run) * PortAccessCost());

    PaletteTable back{};
    start = pc().Now();
    ReadPalette(back, static_cast<std::int16_t>(first), static_cast<std::int16_t>(last));
    const std::uint64_t reading = pc().Now() - start;
    EXPECT_EQ(reading, (1 + 3 * run) * PortAccessCost());
    for (int i = 0; i < 256; ++i)
      EXPECT_TRUE(Same(back[i], (i >= first && i <= last) ? table[i] : PaletteEntry{})) << "entry " << i;
  }
}

TEST_F(PaletteTest, WritingTouchesOnlyTheRun) {
  const auto before = Dac();
  WritePalette(Distinct(), 16, 32);
  const auto after = Dac();
  for (int i = 0; i < 256; ++i) {
    if (i >= 16 && i <= 32) {
      EXPECT_EQ(static_cast<int>(after[i] >> 16) >> 2, Distinct()[i].red);
    } else {
      EXPECT_EQ(after[i], before[i]) << "entry " << i;
    }
  }
}

// An empty run moves no data but still sets the index port.
TEST_F(PaletteTest, EmptyRunWritesOnlyTheIndexPort) {
  const auto before = Dac();
  PaletteTable table = Distinct();
  const PaletteTable copy = table;
  auto start = pc().Now();
  WritePalette(table, 9, 8);
  std::uint64_t elapsed = pc().Now() - start;
  EXPECT_EQ(elapsed, PortAccessCost());
  EXPECT_EQ(PortIn(kDacWriteIndexPort), 9);
  EXPECT_EQ(PortIn(kDacReadIndexPort), 0) << "the DAC state: set as a write index";
  start = pc().Now();
  ReadPalette(table, 200, 3);
  elapsed = pc().Now() - start;
  EXPECT_EQ(elapsed, PortAccessCost());
  EXPECT_EQ(PortIn(kDacReadIndexPort), 3) << "the DAC state: set as a read index";
  EXPECT_EQ(Dac(), before);
  const std::uint8_t entry200[3] = {PortIn(kDacDataPort), PortIn(kDacDataPort), PortIn(kDacDataPort)};
  EXPECT_EQ(((entry200[0] << 18) | (entry200[1] << 10) | (entry200[2] << 2)) & 0xFCFCFC, Dac()[200] & 0xFCFCFC)
      << "the index was left at 200";
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(Same(table[i], copy[i]));
}

// The routines do not clamp: the low 8 bits go out, the DAC keeps 6.
TEST_F(PaletteTest, ComponentsAboveSixtyThreeKeepTheirLowSixBits) {
  PaletteTable table{};
  table[40] = {64, 68, 300};
  table[41] = {-1, 127, 63};
  WritePalette(table, 40, 41);
  PaletteTable back{};
  ReadPalette(back, 40, 41);
  EXPECT_TRUE(Same(back[40], PaletteEntry{0, 4, 44}));
  EXPECT_TRUE(Same(back[41], PaletteEntry{63, 63, 63}));
}

// A run past the table's end stops at the first missing entry (error 9),
// having transferred the entries before it.
TEST_F(PaletteTest, RunBeyondTheTableIsFatalErrorNine) {
  const PaletteTable table = Distinct();
  EXPECT_TRUE(HasCode(FatalReport([&] { WritePalette(table, 250, 256); }), 9));
  EXPECT_EQ(Green6(Dac()[255]), table[255].green);
  PaletteTable back{};
  EXPECT_TRUE(HasCode(FatalReport([&] { ReadPalette(back, -1, 3); }), 9));
  EXPECT_EQ(back[0].red, 0);
}

}  // namespace
}  // namespace qv::test
