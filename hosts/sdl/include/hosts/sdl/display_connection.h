// The connection to the display, where the environment names it and it can
// break under the window: X11 and Wayland on Linux and the BSDs
// (display_connection_x11.cpp). Elsewhere (Windows, macOS, the browser)
// there is nothing to check (display_connection_other.cpp).
#pragma once

namespace qv::sdl {

// True when the environment names no display at all (neither DISPLAY nor
// WAYLAND_DISPLAY is set): there is nothing to connect to, and probing for
// one would only add the libraries' own complaints to the program's message.
bool EnvironmentNamesNoDisplay();

// From now on, a connection to the X server that breaks (the server ended)
// ends the program with one sentence of its own and `status`, instead of the
// X library's raw report. Call once the video system is up.
void EndCleanlyWhenTheDisplayIsLost(int status);

}  // namespace qv::sdl
