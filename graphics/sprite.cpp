#include "graphics/sprite.h"
namespace qv {
void CaptureSprite(std::int16_t, std::int16_t, std::int16_t, std::int16_t, SpriteImage& Sprite) { Sprite.assign(2, 0); }
void PutSprite(std::int16_t, std::int16_t, const SpriteImage&, std::int16_t) {}
}
