/*
 * Writes characters into emulated text memory, two bytes a cell: the character, then its
 * attribute. Put and NewLine keep the cursor on the screen and copy it to the BIOS data area after
 * each move.
 */
#include "console.h"

#include "machine/bios_data.h"
#include "video.h"

namespace qv {

void Console::WriteAt(Memory& memory, int row0, int column0, std::uint8_t ch) const {
  memory.At(TextCellAddress(row0, column0)) = ch;
  memory.At(TextCellAddress(row0, column0) + 1) = attribute;
}

void Console::Clear(Memory& memory) {
  for (int r = 0; r < kTextRows; ++r)
    for (int c = 0; c < kTextColumns; ++c) WriteAt(memory, r, c, ' ');
  row = column = 0;
  SyncCursor(memory);
}

// Has no memory to write to, so the BIOS copy of the cursor stays old until SyncCursor runs.
void Console::Locate(int row1, int column1) {
  row = row1 - 1;
  column = column1 - 1;
}

void Console::SetColours(int foreground, int background) {
  // Yellow (14) on blue (1) gives 30, or 0x1E; background 9 wraps to 1.
  attribute = static_cast<std::uint8_t>((background % 8) * 16 + foreground);
}

void Console::Put(Memory& memory, std::uint8_t ch) {
  WriteAt(memory, row, column, ch);
  if (++column == kTextColumns) NewLine(memory);
  SyncCursor(memory);
}

void Console::NewLine(Memory& memory) {
  column = 0;
  if (++row == kTextRows) {
    ScrollUp(memory);
    row = kTextRows - 1;
  }
  SyncCursor(memory);
}

void Console::ScrollUp(Memory& memory) {
  // Goes from the top down, so each row is copied before it is overwritten.
  for (int r = 1; r < kTextRows; ++r)
    for (int c = 0; c < kTextColumns * 2; ++c)
      memory.At(TextCellAddress(r - 1, 0) + c) = memory.At(TextCellAddress(r, 0) + c);
  for (int c = 0; c < kTextColumns; ++c) WriteAt(memory, kTextRows - 1, c, ' ');
}

void Console::SyncCursor(Memory& memory) const {
  memory.At(bda::Linear(bda::kCursorPosition)) = static_cast<std::uint8_t>(column);
  memory.At(bda::Linear(bda::kCursorPosition) + 1) = static_cast<std::uint8_t>(row);
}

}  // namespace qv
