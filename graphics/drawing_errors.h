// Where the drawing, text and palette routines stop the program, and the
// 16-bit overflow test they share.
//
// Fatal-error codes these routines use:
//   5  a value outside what the operation accepts (a character-set file
//      that cannot serve as one: too short, too long, or a first glyph
//      whose size makes no sense or does not fit on the screen);
//   6  arithmetic overflow: a signed 16-bit result out of range, or a
//      colour outside 0..255 when an ellipse is drawn;
//   9  array bounds: a sprite of more than 32,767 pixels, a sprite whose
//      width and height claim more pixel bytes than it holds, a palette
//      run outside the 256 entries of a table.
#pragma once

#include <cstdint>
#include <string>

#include "machine/services.h"

namespace qv {

// The numbers shown after "pgm-ctr:" for errors raised by these routines.
enum DrawingPlace : std::int32_t {
  kPlaceDrawBox = 0x0401,
  kPlaceDrawEllipse = 0x0402,
  kPlaceCaptureSprite = 0x0403,
  kPlacePutSprite = 0x0404,
  kPlaceLoadCharSet = 0x0501,
  kPlaceDrawText = 0x0502,
  kPlaceReadPalette = 0x0503,
  kPlaceWritePalette = 0x0504,
};

// `value` as a signed 16-bit integer; a value that does not fit is an
// overflow and ends the program with fatal error 6.
inline std::int16_t Int16OrOverflow(std::int32_t value, std::int32_t place, const char* what) {
  if (value < INT16_MIN || value > INT16_MAX) [[unlikely]]
    FatalError(6, place, std::string(what) + " of " + std::to_string(value) + " overflows a 16-bit integer");
  return static_cast<std::int16_t>(value);
}

}  // namespace qv
