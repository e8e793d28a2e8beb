#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <string>

#include "../graphics/screen_fixture.h"
#include "support/scratch_dir.h"
#include "text/char_set.h"

namespace qv::test {
namespace {

std::string Word(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// `count` records of a width word, a height word and W x H pixel bytes
// (record g's bytes all g + 1), padded to whole words.
std::string Records(int widthWord, int height, int count) {
  const int pixels = widthWord / 8 * height;
  std::string file;
  for (int g = 0; g < count; ++g) {
    file += Word(widthWord) + Word(height) + std::string(static_cast<std::size_t>(pixels), static_cast<char>(g + 1));
    if (pixels % 2) file += '\0';
  }
  return file;
}

class CharSetTest : public ScreenTest {
 protected:
  std::string Put(const std::string& name, const std::string& contents) {
    dir.Write(name, contents);
    return (dir / name).string();
  }

  ScratchDir dir;
  GlyphArray glyphs{1, 2, 3};
  std::int16_t stride = -1;
};

struct LoadCase {
  const char* name;
  std::string file;
  std::int16_t stride;
  std::size_t elements;  // N + 1
  int lastElement;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadTest : public CharSetTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, ReadsTheWholeFileAndWorksOutTheStride) {
  const LoadCase& c = GetParam();
  LoadCharSet(Put("SET.BSV", c.file), stride, glyphs);
  EXPECT_EQ(stride, c.stride);
  ASSERT_EQ(glyphs.size(), c.elements);
  for (std::size_t k = 0; k + 1 < c.elements; ++k)
    ASSERT_EQ(glyphs[k], static_cast<std::int16_t>(static_cast<std::uint8_t>(c.file[2 * k]) | (static_cast<std::uint8_t>(c.file[2 * k + 1]) << 8)))
        << "element " << k;
  EXPECT_EQ(glyphs.back(), c.lastElement);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadTest,
    ::testing::Values(
        // Two 8 x 8 records: 136 bytes, elements 0..68, the last one 0.
        LoadCase{"TwoRecords8x8", Records(64, 8, 2), 34, 69, 0},
        // 5 x 7: 35 pixel bytes and a pad byte, 40-byte records.
        LoadCase{"Glyphs5x7", Records(40, 7, 3), 20, 61, 0},
        // A width word of 60 is cut down to 7 pixels.
        LoadCase{"WidthWordCutDown", Records(60, 8, 1), 30, 31, 0},
        // Odd length: the last element holds the last byte, high half 0.
        LoadCase{"OddLength", Records(64, 8, 1) + "\xAB", 34, 35, 0xAB},
        // Zero-sized glyphs are a valid, if empty, set.
        LoadCase{"ZeroSize", Word(0) + Word(0), 2, 3, 0},
        // The largest file: 65,533 bytes, N = 32,766.
        LoadCase{"Largest", Records(64, 8, 1) + std::string(65533 - 68, '\x01'), 34, 32767, 0x01}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CharSetTest, RecordOneBeginsOneStrideOn) {
  LoadCharSet(Put("SET.BSV", Records(64, 8, 2)), stride, glyphs);
  EXPECT_EQ(glyphs[34], 64);
  EXPECT_EQ(glyphs[35], 8);
  EXPECT_EQ(glyphs[36], 0x0202);
}

TEST_F(CharSetTest, ReadOnlyFileLoadsAndStaysUnchanged) {
  const std::string path = Put("RO.BSV", Records(64, 8, 2));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  const auto written = std::filesystem::last_write_time(path);
  LoadCharSet(path, stride, glyphs);
  EXPECT_EQ(stride, 34);
  EXPECT_EQ(dir.Read("RO.BSV"), Records(64, 8, 2));
  EXPECT_EQ(std::filesystem::last_write_time(path), written);
  const std::int16_t next = OpenBinary(path);
  EXPECT_EQ(next, 1) << "the file was left open: the next open did not get the first handle";
  CloseFile(next);
}

TEST_F(CharSetTest, TheGamesCharacterSetLoads) {
  LoadCharSet(std::string(QV_BUILD_DIR) + "/CHARSET.BSV", stride, glyphs);
  EXPECT_EQ(glyphs[0], 64);
  EXPECT_EQ(glyphs[1], 8);
  EXPECT_EQ(stride, 34);
  EXPECT_GE(glyphs.size(), std::size_t{89 * 34});  // "!" to "y" at least
}

struct BadCase {
  const char* name;
  std::string file;
  const char* says;  // what the report must explain
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RefuseTest : public CharSetTest, public ::testing::WithParamInterface<BadCase> {};

// A file that cannot serve as a character set ends the program with error 5
// and a report naming the file and what is wrong with it.
TEST_P(RefuseTest, EndsWithErrorFiveAndSaysWhy) {
  const BadCase& c = GetParam();
  const std::string path = Put("BAD.BSV", c.file);
  const std::string report = FatalReport([&] { LoadCharSet(path, stride, glyphs); });
  EXPECT_TRUE(HasCode(report, 5)) << report;
  EXPECT_NE(report.find(path), std::string::npos) << report;
  EXPECT_NE(report.find(c.says), std::string::npos) << report;
  EXPECT_EQ(dir.Read("BAD.BSV"), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefuseTest,
    ::testing::Values(BadCase{"Empty", "", "is 0 bytes long; a character set needs at least 4"},
                      BadCase{"TwoBytes", Word(64), "is 2 bytes long; a character set needs at least 4"},
                      BadCase{"ThreeBytes", Word(64) + "\x08", "is 3 bytes long"},
                      BadCase{"TooLong", Records(64, 8, 1) + std::string(65534 - 68, '\0'), "is 65534 bytes long; a character set can be at most 65533"},
                      BadCase{"NegativeWidth", Word(-64) + Word(8) + std::string(64, '\1'), "negative size"},
                      BadCase{"NegativeHeight", Word(64) + Word(-8) + std::string(64, '\1'), "negative size"},
                      BadCase{"WiderThanScreen", Word(8 * 321) + Word(1) + std::string(322, '\1'), "larger than the 320 x 200 screen"},
                      BadCase{"TallerThanScreen", Word(8) + Word(201) + std::string(202, '\1'), "larger than the 320 x 200 screen"},
                      BadCase{"TooManyPixels", Word(8 * 200) + Word(170) + std::string(34000, '\1'), "a glyph can have at most 32766"},
                      BadCase{"FirstGlyphCutShort", Word(64) + Word(8) + std::string(63, '\1'), "too short for even one glyph"}),
    [](const auto& info) { return std::string(info.param.name); });

// Our machine opens for reading only: a missing file is an error, never an
// empty file created in its place.
TEST_F(CharSetTest, MissingFileIsFatalAndNothingIsCreated) {
  const std::string path = (dir / "NONE.BSV").string();
  const std::string report = FatalReport([&] { LoadCharSet(path, stride, glyphs); });
  EXPECT_NE(report.find("not found"), std::string::npos) << report;
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qv::test
