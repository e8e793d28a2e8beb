#include "hosts/sdl/screenshot.h"

#include "hosts/common/pictures/scaler.h"
#include "hosts/common/platform/platform.h"
#include "hosts/common/platform/saved_files.h"
#include "hosts/common/platform/user_dirs.h"
#include "hosts/common/scripts/script_recorder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "support/scratch_dir.h"

namespace qv::sdl {
namespace {

namespace fs = std::filesystem;

TEST(Screenshot, PicturesFolderComesFromTheUserDirsFile) {
  const struct {
    const char* text;
    std::optional<std::string> expected;
  } kCases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"/data/shots\"  \n", "/data/shots"},
      {"XDG_PICTURES_DIR=\"$HOME/My\\ Pictures\"\r\n", "/home/u/My Pictures"},
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
      {"XDG_PICTURES_DIR=\"/a\"\nXDG_PICTURES_DIR=\"/b\"\n", "/b"},
      {"XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt},  // neither $HOME-relative nor absolute
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt},  // not quoted
      {"#XDG_PICTURES_DIR=\"/x\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    const auto dir = PicturesDirFromUserDirs(c.text, "/home/u");
    EXPECT_EQ(dir ? std::optional<std::string>(dir->string()) : std::nullopt, c.expected) << c.text;
  }
}

#ifdef _WIN32
// On Windows Ctrl+F5 saves in the Pictures known folder, which every user has.
TEST(Screenshot, GoesToThePicturesKnownFolder) {
  const auto pictures = platform::PicturesFolder();
  ASSERT_TRUE(pictures.has_value());
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_directory(*pictures, ec)) << pictures->string();
  std::string error;
  EXPECT_EQ(SavedFilesFolder(error), pictures) << error;
}
#else
// Where Ctrl+F5 saves, from the environment: never the current folder while
// there is a home (the installed game runs in its data folder).
TEST(Screenshot, GoesToThePicturesFolderElseHome) {
  test::ScratchDir dir;
  const auto pictures = dir.MakeDir("home/Pictures"), home = dir.path() / "home", cwd = dir.MakeDir("data");
  dir.Write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  dir.Write("gone/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Gone\"\n");
  const struct {
    const char* home;
    const char* config;
    std::filesystem::path expected;
  } kCases[] = {
      {"home", "config", pictures},
      {"home", "gone", home},    // names a folder that does not exist
      {"home", "none", home},    // no user-dirs file
      {nullptr, "none", cwd},    // no home at all
  };
  test::ScopedWorkingDir inData(cwd);
  const auto saved = [](const char* name) { const char* v = std::getenv(name); return v ? std::optional<std::string>(v) : std::nullopt; };
  const auto savedHome = saved("HOME"), savedConfig = saved("XDG_CONFIG_HOME");
  for (const auto& c : kCases) {
    if (c.home) setenv("HOME", home.c_str(), 1); else unsetenv("HOME");
    setenv("XDG_CONFIG_HOME", (dir.path() / c.config).c_str(), 1);
    std::string error;
    EXPECT_EQ(SavedFilesFolder(error), std::optional<std::filesystem::path>(c.expected))
        << (c.home ? "home, " : "no home, ") << c.config << ": " << error;
  }
  for (const auto& [name, value] : {std::pair{"HOME", savedHome}, std::pair{"XDG_CONFIG_HOME", savedConfig}})
    if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
}
#endif

TEST(Screenshot, NeverOverwritesAnEarlierOne) {
  test::ScratchDir dir;
  std::tm when{};
  when.tm_year = 124, when.tm_mon = 1, when.tm_mday = 3, when.tm_hour = 4, when.tm_min = 5, when.tm_sec = 6;
  const auto first = FreeDatedPath(dir.path(), when, ".png");
  EXPECT_EQ(first.filename(), "quelvarnostik-20240203-040506.png");
  dir.Write(first.filename().string(), "x");
  const auto second = FreeDatedPath(dir.path(), when, ".png");
  EXPECT_EQ(second.filename(), "quelvarnostik-20240203-040506-2.png");
}

TEST(Screenshot, EveryModeIsSavedAt4By3) {
  const struct {
    int w, h, expectedW, expectedH;
  } kCases[] = {{320, 200, 1280, 960}, {720, 400, 1440, 1080}, {640, 480, 1280, 960}};
  for (const auto& c : kCases) {
    Picture in{c.w, c.h, std::vector<std::uint32_t>(static_cast<std::size_t>(c.w) * c.h, 0x123456)};
    in.pixels[0] = 0xFFFFFF;
    Picture out;
    ScaleTo4By3(in, out);
    EXPECT_EQ(out.width, c.expectedW);
    EXPECT_EQ(out.height, c.expectedH);
    EXPECT_EQ(out.pixels.front(), 0xFFFFFFu);
    EXPECT_EQ(out.pixels.back(), 0x123456u);
  }
}

