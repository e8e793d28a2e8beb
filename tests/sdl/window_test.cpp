// The real window under a private X server: keys sent as a player sends
// them, screenshots checked at known spots of the 4:3 picture. Exits with 77
// (skipped) when Xvfb, xdotool or ImageMagick's import is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "hosts/common/pictures/notice.h"
#include "hosts/common/pictures/scaler.h"
#include "hosts/common/scripts/replay_rules.h"
#include "hosts/sdl/screenshot.h"
#include "screen_checks.h"
#include "support/replay_runner.h"
#include "support/scratch_dir.h"
#include "support/x_session.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

XSession* xsession = nullptr;

// True when some pixel of the window shows `colour`.
bool Shows(const Shot& s, Rgb colour) {
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (Near(s.At(x, y), colour, 30)) return true;
  return false;
}

// The ball: the grey pixels inside the walls, in 320 x 200 coordinates.
struct Ball {
  bool seen = false;
  int left = 0, top = 0;
};
Ball FindBall(const Shot& s) {
  Ball ball;
  int minX = 1000, minY = 1000;
  for (int y = 20; y <= 180; ++y)
    for (int x = 50; x <= 269; ++x)
      if (IsGrey(Pixel(s, x, y))) minX = std::min(minX, x), minY = std::min(minY, y), ball.seen = true;
  ball.left = minX, ball.top = minY;
  return ball;
}

// Height over width of the disc centred at (100, 100) as the window shows
// it, measured in window pixels along the lines through its centre.
double DiscShapeOnScreen(const Shot& s) {
  const auto [cx, cy] = WindowSpot(s, 100, 100, 320, 200);
  const auto extent = [&](int dx, int dy) {
    int n = 0;
    while (IsGrey(s.At(cx + dx * n, cy + dy * n))) ++n;
    return n;
  };
  const int width = extent(1, 0) + extent(-1, 0), height = extent(0, 1) + extent(0, -1);
  return width ? static_cast<double>(height) / width : 0;
}

// Text cell (row, column), from 0, of the 80 x 25 text screen (9 x 16 dots).
Rgb CellBackground(const Shot& s, int row, int column) { return Pixel(s, column * 9 + 8, row * 16 + 1, 720, 400); }

// One run of the game's window in a folder of its own.
class Game {
 public:
  explicit Game(bool withCharSet, std::vector<std::string> args = {}) {
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "pictures");
    dir_.Write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + (dir_ / "pictures").string() + "\"\n");
    if (withCharSet) {
      dir_.AddCharSet();
    } else {
      fs::create_directories(dir_ / "fonts");
      dir_.AddCharSet("fonts/CHARSET.BSV");
    }
    std::vector<std::string> env = {"DISPLAY=" + xsession->DisplayName(), "HOME=" + (dir_ / "home").string(),
                                    "XDG_CONFIG_HOME=" + (dir_ / "config").string(), "PATH=/usr/bin:/bin",
                                    "SDL_VIDEODRIVER=x11"};
    // Sanitizer settings pass through; what D-Bus keeps until exit is not the game's leak.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    const char* lsan = std::getenv("LSAN_OPTIONS");
    env.push_back(std::string("LSAN_OPTIONS=") + (lsan ? std::string(lsan) + ":" : "") +
                  "suppressions=" QV_SOURCE_DIR "/tests/sdl/lsan.supp:print_suppressions=0");
    args.insert(args.begin(), QV_BUILD_DIR "/quelvarnostik");
    game_.emplace(args, env, dir_.path().string(),
                  (dir_ / "stdout.txt").string(), (dir_ / "stderr.txt").string());
    window_ = xsession->FindWindow("QUELVARNOSTIK");
    if (!window_.empty()) Focus();
  }

  const std::string& window() const { return window_; }
  const ScratchDir& dir() const { return dir_; }
  Child& process() { return *game_; }

  void Focus() const { xsession->Run({"xdotool", "windowfocus", "--sync", window_}); }
  void Key(const std::string& keys) const { xsession->Run({"xdotool", "key", keys}); }
  void KeyDown(const std::string& key) const { xsession->Run({"xdotool", "keydown", key}); }
  void KeyUp(const std::string& key) const { xsession->Run({"xdotool", "keyup", key}); }
  void Type(const std::string& text) const { xsession->Run({"xdotool", "type", "--delay", "20", text}); }
  Shot Capture() const { return xsession->Capture(window_); }

  // Waits for the program to print a line starting with `start`, and
  // returns the rest of it (the path of a file it saved).
  std::string Said(const std::string& start, std::chrono::milliseconds timeout = 5s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    do {
      std::istringstream out(dir_.Read("stdout.txt"));
      for (std::string line; std::getline(out, line);)
        if (line.rfind(start, 0) == 0 && out.good()) return line.substr(start.size());
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "never said " << start << "; said: " << dir_.Read("stdout.txt");
    return "";
  }

  // Screenshots until `seen` holds; fails the test after `timeout`.
  Shot WaitFor(const std::string& what, const std::function<bool(const Shot&)>& seen,
               std::chrono::milliseconds timeout = 10s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    Shot shot;
    do {
      shot = Capture();
      if (shot.width > 0 && seen(shot)) return shot;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "never saw " << what << " (window " << shot.width << "x" << shot.height << ")";
    return shot;
  }

 private:
  ScratchDir dir_;
  std::optional<Child> game_;
  std::string window_;
};

std::pair<int, int> PngSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const auto be32 = [&](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
  if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
  return {be32(16), be32(20)};
}

// A PNG as the window's pictures hold it.
Picture ReadPicture(const fs::path& file) {
  Image image;
  if (!ReadPng(file, image)) return {};
  return {image.width, image.height, image.Pixels()};
}

// The runner's dump at the window's 4:3 screenshot size, as Ctrl+F5 would
// have saved it.
Picture AsScreenshot(const fs::path& dump) {
  Picture shot;
  ScaleTo4By3(ReadPicture(dump), shot);
  return shot;
}

bool SamePicture(const Picture& a, const Picture& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels && a.width > 0;
}

int CountLines(const std::string& text, const std::string& line) {
  int n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) n += l.find(line) != std::string::npos;
  return n;
}

