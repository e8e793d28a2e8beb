// The text console: colours, cursor, printing, wrapping and scrolling.
#include <gtest/gtest.h>

#include "pc_fixture.h"

namespace qv::test {
namespace {

using Console = PcTest;

TEST_F(Console, ColoursMakeTheAttributeBackgroundModEightTimes16PlusForeground) {
  struct Case {
    std::int16_t fg, bg;
    std::uint8_t attribute;
  };
  const Case cases[] = {{7, 0, 0x07}, {5, 7, 0x75}, {7, 5, 0x57}, {15, 15, 0x7F}, {0, 8, 0x00}, {14, 1, 0x1E}, {9, 12, 0x49}};
  for (const auto& c : cases) {
    ConsoleColours(c.fg, c.bg);
    ConsoleLocate(1, 1);
    ConsolePrint("x");
    EXPECT_EQ(AttributeAt(1, 1), c.attribute) << c.fg << " on " << c.bg;
  }
}

TEST_F(Console, ClearFillsTheScreenInTheCurrentColoursAndHomesTheCursor) {
  ConsoleLocate(10, 10);
  ConsolePrint("left over");
  ConsoleColours(7, 5);
  ConsoleClear();
  for (int r = 1; r <= kTextRows; ++r)
    for (int c = 1; c <= kTextColumns; ++c) {
      ASSERT_EQ(CharAt(r, c), ' ');
      ASSERT_EQ(AttributeAt(r, c), 0x57) << "the whole screen turns magenta";
    }
  EXPECT_EQ(BiosCursor(), (std::pair{1, 1}));
  ConsolePrint("a");
  EXPECT_EQ(CharAt(1, 1), 'a');
}

TEST_F(Console, PrintWritesFromTheCursorAndLeavesItBehindTheText) {
  ConsoleLocate(12, 12);
  ConsoleColours(5, 7);
  ConsolePrint("CHARSET.BSV");
  EXPECT_EQ(RowText(12).substr(11, 11), "CHARSET.BSV");
  EXPECT_EQ(CharAt(12, 11), ' ');
  EXPECT_EQ(AttributeAt(12, 12), 0x75);
  EXPECT_EQ(AttributeAt(12, 11), 0x07);
  EXPECT_EQ(BiosCursor(), (std::pair{12, 23}));
  ConsoleNewLine();
  EXPECT_EQ(BiosCursor(), (std::pair{13, 1}));
}

TEST_F(Console, PrintContinuesOnTheNextRowAfterColumn80) {
  ConsoleLocate(3, 75);
  ConsolePrint("0123456789");
  EXPECT_EQ(RowText(3).substr(74), "012345");
  EXPECT_EQ(RowText(4).substr(0, 5), "6789 ");
  EXPECT_EQ(BiosCursor(), (std::pair{4, 5}));
  // Exactly filling a row leaves the cursor at the start of the next.
  ConsoleLocate(6, 1);
  ConsolePrint(std::string(80, '='));
  EXPECT_EQ(BiosCursor(), (std::pair{7, 1}));
  EXPECT_EQ(CharAt(7, 1), ' ');
}

TEST_F(Console, TheScreenScrollsUpAtTheBottom) {
  for (int r = 1; r <= kTextRows; ++r) {
    ConsoleLocate(static_cast<std::int16_t>(r), 1);
    ConsolePrint("row " + std::to_string(r));
  }
  ConsoleColours(7, 5);
  ConsoleNewLine();  // from row 25
  EXPECT_EQ(RowText(1).substr(0, 6), "row 2 ");
  EXPECT_EQ(RowText(24).substr(0, 6), "row 25");
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(BiosCursor(), (std::pair{25, 1}));

  ConsoleLocate(25, 78);
  ConsolePrint("abcde");  // wraps off the bottom row
  EXPECT_EQ(RowText(24).substr(77), "abc");
  EXPECT_EQ(RowText(25).substr(0, 3), "de ");
  EXPECT_EQ(RowText(23).substr(0, 6), "row 25");
  EXPECT_EQ(BiosCursor(), (std::pair{25, 3}));
}

TEST_F(Console, PositionsAndColoursOffTheRangeAreFatalError5) {
  const std::pair<std::int16_t, std::int16_t> places[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
  for (const auto& [row, column] : places) {
    ::testing::internal::CaptureStderr();
    const ProgramStop stop = StopOf([&] { ConsoleLocate(row, column); });
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error 5 at pgm-ctr:"), std::string::npos);
    EXPECT_NE(stop.status, 0) << row << "," << column;
  }
  const std::pair<std::int16_t, std::int16_t> colours[] = {{16, 0}, {0, 16}, {-1, 0}};
  for (const auto& [fg, bg] : colours) {
    ::testing::internal::CaptureStderr();
    const ProgramStop stop = StopOf([&] { ConsoleColours(fg, bg); });
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stop.status, 0) << fg << " on " << bg;
  }
  ConsoleLocate(25, 80);  // the corners are fine
  ConsoleLocate(1, 1);
}

TEST_F(Console, OutsideTextModeTheConsoleLeavesTheFrameBufferAlone) {
  SetVideoMode(0x13);
  ConsoleClear();
  ConsoleLocate(1, 1);
  ConsolePrint("hello");
  ConsoleNewLine();
  for (std::uint32_t a = 0xA0000; a < 0xA0000 + 64000; ++a) ASSERT_EQ(st.memory.At(a), 0);
}

TEST_F(Console, CtrlBreakEndsTheProgramWhenTheConsoleNextPrints) {
  ConsolePrint("before");
  pc.CtrlBreak();
  const ProgramStop stop = StopOf([] { ConsolePrint("after"); });
  EXPECT_EQ(stop.reason, StopReason::ProgramExit);
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(RowText(1).substr(0, 7), "before ");
}

}  // namespace
}  // namespace qv::test
