// psf_convert: turns a PC console font (PSF1 or PSF2, plain or gzip'ed)
// into one of the game's font files.
//
//   psf_convert charset  FONT.psf.gz CHARSET.BSV
//       The character-set file the game draws its texts with: one glyph
//       record per code from 33 ("!") to 126 ("~"), each a width word
//       (8 x the glyph width), a height word, then the glyph's pixels row by
//       row, one byte each (0 background, 1 ink), and a pad byte when the
//       pixel count is odd.
//
//   psf_convert vga-font FONT.psf.gz vga_font_8x16.cpp
//       The C++ source of kVgaFont8x16 (machine/vga_font.h): the 8 x 16 font
//       of the text mode in code-page-437 order.
//
//   psf_convert notice-font FONT.psf.gz notice_font.cpp
//       The C++ source of kNoticeFont (hosts/common/pictures/notice_font.h): the
//       8 x 16 glyphs of printable ASCII, 32 (" ") to 126 ("~"), that the
//       window writes its notices over the picture with.
//
// Characters are looked up through the font's Unicode table; a character
// the font does not have is left blank (and named on stderr). The output is
// written only when the whole conversion has succeeded.
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Font {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  std::vector<std::vector<std::uint8_t>> glyphs;  // bytesPerRow x height bytes each, leftmost dot in the high bit
  std::map<char32_t, std::size_t> glyphOf;        // code point -> glyph index

  bool Dot(std::size_t glyph, int row, int column) const {
    const std::uint8_t byte = glyphs[glyph][static_cast<std::size_t>(row * bytesPerRow + column / 8)];
    return (byte & (0x80 >> (column % 8))) != 0;
  }
};

std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (!in) throw Failure("cannot open " + path + ": " + std::strerror(errno));
  std::vector<std::uint8_t> data;
  std::uint8_t buffer[65536];
  for (;;) {
    const int got = gzread(in, buffer, sizeof buffer);
    if (got < 0) {
      int code = 0;
      const std::string message = gzerror(in, &code);
      gzclose(in);
      throw Failure("cannot read " + path + ": " + message);
    }
    if (got == 0) break;
    data.insert(data.end(), buffer, buffer + got);
  }
  gzclose(in);
  return data;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (std::uint32_t{d[at + 3]} << 24);
}

void TakeGlyphs(Font& font, const std::vector<std::uint8_t>& data, std::size_t at, std::size_t count, std::size_t size,
                const std::string& path) {
  if (at + count * size > data.size()) throw Failure(path + " is cut short: its glyphs run past the end of the file");
  for (std::size_t g = 0; g < count; ++g)
    font.glyphs.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at + g * size),
                             data.begin() + static_cast<std::ptrdiff_t>(at + (g + 1) * size));
}

// PSF1: 16-bit little-endian code points per glyph, 0xFFFE before a
// sequence, 0xFFFF after the glyph's last entry.
void ReadPsf1Table(Font& font, const std::vector<std::uint8_t>& data, std::size_t at) {
  for (std::size_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    bool inSequence = false;
    for (;;) {
      if (at + 2 > data.size()) return;
      const char32_t u = data[at] | (data[at + 1] << 8);
      at += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE) inSequence = true;
      else if (!inSequence) font.glyphOf.emplace(u, glyph);
    }
  }
}

// PSF2: UTF-8 per glyph, 0xFE before a sequence, 0xFF after the glyph's
// last entry.
void ReadPsf2Table(Font& font, const std::vector<std::uint8_t>& data, std::size_t at) {
  for (std::size_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    bool inSequence = false;
    for (;;) {
      if (at >= data.size()) return;
      const std::uint8_t lead = data[at];
      if (lead == 0xFF) {
        ++at;
        break;
      }
      if (lead == 0xFE) {
        inSequence = true;
        ++at;
        continue;
      }
      const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
      if (extra < 0 || at + 1 + static_cast<std::size_t>(extra) > data.size()) return;  // broken table: keep what we have
      char32_t u = extra == 0 ? lead : lead & (0x3F >> extra);
      for (int i = 1; i <= extra; ++i) u = (u << 6) | (data[at + static_cast<std::size_t>(i)] & 0x3F);
      at += 1 + static_cast<std::size_t>(extra);
      if (!inSequence) font.glyphOf.emplace(u, glyph);
    }
  }
}