#ifdef _WIN32
TEST(Screenshot, ADeletedCurrentFolderIsAReasonNotAThrow) {
  GTEST_SKIP() << "Windows does not let a process's current folder be deleted, and screenshots go to the Pictures known folder";
}
#else
// Sets an environment variable (or unsets it, for nullptr) until it goes.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Without a home the current folder is used; when it has been deleted since
// the start, the screenshot is refused with a reason, and nothing is thrown
// (a throw would end the game).
TEST(Screenshot, ADeletedCurrentFolderIsAReasonNotAThrow) {
  test::ScratchDir dir;
  const fs::path gone = dir.MakeDir("gone");
  const ScopedEnv noHome("HOME", nullptr), noConfig("XDG_CONFIG_HOME", nullptr);
  const Picture picture{320, 200, std::vector<std::uint32_t>(320 * 200, 0x123456)};
  std::string error;
  std::optional<fs::path> saved;
  {
    test::ScopedWorkingDir inGone(gone);
    fs::remove(gone);
    EXPECT_NO_THROW(saved = SaveScreenshot(picture, error));
  }
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("current folder"), std::string::npos) << error;
}

// A recording goes beside the screenshots as a new file: a name taken by a
// link that leads nowhere is passed over, not written through, and a folder
// that cannot be written is a reason, not a throw.
TEST(Recording, IsANewFileBesideTheScreenshotsOrAReason) {
  test::ScratchDir dir;
  const fs::path pictures = dir.MakeDir("home/Pictures"), planted = dir.MakeDir("planted");
  dir.Write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  dir.Write("proc/user-dirs.dirs", "XDG_PICTURES_DIR=\"/proc\"\n");
  const ScopedEnv home("HOME", (dir.path() / "home").c_str()), config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now; t < now + 3; ++t) {  // the names of this second and the next two
    const fs::path name = FreeDatedPath(pictures, platform::LocalTime(t), "-replay.txt");
    fs::create_symlink(planted / name.filename(), name);
  }
  std::string error;
  const auto saved = SaveNewRecording("1000 quit\n", error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(saved->parent_path(), pictures);
  EXPECT_NE(saved->filename().string().find("-2-replay.txt"), std::string::npos) << *saved;
  EXPECT_EQ(test::ReadAll(*saved), "1000 quit\n");
  EXPECT_TRUE(fs::is_empty(planted)) << "written through a link";

  const ScopedEnv unwritable("XDG_CONFIG_HOME", (dir.path() / "proc").c_str());
  error.clear();
  std::optional<fs::path> none;
  EXPECT_NO_THROW(none = SaveNewRecording("1000 quit\n", error));
  EXPECT_FALSE(none);
  EXPECT_NE(error.find("cannot write /proc/quelvarnostik-"), std::string::npos) << error;
}

// Ctrl+F5 and Ctrl+F6 on a full disk: no file at all (not a short PNG), and
// the reason the system gave. The disk is filled by a file-size limit on a
// child process (RLIMIT_FSIZE, SIGXFSZ ignored: writes fail with EFBIG).
TEST(SavedFiles, AFullDiskLeavesNoFileAndSaysWhy) {
  test::ScratchDir dir;
  const fs::path pictures = dir.MakeDir("home/Pictures");
  dir.Write("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
  const ScopedEnv home("HOME", (dir.path() / "home").c_str()), config("XDG_CONFIG_HOME", (dir.path() / "config").c_str());
  Picture picture{320, 200, std::vector<std::uint32_t>(320 * 200, 0)};
  for (std::size_t i = 0; i < picture.pixels.size(); i += 7) picture.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u);
  const std::string recording(2000, '#');
  const std::function<std::optional<fs::path>(std::string&)> saves[] = {
      [&](std::string& error) { return SaveScreenshot(picture, error); },
      [&](std::string& error) { return SaveNewRecording(recording, error); },
  };
  for (const auto& save : saves) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      const rlimit limit{512, 512};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, SIG_IGN);
      std::string error;
      const std::string said = save(error) ? std::string("saved") : error;
      (void)!::write(report[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(said.find(std::string(": ") + std::strerror(EFBIG)), std::string::npos) << said;
    EXPECT_NE(said.find("cannot write " + pictures.string() + "/quelvarnostik-"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(pictures)) << said;
  }
}
#endif

}  // namespace
}  // namespace qv::sdl
