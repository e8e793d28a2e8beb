#include "graphics/draw_ellipse.h"
namespace qv {
void DrawEllipse(const std::int16_t&, const std::int16_t&, const std::int16_t&, std::int16_t& MinX, std::int16_t& MinY,
                 std::int16_t& MaxX, std::int16_t& MaxY, const std::int16_t&, const std::int16_t&) { MinX = MinY = MaxX = MaxY = 0; }
}