Font ReadFont(const std::string& path) {
  const std::vector<std::uint8_t> data = ReadWholeFile(path);
  Font font;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    const std::uint8_t mode = data[2];
    font.width = 8;
    font.height = data[3];
    font.bytesPerRow = 1;
    TakeGlyphs(font, data, 4, (mode & 0x01) ? 512 : 256, font.height, path);
    if (mode & 0x06) ReadPsf1Table(font, data, 4 + font.glyphs.size() * static_cast<std::size_t>(font.height));
  } else if (data.size() >= 32 && Le32(data, 0) == 0x864AB572u) {
    const std::uint32_t headerSize = Le32(data, 8);
    const std::uint32_t flags = Le32(data, 12);
    const std::uint32_t count = Le32(data, 16);
    const std::uint32_t glyphSize = Le32(data, 20);
    font.height = static_cast<int>(Le32(data, 24));
    font.width = static_cast<int>(Le32(data, 28));
    font.bytesPerRow = (font.width + 7) / 8;
    if (font.width <= 0 || font.height <= 0 || font.width > 64 || font.height > 64 || count > 65536 ||
        glyphSize != static_cast<std::uint32_t>(font.bytesPerRow * font.height))
      throw Failure(path + " has a PSF2 header that makes no sense");
    TakeGlyphs(font, data, headerSize, count, glyphSize, path);
    if (flags & 0x01) ReadPsf2Table(font, data, headerSize + std::size_t{count} * glyphSize);
  } else {
    throw Failure(path + " is not a PSF1 or PSF2 console font");
  }
  if (font.glyphOf.empty()) throw Failure(path + " has no Unicode table to look characters up in");
  return font;
}

// Code page 437 as Unicode: the graphic characters the text mode shows for
// each code, including those for the control codes. 0 is blank.
constexpr char32_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The glyph for code point u, or nothing (with a note on stderr).
const std::vector<std::uint8_t>* Lookup(const Font& font, char32_t u, std::size_t* index, const std::string& what) {
  const auto it = font.glyphOf.find(u);
  if (it == font.glyphOf.end()) {
    std::fprintf(stderr, "psf_convert: note: the font has no glyph for %s (U+%s); it stays blank\n", what.c_str(),
                 Hex(static_cast<unsigned>(u), 4).c_str());
    return nullptr;
  }
  *index = it->second;
  return &font.glyphs[it->second];
}

