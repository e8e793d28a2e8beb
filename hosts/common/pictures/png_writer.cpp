/*
 * Turns a picture into an 8-bit RGB PNG, first as bytes in memory and then, if asked, as a file.
 * libpng hands its output and its errors to callbacks that share one Sink on the encoder's stack.
 * An error jumps out of whatever libpng call was running, back to the setjmp in the encoder, which
 * frees the libpng structures and reports the message.
 */
#include "hosts/common/pictures/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "hosts/common/platform/atomic_file.h"

namespace qv {

namespace {

// libpng encodes into memory; its errors end the encoding with their
// message kept for the caller (never printed), its warnings are dropped.
struct Sink {
  std::string* bytes;
  std::string message;
};
void Append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<Sink*>(png_get_io_ptr(png))->bytes->append(reinterpret_cast<const char*>(data), length);
}
void Flush(png_structp) {}
// libpng requires that an error handler never return, hence the jump. The message is copied first
// because the text need not outlive the call.
void OnError(png_structp png, png_const_charp message) {
  static_cast<Sink*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePng(const Picture& picture, std::string& bytes, std::string& error) {
  bytes.clear();
  Sink sink{&bytes, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, &OnError, &OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // Either pointer may still be null here; libpng's destroy call accepts that.
    png_destroy_write_struct(&png, &info);
    error = "out of memory for the PNG encoder";
    return false;
  }
  // Created before setjmp, so that a jump back does not skip its destructor. Like png and info, it
  // is not reassigned afterwards, so its value still holds in the error branch.
  std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
  // Must come before the first libpng call that can fail below. After a failure bytes may hold
  // part of a file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "the PNG encoder failed: " + sink.message;
    return false;
  }
  png_set_write_fn(png, &sink, &Append, &Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint32_t* src = &picture.pixels[static_cast<std::size_t>(y) * picture.width];
    for (int x = 0; x < picture.width; ++x) {
      // The casts keep the low byte, so 0x00RRGGBB comes out as R, G, B whatever the machine's
      // byte order.
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePng(const std::filesystem::path& path, const Picture& picture, std::string& error) {
  std::string bytes;
  // Encoding finishes before any file is created, so a failure here leaves the disk untouched.
  if (!EncodePng(picture, bytes, error)) {
    error = "cannot write " + Utf8Name(path) + ": " + error;
    return false;
  }
  return WriteFileAtomically(path, bytes, error);
}

}  // namespace qv