TEST(Window, PlaysFromTheCircleQuestionToTheEnd) {
  Game game(true);
  ASSERT_FALSE(game.window().empty()) << "the window did not appear";

  // The title, the shaded disc and the question; at 4:3 the disc drawn with
  // square pixels stands 1.2 times taller than wide.
  Shot shot = game.WaitFor("the title, the disc and the question", ShowsTitleDiscAndQuestion);
  EXPECT_NEAR(DiscShapeOnScreen(shot), 1.2, 0.08);

  // Ctrl+F5 saves what the display shows in the pictures folder, says where,
  // and is not taken for a key by the program.
  game.Key("ctrl+F5");
  std::string said;
  for (int i = 0; i < 100 && said.find(".png\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    said = game.dir().Read("stdout.txt");
  }
  const std::string prefix = "Screenshot saved to " + (game.dir() / "pictures").string() + "/quelvarnostik-";
  ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
  EXPECT_EQ(PngSize(said.substr(20, said.size() - 21)), (std::pair<int, int>{1280, 960}));

  // N: the corrected disc, 17 rows instead of 21, round on screen.
  game.Key("n");
  shot = game.WaitFor("the corrected disc", [](const Shot& s) {
    return !IsGrey(Pixel(s, 100, 91)) && IsGrey(Pixel(s, 100, 93)) && IsGrey(Pixel(s, 100, 100));
  });
  EXPECT_NEAR(DiscShapeOnScreen(shot), 1.0, 0.08);

  // Y: the walls, and the ball moving on its own.
  game.Key("y");
  shot = game.WaitFor("the walls and the ball", [](const Shot& s) {
    return Near(Pixel(s, 49, 100), kRed) && Near(Pixel(s, 48, 100), kLightRed) && Near(Pixel(s, 47, 100), kRed) &&
           Near(Pixel(s, 160, 181), kLightRed) && Near(Pixel(s, 270, 100), kRed) && FindBall(s).seen;
  });
  const Ball start = FindBall(shot);
  std::this_thread::sleep_for(600ms);
  const Ball moved = FindBall(game.Capture());
  EXPECT_TRUE(moved.seen && (moved.left != start.left || moved.top != start.top)) << "the ball stood still";

  // Minimised (unmapped), the PC stands still: a second and a half away
  // moves the ball only by the few frames around the screenshots.
  xsession->Run({"xdotool", "windowunmap", "--sync", game.window()});
  std::this_thread::sleep_for(1500ms);
  xsession->Run({"xdotool", "windowmap", "--sync", game.window()});
  game.Focus();
  const Ball back = FindBall(game.Capture());
  EXPECT_TRUE(back.seen);
  EXPECT_LE(std::max(std::abs(back.left - moved.left), std::abs(back.top - moved.top)), 12) << "the game went on while minimised";

  // Holding Right speeds the ball to the right until it hits the wall.
  game.KeyDown("Right");
  game.WaitFor("the ball answering the Right key", [&](const Shot& s) {
    const Ball b = FindBall(s);
    return b.seen && b.left > back.left + 15;
  });
  game.WaitFor("the play-again prompt", [](const Shot& s) { return AnyIn(s, 0, 191, 135, 198, kGreen); });
  game.KeyUp("Right");

  // N ends the program, with status 0.
  game.Key("n");
  EXPECT_EQ(game.process().Wait(10s), std::optional<int>(0));
  EXPECT_EQ(game.dir().Read("stderr.txt").find("Error"), std::string::npos);
}

TEST(Window, AsksForTheCharacterSetAndTakesATypedPath) {
  Game game(false);
  ASSERT_FALSE(game.window().empty()) << "the window did not appear";

  // The prompt at row 12, column 12: magenta on light grey, on black.
  game.WaitFor("the not-found prompt", [](const Shot& s) {
    return Near(CellBackground(s, 11, 11), kLightGrey) && Near(CellBackground(s, 12, 0), kLightGrey) &&
           Near(CellBackground(s, 11, 5), kBlack) && AnyIn(s, 99, 176, 300, 191, kMagenta, 720, 400);
  });
  // The cursor, at the start of the answer line, blinks.
  bool on = false, off = false;
  for (int i = 0; i < 40 && !(on && off); ++i) {
    const Shot s = game.Capture();
    const Rgb cursor = Pixel(s, 4, 13 * 16 + 13, 720, 400);
    on = on || Near(cursor, kLightGrey, 60);
    off = off || Near(cursor, kBlack, 30);
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_TRUE(on && off) << "cursor seen on: " << on << ", off: " << off;

  // A held key repeats at the PC's rate, not the X server's: after 500 ms,
  // then about 11 a second, so 1.2 s give the press and 8 repeats. Escape
  // then empties the line (the blanked cells keep the answer's colours).
  // The bounds leave room for xdotool's own delays on a busy machine.
  const auto typed = [](const Shot& s) {
    int n = 0;
    while (n < 80 && Near(CellBackground(s, 13, n), kMagenta)) ++n;
    return n;
  };
  game.KeyDown("a");
  std::this_thread::sleep_for(1200ms);
  game.KeyUp("a");
  const int held = typed(game.WaitFor("the held key", [&](const Shot& s) { return typed(s) > 0; }));
  EXPECT_GE(held, 6);
  EXPECT_LE(held, 13);
  game.Key("Escape");

  // The typed path is echoed in the answer's colours, grey on magenta, from
  // the start of the line again.
  game.Type("fonts/CHARSET.BSV");
  game.WaitFor("the typed path", [](const Shot& s) {
    return Near(CellBackground(s, 13, 0), kMagenta) && Near(CellBackground(s, 13, 16), kMagenta) &&
           Near(CellBackground(s, 13, 17), kBlack);
  });
  // Alt+Enter and F11 toggle fullscreen and leave the program waiting.
  // (Without a window manager the window cannot really go fullscreen and
  // the picture may be drawn for the screen's size, so from here on only
  // colours anywhere in the window are looked for.)
  game.Key("alt+Return");
  game.Key("F11");
  std::this_thread::sleep_for(700ms);
  const Shot still = game.Capture();
  EXPECT_TRUE(Shows(still, kMagenta) && !Shows(still, kYellow)) << "the prompt is gone";

  // Enter: the path is taken and the game goes on to the graphics mode.
  game.Key("Return");
  game.WaitFor("the title", [](const Shot& s) { return Shows(s, kYellow) && !Shows(s, kMagenta); });

  // Closing the window ends the program at once, with status 0.
  ASSERT_TRUE(xsession->RequestClose(game.window()));
  EXPECT_EQ(game.process().Wait(5s), std::optional<int>(0));
}

// The keyboard's repeat is the emulated PC's own: a replay that holds a key
// at the file prompt for 2 s types the same line in the window as in the
// headless runner (the press and its repeats), and the same game follows.
// Watching, Escape ends the program.
TEST(Window, AHeldKeyGivesTheProgramTheSameInputAsInTheRunner) {
  const std::string script =
      "300 press a\n2300 release a\n5000 press escape\n5001 release escape\n5100 type fonts/CHARSET.BSV\n"
      "5200 press enter\n5201 release enter\n7200 press y\n7300 release y\n7600 press right\n9600 release right\n";
  ScratchDir side;
  side.Write("replay.txt", script);
  Game game(false, {"--replay", (side / "replay.txt").string()});
  ASSERT_FALSE(game.window().empty()) << "the window did not appear";

  ScratchDir runner;
  fs::create_directories(runner / "fonts");
  runner.AddCharSet("fonts/CHARSET.BSV");
  std::string withDump = script;
  withDump.insert(withDump.find("5000 "), "2400 dump held.txt\n");
  const Outcome o = RunReplay(runner.path(), "--until 20000 --final end.png", withDump);
  ASSERT_EQ(o.status, 124) << o.err;
  const std::string held = TextLines(runner / "held.txt").at(13);
  const int repeated = static_cast<int>(held.find_first_not_of('a'));
  EXPECT_GE(repeated, 16) << held;

  const auto typed = [](const Shot& s) {
    int n = 0;
    while (n < 80 && Near(CellBackground(s, 13, n), kMagenta)) ++n;
    return n;
  };
  game.WaitFor("the held key's characters", [&](const Shot& s) { return typed(s) >= repeated; });
  EXPECT_EQ(typed(game.Capture()), repeated);
  game.WaitFor("the play-again prompt", [](const Shot& s) { return AnyIn(s, 0, 191, 135, 198, kGreen); }, 20s);
  game.Key("ctrl+F5");
  const std::string shot = game.Said("Screenshot saved to ");
  EXPECT_TRUE(SamePicture(ReadPicture(shot), AsScreenshot(runner / "end.png"))) << "the window's game went another way";
  game.Key("Escape");
  EXPECT_EQ(game.process().Wait(5s), std::optional<int>(0));
}

// A game played in the window, minimised for 10 s in the middle, saved with
// Ctrl+F6: the runner plays the recording to the same picture and score,
// and the window, watching it, shows the same game whatever keys are typed.
TEST(Window, ARecordedGameReplaysTheSameInTheRunnerAndInTheWindow) {
  const auto started = std::chrono::steady_clock::now();
  Game game(true);
  ASSERT_FALSE(game.window().empty()) << "the window did not appear";
  game.WaitFor("the question", [](const Shot& s) { return AnyIn(s, 0, 25, 319, 32, kBlue); });
  game.Key("y");
  game.WaitFor("the walls and the ball", [](const Shot& s) { return Near(Pixel(s, 49, 100), kRed) && FindBall(s).seen; });
  game.KeyDown("Up");
  std::this_thread::sleep_for(300ms);
  game.KeyUp("Up");
  // Minimised: the window is unmapped (without a window manager, xdotool's
  // windowminimize has nobody to ask), which SDL reports as minimised.
  xsession->Run({"xdotool", "windowunmap", "--sync", game.window()});
  std::this_thread::sleep_for(10s);
  xsession->Run({"xdotool", "windowmap", "--sync", game.window()});
  game.Focus();
  game.KeyDown("Right");
  game.WaitFor("the play-again prompt", [](const Shot& s) { return AnyIn(s, 0, 191, 135, 198, kGreen); });
  game.KeyUp("Right");
  std::this_thread::sleep_for(2500ms);  // time for the watching window to be looked at, below
  game.Key("ctrl+F5");
  const std::string shot = game.Said("Screenshot saved to ");
  game.Key("ctrl+F6");
  const std::string saved = game.Said("Recording saved to ");
  const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  game.Key("n");
  EXPECT_EQ(game.process().Wait(10s), std::optional<int>(0));
  EXPECT_EQ(std::distance(fs::directory_iterator(game.dir() / "pictures"), fs::directory_iterator()), 2)
      << "only what was asked for is saved";

  // The recording: beside the screenshot, its header, each key pressed and
  // released once (the X server's repeats are not the PC's), and no trace
  // of the 10 s away.
  EXPECT_EQ(fs::path(saved).parent_path(), game.dir() / "pictures");
  EXPECT_TRUE(saved.ends_with("-replay.txt")) << saved;
  const std::string recording = ReadAll(saved);
  EXPECT_TRUE(recording.starts_with("# QUELVARNOSTIK replay, rules 1\n# high score so far: ")) << recording;
  EXPECT_EQ(CountLines(recording, " press right"), 1) << recording;
  EXPECT_EQ(CountLines(recording, " release right"), 1) << recording;
  EXPECT_EQ(CountLines(recording, " press up"), 1) << recording;
  std::uint64_t upReleased = 0, rightPressed = 0, quitAt = 0;
  int highScore = -1;
  {
    std::istringstream in(recording);
    for (std::string line; std::getline(in, line);) {
      std::sscanf(line.c_str(), "# high score so far: %d", &highScore);
      unsigned long ms = 0;
      char action[16] = {}, key[16] = {};
      if (std::sscanf(line.c_str(), "%lu %15s %15s", &ms, action, key) < 2) continue;
      if (std::string(action) == "release" && std::string(key) == "up") upReleased = ms;
      if (std::string(action) == "press" && std::string(key) == "right") rightPressed = ms;
      if (std::string(action) == "quit") quitAt = ms;
    }
  }
  EXPECT_LT(rightPressed - upReleased, 5000u) << "the minimised time shows in the recording";
  EXPECT_GE(static_cast<std::uint64_t>(wallMs), quitAt + 9000) << "the emulated clock ran on while minimised";

  // The runner: the same score, and at the quit the picture the screenshot shows.
  ScratchDir runner;
  runner.AddCharSet();
  const Outcome o = RunReplay(runner.path(), "--summary --final end.png --script " + Quote(saved));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_GT(highScore, 0);
  EXPECT_EQ(o.out, "game 1: score " + std::to_string(highScore) + ", high score " + std::to_string(highScore) +
                       "\nended: quit at " + std::to_string(quitAt) + " ms\n");
  EXPECT_TRUE(SamePicture(ReadPicture(shot), AsScreenshot(runner / "end.png"))) << "the runner's game went another way";

  // The window watching the recording: stray keys change nothing, the
  // prompt shows the same picture, and the recording's end ends it.
  Game watch(true, {"--replay", saved});
  ASSERT_FALSE(watch.window().empty());
  watch.WaitFor("the walls and the ball", [](const Shot& s) { return Near(Pixel(s, 49, 100), kRed) && FindBall(s).seen; });
  watch.Key("Left");
  watch.Key("n");
  watch.WaitFor("the play-again prompt", [](const Shot& s) { return AnyIn(s, 0, 191, 135, 198, kGreen); }, 30s);
  watch.Key("ctrl+F5");
  EXPECT_TRUE(SamePicture(ReadPicture(watch.Said("Screenshot saved to ")), ReadPicture(shot))) << "the watched game went another way";
  EXPECT_EQ(watch.process().Wait(10s), std::optional<int>(0));
}

TEST(Window, InterruptAndTerminateEndItCleanly) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    Game game(true);
    ASSERT_FALSE(game.window().empty());
    game.WaitFor("the question", [](const Shot& s) { return AnyIn(s, 0, 25, 319, 32, kBlue); });
    game.process().Signal(signal);
    EXPECT_EQ(game.process().Wait(5s), std::optional<int>(128 + signal)) << "signal " << signal;
    EXPECT_EQ(game.dir().Read("stderr.txt"), "");
  }
}

