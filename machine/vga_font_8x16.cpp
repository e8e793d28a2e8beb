// Placeholder: replaced by the output of tools/psf_convert.
#include "vga_font.h"

namespace qv {

const std::uint8_t kVgaFont8x16[256][16] = {};

}  // namespace qv
