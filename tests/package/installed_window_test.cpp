// The installed game as a player starts it: its command, typed in an empty
// folder, opens the window under a private X server (Xvfb) and shows the
// title, the shaded disc and the question; Ctrl+F5 saves a screenshot in the
// pictures folder; closing the window ends it with status 0. Run by
// package_test.sh with the command's path:
//
//   installed_window_test /usr/games/quelvarnostik
//
// Exits with 77 (skipped) when Xvfb, xdotool or ImageMagick's import is not
// installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "sdl/screen_checks.h"
#include "support/scratch_dir.h"
#include "support/x_session.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

XSession* xsession = nullptr;
std::string command;

Shot WaitFor(const std::string& window, const std::string& what, const std::function<bool(const Shot&)>& seen) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  Shot shot;
  do {
    shot = xsession->Capture(window);
    if (shot.width > 0 && seen(shot)) return shot;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < until);
  ADD_FAILURE() << "never saw " << what << " (window " << shot.width << "x" << shot.height << ")";
  return shot;
}

TEST(InstalledGame, StartsFromAnEmptyFolderStraightIntoPlay) {
  ScratchDir dir;
  const fs::path run = dir.MakeDir("run"), pictures = dir.MakeDir("pictures");
  dir.MakeDir("home");
  dir.Write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures.string() + "\"\n");
  Child game({command},
             {"DISPLAY=" + xsession->DisplayName(), "HOME=" + (dir / "home").string(),
              "XDG_CONFIG_HOME=" + (dir / "config").string(), "PATH=/usr/games:/usr/bin:/bin", "SDL_VIDEODRIVER=x11"},
             run.string(), (dir / "stdout.txt").string(), (dir / "stderr.txt").string());
  const std::string window = xsession->FindWindow("QUELVARNOSTIK");
  ASSERT_FALSE(window.empty()) << "the window did not appear; stderr: " << dir.Read("stderr.txt");

  // Straight into play: no prompt for the character set, the title drawn with it.
  WaitFor(window, "the title, the disc and the question", ShowsTitleDiscAndQuestion);

  // A screenshot goes to the pictures folder, not where the game runs.
  xsession->Run({"xdotool", "windowfocus", "--sync", window});
  xsession->Run({"xdotool", "key", "ctrl+F5"});
  std::string said;
  for (int i = 0; i < 100 && said.find(".png\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
    said = dir.Read("stdout.txt");
  }
  EXPECT_EQ(said.rfind("Screenshot saved to " + pictures.string() + "/quelvarnostik-", 0), 0u) << said;

  ASSERT_TRUE(xsession->RequestClose(window));
  EXPECT_EQ(game.Wait(5s), std::optional<int>(0));
  EXPECT_EQ(dir.Read("stderr.txt"), "");
  EXPECT_TRUE(fs::is_empty(run)) << "the game wrote in the folder it was started from";
}

}  // namespace
}  // namespace qv::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: installed_window_test COMMAND\n");
    return 2;
  }
  qv::test::command = argv[1];
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (qv::test::FindTool(tool).empty()) {
      std::printf("installed_window_test: skipped, %s is not installed\n", tool);
      return 77;
    }
  }
  qv::test::ScratchDir scratch;
  qv::test::XSession x(scratch.path().string());
  if (!x.ok()) {
    std::fprintf(stderr, "installed_window_test: Xvfb did not start\n");
    return 1;
  }
  qv::test::xsession = &x;
  return RUN_ALL_TESTS();
}
