/*
 * Writes a picture as an 8-bit RGB PNG, feeding libpng one converted row at a time. libpng hands
 * its output to two callbacks that pass it to a file stream. An error inside libpng, or raised by
 * the write callback, jumps back to the setjmp in WritePng, which frees the structures and returns
 * false.
 */
#include "hosts/common/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <vector>

namespace qv {

namespace {

// libpng writes through these into a stream, which opens any path the file
// system takes (wide ones on Windows).
void WriteToStream(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::ofstream*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in WritePng.
  if (!out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length))) png_error(png, "write failed");
}
void FlushStream(png_structp png) { static_cast<std::ofstream*>(png_get_io_ptr(png))->flush(); }

}  // namespace

bool WritePng(const std::filesystem::path& path, const Picture& picture, std::string& error) {
  const std::string name = reinterpret_cast<const char*>(path.u8string().c_str());
  std::ofstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot write " + name + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    error = "out of memory writing " + name;
    return false;
  }
  // Created before setjmp, so a jump back does not skip its destructor. Three bytes a pixel: a
  // width of 320 needs 960.
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
  // Zero on the first pass; an error in the libpng calls below comes back here with another value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot write " + name;
    return false;
  }
  png_set_write_fn(png, &file, &WriteToStream, &FlushStream);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint32_t* src = &picture.pixels[static_cast<std::size_t>(y) * picture.width];
    for (int x = 0; x < picture.width; ++x) {
      // Pixels hold red, green and blue from bit 16 down, and the top byte is dropped: 0x00AA5500
      // gives AA 55 00.
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // The stream may still hold bytes after libpng is done, so a full disk can show up only here.
  if (!file.flush()) {
    error = "cannot write " + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace qv
