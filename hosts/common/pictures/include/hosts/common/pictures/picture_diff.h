// The part of the display that changed between two pictures, so that a host
// redraws only that (the ball and the score move; the rest stays).
#pragma once

#include "machine/picture.h"

namespace qv {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect&) const = default;
};

// The smallest rectangle of `picture` that differs from `shown`, which then
// becomes a copy of `picture`. A change of size is a change of everything.
Rect ChangedArea(const Picture& picture, Picture& shown);

}  // namespace qv