std::string MakeCharSet(const Font& font) {
  if (font.width * font.height > 32766 || font.width * 8 > 32767)
    throw Failure("glyphs of " + std::to_string(font.width) + " x " + std::to_string(font.height) + " are too large for a character set");
  const int pixels = font.width * font.height;
  std::string out;
  const auto word = [&out](int v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  for (char32_t code = 33; code <= 126; ++code) {
    word(8 * font.width);
    word(font.height);
    std::size_t index = 0;
    const bool have = Lookup(font, code, &index, "code " + std::to_string(static_cast<unsigned>(code))) != nullptr;
    for (int row = 0; row < font.height; ++row)
      for (int column = 0; column < font.width; ++column) out.push_back(have && font.Dot(index, row, column) ? 1 : 0);
    if (pixels % 2 != 0) out.push_back(0);
  }
  return out;
}

std::string MakeVgaFontSource(const Font& font, const std::string& fontName) {
  if (font.width != 8 || font.height != 16)
    throw Failure("the text-mode font needs 8 x 16 glyphs; this font has " + std::to_string(font.width) + " x " +
                  std::to_string(font.height));
  std::ostringstream out;
  out << "// Generated by tools/psf_convert from " << fontName << " (Debian console-setup-linux,\n"
      << "// public domain); see assets/README.md. Do not edit by hand.\n"
      << "#include \"vga_font.h\"\n\n"
      << "namespace qv {\n\n"
      << "const std::uint8_t kVgaFont8x16[256][16] = {\n";
  for (int code = 0; code < 256; ++code) {
    const char32_t u = kCp437[code];
    std::size_t index = 0;
    const std::vector<std::uint8_t>* glyph =
        u == 0 ? nullptr : Lookup(font, u, &index, "code-page-437 code 0x" + Hex(static_cast<unsigned>(code), 2));
    out << "    {";
    for (int row = 0; row < 16; ++row) out << (row ? ", " : "") << "0x" << Hex(glyph ? (*glyph)[static_cast<std::size_t>(row)] : 0u, 2);
    out << "},  // 0x" << Hex(static_cast<unsigned>(code), 2) << " U+" << Hex(static_cast<unsigned>(u), 4);
    if (u > 0x20 && u < 0x7F) out << " '" << static_cast<char>(u) << "'";
    out << "\n";
  }
  out << "};\n\n}  // namespace qv\n";
  return out.str();
}

std::string MakeNoticeFontSource(const Font& font, const std::string& fontName) {
  if (font.width != 8 || font.height != 16)
    throw Failure("the notice font needs 8 x 16 glyphs; this font has " + std::to_string(font.width) + " x " +
                  std::to_string(font.height));
  std::ostringstream out;
  out << "// Generated by tools/psf_convert from " << fontName << " (Debian console-setup-linux,\n"
      << "// public domain); see assets/README.md. Do not edit by hand.\n"
      << "#include \"hosts/common/pictures/notice_font.h\"\n\n"
      << "namespace qv {\n\n"
      << "const std::uint8_t kNoticeFont[95][16] = {\n";
  for (char32_t u = 0x20; u <= 0x7E; ++u) {
    std::size_t index = 0;
    const std::vector<std::uint8_t>* glyph = Lookup(font, u, &index, "code " + std::to_string(static_cast<unsigned>(u)));
    out << "    {";
    for (int row = 0; row < 16; ++row) out << (row ? ", " : "") << "0x" << Hex(glyph ? (*glyph)[static_cast<std::size_t>(row)] : 0u, 2);
    out << "},  // U+" << Hex(static_cast<unsigned>(u), 4);
    if (u > 0x20) out << " '" << static_cast<char>(u) << "'";
    out << "\n";
  }
  out << "};\n\n}  // namespace qv\n";
  return out.str();
}

// Writes beside the target first and renames, so that a failed run leaves
// no half-written file behind.
void WriteOutput(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure("cannot create " + temporary + ": " + std::strerror(errno));
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      throw Failure("cannot write " + temporary);
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::remove(temporary.c_str());
    throw Failure("cannot rename " + temporary + " to " + path + ": " + ec.message());
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: psf_convert charset  FONT.psf[.gz] CHARSET.BSV\n"
               "       psf_convert vga-font FONT.psf[.gz] vga_font_8x16.cpp\n"
               "       psf_convert notice-font FONT.psf[.gz] notice_font.cpp\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const std::string what = argv[1];
  if (what != "charset" && what != "vga-font" && what != "notice-font") return Usage();
  try {
    const Font font = ReadFont(argv[2]);
    const std::string fontName = std::filesystem::path(argv[2]).filename().string();
    WriteOutput(argv[3], what == "charset"    ? MakeCharSet(font)
                         : what == "vga-font" ? MakeVgaFontSource(font, fontName)
                                              : MakeNoticeFontSource(font, fontName));
  } catch (const Failure& failure) {
    std::fprintf(stderr, "psf_convert: %s\n", failure.what());
    return 1;
  }
  return 0;
}
