// Linux and the BSDs: the display is an X server (DISPLAY) or a Wayland
// compositor (WAYLAND_DISPLAY).
#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hosts/sdl/display_connection.h"

namespace qv::sdl {
namespace {

int lostStatus = 1;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Called by the X library when the connection breaks; it must not return
// (the library would end the program after its own report).
extern "C" int OnDisplayLost(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  std::fflush(stdout);
  std::fprintf(stderr, "quelvarnostik: the connection to the display%s%s was lost; the game ends.\n", name ? " " : "",
               name ? name : "");
  std::fflush(stderr);
  std::_Exit(lostStatus);
}

}  // namespace

bool EnvironmentNamesNoDisplay() { return !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY"); }

void EndCleanlyWhenTheDisplayIsLost(int status) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  lostStatus = status;
  // SDL loads the same X library by name: one handler serves its connection.
  XSetIOErrorHandler(OnDisplayLost);
}

}  // namespace qv::sdl