// The notice bar over the bottom of the picture: its background at both
// ends, and its white text somewhere in it.
bool ShowsNotice(const Shot& s) {
  const Rect r = LetterboxRect(s.width, s.height);
  const int scale = NoticeScale(r.h), bar = NoticeBarHeight(scale);
  const Rgb background{0x20, 0x20, 0x20}, ink{0xFF, 0xFF, 0xFF};
  if (!Near(s.At(r.x + 2, r.y + r.h - 2), background, 8) || !Near(s.At(r.x + r.w - 3, r.y + r.h - bar + 1), background, 8))
    return false;
  for (int y = r.y + r.h - bar; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w / 2; ++x)
      if (Near(s.At(x, y), ink, 8)) return true;
  return false;
}

// Ctrl+F5 shows its notice over the picture for a moment, drawn by the
// window alone: the screenshot it saved is the runner's picture of the
// question, with no trace of the notice. Then a key tapped faster than one
// sync (press and release sent back to back) still reaches the program: Y
// starts the game.
TEST(Window, NoticesAreOverThePictureAndAQuickTapIsSeen) {
  ScratchDir runner;
  runner.AddCharSet();
  ASSERT_EQ(RunReplay(runner.path(), "--until 1500", "1400 dump question.png\n").status, 124);

  Game game(true);
  ASSERT_FALSE(game.window().empty()) << "the window did not appear";
  game.WaitFor("the title, the disc and the question", ShowsTitleDiscAndQuestion);
  EXPECT_FALSE(ShowsNotice(game.Capture()));
  game.Key("ctrl+F5");
  game.WaitFor("the screenshot's notice", ShowsNotice);
  const std::string shot = game.Said("Screenshot saved to ");
  EXPECT_TRUE(SamePicture(ReadPicture(shot), AsScreenshot(runner / "question.png"))) << "the screenshot is not the picture alone";
  game.WaitFor("the notice gone", [](const Shot& s) { return !ShowsNotice(s) && ShowsTitleDiscAndQuestion(s); }, 6s);

  ASSERT_TRUE(xsession->Run({"xdotool", "keydown", "y", "keyup", "y"}));
  game.WaitFor("the walls and the ball", [](const Shot& s) { return Near(Pixel(s, 49, 100), kRed) && FindBall(s).seen; });
  ASSERT_TRUE(xsession->RequestClose(game.window()));
  EXPECT_EQ(game.process().Wait(5s), std::optional<int>(0));
}

