#include "text/draw_text.h"
namespace qv {
void DrawText(std::string_view, const GlyphSet&, const std::int16_t&, const std::int16_t&, std::int16_t&, const std::int16_t&) {}
}
