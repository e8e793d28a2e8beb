// Windows, macOS and the browser: the environment does not name the display,
// and the window system's connection is not one the program can lose.
#include "hosts/sdl/display_connection.h"

namespace qv::sdl {

bool EnvironmentNamesNoDisplay() { return false; }

void EndCleanlyWhenTheDisplayIsLost(int) {}

}  // namespace qv::sdl
