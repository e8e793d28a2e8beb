// The page has no PNG encoder (no libpng for WebAssembly in Debian): a .png
// dump there writes nothing and says so; .pgm and .txt dumps work as anywhere.
#include "hosts/common/png_writer.h"

namespace qv {

namespace {
constexpr const char* kNoPng = "PNG pictures are not written in the web page (use a .pgm or .txt dump)";
}  // namespace

bool EncodePng(const Picture&, std::string&, std::string& error) {
  error = kNoPng;
  return false;
}

bool WritePng(const std::filesystem::path&, const Picture&, std::string& error) {
  error = kNoPng;
  return false;
}

}  // namespace qv
