// DOS file services on the host's file system: look-up, open, read, close.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <functional>
#include <vector>

#include "files.h"
#include "pc_fixture.h"
#include "support/scratch_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// A working directory holding one of everything the look-up must tell apart.
class FileServices : public PcTest {
 protected:
  ScratchDir dir;
  ScopedWorkingDir cwd{dir.path()};

  FileServices() {
    dir.Write("CHARSET.BSV", std::string("\x01\x02\x03", 3));
    dir.Write("Zed", "ZZ");
    dir.MakeDir("AAA.BSV");
    dir.Write("Sub/Data.Bin", std::string("\xFE\xFF\x34\x12", 4));
    dir.Write("Sub/Deeper/x.txt", "x");
#ifdef _WIN32
    // Windows hides a file by its attribute, not by a leading dot; it has no
    // FIFOs, its links need privileges, and two names that differ only in
    // case are one name.
    dir.Write("AAB.BSV", "hidden");
    EXPECT_TRUE(SetFileAttributesW((dir / "AAB.BSV").c_str(), FILE_ATTRIBUTE_HIDDEN));
#else
    dir.Write(".aaa.bsv", "hidden");
    EXPECT_EQ(::mkfifo((dir / "BBB.BSV").c_str(), 0600), 0);
    fs::create_symlink("CHARSET.BSV", dir / "link.bsv");
    fs::create_symlink("nowhere", dir / "dangling.bsv");
    dir.MakeDir("Case/data");
    dir.Write("Case/DATA", "12345");
#endif
  }

  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct FindCase {
  const char* path;
  const char* found;
};

TEST_F(FileServices, FindFileGivesTheFirstMatchingOrdinaryFile) {
  const FindCase cases[] = {
      {"CHARSET.BSV", "CHARSET.BSV"},
      {"charset.bsv", "CHARSET.BSV"},   // no exact match: case is ignored, as on DOS
      {"ChArSeT.bSv", "CHARSET.BSV"},
      {"*.*", "CHARSET.BSV"},           // a hidden file, a directory and a FIFO come first in order
      {"*", "CHARSET.BSV"},
      {"*.bsv", "CHARSET.BSV"},
      {"?HARSET.BS?", "CHARSET.BSV"},
      {"C*", "CHARSET.BSV"},
      {"CHARSET.?", ""},
      {"z*.*", "Zed"},                  // "*.*" takes names without a dot
      {"zed", "Zed"},
      {"AAA.BSV", ""},                  // a directory never matches
      {"B*", ""},
      {"C:", "CHARSET.BSV"},            // a bare drive gets "*.*"
      {"c:CHARSET.BSV", "CHARSET.BSV"},
      {"Sub\\", "Data.Bin"},            // so does a trailing separator
      {"SUB/", "Data.Bin"},
      {"sub\\data.bin", "Data.Bin"},
      {"C:SUB\\*.BIN", "Data.Bin"},
      {"Sub\\Deeper\\", "x.txt"},
      {"sub/deeper\\..\\DATA.BIN", "Data.Bin"},
      {"Sub", ""},
      {"Sub\\*.txt", ""},
      {"nodir\\CHARSET.BSV", ""},
      {"nodir\\", ""},
      {"Q:\\no\\such\\place\\*.*", ""},
      {"missing.bsv", ""},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFile(c.path), c.found) << "path \"" << c.path << "\"";
#ifdef _WIN32
  const FindCase platformCases[] = {
      {"AAB.BSV", ""},                  // a hidden file never matches
      {"aa*.*", ""},                    // (AAA.BSV is a directory)
  };
#else
  const FindCase platformCases[] = {
      {"l*.bsv", "link.bsv"},           // a link to a file is a file
      {"d*.bsv", ""},                   // a dangling link is not
      {"BBB.BSV", ""},                  // a FIFO never matches
      {".aaa.bsv", ""},                 // nor a hidden file
      {"Case\\data", "DATA"},           // the file, not the directory of the same name
  };
#endif
  for (const auto& c : platformCases) EXPECT_EQ(FindFile(c.path), c.found) << "path \"" << c.path << "\"";
}

TEST_F(FileServices, FindFileTakesAnAbsolutePathTypedTheDosWay) {
  std::string typed = (dir.path() / "sub" / "DATA.BIN").string();
  std::replace(typed.begin(), typed.end(), '/', '\\');
  std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
#ifdef _WIN32
  EXPECT_EQ(FindFile(typed), "Data.Bin") << typed;  // the path has its own drive
#else
  EXPECT_EQ(FindFile("C:" + typed), "Data.Bin") << typed;
#endif
}

#ifdef _WIN32
TEST_F(FileServices, ADriveLetterNamesThatDrive) {
  // The build folder, by its drive and path, from a working folder that may
  // lie on another drive (under Wine the build is on Z:, the temporary
  // folder on C:).
  std::string typed = fs::path(QV_BUILD_DIR "/charset.bsv").make_preferred().string();
  EXPECT_EQ(FindFile(typed), "CHARSET.BSV") << typed;
  EXPECT_EQ(FindFile(typed.substr(0, 2) + "\\no\\such\\place\\*.*"), "");
}
#endif

TEST_F(FileServices, FindFileInAnUnreadableDirectoryGivesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows folders have no POSIX permission bits to take away";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
#endif
  dir.Write("Locked/in.bsv", "x");
  fs::permissions(dir / "Locked", fs::perms::none);
  EXPECT_EQ(FindFile("Locked\\*.*"), "");
  EXPECT_EQ(FindFile("locked\\IN.BSV"), "");
}

// A look-up is one directory read, whatever it finds: found or not, a
// wildcard or a folder that is missing, a folder of one name or of many.
// A path that returns before charging the clock, or that charges by the
// entry, fails here.
TEST_F(FileServices, FindFileCostsOneDirectoryReadWhateverItFinds) {
  for (int i = 0; i < 40; ++i) dir.Write("Many/F" + std::to_string(i) + ".BSV", "x");
  std::uint64_t first = 0;
  for (const char* pattern : {"CHARSET.BSV", "NOPE.BSV", "*.*", "Many\\*.BSV", "Many\\F39.BSV", "Nowhere\\*.*", ""}) {
    const auto before = pc.Now();
    FindFile(pattern);
    const std::uint64_t cost = pc.Now() - before;
    if (first == 0) first = cost;
    EXPECT_GT(cost, 0u) << pattern;
    EXPECT_EQ(cost, first) << pattern;
  }
}

TEST_F(FileServices, ReadWordGivesLittleEndianWordsAndZeroPastTheEnd) {
  const std::int16_t h = OpenBinary("CHARSET.BSV");
  EXPECT_EQ(FileLength(h), 3);
  EXPECT_EQ(ReadWord(h), 0x0201);
  EXPECT_EQ(FileLength(h), 3) << "measuring leaves the position alone";
  EXPECT_EQ(ReadWord(h), 0x0003);
  EXPECT_EQ(ReadWord(h), 0);
  EXPECT_EQ(ReadWord(h), 0);
  CloseFile(h);

  const std::int16_t g = OpenBinary("sub\\DATA.BIN");
  EXPECT_EQ(FileLength(g), 4);
  EXPECT_EQ(ReadWord(g), -2);
  EXPECT_EQ(ReadWord(g), 0x1234);
  CloseFile(g);

#ifndef _WIN32
  const std::int16_t l = OpenBinary("LINK.BSV");
  EXPECT_EQ(ReadWord(l), 0x0201);
  CloseFile(l);

  EXPECT_EQ(FileLength(OpenBinary("Case\\data")), 5) << "the file FindFile found is the one opened";
#endif
}

TEST_F(FileServices, OpenBinaryOfWhatIsNoReadableFileIsFatalAndCreatesNothing) {
  const auto before = Listing();
  for (const char* name : {"missing.bsv", "nodir\\CHARSET.BSV", "*.BSV", "C:", "Sub\\", "AAA.BSV", "BBB.BSV", "dangling.bsv", ".\\"}) {
    Machine fresh;
    ScopedMachine current(fresh);
    ::testing::internal::CaptureStderr();
    const ProgramStop stop = StopOf([&] { OpenBinary(name); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stop.reason, StopReason::ProgramExit) << name;
    EXPECT_NE(stop.status, 0) << name;
    EXPECT_EQ(err.rfind("Error ", 0), 0u) << name << ": " << err;
    EXPECT_NE(err.find(" at pgm-ctr: "), std::string::npos) << name << ": " << err;
  }
  EXPECT_EQ(Listing(), before);
}

TEST_F(FileServices, FifteenFilesCanBeOpenAtOnceAndClosedHandlesAreFreeAgain) {
  for (int round = 0; round < 40; ++round) CloseFile(OpenBinary("CHARSET.BSV"));
  std::vector<std::int16_t> open;
  for (int i = 0; i < 15; ++i) open.push_back(OpenBinary("Zed"));
  std::sort(open.begin(), open.end());
  EXPECT_EQ(std::unique(open.begin(), open.end()), open.end()) << "each handle is different";
  ::testing::internal::CaptureStderr();
  EXPECT_NE(StopOf([] { OpenBinary("Zed"); }).status, 0);
  ::testing::internal::GetCapturedStderr();

  Machine fresh;
  ScopedMachine current(fresh);
  for (int i = 0; i < 15; ++i) open[i] = OpenBinary("Zed");
  CloseFile(open[7]);
  const std::int16_t again = OpenBinary("CHARSET.BSV");
  EXPECT_EQ(ReadWord(again), 0x0201);
  EXPECT_EQ(ReadWord(open[8]), 0x5A5A) << "the other handles are untouched";
}

TEST_F(FileServices, AHandleThatIsNotOpenIsFatal) {
  const std::int16_t h = OpenBinary("Zed");
  CloseFile(h);
  CloseFile(h);   // closing twice does no harm
  CloseFile(99);
  const std::function<void()> uses[] = {[&] { ReadWord(h); }, [] { FileLength(0); }, [] { ReadWord(-1); }, [] { FileLength(99); }};
  for (const auto& use : uses) {
    ::testing::internal::CaptureStderr();
    EXPECT_NE(StopOf(use).status, 0);
    ::testing::internal::GetCapturedStderr();
  }
}

TEST_F(FileServices, TheEndOfTheProgramClosesItsFiles) {
  const RunResult r = RunProgram(pc, [] {
    OpenBinary("Zed");
    OpenBinary("CHARSET.BSV");
    EndProgram();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(st.files.handles.size(), 0u);
}

TEST(MatchesDosWildcard, FollowsDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "README", true},      {"*.*", "a.b", true},        {"*.*", "a.b.c", true},
      {"*.BSV", "charset.bsv", true}, {"*.BSV", "charset.bs", false}, {"?", "a", true},
      {"?", "ab", false},           {"a?c", "abc", true},        {"a?c", "ac", false},
      {"CHAR*", "charset.bsv", true}, {"*SET.*", "CHARSET", true}, {"x.*", "y", false},
      {"", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesDosWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

}  // namespace
}  // namespace qv::test
