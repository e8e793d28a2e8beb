// A build without giflib (the web page, a Windows build that found none)
// makes no movies: --movie says so before the run starts.
#include "hosts/common/pictures/movie.h"

namespace qv {
namespace {

constexpr const char* kNoMovies = "this build makes no movies (it was built without giflib)";

}  // namespace

GifWriter::~GifWriter() = default;

bool Movie::Available() { return false; }

Movie::Movie(std::string path, int scale, std::uint64_t fromNs) : path_(std::move(path)), scale_(scale), fromNs_(fromNs) {}

bool Movie::Open(std::string& error) {
  error = kNoMovies;
  return false;
}

bool Movie::Sync(const Machine&) { return false; }

std::uint64_t Movie::NextLookNs(const Machine&) const { return UINT64_MAX; }

bool Movie::Finish(std::uint64_t, std::string& error) {
  error = kNoMovies;
  return false;
}

}  // namespace qv
