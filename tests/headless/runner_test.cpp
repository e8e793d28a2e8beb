// The runner's exit lines and statuses, its dumps, and the determinism of a run.
#include <gtest/gtest.h>

#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "hosts/common/pictures/movie.h"
#include "hosts/common/scripts/script_player.h"
#include "hosts/headless/headless_host.h"
#include "machine/bios_data.h"
#include "machine/io_ports.h"
#include "machine/port.h"
#include "machine/scan_codes.h"
#include "machine/services.h"
#include "support/replay_runner.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

struct ExitCase {
  const char* name;
  std::string args;
  std::string script;
  std::string out;
  int status;
};

TEST(ReplayRunner, SaysHowTheRunEndedAndExitsWithTheMatchingStatus) {
  const ExitCase cases[] = {
      {"limit", "--until 250", "", "ended: limit at 250 ms\n", 124},
      {"limit in real time", "--until 100 --realtime", "", "ended: limit at 100 ms\n", 124},
      {"quit", "", "120 quit\n", "ended: quit at 120 ms\n", 0},
      {"quit at once", "", "0 quit\n", "ended: quit at 0 ms\n", 0},
      {"empty answer", "", "100 press enter\n", "ended: program exit 0 at 100 ms\n", 0},
      {"Ctrl+Break", "", "100 press break\n", "ended: program exit 0 at 100 ms\n", 0},
      {"Ctrl+Break, named in any case", "", "100 press BREAK\n", "ended: program exit 0 at 100 ms\n", 0},
      {"quit before the limit", "--until 300", "200 quit\n400 quit\n", "ended: quit at 200 ms\n", 0},
  };
  for (const auto& c : cases) {
    ScratchDir work;
    const Outcome o = RunReplay(work.path(), c.args, c.script);
    EXPECT_EQ(o.out, c.out) << c.name << "\n" << o.err;
    EXPECT_EQ(o.status, c.status) << c.name;
  }
}

// --summary-json: one line, one JSON object, in place of the closing line
// and the movie's (the games in it are pinned by the golden runs); nothing
// on standard output when the script is refused.
TEST(ReplayRunner, SummaryJsonIsTheOnlyLineItPrints) {
  std::vector<ExitCase> cases = {
      {"limit", "--summary-json --until 250", "", R"({"games":[],"best":null,"length_ms":250,"end":"limit"})" "\n", 124},
      {"quit", "--summary-json", "120 quit\n", R"({"games":[],"best":null,"length_ms":120,"end":"quit"})" "\n", 0},
      {"program exit", "--summary-json", "100 press enter\n", R"({"games":[],"best":null,"length_ms":100,"end":"exit"})" "\n", 0},
      {"malformed script", "--summary-json", "100 jump\n", "", 2},
  };
  if (Movie::Available())
    cases.push_back({"with a movie", "--summary-json --movie run.gif --until 200", "",
                     R"({"games":[],"best":null,"length_ms":200,"end":"limit"})" "\n", 124});
  for (const auto& c : cases) {
    ScratchDir work;
    const Outcome o = RunReplay(work.path(), c.args, c.script);
    EXPECT_EQ(o.out, c.out) << c.name << "\n" << o.err;
    EXPECT_EQ(o.status, c.status) << c.name;
  }
}

