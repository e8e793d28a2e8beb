/*
 * Checks number formatting at zero, both signs and the 16-bit limits, where -32768 has no positive
 * counterpart.
 */
#include "game/game_loop.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DecimalText, BlankBeforePositiveMinusBeforeNegative) {
  const std::pair<std::int16_t, const char*> cases[] = {
      {0, " 0"}, {137, " 137"}, {-5, "-5"}, {32767, " 32767"}, {-32768, "-32768"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(DecimalText(n), text);
}

}  // namespace
}  // namespace qv
