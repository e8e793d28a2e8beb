#include "graphics/draw_box.h"
namespace qv {
void DrawBox(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
}
