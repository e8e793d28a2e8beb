// quelvarnostik: the game, running on the emulated PC, in an SDL2 window.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game/program.h"
#include "hosts/common/platform/platform.h"
#include "hosts/common/scripts/script_loader.h"
#include "hosts/sdl/display_connection.h"
#include "hosts/sdl/presenter.h"
#include "hosts/sdl/sdl_host.h"
#include "machine/port.h"

namespace {

constexpr int kUsageStatus = 2;
constexpr int kNoWindowStatus = 1;

void PrintHelp() {
  std::fputs(
      "usage: quelvarnostik [--replay FILE] [--trace]\n"
      "QUELVARNOSTIK in a window. Run it in the folder that holds CHARSET.BSV (it asks\n"
      "for the path otherwise).\n"
      "  arrow keys  push the ball          Y / N        answer the questions\n"
      "  Alt+Enter, F11  fullscreen         Ctrl+F5      screenshot (PNG, pictures folder)\n"
      "  Ctrl+Break, Ctrl+C  break          a gamepad's D-pad, stick, A/Start, B/Back work too\n"
      "  Ctrl+F6     save the game so far as a replay, beside the screenshots\n"
      "  --replay FILE  watch a replay saved with Ctrl+F6, or a replay link (a URL holding\n"
      "                 #replay=, or a file holding one): the game plays its keys\n"
      "                 (Escape or closing the window stops watching)\n"
      "  --trace        a line on standard error for every frame shown, with its wall-clock\n"
      "                 and emulated time (for bench/window_bench.sh)\n",
      stdout);
}

void PrintUsage() { std::fputs("usage: quelvarnostik [--replay FILE] [--trace]   (--help tells more)\n", stderr); }

// Reads the replay to watch; false (after a message) when it cannot be used.
bool ReadReplay(const char* path, qv::sdl::HostOptions& options) {
  // The window writes no files a replay asks for: no dumps, even in a script of the user's own.
  qv::LoadedScript loaded;
  qv::LoadError error;
  if (!qv::LoadScriptFile(path, qv::ScriptRules{.dumps = false}, loaded, error)) {
    std::fprintf(stderr, "quelvarnostik: %s\n", error.message.c_str());
    return false;
  }
  options.replay = std::move(loaded.events);
  options.watching = true;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qv::platform::InstallStopHandlers();  // first: a signal during start-up ends it cleanly too
  qv::sdl::HostOptions options;
  const char* replay = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--help" || arg == "-h") && argc == 2) {
      PrintHelp();
      return 0;
    } else if (arg == "--replay" && i + 1 < argc && !replay) {
      replay = argv[++i];
    } else if (arg == "--trace" && !options.trace) {
      options.trace = stderr;
    } else {
      PrintUsage();
      return kUsageStatus;
    }
  }
  if (replay && !ReadReplay(replay, options)) return kUsageStatus;

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Never SDL's GL-backed stand-in for the window surface (see render_path.h).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");  // frames are paced by the host, not by waiting for the vertical blank
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  // Nothing named to connect to: say so before any library probes and
  // complains in its own words. (An explicit SDL_VIDEODRIVER may choose a
  // driver that needs no display.)
  if (!std::getenv("SDL_VIDEODRIVER") && qv::sdl::EnvironmentNamesNoDisplay()) {
    std::fputs("quelvarnostik: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n", stderr);
    return kNoWindowStatus;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "quelvarnostik: there is no display to open the window on (%s).\n", SDL_GetError());
    return kNoWindowStatus;
  }
  // With no display SDL falls back on drivers that show nothing; a window
  // nobody can see would look like a hang. Only an explicit SDL_VIDEODRIVER
  // may choose them.
  if (const char* driver = SDL_GetCurrentVideoDriver();
      driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) && !std::getenv("SDL_VIDEODRIVER")) {
    std::fputs("quelvarnostik: there is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY leads to one).\n", stderr);
    SDL_Quit();
    return kNoWindowStatus;
  }
  qv::sdl::EndCleanlyWhenTheDisplayIsLost(kNoWindowStatus);
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // without it the game still plays from the keyboard
  SDL_StopTextInput();  // keys are read as physical keys; no input method in between

  int status = 0;
  {
    qv::sdl::Presenter presenter;
    std::string error;
    if (!presenter.Open("QUELVARNOSTIK", error)) {
      std::fprintf(stderr, "quelvarnostik: the window could not be opened (%s).\n", error.c_str());
      SDL_Quit();
      return kNoWindowStatus;
    }
    qv::sdl::SdlHost host(presenter, std::move(options));
    qv::SetGameOverListener([&host](const qv::GameOver& game) { host.NoteHighScore(game.highScore); });
    qv::Machine pc(&host);
    status = qv::RunProgram(pc, qv::QuelvarnostikMain).status;
    qv::SetGameOverListener({});
  }
  SDL_Quit();
  return status;
}
