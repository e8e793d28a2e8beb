// The text console of the 80 x 25 colour text mode, as DOS and the BIOS
// teletype gave it: characters go into the text memory at B800 from the
// cursor, wrapping after column 80 and scrolling the screen up at the bottom.
#pragma once

#include <cstdint>

#include "memory.h"

namespace qv {

struct Console {
  int row = 0;     // cursor, from 0
  int column = 0;  // cursor, from 0
  std::uint8_t attribute = 0x07;

  void Reset() { *this = Console{}; }
  void Clear(Memory& memory);                 // spaces in the current colours, cursor home
  void Locate(int row1, int column1);         // 1-based; the caller has checked the range
  void SetColours(int foreground, int background);
  void Put(Memory& memory, std::uint8_t ch);  // writes at the cursor and moves on
  void NewLine(Memory& memory);               // column 1 of the next row, scrolling at the bottom
  void WriteAt(Memory& memory, int row0, int column0, std::uint8_t ch) const;
  void SyncCursor(Memory& memory) const;      // mirrors the cursor into the BIOS data area

 private:
  void ScrollUp(Memory& memory);
};

}  // namespace qv