#ifndef _WIN32
// A stop signal while the runner keeps real time (at the circle question,
// where it sleeps in long waits) ends the run at once, with 128 + its
// number.
TEST(ReplayRunner, AStopSignalEndsARealTimeRunAtOnce) {
  ScratchDir dir;
  dir.AddCharSet();
  const std::string runner = ReplayExecutable().string();
  const char* argv[] = {runner.c_str(), "--realtime", "--until", "60000", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const int spawned = posix_spawn(&pid, runner.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  fs::current_path(before);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // at the question, waiting for a key
  const auto signalled = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  const auto took = std::chrono::steady_clock::now() - signalled;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << "status " << status;
  // The runner's waits last up to 10 s: one that slept on would be seen.
  EXPECT_LT(took, std::chrono::seconds(3)) << "the run went on after the signal";
}
#endif

TEST(ReplayRunner, AFatalErrorEndsTheRunWithTheProgramsNonZeroStatus) {
  // A wildcard passes the file check, but the file cannot be opened by that name.
  ScratchDir work;
  work.Write("X.BSV", BuiltCharSet());
  const Outcome o = RunReplay(work.path(), "--final end.txt", "100 type *.BSV\n200 press enter\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out.rfind("ended: program exit 1 at ", 0), 0u) << o.out;
  EXPECT_NE(o.err.find("Error 53 at pgm-ctr: "), std::string::npos) << o.err;
  const auto lines = TextLines(work / "end.txt");
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0].rfind("Error 53 at pgm-ctr: ", 0), 0u) << lines[0];
}

// A dump the mode cannot give is refused, the run goes on, and the status
// says a dump is missing: 3, as for a file that cannot be written.
TEST(ReplayDumps, TextModeGivesTxtAndPngAndRefusesPgmWhileTheRunGoesOn) {
  ScratchDir work;
  const Outcome o = RunReplay(work.path(), "--final final.png",
                              "100 dump screen.txt\n100 dump screen.pgm\n100 dump screen.png\n200 quit\n");
  EXPECT_EQ(o.status, 3) << "a dump the mode cannot give fails the run, as one that cannot be written does";
  EXPECT_EQ(o.out, "ended: quit at 200 ms\n");
  EXPECT_FALSE(fs::exists(work / "screen.pgm"));
  EXPECT_NE(o.err.find("screen.pgm"), std::string::npos) << "the refusal is reported: " << o.err;

  const std::string text = ReadAll(work / "screen.txt");
  ASSERT_EQ(text.size(), 25u * 81u) << "25 lines of 80 characters, blanks kept";
  for (int row = 0; row < 25; ++row) EXPECT_EQ(text[row * 81 + 80], '\n');

  for (const char* png : {"screen.png", "final.png"}) {
    Image image;
    ASSERT_TRUE(ReadPng(work / png, image)) << png;
    EXPECT_EQ(image.width, 720) << png;
    EXPECT_EQ(image.height, 400) << png;
  }
}

TEST(ReplayDumps, GraphicsModeGivesPgmAndPngAndRefusesTxt) {
  ScratchDir work;
  work.Write("CHARSET.BSV", BuiltCharSet());
  const Outcome o = RunReplay(work.path(), "--until 1500 --final final.pgm", "1000 dump shot.pgm\n1000 dump shot.png\n1000 dump shot.txt\n");
  EXPECT_EQ(o.status, 124);
  EXPECT_FALSE(fs::exists(work / "shot.txt"));
  EXPECT_NE(o.err.find("shot.txt"), std::string::npos) << o.err;

  const std::string header = "P5\n320 200\n255\n";
  for (const char* pgm : {"shot.pgm", "final.pgm"}) {
    const std::string bytes = ReadAll(work / pgm);
    ASSERT_EQ(bytes.size(), header.size() + 64000) << pgm;
    EXPECT_EQ(bytes.substr(0, header.size()), header) << pgm;
    EXPECT_NE(bytes.find_first_not_of('\0', header.size()), std::string::npos) << pgm << ": something is drawn";
  }
  Image image;
  ASSERT_TRUE(ReadPng(work / "shot.png", image));
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 200);
}

TEST(ReplayDumps, AFinalDumpTheModeCannotGiveEndsWithStatus3) {
  ScratchDir work;
  const Outcome o = RunReplay(work.path(), "--final end.pgm", "100 dump screen.txt\n200 quit\n");
  EXPECT_EQ(o.out, "ended: quit at 200 ms\n");
  EXPECT_EQ(o.status, 3);
  EXPECT_TRUE(fs::exists(work / "screen.txt"));
  EXPECT_FALSE(fs::exists(work / "end.pgm"));
  EXPECT_NE(o.err.find("end.pgm: a .pgm dump needs the 256-colour mode"), std::string::npos) << o.err;
}

TEST(ReplayDumps, ADumpThatCannotBeWrittenIsReportedAndTheStatusSaysSo) {
  ScratchDir work;
  const Outcome o = RunReplay(work.path(), "", "10 dump nodir/shot.txt\n20 dump nodir/shot.png\n30 quit\n");
  EXPECT_EQ(o.out, "ended: quit at 30 ms\n");
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("cannot write nodir/shot.txt"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("cannot write nodir/shot.png"), std::string::npos) << o.err;
}

// ---- The host inside the process ---------------------------------------

std::vector<ScriptEvent> Parse(const std::string& text) {
  std::vector<ScriptEvent> events;
  ScriptError error;
  EXPECT_TRUE(ParseScript(text, events, error)) << error.line << ": " << error.message;
  return events;
}

// What the program sees at port 0x60 until `untilNs`: each change, with the
// emulated time of the read that saw it first.
std::vector<std::pair<std::uint64_t, std::uint8_t>> PortChanges(Machine& pc, std::uint64_t untilNs) {
  std::vector<std::pair<std::uint64_t, std::uint8_t>> changes;
  RunProgram(pc, [&] {
    std::uint8_t last = 0;
    while (pc.Now() < untilNs) {
      const std::uint8_t v = PortIn(kKeyboardDataPort);
      if (v != last) changes.emplace_back(pc.Now(), v);
      last = v;
    }
  });
  return changes;
}

