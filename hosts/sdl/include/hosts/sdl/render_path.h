// Choosing how frames reach the window.
//
// SDL's renderers and its default window surface draw through OpenGL. On a
// machine without a real GPU (CI machines, virtual machines) that is Mesa's
// software rasteriser, which costs several times the CPU and memory of
// handing the window system a plain framebuffer. The accelerated renderer is
// used only where the GL driver is a real one.
#pragma once

#include <string_view>

namespace qv::sdl {

// False when the system plainly has no GPU a GL driver could use (no DRM or
// NVIDIA device nodes on Linux), so that probing GL, which loads the whole
// driver stack, can be skipped.
bool MayHaveGpu();

// True for the GL_RENDERER strings of software rasterisers (llvmpipe,
// softpipe, swrast, "Software ..."), compared without regard to case.
bool IsSoftwareGlRenderer(std::string_view renderer);

}  // namespace qv::sdl
