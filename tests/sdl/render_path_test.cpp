#include "hosts/sdl/render_path.h"

#include <gtest/gtest.h>

namespace qv::sdl {
namespace {

TEST(RenderPath, SoftwareRasterisersAreToldApartFromRealDrivers) {
  const struct {
    const char* renderer;
    bool software;
  } kCases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI swrast", true},
      {"Software Rasterizer", true},
      {"GDI Generic SOFTWARE", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-9-amd64)", false},
      {"virgl (Mesa 22.3.6)", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsSoftwareGlRenderer(c.renderer), c.software) << c.renderer;
}

}  // namespace
}  // namespace qv::sdl
