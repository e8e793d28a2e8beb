// What the runner writes (dumps, --final, --movie, --record) is whole or not
// there: on a disk that refuses more bytes, nothing new is left behind, a
// file that was there stays as it was, and the message gives the system's
// reason. The disk is filled by a file-size limit on the runner
// (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write fails with EFBIG).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "support/replay_runner.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

#ifndef _WIN32
TEST(FileWrites, AFullDiskLeavesNothingNewAndEveryEarlierFileAsItWas) {
  struct Case {
    const char* what;
    const char* args;
    std::string script;
    const char* target;  // the file that cannot be written
    bool earlier;        // a file was there before
  };
  std::string keys;  // a recording longer than the disk takes
  for (int ms = 300; ms < 1500; ms += 20) keys += std::to_string(ms) + " press left\n" + std::to_string(ms + 10) + " release left\n";
  const Case cases[] = {
      {"a .pgm dump in place of an earlier one", "", "1500 dump shot.pgm\n1600 quit\n", "shot.pgm", true},
      {"a .png dump, new", "", "1500 dump shot.png\n1600 quit\n", "shot.png", false},
      {"a .png dump in place of an earlier one", "", "1500 dump shot.png\n1600 quit\n", "shot.png", true},
      {"a .txt dump in place of an earlier one", "", "10 dump start.txt\n1600 quit\n", "start.txt", true},
      {"--final", "--final end.pgm", "1600 quit\n", "end.pgm", true},
      {"--record", "--record run.txt", keys + "1600 quit\n", "run.txt", true},
  };
  // 512 bytes (the shell's blocks): a file of the runner's fails, its short messages do not.
  const std::string full = "ulimit -f 1; trap '' XFSZ; ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.AddCharSet();
    const std::string earlier(300, 'e');
    if (c.earlier) dir.Write(c.target, earlier);
    const auto before = Names(dir.path());
    const Outcome run = RunReplay(dir.path(), c.args, c.script, full);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out, "ended: quit at 1600 ms\n");
    EXPECT_NE(run.err.find(std::string("cannot write ") + c.target + ": " + std::strerror(EFBIG)), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("libpng"), std::string::npos) << run.err;
    EXPECT_EQ(Names(dir.path()), before) << "a file left behind";
    if (c.earlier) {
      EXPECT_EQ(dir.Read(c.target), earlier) << "the earlier file changed";
    }
  }
}
#endif

// Written whole, a file takes the place of an earlier one, and nothing else
// is left beside it.
TEST(FileWrites, AWholeFileReplacesAnEarlierOneAndLeavesNothingBeside) {
  ScratchDir dir;
  dir.AddCharSet();
  dir.Write("shot.pgm", "old");
  dir.Write("start.txt", "old");
  const Outcome run = RunReplay(dir.path(), "", "10 dump start.txt\n1500 dump shot.pgm\n1600 quit\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"CHARSET.BSV", "shot.pgm", "start.txt"}));
  EXPECT_TRUE(ReadPgm(dir / "shot.pgm").valid());
  EXPECT_EQ(TextLines(dir / "start.txt").size(), 25u);
}

// Files are named as the script names them, in UTF-8, whatever their form
// (on Windows every one is opened by its wide name).
TEST(FileWrites, NonAsciiNamesAreKeptInEveryForm) {
  ScratchDir dir;
  dir.AddCharSet();
  const std::string name = "\xD0\xB8\xD1\x82\xD0\xBE\xD0\xB3";  // итог
  const Outcome run = RunReplay(dir.path(), "--final " + Quote(name + "-end.pgm"),
                                "10 dump " + name + ".txt\n1500 dump " + name + ".png\n1500 dump " + name + ".pgm\n1600 quit\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::set<std::string> names;  // in UTF-8
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::u8string utf8 = entry.path().filename().u8string();
    names.emplace(utf8.begin(), utf8.end());
  }
  EXPECT_EQ(names, (std::set<std::string>{"CHARSET.BSV", name + "-end.pgm", name + ".pgm", name + ".png", name + ".txt"}));
}

}  // namespace
}  // namespace qv::test
