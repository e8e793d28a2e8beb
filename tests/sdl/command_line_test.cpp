// The executable's contract before any window opens: --replay FILE and
// --trace its only options, a replay that cannot be watched refused naming
// its line, and a clear message when there is no display.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "support/scratch_dir.h"

namespace {

struct GameRun {
  int status = -1;
  std::string out, err;
};

// Runs the window's program (or, with `program`, another of the build's).
GameRun RunGame(const qv::test::ScratchDir& dir, const std::string& prefix, const std::string& args,
                const std::string& program = "quelvarnostik") {
#ifdef _WIN32
  const std::string command = "cd /d \"" + dir.path().string() + "\" && " + prefix + " \"" QV_BUILD_DIR "/" + program + ".exe\" " +
                              args + " 2>stderr.txt";
  FILE* pipe = _popen(command.c_str(), "rb");
#else
  const std::string command = "cd '" + dir.path().string() + "' && " + prefix + " '" QV_BUILD_DIR "/" + program + "' " + args +
                              " 2>stderr.txt";
  FILE* pipe = popen(command.c_str(), "r");
#endif
  GameRun run;
  if (pipe) {
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
#ifdef _WIN32
    run.status = _pclose(pipe);
#else
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  }
  run.err = dir.Read("stderr.txt");
  return run;
}

// A refused replay must be refused before any window is asked for; on Linux
// the run is also kept away from the display, so a window that opened anyway
// would fail the run instead of flashing up. Windows has no such variable.
#ifdef _WIN32
const char* const kWithoutDisplay = "";
#else
const char* const kWithoutDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY";
#endif

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(CommandLine, ArgumentsAreRefusedWithOneUsageLine) {
  qv::test::ScratchDir dir;
  for (const char* args : {"CHARSET.BSV", "--help extra", "-x", "''", "--replay", "--trace --trace", "--replay a --replay b",
                           "--trace --help"}) {
    const GameRun run = RunGame(dir, "", args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(Lines(run.err), 1) << args << ": " << run.err;
    EXPECT_EQ(run.err.rfind("usage: quelvarnostik", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const GameRun help = RunGame(dir, "", "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quelvarnostik"), std::string::npos);
}

TEST(CommandLine, AReplayThatCannotBeWatchedIsRefusedNamingTheLine) {
  const std::string header = "# QUELVARNOSTIK replay, version 1.0\n";
  const struct {
    std::string text;  // nothing: no file at all
    std::string said;
  } kCases[] = {
      {"", "cannot read bad.txt"},
      {header + "420 press y\n440 release y", "bad.txt:3: the file ends inside this line"},
      {header + "420 press y\n440 release y\n", "bad.txt:3: the recording ends without its closing 'quit'"},
      {header + "420 press y\n430 press menu\n900 quit\n", "bad.txt:3: unknown key 'menu'"},
      {"420 press y\n900 dump /tmp/x.png\n", "bad.txt:2: 'dump' writes a file, and a replay never writes files"},
      {"\x7F" "ELF\x02\x01\x01\n", "bad.txt:1: '\\x7FELF\\x02\\x01\\x01' is not a time"},
  };
  for (const auto& c : kCases) {
    qv::test::ScratchDir dir;
    if (!c.text.empty()) dir.Write("bad.txt", c.text);
    const GameRun run = RunGame(dir, kWithoutDisplay, "--replay bad.txt");
    EXPECT_EQ(run.status, 2) << c.text;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("quelvarnostik: " + c.said, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The window and the runner read replays with the same loader: what one
// refuses the other refuses in the same words, and what one takes (a link
// among them) the other takes.
TEST(CommandLine, TheWindowAndTheRunnerTakeAndRefuseTheSameReplays) {
  const struct {
    std::string text;
    bool taken;
  } kCases[] = {
      {"# QUELVARNOSTIK replay, rules 2\n420 press y\n900 quit\n", false},
      {"# QUELVARNOSTIK replay, version 0.9\n420 press y\n900 quit\n", false},
      {"# QUELVARNOSTIK replay, rules 1\n420 press y\n900 dump ../x.txt\n900 quit\n", false},
      {"420 press y\n10 type " + std::string(5000, 'y') + "\n", false},
      {"https://example.org/#replay=U1YIDHX1+XMM\n", false},
      {"\xEF\xBB\xBF# QUELVARNOSTIK replay, version 1.0\r\n420 press y\r\n900 quit\r\n", true},
      // A link to "# QUELVARNOSTIK replay, rules 1\n400 press y\n450 release y\n900 quit\n".
      {"https://example.org/#replay=U1YIDHX1CXMM8vMPDvH0VihKLchJrNRRKCrNSS1WMOQyMTBQKChKLS5WqOQyMTUAyuekJhanAnmWQJnC0swSLgA\n", true},
  };
  for (const auto& c : kCases) {
    qv::test::ScratchDir dir;
    dir.Write("replay.txt", c.text);
    const GameRun window = RunGame(dir, kWithoutDisplay, "--replay replay.txt");
    const GameRun runner = RunGame(dir, "", "--script replay.txt --until 1000", "quelvarnostik-replay");
    if (c.taken) {
      // Read, then stopped for want of a window: a Windows session has its
      // display, but under a test's Wine the window itself cannot open.
      EXPECT_EQ(window.status, 1) << c.text << ": read, then no display\n" << window.err;
      EXPECT_EQ(window.err.find("replay.txt"), std::string::npos) << window.err;
#ifndef _WIN32
      EXPECT_NE(window.err.find("there is no display"), std::string::npos) << window.err;
#endif
      EXPECT_EQ(runner.err, "") << c.text;
      continue;
    }
    EXPECT_EQ(window.status, 2) << c.text;
    EXPECT_EQ(runner.status, 2) << c.text;
    ASSERT_TRUE(window.err.starts_with("quelvarnostik: ")) << window.err;
    ASSERT_TRUE(runner.err.starts_with("quelvarnostik-replay: ")) << runner.err;
    // The window's standard error is a text stream on Windows (CR LF), the runner's binary.
    std::string windowSaid = window.err.substr(15);
    std::erase(windowSaid, '\r');
    EXPECT_EQ(windowSaid, runner.err.substr(22)) << c.text;
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "x.txt"));
  }
}

TEST(CommandLine, WithoutADisplayItSaysSoAndFails) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows session always has its display: there is no display server that could be missing";
#endif
  qv::test::ScratchDir dir;
  dir.AddCharSet();
  // Asked for X11 by name, and left to SDL's own choice, which without a
  // display would settle on a driver that shows nothing; and without
  // XDG_RUNTIME_DIR, where a probe for Wayland would complain in a line of
  // its own.
  const std::string noDisplay = "timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";
  const std::string runtimeDir = " XDG_RUNTIME_DIR=" + dir.path().string();
  for (const std::string& prefix : {noDisplay + runtimeDir + " SDL_VIDEODRIVER=x11", noDisplay + runtimeDir,
                                    noDisplay + " -u XDG_RUNTIME_DIR"}) {
    const GameRun run = RunGame(dir, prefix, "");
    EXPECT_EQ(run.status, 1) << prefix;
    EXPECT_EQ(Lines(run.err), 1) << prefix << ": " << run.err;
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
