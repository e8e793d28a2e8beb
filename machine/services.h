// The machine services the program calls: display memory and the BIOS data
// area, I/O ports, video modes, the text console, DOS files, the random
// source, the end of the program and the fatal-error report.
//
// They act on the current PC (machine.h) and charge its clock what each
// access cost on the original hardware (costs.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "costs.h"
#include "machine.h"

namespace qv {

// ---- Memory -------------------------------------------------------------

[[noreturn]] void PokeValueOutOfRange(std::int16_t value);

inline std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  Machine& pc = CurrentMachine();
  const std::uint32_t a = LinearAddress(segment, offset);
  pc.Spend(IsDisplayMemory(a) ? cost::kDisplayByte : cost::kMemoryByte);
  return pc.memory.At(a);
}

// Stores the byte at once; a value outside 0..255 is fatal error 6.
inline void PokeByte(std::uint16_t segment, std::uint16_t offset, std::int16_t value) {
  if (value < 0 || value > 255) [[unlikely]]
    PokeValueOutOfRange(value);
  Machine& pc = CurrentMachine();
  const std::uint32_t a = LinearAddress(segment, offset);
  pc.memory.At(a) = static_cast<std::uint8_t>(value);
  if (IsDisplayMemory(a)) {
    pc.NoteDisplayChange();
    pc.Spend(cost::kDisplayByte);
  } else {
    pc.Spend(cost::kMemoryByte);
  }
}

// The same through a far pointer (segment in the high word).
inline std::uint8_t PeekByte(FarPointer p) { return PeekByte(SegmentOf(p), OffsetOf(p)); }
inline void PokeByte(FarPointer p, std::int16_t value) { PokeByte(SegmentOf(p), OffsetOf(p), value); }

// ---- Ports --------------------------------------------------------------

std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);

// ---- Video --------------------------------------------------------------

// 0x13, 0x12 or 3 (text); any other mode is fatal error 5.
void SetVideoMode(std::int16_t mode);

// ---- Text console -------------------------------------------------------

void ConsoleClear();
void ConsoleLocate(std::int16_t row, std::int16_t column);         // 1-based
void ConsoleColours(std::int16_t foreground, std::int16_t background);
void ConsolePrint(std::string_view text);
void ConsoleNewLine();
// Reads one line from the keyboard with echo: at most 255 characters;
// Backspace or Left removes the last one, Esc all of them, Enter ends it.
std::string ConsoleReadLine();

// ---- Files --------------------------------------------------------------

std::string FindFile(std::string_view pattern);
// Opens for reading only; a file that cannot be opened is a fatal error.
std::int16_t OpenBinary(std::string_view name);
std::int32_t FileLength(std::int16_t handle);
std::int16_t ReadWord(std::int16_t handle);
void CloseFile(std::int16_t handle);

// ---- Random source, program end, fatal errors ---------------------------

double NextRandom();

[[noreturn]] void EndProgram();

// Where a fatal error arose: the number shown after "pgm-ctr:".
enum Place : std::int32_t {
  kPlacePokeByte = 0x0101,
  kPlaceVideoMode = 0x0102,
  kPlaceConsole = 0x0103,
  kPlaceOpenFile = 0x0201,
  kPlaceFileLength = 0x0202,
  kPlaceReadFile = 0x0203,
  kPlaceOutOfMemory = 0x0301,
  kPlaceInternal = 0x0302,
};

// Reports "Error <code> at pgm-ctr: <place>" on a new console line and on
// the host's standard error (followed there by `detail`), then ends the
// program with status 1.
[[noreturn]] void FatalError(std::int16_t code, std::int32_t place, std::string_view detail = {});

}  // namespace qv
