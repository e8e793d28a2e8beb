// The Windows game's window under Wine on a private X server: the same
// player's view as the Linux window test, for the executable a Windows user
// double-clicks. Built for the build machine; run by scripts/windows-test.sh
// with the Windows build folder as its argument, and Wine's settings
// (WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES) in the environment.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "hosts/common/pictures/scaler.h"
#include "support/scratch_dir.h"
#include "support/x_session.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

XSession* xsession = nullptr;
std::string windowsBuild;

std::vector<std::string> WineEnvironment() {
  std::vector<std::string> env = {"DISPLAY=" + xsession->DisplayName(), "PATH=/usr/bin:/bin"};
  for (const char* name : {"HOME", "WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  return env;
}

// Runs a Wine command to its end, its output thrown away; its exit status.
std::optional<int> RunWine(const std::vector<std::string>& argv, const std::string& scratch) {
  Child child(argv, WineEnvironment(), scratch, "/dev/null", "/dev/null");
  return child.Wait(60s);
}

constexpr Rgb kBlue{0, 0, 170}, kGreen{0, 170, 0}, kRed{170, 0, 0}, kLightRed{255, 85, 85}, kYellow{255, 255, 85};

bool Near(Rgb a, Rgb b, int tolerance = 48) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
bool IsGrey(Rgb c) { return c.r > 40 && std::abs(c.r - c.g) < 20 && std::abs(c.g - c.b) < 20; }

// Pixel (x, y) of the 320 x 200 mode as the window shows it, in the largest
// centred 4:3 rectangle.
Rgb Pixel(const Shot& s, int x, int y) {
  const Rect r = LetterboxRect(s.width, s.height);
  return s.At(r.x + (2 * x + 1) * r.w / 640, r.y + (2 * y + 1) * r.h / 400);
}
bool AnyIn(const Shot& s, int x0, int y0, int x1, int y1, Rgb colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (Near(Pixel(s, x, y), colour, 30)) return true;
  return false;
}

bool TitleAndDisc(const Shot& s) {
  return AnyIn(s, 112, 0, 215, 7, kYellow) && AnyIn(s, 0, 25, 319, 32, kBlue) && IsGrey(Pixel(s, 100, 100)) &&
         IsGrey(Pixel(s, 100, 90));
}
bool Walls(const Shot& s) {
  return Near(Pixel(s, 49, 100), kRed) && Near(Pixel(s, 48, 100), kLightRed) && Near(Pixel(s, 270, 100), kRed);
}
bool PlayAgain(const Shot& s) { return AnyIn(s, 0, 191, 135, 198, kGreen); }

// quelvarnostik.exe started under Wine in a folder holding only the
// character set, as after unpacking the zip.
class Game {
 public:
  Game() {
    dir_.Write("CHARSET.BSV", ReadAll(fs::path(windowsBuild) / "CHARSET.BSV"));
    fs::copy_file(fs::path(windowsBuild) / "quelvarnostik.exe", dir_ / "quelvarnostik.exe");
    startedAt_ = std::chrono::steady_clock::now();
    game_.emplace(std::vector<std::string>{FindTool("wine"), "quelvarnostik.exe"}, WineEnvironment(), dir_.path().string(),
                  (dir_ / "stdout.txt").string(), (dir_ / "stderr.txt").string());
    window_ = xsession->FindWindow("QUELVARNOSTIK");
    if (!window_.empty()) xsession->Run({"xdotool", "windowfocus", "--sync", window_});
  }

  const std::string& window() const { return window_; }
  const ScratchDir& dir() const { return dir_; }
  Child& process() { return *game_; }
  std::chrono::steady_clock::time_point startedAt() const { return startedAt_; }

  // A key pressed as a person presses it, for a tenth of a second: Wine may
  // hand a quicker tap to the program in one go, down and up at once.
  void Key(const std::string& key) const {
    KeyDown(key);
    std::this_thread::sleep_for(100ms);
    KeyUp(key);
  }
  void KeyDown(const std::string& key) const { xsession->Run({"xdotool", "keydown", key}); }
  void KeyUp(const std::string& key) const { xsession->Run({"xdotool", "keyup", key}); }

  // Screenshots until `seen` holds; fails the test after `timeout`.
  Shot WaitFor(const std::string& what, const std::function<bool(const Shot&)>& seen,
               std::chrono::milliseconds timeout = 10s) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    Shot shot;
    do {
      shot = xsession->Capture(window_);
      if (shot.width > 0 && seen(shot)) return shot;
      std::this_thread::sleep_for(30ms);
    } while (std::chrono::steady_clock::now() < until);
    ADD_FAILURE() << "never saw " << what << " (window " << shot.width << "x" << shot.height << ")";
    return shot;
  }

 private:
  ScratchDir dir_;
  std::chrono::steady_clock::time_point startedAt_;
  std::optional<Child> game_;
  std::string window_;
};

TEST(WineWindow, ShowsTheTitleAndDiscAtOnceThenPlaysToTheEnd) {
  Game game;
  ASSERT_FALSE(game.window().empty()) << "the window did not appear";
  // How soon is a figure for bench/, not a pass mark: under Wine without a
  // GPU the first Direct3D frames alone cost seconds on a busy machine.
  game.WaitFor("the title, the disc and the question", TitleAndDisc, 30s);
  const auto shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - game.startedAt());
  std::printf("wine_window_test: title and disc shown %lld ms after the start\n", static_cast<long long>(shownAfter.count()));

  game.Key("y");
  game.WaitFor("the walls", Walls);
  // Right held: the ball runs into the wall, and the game asks to play again.
  game.KeyDown("Right");
  game.WaitFor("the play-again prompt", PlayAgain, 20s);
  game.KeyUp("Right");
  game.Key("n");
  EXPECT_EQ(game.process().Wait(10s), std::optional<int>(0));
  EXPECT_EQ(game.dir().Read("stderr.txt"), "");
}

