// bare_window: what an SDL2 program that shows a still picture costs, for
// bench/window_bench.sh to measure the game's window against in the same
// run: a window of the given size, the same SDL subsystems and window-surface
// hints as the game, one
// black picture (again whenever the window is exposed), and otherwise
// nothing but SDL_WaitEvent until the window is closed or the process is
// interrupted or terminated. With --trace it reports its first picture on
// standard error as the game's window does (`present wall_us=...`), for
// bench/first_frame.sh.
//
// usage: bare_window WIDTH HEIGHT [--trace]
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const bool trace = argc == 4 && std::strcmp(argv[3], "--trace") == 0;
  if (argc != 3 && !trace) {
    std::fputs("usage: bare_window WIDTH HEIGHT [--trace]\n", stderr);
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  if (width <= 0 || height <= 0) {
    std::fputs("bare_window: the size must be positive\n", stderr);
    return 2;
  }
  // The game's own hints: no GL-backed stand-in for the window surface.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_Window* window =
      SDL_CreateWindow("bare_window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_RESIZABLE);
  if (!window) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  const auto show = [window] {
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      SDL_UpdateWindowSurface(window);
    }
  };
  show();
  if (trace) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::fprintf(stderr, "present wall_us=%lld\n", static_cast<long long>(us.count()));
    std::fflush(stderr);
  }
  SDL_Event event;
  while (SDL_WaitEvent(&event)) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT &&
        (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
      show();
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
