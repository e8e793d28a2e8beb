/*
 * Checks the key table row by row for unique names and usable make codes, then looks up chosen
 * keys by both names, and last some that must give 0.
 */
#include "hosts/common/input/key_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "machine/scan_codes.h"

namespace qv {
namespace {

TEST(KeyTable, EveryUsageAndDomCodeOnceAndEveryKeyAMakeCode) {
  std::set<int> usages;
  std::set<std::string> codes;
  for (const PhysicalKey& key : PhysicalKeys()) {
    EXPECT_TRUE(usages.insert(key.usage).second) << "usage " << key.usage;
    // Rows without a DOM code skip this part, since a second one would fail the uniqueness check.
    if (*key.code) {
      EXPECT_TRUE(codes.insert(key.code).second) << key.code;
      EXPECT_EQ(MakeCodeForDomCode(key.code), key.make) << key.code;
    }
    // 0 is the lookups' answer for an unknown key, so no row may use it. Bit 7 marks a release on
    // the PC keyboard: 0x4D pressed, 0xCD let go.
    EXPECT_NE(key.make, 0) << key.code;
    EXPECT_LT(key.make, 0x80) << key.code;
    EXPECT_EQ(MakeCodeForUsage(key.usage), key.make) << key.code;
  }
}

// The window (by HID usage) and the page (by DOM code) give the same PC key.
TEST(KeyTable, WindowAndPageNamesOfAKeyAgree) {
  // Make codes may repeat where usages may not: 0x28 and 0x58 both give Enter.
  const struct {
    int usage;
    const char* code;
    std::uint8_t make;
  } kCases[] = {
      {0x52, "ArrowUp", scan::kUp},       {0x51, "ArrowDown", scan::kDown},  {0x50, "ArrowLeft", scan::kLeft},
      {0x4F, "ArrowRight", scan::kRight}, {0x1C, "KeyY", scan::kY},          {0x11, "KeyN", scan::kN},
      {0x28, "Enter", scan::kEnter},      {0x58, "NumpadEnter", scan::kEnter}, {0x60, "Numpad8", scan::kUp},
      {0xE4, "ControlRight", 0x1D},       {0x64, "IntlBackslash", 0x56},    {0x44, "F11", 0x57},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MakeCodeForUsage(c.usage), c.make) << c.code;
    EXPECT_EQ(MakeCodeForDomCode(c.code), c.make) << c.code;
  }
  // Keys the PC keyboard lacks, and names nothing has.
  EXPECT_EQ(MakeCodeForUsage(0xE3), 0);  // left GUI
  EXPECT_EQ(MakeCodeForUsage(-1), 0);
  EXPECT_EQ(MakeCodeForUsage(0x1000), 0);
  EXPECT_EQ(MakeCodeForDomCode("MetaLeft"), 0);
  EXPECT_EQ(MakeCodeForDomCode(""), 0);
}

}  // namespace
}  // namespace qv
