// The fatal-error report and every place that raises one.
//
// A fatal error shows "Error <code> at pgm-ctr: <place>" on a new console
// line (and on the host's standard error, followed by a detail saying what
// went wrong), then ends the program with status 1. Codes:
//   5  a value outside what the operation accepts (a video mode, a cursor
//      position or colour, a character-set file that cannot serve as one);
//   6  arithmetic overflow: a signed 16-bit result out of range, a byte
//      value outside 0..255, a pause that overflows 32 bits;
//   7  out of memory;
//   9  array bounds: a sprite of more than 32,767 pixels or one whose width
//      and height claim more bytes than it holds, a palette run outside the
//      256 entries of a table;
//   51 an internal error of the program;
//   52, 53, 57, 67, 75  file handle, not found, read, too many open, access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Where a fatal error arose: the number shown after "pgm-ctr:". The high
// byte names the unit, the low byte the routine.
enum Place : std::int32_t {
  kPlacePokeByte = 0x0101,
  kPlaceVideoMode = 0x0102,
  kPlaceConsole = 0x0103,
  kPlaceOpenFile = 0x0201,
  kPlaceFileLength = 0x0202,
  kPlaceReadFile = 0x0203,
  kPlaceOutOfMemory = 0x0301,
  kPlaceInternal = 0x0302,
  kPlaceDrawBox = 0x0401,
  kPlaceDrawEllipse = 0x0402,
  kPlaceCaptureSprite = 0x0403,
  kPlacePutSprite = 0x0404,
  kPlaceLoadCharSet = 0x0501,
  kPlaceDrawText = 0x0502,
  kPlaceReadPalette = 0x0503,
  kPlaceWritePalette = 0x0504,
  kPlaceWaitPace = 0x1401,
};

[[noreturn]] void FatalError(std::int16_t code, std::int32_t place, std::string_view detail = {});

// `value` as a signed 16-bit integer; a value that does not fit is an
// overflow and ends the program with fatal error 6 at `place`.
inline std::int16_t Int16OrOverflow(std::int32_t value, std::int32_t place, const char* what) {
  if (value < INT16_MIN || value > INT16_MAX) [[unlikely]]
    FatalError(6, place, std::string(what) + " of " + std::to_string(value) + " overflows a 16-bit integer");
  return static_cast<std::int16_t>(value);
}

}  // namespace qv
