/*
 * Picks the form from the path's ending and gives the caller a DumpResult. The .pgm and .txt forms
 * are built whole in memory and then written atomically, while .png renders the picture and leaves
 * the file to WritePng. The display mode is checked before any bytes are made, so a refused dump
 * leaves the path untouched.
 */
#include "hosts/common/pictures/dump.h"

#include <cctype>
#include <cstring>

#include "hosts/common/pictures/png_writer.h"
#include "hosts/common/platform/atomic_file.h"
#include "hosts/common/platform/platform.h"
#include "machine/port.h"

namespace qv {
namespace {

// Only `s` is lowered, so `suffix` must be in lower case: "A.PNG" ends with ".png".
bool EndsWith(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

DumpResult WriteBytes(const std::string& path, const std::string& bytes, std::string& message) {
  return WriteFileAtomically(platform::PathFromUtf8(path), bytes, message) ? DumpResult::Written : DumpResult::WriteFailed;
}

}  // namespace

bool IsDumpPath(const std::string& path) {
  return EndsWith(path, ".pgm") || EndsWith(path, ".png") || EndsWith(path, ".txt");
}

DumpResult WriteDump(const Machine& pc, const std::string& path, std::string& message) {
  if (EndsWith(path, ".pgm")) {
    if (pc.Mode() != DisplayMode::Graphics) {
      message = path + ": a .pgm dump needs the 256-colour mode; nothing written";
      return DumpResult::NotInThisMode;
    }
    // One byte per pixel follows the header, so a viewer shows palette indices as grey levels.
    std::string bytes = "P5\n320 200\n255\n";
    const auto indices = pc.GraphicsIndices();
    bytes.append(indices.begin(), indices.end());
    return WriteBytes(path, bytes, message);
  }
  if (EndsWith(path, ".txt")) {
    if (pc.Mode() != DisplayMode::Text) {
      message = path + ": a .txt dump needs the text mode; nothing written";
      return DumpResult::NotInThisMode;
    }
    std::string text;
    for (int row = 0; row < kTextRows; ++row) {
      // A cell is two bytes and the first is kept, unconverted: row 1, column 2 reads byte 2 * (80
      // + 2) = 164.
      for (int column = 0; column < kTextColumns; ++column) text += static_cast<char>(pc.TextCells()[2 * (row * kTextColumns + column)]);
      text += '\n';
    }
    return WriteBytes(path, text, message);
  }
  if (EndsWith(path, ".png")) {
    Picture picture;
    pc.RenderPicture(picture);
    return WritePng(platform::PathFromUtf8(path), picture, message) ? DumpResult::Written : DumpResult::WriteFailed;
  }
  message = path + ": unknown dump form (use .pgm, .png or .txt)";
  return DumpResult::UnknownForm;
}

}  // namespace qv
