// icon_render: the game's icon, drawn by the game itself.
//
//   icon_render CHARSET_FOLDER OUT_FOLDER
//
// Runs the whole program on the emulated PC, started in CHARSET_FOLDER (which
// must hold CHARSET.BSV), until it waits at its first question with the
// shaded disc on screen: the disc is drawn there by the game's own ellipse
// routine in the grey ramp the game installs in the palette. The tool takes
// the disc's grey pixels with their palette colours, makes everything around
// the disc transparent, and writes it square, with half a disc pixel of
// margin on every side, scaled to each icon size, as
// OUT_FOLDER/quelvarnostik-N.png for N = 16, 22, 24, 32, 48, 64, 128, 256.
//
// The scaling is a box filter: each icon pixel is the average of the disc's
// pixels under it, weighted by how much of each it covers. Enlarged, the
// disc's pixels stay sharp squares; shrunk, they blend. The output is the
// same byte for byte on every run.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/program.h"
#include "machine/host.h"
#include "machine/port.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = qv::kGraphicsWidth, kHeight = qv::kGraphicsHeight;
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// One screen in the 256-colour mode: palette indices and the palette.
struct Screen {
  std::vector<std::uint8_t> indices;
  std::array<std::uint32_t, 256> palette{};
};

// Lets the program run until the graphics screen has stood still for a
// fifth of an emulated second (it then waits for the player's answer) and
// keeps that screen. Gives up after an emulated minute.
class StillScreenHost : public qv::Host {
 public:
  void Sync(qv::Machine& pc) override {
    constexpr std::uint64_t kStill = 200'000'000, kGiveUp = 60'000'000'000;
    if (pc.Mode() == qv::DisplayMode::Graphics && pc.Now() - pc.DisplayChangedAt() >= kStill) {
      const auto indices = pc.GraphicsIndices();
      screen.emplace();
      screen->indices.assign(indices.begin(), indices.end());
      screen->palette = pc.Palette();
      pc.RequestStop(qv::StopReason::Quit, 0);
    } else if (pc.Now() >= kGiveUp) {
      pc.RequestStop(qv::StopReason::Limit, 0);
    }
  }
  std::optional<Screen> screen;
};

bool IsGrey(std::uint32_t rgb) {
  const std::uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r != 0 && r == g && g == b;
}

// An RGBA image with premultiplied colour, in floating point for the scaling.
struct Image {
  int width = 0, height = 0;
  std::vector<float> rgba;  // width x height x 4
  Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
  float* At(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const float* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// The disc: the bounding box of the screen's grey pixels, with each pixel's
// palette colour. Everything around the disc that the box's border reaches
// without crossing a grey pixel is transparent.
std::optional<Image> CutDisc(const Screen& screen, std::string& error) {
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  const auto colour = [&](int x, int y) { return screen.palette[screen.indices[y * kWidth + x]]; };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (IsGrey(colour(x, y)))
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  if (right < 0) {
    error = "the screen shows no grey disc";
    return std::nullopt;
  }
  const int w = right - left + 1, h = bottom - top + 1;
  if (w != h) {
    error = "the disc is " + std::to_string(w) + " x " + std::to_string(h) + " pixels, not round";
    return std::nullopt;
  }

  std::vector<char> outside(static_cast<std::size_t>(w) * h, 0);
  std::vector<std::pair<int, int>> stack;
  const auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h || outside[y * w + x] || IsGrey(colour(left + x, top + y))) return;
    outside[y * w + x] = 1;
    stack.emplace_back(x, y);
  };
  for (int i = 0; i < w; ++i) visit(i, 0), visit(i, h - 1), visit(0, i), visit(w - 1, i);
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
  }

  Image disc(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (outside[y * w + x]) continue;
      const std::uint32_t c = colour(left + x, top + y);
      float* p = disc.At(x, y);
      p[0] = static_cast<float>(c >> 16) / 255.0f, p[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
      p[2] = static_cast<float>(c & 0xFF) / 255.0f, p[3] = 1.0f;
    }
  return disc;
}

// Box-filter weights along one axis. The `from` input pixels lie in a span
// one pixel longer, half a pixel in from each end (the icon's margin); the
// span is cut into `to` output pixels, each the average of the input under
// it: for each output pixel, (input pixel, share of the output pixel it covers).
std::vector<std::vector<std::pair<int, float>>> BoxWeights(int from, int to) {
  std::vector<std::vector<std::pair<int, float>>> weights(to);
  const double cell = (from + 1.0) / to;
  for (int o = 0; o < to; ++o) {
    const double a = o * cell, b = (o + 1) * cell;
    for (int i = 0; i < from; ++i) {
      const double overlap = std::min(b, i + 1.5) - std::max(a, i + 0.5);
      if (overlap > 1e-9) weights[o].emplace_back(i, static_cast<float>(overlap / cell));
    }
  }
  return weights;
}

// The disc in a square icon of `size` pixels.
Image Scale(const Image& in, int size) {
  const auto across = BoxWeights(in.width, size), down = BoxWeights(in.height, size);
  Image rows(size, in.height);  // scaled along x first
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < size; ++x)
      for (const auto& [i, w] : across[x])
        for (int k = 0; k < 4; ++k) rows.At(x, y)[k] += in.At(i, y)[k] * w;
  Image out(size, size);
  for (int y = 0; y < size; ++y)
    for (const auto& [i, w] : down[y])
      for (int x = 0; x < size; ++x)
        for (int k = 0; k < 4; ++k) out.At(x, y)[k] += rows.At(x, i)[k] * w;
  return out;
}

bool WriteRgbaPng(const fs::path& path, const Image& image, std::string& error) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(image.width) * image.height * 4);
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const float* p = image.At(x, y);
      std::uint8_t* q = &bytes[(static_cast<std::size_t>(y) * image.width + x) * 4];
      for (int k = 0; k < 3; ++k) q[k] = p[3] > 0 ? byte(p[k] / p[3]) : 0;  // colour was premultiplied by alpha
      q[3] = byte(p[3]);
    }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr)) {
    error = "cannot write " + path.string() + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  return true;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "icon_render: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: icon_render CHARSET_FOLDER OUT_FOLDER\n", stderr);
    return 2;
  }
  std::error_code ec;
  const fs::path out = fs::absolute(argv[2], ec);
  if (ec || !fs::is_directory(out, ec)) return Fail(std::string(argv[2]) + " is not a folder");
  if (!fs::is_regular_file(fs::path(argv[1]) / "CHARSET.BSV", ec)) return Fail(std::string(argv[1]) + " holds no CHARSET.BSV");
  fs::current_path(argv[1], ec);
  if (ec) return Fail(std::string("cannot enter ") + argv[1] + ": " + ec.message());

  StillScreenHost host;
  qv::Machine pc(&host);
  qv::RunProgram(pc, &qv::QuelvarnostikMain);
  if (!host.screen) return Fail("the program never stood still at a graphics screen");

  std::string error;
  const auto disc = CutDisc(*host.screen, error);
  if (!disc) return Fail(error);
  for (const int size : kIconSizes) {
    const fs::path path = out / ("quelvarnostik-" + std::to_string(size) + ".png");
    if (!WriteRgbaPng(path, Scale(*disc, size), error)) return Fail(error);
    std::printf("%s\n", path.string().c_str());
  }
  return 0;
}
