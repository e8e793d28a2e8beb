// A fresh emulated PC, made current so that the services can be called
// straight from a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "machine/services.h"
#include "machine_state.h"
#include "video.h"

namespace qv::test {

class PcTest : public ::testing::Test {
 protected:
  Machine pc;
  MachineState& st = StateOf(pc);  // the devices, for looking inside
  ScopedMachine use{pc};

  // The character and attribute of text cell (row, column), both from 1.
  std::uint8_t CharAt(int row, int column) const { return st.memory.At(TextCellAddress(row - 1, column - 1)); }
  std::uint8_t AttributeAt(int row, int column) const { return st.memory.At(TextCellAddress(row - 1, column - 1) + 1); }
  std::string RowText(int row) const {
    std::string s;
    for (int c = 1; c <= kTextColumns; ++c) s += static_cast<char>(CharAt(row, c));
    return s;
  }
  // The cursor as the BIOS data area holds it, 1-based (row, column).
  std::pair<int, int> BiosCursor() const {
    return {st.memory.At(0x451) + 1, st.memory.At(0x450) + 1};
  }
};

// Runs `f`, which must end the program, and returns how it ended.
template <class F>
ProgramStop StopOf(F&& f) {
  try {
    f();
  } catch (const ProgramStop& stop) {
    return stop;
  }
  ADD_FAILURE() << "the program went on";
  return {StopReason::Quit, -1};
}

}  // namespace qv::test