TEST(WineWindow, ClosingTheWindowEndsIt) {
  Game game;
  ASSERT_FALSE(game.window().empty());
  game.WaitFor("the question", TitleAndDisc);
  ASSERT_TRUE(xsession->RequestClose(game.window()));
  EXPECT_EQ(game.process().Wait(5s), std::optional<int>(0));
  EXPECT_EQ(game.dir().Read("stderr.txt"), "");
}

TEST(WineWindow, TerminateEndsItCleanly) {
  Game game;
  ASSERT_FALSE(game.window().empty());
  game.WaitFor("the question", TitleAndDisc);
  game.process().Signal(SIGTERM);
  const auto status = game.process().Wait(5s);
  ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM";
  std::printf("wine_window_test: status after SIGTERM: %d\n", *status);
  EXPECT_EQ(game.dir().Read("stderr.txt"), "");
}

}  // namespace
}  // namespace qv::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: wine_window_test WINDOWS_BUILD_DIR\n");
    return 2;
  }
  qv::test::windowsBuild = argv[1];
  for (const char* tool : {"Xvfb", "xdotool", "import", "wine", "wineserver"}) {
    if (qv::test::FindTool(tool).empty()) {
      std::fprintf(stderr, "wine_window_test: %s is not installed\n", tool);
      return 1;
    }
  }
  qv::test::ScratchDir scratch;
  qv::test::XSession x(scratch.path().string());
  if (!x.ok()) {
    std::fprintf(stderr, "wine_window_test: Xvfb did not start\n");
    return 1;
  }
  qv::test::xsession = &x;
  // A Wine server for the whole run, on this display, made ready by one
  // program first, so that each game's start is the game's own.
  const std::string dir = scratch.path().string();
  qv::test::Child server({qv::test::FindTool("wineserver"), "-p"}, qv::test::WineEnvironment(), dir, "/dev/null", "/dev/null");
  if (qv::test::RunWine({qv::test::FindTool("wine"), "cmd", "/c", "exit"}, dir) != std::optional<int>(0)) {
    std::fprintf(stderr, "wine_window_test: Wine does not start\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  qv::test::RunWine({qv::test::FindTool("wineserver"), "-k"}, dir);
  qv::test::RunWine({qv::test::FindTool("wineserver"), "-w"}, dir);
  return status;
}
