// The random source, the end of the program and the fatal-error report.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <new>

#include "pc_fixture.h"

namespace qv::test {
namespace {

using ProgramEnd = PcTest;

TEST_F(ProgramEnd, NextRandomRunsTheFixedSequenceFromAllOnes) {
  EXPECT_EQ(st.random.state, 0xFFFFFFFFu);
  EXPECT_NEAR(NextRandom(), 0.968620060, 1e-9);
  // The returned number is the new state divided by 2^32: 0xF7F77BFC over 2^32 is about 0.96862.
  EXPECT_EQ(st.random.state, 0xF7F77BFCu);
  EXPECT_NEAR(NextRandom(), 0.201711411, 1e-9);
  // Every value lies in [0, 1), and the values spread over the whole range.
  double low = 1.0, high = 0.0;
  // The sequence is fixed, so these bounds give the same outcome on every run. With 100,000 evenly
  // spread draws, about a hundred fall below 0.001 and as many above 0.999.
  for (int i = 0; i < 100'000; ++i) {
    const double r = NextRandom();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    low = std::min(low, r), high = std::max(high, r);
  }
  EXPECT_LT(low, 0.001);
  EXPECT_GT(high, 0.999);
  Machine other;
  // NextRandom takes no machine and works on the current one, so the new machine must be made
  // current. Its state is its own, untouched by the draws made above.
  ScopedMachine use(other);
  EXPECT_NEAR(NextRandom(), 0.968620060, 1e-9) << "every run sees the same sequence";
}

TEST_F(ProgramEnd, EndProgramEndsWithStatus0AndKeepsTheScreen) {
  // RunProgram turns the stop into a result instead of letting it escape, so the screen can still
  // be read afterwards.
  const RunResult r = RunProgram(pc, [] {
    ConsolePrint("still here");
    EndProgram();
  });
  EXPECT_EQ(r.reason, StopReason::ProgramExit);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(RowText(1).substr(0, 10), "still here");
}

TEST_F(ProgramEnd, AProgramThatReturnsEndsWithStatus0) {
  const RunResult r = RunProgram(pc, [] { CurrentMachine().Spend(5'000'000); });
  EXPECT_EQ(r.reason, StopReason::ProgramExit);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.endedAtNs, 5'000'000u);
}

TEST_F(ProgramEnd, FatalErrorReportsOnANewConsoleLineAndOnStandardError) {
  struct Case {
    int column;  // where the cursor stands before the error, from 1
    int reportRow;
  };
  // With the cursor at column 10 the report must start on a fresh row, 6; at column 1 row 5 is
  // already a new line and is used as it is.
  for (const Case c : {Case{10, 6}, Case{1, 5}}) {
    Machine fresh;
    ScopedMachine current(fresh);
    ConsoleLocate(5, static_cast<std::int16_t>(c.column));
    ::testing::internal::CaptureStderr();
    // The second argument is printed in decimal: 0x0201 is 2 * 256 + 1 = 513.
    const ProgramStop stop = StopOf([] { FatalError(53, 0x0201, "file not found: \"X\""); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stop.reason, StopReason::ProgramExit);
    EXPECT_NE(stop.status, 0);
    std::string row;
    for (int col = 0; col < kTextColumns; ++col) row += static_cast<char>(StateOf(fresh).memory.At(TextCellAddress(c.reportRow - 1, col)));
    // The two blanks after 513 show that the message text stays off the console; it appears on
    // standard error alone.
    EXPECT_EQ(row.substr(0, 26), "Error 53 at pgm-ctr: 513  ") << "cursor at column " << c.column;
    EXPECT_EQ(err, "Error 53 at pgm-ctr: 513: file not found: \"X\"\n");
    // The console row counts from 0 and reportRow from 1, so equal numbers mean one row further
    // down.
    EXPECT_EQ(StateOf(fresh).console.row, c.reportRow) << "the cursor ends on the line after the report";
  }
}

TEST_F(ProgramEnd, InGraphicsModeTheReportGoesOnlyToStandardError) {
  SetVideoMode(0x13);
  ::testing::internal::CaptureStderr();
  // 300 does not fit in a byte, so the poke itself raises error 6.
  const RunResult r = RunProgram(pc, [] { PokeByte(0xA000, 0, 300); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(err.rfind("Error 6 at pgm-ctr: ", 0), 0u) << err;
  EXPECT_EQ(st.video.mode, 0x13) << "the display stays in the graphics mode";
  // These 64,000 bytes are the 320 by 200 pixels of mode 0x13; a report drawn on the screen would
  // leave some of them nonzero.
  for (std::uint32_t a = 0xA0000; a < 0xA0000 + 64000; ++a) ASSERT_EQ(st.memory.At(a), 0);
}

// RunProgram also catches ordinary C++ exceptions and reports them as fatal errors, with the
// exception's own text passed on for error 51.
TEST_F(ProgramEnd, RunningOutOfMemoryIsFatalError7AndAnyOtherFaultError51) {
  ::testing::internal::CaptureStderr();
  const RunResult memory = RunProgram(pc, [] { throw std::bad_alloc(); });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(memory.status, 0);
  EXPECT_EQ(err.rfind("Error 7 at pgm-ctr: ", 0), 0u) << err;

  ::testing::internal::CaptureStderr();
  const RunResult fault = RunProgram(pc, [] { throw std::length_error("vector too long"); });
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fault.reason, StopReason::ProgramExit);
  EXPECT_NE(fault.status, 0);
  EXPECT_EQ(err.rfind("Error 51 at pgm-ctr: ", 0), 0u) << err;
  EXPECT_NE(err.find("vector too long"), std::string::npos) << err;
}

}  // namespace
}  // namespace qv::test