// The frames the window reports with --trace: real and emulated time, in us.
struct Presented {
  long long wallUs;
  unsigned long long emulatedUs;
};
std::vector<Presented> TracedFrames(const std::string& trace) {
  std::vector<Presented> frames;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    Presented p{};
    if (std::sscanf(line.c_str(), "present wall_us=%lld emu_us=%llu", &p.wallUs, &p.emulatedUs) == 2) frames.push_back(p);
  }
  return frames;
}
long long WallUsNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
// The picture above the notice bar, as the window shows it.
std::vector<std::uint8_t> AboveTheNotice(const Shot& s) {
  const Rect r = LetterboxRect(s.width, s.height);
  const int bottom = r.y + r.h - NoticeBarHeight(NoticeScale(r.h));
  std::vector<std::uint8_t> rows;
  for (int y = r.y; y < bottom; ++y)
    rows.insert(rows.end(), s.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * s.width + r.x) * 3,
                s.rgb.begin() + (static_cast<std::ptrdiff_t>(y) * s.width + r.x + r.w) * 3);
  return rows;
}

// Watching a replay that types ahead (Y at 150 ms, before the question is
// asked, and again every 700 ms, so that game follows game): the first
// picture comes within 300 ms of emulated time; Space stops the picture,
// Space again lets it go on; 8 plays at eight times real time; Escape stops.
TEST(Window, WatchingAReplayPausesAndPlaysFastFromItsFirstKey) {
  ScratchDir scratch;
  std::string recording = RecordingHeader() + "\n";
  for (int ms = 150; ms < 60'000; ms += 700)
    recording += std::to_string(ms) + " press y\n" + std::to_string(ms + 100) + " release y\n";
  recording += "60000 quit\n";
  scratch.Write("typed-ahead.txt", recording);
  Game watch(true, {"--replay", (scratch / "typed-ahead.txt").string(), "--trace"});
  ASSERT_FALSE(watch.window().empty());
  watch.WaitFor("the walls and the ball", [](const Shot& s) { return Near(Pixel(s, 49, 100), kRed) && FindBall(s).seen; });
  const auto frames = [&] { return TracedFrames(watch.dir().Read("stderr.txt")); };
  ASSERT_FALSE(frames().empty());
  EXPECT_LE(frames().front().emulatedUs, 300'000u) << "the first picture came late in the replay";

  watch.Key("space");
  std::this_thread::sleep_for(500ms);  // the pause's own frame settles
  const std::vector<std::uint8_t> pausedPicture = AboveTheNotice(watch.Capture());
  const std::size_t framesPaused = frames().size();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(AboveTheNotice(watch.Capture()), pausedPicture) << "the picture changed while paused";
  EXPECT_EQ(frames().size(), framesPaused) << "frames while paused";
  watch.Key("space");
  watch.WaitFor("the picture going on", [&](const Shot& s) { return AboveTheNotice(s) != pausedPicture; }, 5s);

  // Emulated time against real time, at 1x and at 8x: loosely, for a loaded machine.
  const auto pace = [&](long long fromUs, long long toUs) {
    const auto all = frames();
    std::vector<Presented> in;
    for (const Presented& p : all)
      if (p.wallUs >= fromUs && p.wallUs <= toUs) in.push_back(p);
    if (in.size() < 2) return 0.0;
    return static_cast<double>(in.back().emulatedUs - in.front().emulatedUs) / static_cast<double>(in.back().wallUs - in.front().wallUs);
  };
  long long from = WallUsNow();
  std::this_thread::sleep_for(2s);
  const double normal = pace(from, WallUsNow());
  watch.Key("8");
  std::this_thread::sleep_for(300ms);
  from = WallUsNow();
  std::this_thread::sleep_for(2s);
  const double fast = pace(from, WallUsNow());
  EXPECT_NEAR(normal, 1.0, 0.3) << "at 1x";
  EXPECT_GT(fast, 5.0) << "at 8x";
  EXPECT_LT(fast, 8.5) << "at 8x";

  watch.Key("Escape");
  EXPECT_EQ(watch.process().Wait(5s), std::optional<int>(0));
}

// Without a window manager a fullscreen change waits about 100 ms for an
// answer that never comes. Presses faster than that are gathered into one
// change at a time, so the window keeps answering, and a close request is
// acted on at once, whatever changes are still asked for.
TEST(Window, FullscreenPressesInQuickSuccessionDoNotFreezeIt) {
  Game game(true);
  ASSERT_FALSE(game.window().empty());
  game.WaitFor("the question", [](const Shot& s) { return AnyIn(s, 0, 25, 319, 32, kBlue); });
  std::vector<std::string> presses = {"xdotool", "key", "--delay", "20"};
  for (int i = 0; i < 60; ++i) presses.push_back(i % 2 ? "F11" : "alt+Return");
  ASSERT_TRUE(xsession->Run(presses, 30s));
  ASSERT_TRUE(xsession->RequestClose(game.window()));
  EXPECT_EQ(game.process().Wait(2s), std::optional<int>(0)) << "60 presses left the window answering late";
}

// The X server ending under the window (a crash, a closed session) ends
// the program with one sentence of its own and status 1, not with the X
// library's raw report.
TEST(Window, AnXServerThatGoesAwayEndsItWithItsOwnSentence) {
  ScratchDir scratch;
  XSession doomed(scratch.path().string());
  ASSERT_TRUE(doomed.ok());
  struct Restore {
    XSession* shared;
    ~Restore() { xsession = shared; }
  } restore{std::exchange(xsession, &doomed)};
  Game game(true);
  ASSERT_FALSE(game.window().empty());
  game.WaitFor("the question", [](const Shot& s) { return AnyIn(s, 0, 25, 319, 32, kBlue); });
  doomed.KillServer();
  EXPECT_EQ(game.process().Wait(5s), std::optional<int>(1));
  EXPECT_EQ(game.dir().Read("stderr.txt"),
            "quelvarnostik: the connection to the display " + doomed.DisplayName() + " was lost; the game ends.\n");
}

}  // namespace
}  // namespace qv::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (qv::test::FindTool(tool).empty()) {
      std::printf("sdl_window_test: skipped, %s is not installed\n", tool);
      return 77;
    }
  }
  qv::test::ScratchDir scratch;
  qv::test::XSession x(scratch.path().string());
  if (!x.ok()) {
    std::fprintf(stderr, "sdl_window_test: Xvfb did not start\n");
    return 1;
  }
  qv::test::xsession = &x;
  return RUN_ALL_TESTS();
}
