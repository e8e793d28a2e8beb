// The address space, PokeByte's range check, and the DAC behind its ports.
#include <gtest/gtest.h>

#include "dac.h"
#include "costs.h"
#include "pc_fixture.h"

namespace qv::test {
namespace {

struct AddressCase {
  std::uint16_t segment, offset;
  std::uint32_t linear;
};

// The sum is cut to 20 bits. For 1234:5678 it is 0x12340 + 0x5678 = 0x179B8; for FFFF:FFFF it is
// 0x10FFEF, which loses its top bit and becomes 0x0FFEF.
TEST(LinearAddress, IsSegmentTimesSixteenPlusOffsetWrappingAtOneMiB) {
  const AddressCase cases[] = {
      {0x0000, 0x0000, 0x00000}, {0x0040, 0x006C, 0x0046C}, {0x0000, 0x046C, 0x0046C},
      {0xA000, 0x0000, 0xA0000}, {0xA000, 0xF9FF, 0xAF9FF}, {0xB800, 0x0F9F, 0xB8F9F},
      {0x1234, 0x5678, 0x179B8}, {0xFFFF, 0x000F, 0xFFFFF}, {0xFFFF, 0x0010, 0x00000},
      {0xFFFF, 0xFFFF, 0x0FFEF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LinearAddress(c.segment, c.offset), c.linear) << std::hex << c.segment << ":" << c.offset;
}

using Memory = PcTest;

// 0040:0100, 0050:0000 and 0000:0500 all come to linear 0x00500, so a byte stored through one pair
// must be seen through the others.
TEST_F(Memory, AliasedAddressesReachTheSameByte) {
  PokeByte(0x0040, 0x0100, 0x5A);
  EXPECT_EQ(PeekByte(0x0050, 0x0000), 0x5A);
  EXPECT_EQ(PeekByte(MakeFarPointer(0x0000, 0x0500)), 0x5A);
  PokeByte(MakeFarPointer(0xFFFF, 0x0020), 0xA5);  // past 1 MiB: wraps to 0x00010
  EXPECT_EQ(PeekByte(0x0001, 0x0000), 0xA5);
}

TEST_F(Memory, PokeTakesZeroTo255AndStopsWithError6Outside) {
  for (std::int16_t v : {0, 1, 254, 255}) {
    PokeByte(0x2000, 0, v);
    EXPECT_EQ(PeekByte(0x2000, 0), v);
  }
  for (std::int16_t v : {-1, 256, -32768, 32767}) {
    // The known 7 exposes a store that merely cuts the value to a byte: 256 would leave 0 there
    // and -1 would leave 255.
    PokeByte(0x2000, 0, 7);
    ::testing::internal::CaptureStderr();
    // The error ends the program by throwing a ProgramStop, which StopOf catches so that the loop
    // can go on with the next value.
    const ProgramStop stop = StopOf([&] { PokeByte(0x2000, 0, v); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stop.reason, StopReason::ProgramExit);
    EXPECT_NE(stop.status, 0);
    EXPECT_NE(err.find("Error 6 at pgm-ctr:"), std::string::npos) << err;
    EXPECT_EQ(PeekByte(0x2000, 0), 7) << "value " << v << " must not be stored";
  }
}

TEST_F(Memory, DisplayMemoryCostsMoreThanOrdinaryMemory) {
  struct Case {
    std::uint16_t segment, offset;
    bool display;
  };
  // The cases sit on both edges of the display range: 0x9FFFF is the last byte below it, 0xA0000
  // the first inside, 0xBFFFF the last inside and 0xC0000 the first above.
  const Case cases[] = {
      {0x9FFF, 0x000F, false}, {0xA000, 0x0000, true}, {0xB800, 0x0000, true},
      {0xBFFF, 0x000F, true},  {0xC000, 0x0000, false}, {0x0040, 0x006C, false},
  };
  for (const auto& c : cases) {
    const std::uint64_t expected = c.display ? cost::kDisplayByte : cost::kMemoryByte;
    // Only the emulated time the read takes matters here; its value is ignored.
    std::uint64_t before = pc.Now();
    PeekByte(c.segment, c.offset);
    EXPECT_EQ(pc.Now() - before, expected) << std::hex << c.segment << ":" << c.offset;
    before = pc.Now();
    // The version is taken after the read and just before the write, so a change can come from the
    // write alone.
    const auto version = pc.DisplayVersion();
    PokeByte(c.segment, c.offset, 1);
    EXPECT_EQ(pc.Now() - before, expected);
    EXPECT_EQ(pc.DisplayVersion() != version, c.display) << "a display write is noted, no other";
  }
}

// ---- DAC -----------------------------------------------------------------

using DacPorts = PcTest;

// Three bytes fill one entry, so nine bytes from index 254 fill 254, 255 and, after the wrap, 0.
TEST_F(DacPorts, WritesRunRedGreenBlueAndMoveToTheNextEntryWrappingAt255) {
  PortOut(kDacWriteIndexPort, 254);
  for (std::uint8_t v = 1; v <= 9; ++v) PortOut(kDacDataPort, v);
  using E = std::array<std::uint8_t, 3>;
  EXPECT_EQ(st.dac.entries[254], (E{1, 2, 3}));
  EXPECT_EQ(st.dac.entries[255], (E{4, 5, 6}));
  EXPECT_EQ(st.dac.entries[0], (E{7, 8, 9}));
  EXPECT_EQ(st.dac.entries[1], (E{0, 0, 42})) << "the entry after the run keeps its colour";
}

TEST_F(DacPorts, AWrittenByteKeepsItsLowSixBits) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 0}, {63, 63}, {64, 0}, {68, 4}, {0x80, 0}, {0xFF, 63}};
  PortOut(kDacWriteIndexPort, 100);
  for (const auto& [written, kept] : cases) {
    PortOut(kDacDataPort, written);
    // Two zeros complete the green and blue of the entry, leaving only red with the value under
    // test.
    PortOut(kDacDataPort, 0);
    PortOut(kDacDataPort, 0);
    PortOut(kDacReadIndexPort, 100);
    EXPECT_EQ(PortIn(kDacDataPort), kept) << "written " << int{written};
    // The transfers have moved the index on, so it must be set back to 100 before the next case
    // writes its red.
    PortOut(kDacWriteIndexPort, 100);
  }
}

TEST_F(DacPorts, ReadsRunFromTheReadIndexWrappingAt255) {
  // Entry 255 becomes {51, 10, 3} and entry 0 becomes {0, 10, 0}, the order in which the six reads
  // must return them.
  for (int i : {255, 0}) st.dac.entries[i] = {static_cast<std::uint8_t>(i / 5), 10, static_cast<std::uint8_t>(i % 7)};
  PortOut(kDacReadIndexPort, 255);
  const std::uint8_t expected[] = {51, 10, 3, 0, 10, 0};
  for (std::uint8_t e : expected) EXPECT_EQ(PortIn(kDacDataPort), e);
}

// As on the VGA, one index serves both directions: the last index port
// written picks the entry, and a transfer either way moves it on.
TEST_F(DacPorts, ReadsAndWritesShareOneIndex) {
  using E = std::array<std::uint8_t, 3>;
  for (int i = 0; i < 256; ++i) st.dac.entries[i] = {static_cast<std::uint8_t>(i % 64), 1, 2};
  PortOut(kDacReadIndexPort, 10);
  // This replaces the read index of 10, so even the read that follows comes from entry 20.
  PortOut(kDacWriteIndexPort, 20);
  EXPECT_EQ(PortIn(kDacDataPort), 20);  // entry 20, red
  PortOut(kDacDataPort, 33);            // entry 20, green
  EXPECT_EQ(PortIn(kDacDataPort), 2);   // entry 20, blue
  PortOut(kDacDataPort, 34);            // entry 21, red
  EXPECT_EQ(st.dac.entries[20], (E{20, 33, 2}));
  EXPECT_EQ(st.dac.entries[21], (E{34, 1, 2}));
  // The third transfer finished entry 20 and moved the index to 21; one byte into entry 21 does
  // not move it further.
  EXPECT_EQ(PortIn(kDacWriteIndexPort), 21);
  EXPECT_EQ(st.dac.entries[10], (E{10, 1, 2})) << "the read index set first was replaced";
}

// Reading the read-index port returns a state, not the index: 3 after a read index was set, 0
// after a write index.
TEST_F(DacPorts, TheStatePortTellsWhichIndexWasSetLast) {
  PortOut(kDacReadIndexPort, 1);
  EXPECT_EQ(PortIn(kDacReadIndexPort), 3);
  PortOut(kDacWriteIndexPort, 1);
  EXPECT_EQ(PortIn(kDacReadIndexPort), 0);
}

TEST_F(DacPorts, SettingAnIndexStartsAtRedAgain) {
  PortOut(kDacWriteIndexPort, 5);
  PortOut(kDacDataPort, 50);  // red of entry 5, then the index is set anew
  PortOut(kDacWriteIndexPort, 7);
  for (std::uint8_t v : {11, 12, 13}) PortOut(kDacDataPort, v);
  EXPECT_EQ((st.dac.entries[7]), (std::array<std::uint8_t, 3>{11, 12, 13}));
  PortOut(kDacReadIndexPort, 7);
  // One read leaves the transfer at green of entry 7. Setting the index must drop that position,
  // or the next read would not give red. The 50 also shows that red was stored although entry 5
  // never got its other two bytes.
  PortIn(kDacDataPort);
  PortOut(kDacReadIndexPort, 5);
  EXPECT_EQ(PortIn(kDacDataPort), 50);
}

// The expected values equal v * 4 + v / 16 in whole numbers: 32 gives 128 + 2 = 130 and 63 gives
// 252 + 3 = 255. Multiplying by four alone would stop at 252, short of full brightness.
TEST(Expand6To8, SpansTheFullEightBitRange) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 0}, {1, 4}, {21, 85}, {32, 130}, {42, 170}, {62, 251}, {63, 255}};
  for (const auto& [six, eight] : cases) EXPECT_EQ(Expand6To8(six), eight) << int{six};
}

}  // namespace
}  // namespace qv::test
