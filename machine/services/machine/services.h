// The machine services the program calls: display memory and the BIOS data
// area, I/O ports, video modes, the text console, DOS files, the random
// source, the end of the program and the fatal-error report.
//
// They act on the current PC (set by RunProgram, or by ScopedMachine in a
// test of single routines) and charge its clock what each access costs
// (the machine's costs.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "machine/far_pointer.h"
#include "machine/fatal_errors.h"
#include "machine/port.h"

namespace qv {

// ---- Memory -------------------------------------------------------------

std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset);
// Stores the byte at once; a value outside 0..255 is fatal error 6.
void PokeByte(std::uint16_t segment, std::uint16_t offset, std::int16_t value);

// The same through a far pointer (segment in the high word).
inline std::uint8_t PeekByte(FarPointer p) { return PeekByte(SegmentOf(p), OffsetOf(p)); }
inline void PokeByte(FarPointer p, std::int16_t value) { PokeByte(SegmentOf(p), OffsetOf(p), value); }

// ---- Ports --------------------------------------------------------------

std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);

// ---- Video --------------------------------------------------------------

// 0x13, 0x12 or 3 (text, video_modes.h); any other mode is fatal error 5.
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

// ---- Random source, program end -----------------------------------------

double NextRandom();

[[noreturn]] void EndProgram();

// Thrown to unwind the program when it ends (EndProgram, a fatal error, a
// stop the host asked for); RunProgram catches it.
struct ProgramStop {
  StopReason reason;
  int status;
};

// Makes `pc` the PC the services act on for as long as it lives, so that
// single routines can run outside RunProgram (tests, tools). A service that
// ends the program then throws ProgramStop to the caller.
class ScopedMachine {
 public:
  explicit ScopedMachine(Machine& pc);
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

 private:
  MachineState* previous_;
};

}  // namespace qv