TEST(HeadlessHost, DeliversEachEventWhenTheClockReachesItsTime) {
  HeadlessHost host(Parse("50 press up\n50 release down\n80 release up\n"), 1000, HeadlessHost::Clock::Free);
  Machine pc(&host);
  const auto changes = PortChanges(pc, 90'000'000);
  ASSERT_EQ(changes.size(), 2u) << "both events of 50 ms, in order: only the last one is seen";
  EXPECT_EQ(changes[0].second, scan::kDown | kBreakBit);
  EXPECT_GE(changes[0].first, 50'000'000u);
  EXPECT_LE(changes[0].first, 50'001'000u);
  EXPECT_EQ(changes[1].second, scan::kUp | kBreakBit);
  EXPECT_GE(changes[1].first, 80'000'000u);
  EXPECT_LE(changes[1].first, 80'001'000u);
}

TEST(HeadlessHost, TypesOneCharacterAMillisecondSoLongLinesFitTheKeyBuffer) {
  const std::string path = "C:\\Some\\Longer\\Directory\\Name\\CHARSET.BSV";
  HeadlessHost host(Parse("10 type ab\n"), 1000, HeadlessHost::Clock::Free);
  Machine pc(&host);
  std::vector<int> words;  // key words waiting in the type-ahead ring, at 10.5 and 11.5 ms
  RunProgram(pc, [&] {
    for (const std::uint64_t at : {10'500'000u, 11'500'000u}) {
      while (pc.Now() < at) PortIn(kKeyboardDataPort);
      const auto word = [](std::uint16_t offset) {
        return PeekByte(bda::kSegment, offset) | (PeekByte(bda::kSegment, static_cast<std::uint16_t>(offset + 1)) << 8);
      };
      const int head = word(bda::kKeyBufferHead), tail = word(bda::kKeyBufferTail);
      words.push_back((tail - head + 32) % 32 / 2);
      words.push_back(word(static_cast<std::uint16_t>(tail == bda::kKeyBufferFirst ? bda::kKeyBufferLimit - 2 : tail - 2)));
    }
  });
  EXPECT_EQ(words, (std::vector<int>{1, 0x1E61, 2, 0x3062}));

  static std::string line;
  HeadlessHost typist(Parse("10 type " + path + "\n11 press enter\n"), 1000, HeadlessHost::Clock::Free);
  Machine reader(&typist);
  const RunResult r = RunProgram(reader, [] { line = ConsoleReadLine(); });
  EXPECT_EQ(r.reason, StopReason::ProgramExit);
  EXPECT_EQ(line, path) << "Enter, due earlier, waits for the last character";
}

// A program that waits for a key (the Y/N question's loop) runs on to the
// next scripted event in one step: the runner is called a handful of times
// instead of every millisecond, and the key is seen when it would have been.
TEST(HeadlessHost, SkipsAWaitForAKeyToTheNextScriptedEvent) {
  struct Counting : HeadlessHost {
    using HeadlessHost::HeadlessHost;
    int syncs = 0;
    void Sync(Machine& pc) override {
      ++syncs;
      HeadlessHost::Sync(pc);
    }
  } host(Parse("300000 press y\n"), 600'000, HeadlessHost::Clock::Free);
  Machine pc(&host);
  std::uint64_t seenAt = 0;
  const RunResult r = RunProgram(pc, [&] {
    while (PortIn(kKeyboardDataPort) != scan::kY) PokeByte(bda::kSegment, bda::kKeyBufferHead, PeekByte(bda::kSegment, bda::kKeyBufferTail));
    seenAt = pc.Now();
  });
  EXPECT_EQ(r.reason, StopReason::ProgramExit);
  EXPECT_GE(seenAt, 300'000'000'000u);
  EXPECT_LT(seenAt, 300'000'003'000u) << "within one pass of the loop";
  EXPECT_LT(host.syncs, 20);
}

TEST(HeadlessHost, StopsAtTheLimitWithStatus124) {
  HeadlessHost host({}, 20, HeadlessHost::Clock::Free);
  Machine pc(&host);
  const RunResult r = RunProgram(pc, [] {
    for (;;) PortIn(kKeyboardDataPort);
  });
  EXPECT_EQ(r.reason, StopReason::Limit);
  EXPECT_EQ(r.status, 124);
  EXPECT_EQ(r.endedAtNs, 20'000'000u);
}

}  // namespace
}  // namespace qv::test
