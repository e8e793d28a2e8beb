#include "machine/services.h"

#include <cstdio>
#include <string>

#include "costs.h"
#include "machine_state.h"

namespace qv {
namespace {

// DOS looks for Ctrl+Break whenever the console prints or waits for a key.
void CheckBreak(MachineState& pc) {
  if (pc.keyboard.breakPending) {
    pc.keyboard.breakPending = false;
    EndProgram();
  }
}

bool InTextMode(const MachineState& pc) { return pc.video.mode == kTextMode; }

// The programmable interval timer's ports. No device answers there, but on a
// PC what they read moves with time, so reading them is never idle (idle.h).
bool IsTimerPort(std::uint16_t port) { return port >= 0x40 && port <= 0x43; }

void Echo(MachineState& pc, std::uint8_t ch) {
  pc.Spend(cost::kConsoleChar);
  if (!InTextMode(pc)) return;
  pc.console.Put(pc.memory, ch);
  pc.NoteDisplayChange();
}

// A read of memory that does not move with time: a quiet access (idle.h).
[[gnu::noinline]] std::uint8_t PeekQuiet(std::uint32_t a) {
  MachineState& pc = CurrentMachine();
  const std::uint64_t cost = IsDisplayMemory(a) ? cost::kDisplayByte : cost::kMemoryByte;
  pc.SpendQuiet(QuietAccess::MemoryRead, a, cost);
  return pc.memory.At(a);
}

// A write of ordinary memory: quiet when it leaves the byte as it was
// (idle.h), unless the byte moves with time.
[[gnu::noinline]] void PokeMemory(std::uint32_t a, std::uint8_t value) {
  MachineState& pc = CurrentMachine();
  std::uint8_t& byte = pc.memory.At(a);
  const bool same = byte == value;
  byte = value;
  if (same && !IdleWatch::MovesWithTime(a)) {
    pc.SpendQuiet(QuietAccess::SameByteWrite, a, cost::kMemoryByte);
  } else {
    pc.Spend(cost::kMemoryByte);
  }
}

}  // namespace

std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  const std::uint32_t a = LinearAddress(segment, offset);
  if (!IdleWatch::MovesWithTime(a)) return PeekQuiet(a);
  // The tick count: ordinary memory, and never quiet. (This path is the
  // pacing loop's: it stays small enough to be inlined there.)
  MachineState& pc = CurrentMachine();
  pc.Spend(cost::kMemoryByte);
  return pc.memory.At(a);
}

void PokeByte(std::uint16_t segment, std::uint16_t offset, std::int16_t value) {
  if (value < 0 || value > 255) [[unlikely]]
    FatalError(6, kPlacePokeByte, "a byte value of " + std::to_string(value) + " is outside 0 to 255");
  const std::uint32_t a = LinearAddress(segment, offset);
  if (!IsDisplayMemory(a)) return PokeMemory(a, static_cast<std::uint8_t>(value));
  // Display memory: the host sees every write. (The drawing routines' path:
  // it stays small enough to be inlined there.)
  MachineState& pc = CurrentMachine();
  pc.memory.At(a) = static_cast<std::uint8_t>(value);
  pc.NoteDisplayChange();
  pc.Spend(cost::kDisplayByte);
}

std::uint8_t PortIn(std::uint16_t port) {
  MachineState& pc = CurrentMachine();
  if (port == kKeyboardDataPort) {
    pc.SpendQuiet(QuietAccess::PortRead, port, cost::kPortAccess);
    return pc.keyboard.port60;
  }
  if (pc.dac.Handles(port)) {
    pc.Spend(cost::kPortAccess);  // moves the DAC's read position
    return pc.dac.In(port);
  }
  if (IsTimerPort(port)) {
    pc.Spend(cost::kPortAccess);  // moves with time on a PC
  } else {
    pc.SpendQuiet(QuietAccess::PortRead, port, cost::kPortAccess);
  }
  return 0xFF;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  MachineState& pc = CurrentMachine();
  if (pc.dac.Handles(port)) {
    pc.dac.Out(port, value);
    if (port == kDacDataPort) pc.NoteDisplayChange();
  }
  pc.Spend(cost::kPortAccess);
}

void SetVideoMode(std::int16_t mode) {
  MachineState& pc = CurrentMachine();
  if (!Video::IsSupported(mode)) FatalError(5, kPlaceVideoMode, "video mode " + std::to_string(mode) + " is not available");
  pc.video.SetMode(pc.memory, pc.dac, static_cast<std::uint8_t>(mode));
  if (mode == kTextMode) {
    pc.console.Reset();
    pc.console.SyncCursor(pc.memory);
  }
  pc.NoteDisplayChange();
  pc.Spend(cost::kVideoModeSet);
}

void ConsoleClear() {
  MachineState& pc = CurrentMachine();
  CheckBreak(pc);
  pc.Spend(cost::kConsoleControl);
  if (!InTextMode(pc)) return;
  pc.console.Clear(pc.memory);
  pc.NoteDisplayChange();
}

void ConsoleLocate(std::int16_t row, std::int16_t column) {
  MachineState& pc = CurrentMachine();
  if (row < 1 || row > kTextRows || column < 1 || column > kTextColumns)
    FatalError(5, kPlaceConsole, "cursor position " + std::to_string(row) + "," + std::to_string(column) + " is off the screen");
  pc.Spend(cost::kConsoleControl);
  pc.console.Locate(row, column);
  pc.console.SyncCursor(pc.memory);
  pc.NoteDisplayChange();
}

void ConsoleColours(std::int16_t foreground, std::int16_t background) {
  MachineState& pc = CurrentMachine();
  if (foreground < 0 || foreground > 15 || background < 0 || background > 15)
    FatalError(5, kPlaceConsole, "text colours " + std::to_string(foreground) + " on " + std::to_string(background) + " are outside 0 to 15");
  pc.Spend(cost::kConsoleControl);
  pc.console.SetColours(foreground, background);
}

void ConsolePrint(std::string_view text) {
  MachineState& pc = CurrentMachine();
  CheckBreak(pc);
  for (char c : text) Echo(pc, static_cast<std::uint8_t>(c));
}

void ConsoleNewLine() {
  MachineState& pc = CurrentMachine();
  CheckBreak(pc);
  pc.Spend(cost::kConsoleControl);
  if (!InTextMode(pc)) return;
  pc.console.NewLine(pc.memory);
  pc.NoteDisplayChange();
}

std::string ConsoleReadLine() {
  constexpr std::size_t kMaxLength = 255;
  MachineState& pc = CurrentMachine();
  std::string line;
  // Where the echoed line starts, as a cell index; it moves up when the
  // screen scrolls under it.
  int start = pc.console.row * kTextColumns + pc.console.column;
  const auto erase_last = [&] {
    line.pop_back();
    const int cell = start + static_cast<int>(line.size());
    pc.Spend(cost::kConsoleChar);
    if (cell < 0 || !InTextMode(pc)) return;  // scrolled off the top, or no echo to take back
    pc.console.row = cell / kTextColumns;
    pc.console.column = cell % kTextColumns;
    pc.console.WriteAt(pc.memory, pc.console.row, pc.console.column, ' ');
    pc.console.SyncCursor(pc.memory);
    pc.NoteDisplayChange();
  };
  for (;;) {
    CheckBreak(pc);
    pc.SpendQuiet(QuietAccess::KeyWait, 0, cost::kKeyboardPoll);
    const auto key = Keyboard::PopKey(pc.memory);
    if (!key) {
      pc.WaitForEvent();
      continue;
    }
    pc.idle.Interrupt();  // the key left the type-ahead buffer
    const std::uint8_t ch = *key & 0xFF;
    const std::uint8_t scanCode = *key >> 8;
    if (ch == '\r') {
      ConsoleNewLine();
      return line;
    }
    if (ch == 0x03) {  // Ctrl+C: DOS treats it as a break
      EndProgram();
    }
    if (ch == '\b' || (ch == 0 && scanCode == scan::kLeft)) {
      if (!line.empty()) erase_last();
    } else if (ch == 0x1B) {
      while (!line.empty()) erase_last();
    } else if (ch >= ' ' && line.size() < kMaxLength) {
      line.push_back(static_cast<char>(ch));
      const int rowBefore = pc.console.row;
      const bool wraps = pc.console.column == kTextColumns - 1;
      Echo(pc, ch);
      // The echo scrolled the screen: the line's start moved up a row.
      if (wraps && rowBefore == kTextRows - 1 && InTextMode(pc)) start -= kTextColumns;
    }
  }
}

std::string FindFile(std::string_view pattern) {
  CurrentMachine().Spend(cost::kFindFile);
  return FindFirstFile(pattern);
}

std::int16_t OpenBinary(std::string_view name) {
  MachineState& pc = CurrentMachine();
  pc.Spend(cost::kOpenFile);
  FileError error;
  const std::int16_t handle = pc.files.Open(name, error);
  const std::string quoted = "\"" + std::string(name) + "\"";
  switch (error) {
    case FileError::None: return handle;
    case FileError::NotFound: FatalError(53, kPlaceOpenFile, "file not found: " + quoted);
    case FileError::TooManyOpen: FatalError(67, kPlaceOpenFile, "too many files open");
    default: FatalError(75, kPlaceOpenFile, "cannot open " + quoted + " for reading");
  }
}

std::int32_t FileLength(std::int16_t handle) {
  MachineState& pc = CurrentMachine();
  pc.Spend(cost::kFileLength);
  const Files::Handle* h = pc.files.Find(handle);
  if (!h) FatalError(52, kPlaceFileLength, "bad file handle");
  return static_cast<std::int32_t>(h->length);
}

std::int16_t ReadWord(std::int16_t handle) {
  MachineState& pc = CurrentMachine();
  pc.Spend(cost::kReadWord);
  FileError error;
  const std::int16_t word = pc.files.ReadWord(handle, error);
  if (error == FileError::BadHandle) FatalError(52, kPlaceReadFile, "bad file handle");
  if (error != FileError::None) FatalError(57, kPlaceReadFile, "the file could not be read");
  return word;
}

void CloseFile(std::int16_t handle) {
  MachineState& pc = CurrentMachine();
  pc.Spend(cost::kCloseFile);
  pc.files.Close(handle);
}

double NextRandom() {
  MachineState& pc = CurrentMachine();
  pc.Spend(cost::kNextRandom);
  return pc.random.Next();
}

void EndProgram() { CurrentMachine().Stop(StopReason::ProgramExit, 0); }

void FatalError(std::int16_t code, std::int32_t place, std::string_view detail) {
  MachineState& pc = CurrentMachine();
  const std::string report = "Error " + std::to_string(code) + " at pgm-ctr: " + std::to_string(place);
  if (InTextMode(pc)) {
    if (pc.console.column != 0) pc.console.NewLine(pc.memory);
    for (char c : report) pc.console.Put(pc.memory, static_cast<std::uint8_t>(c));
    pc.console.NewLine(pc.memory);
    pc.NoteDisplayChange();
  }
  std::fprintf(stderr, "%s%s%.*s\n", report.c_str(), detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  pc.Stop(StopReason::ProgramExit, 1);
}

}  // namespace qv
