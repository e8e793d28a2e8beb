// The runner's command line and scripts: what it accepts and what it refuses
// before the run starts.
#include <gtest/gtest.h>

#include <sstream>

#include "hosts/common/input/key_table.h"
#include "hosts/common/scripts/script.h"
#include "hosts/common/scripts/script_player.h"
#include "hosts/common/scripts/script_recorder.h"
#include "machine/port.h"
#include "machine/scan_codes.h"
#include "support/replay_runner.h"

namespace qv::test {
namespace {

struct BadScript {
  std::string script;  // after a first line that would write a dump at time 0
  int line;            // the line named in the message
  std::string why;     // part of the message
};

TEST(ReplayScript, AMalformedLineIsRefusedBeforeTheRunNamingTheLine) {
  const BadScript cases[] = {
      {"x press up", 2, "not a time"},
      {"-5 press up", 2, "not a time"},
      {"10ms press up", 2, "not a time"},
      {"99999999999999999999 quit", 2, "not a time"},
      {"18446744073710 quit", 2, "later than"},
      {"10 press up\n5 press down", 3, "earlier"},
      {"10", 2, "action is missing"},
      {"10 jump", 2, "unknown action 'jump'"},
      {"10 PRESS up", 2, "unknown action"},
      {"10 press", 2, "needs a key"},
      {"10 press up down", 2, "one key"},
      {"10 press f13", 2, "unknown key 'f13'"},
      {"10 press windows", 2, "unknown key 'windows'"},
      {"10 press ab", 2, "unknown key"},
      {"10 press -", 2, "unknown key"},
      {"10 release break", 2, "only be pressed"},
      {"10 release Break", 2, "only be pressed"},
      {"10 type", 2, "needs text"},
      {"10 type caf\xC3\xA9", 2, "cannot type"},
      {"10 type tab\there", 2, "cannot type"},
      {"10 dump", 2, "needs a file"},
      {"10 dump shot.bmp", 2, "does not end in .pgm, .png or .txt"},
      {"10 press \x1B[2J", 2, "unknown key '\\x1B[2J'"},
      {"10 dump a.txt b.txt", 2, "one file name"},
      {"10 quit now", 2, "takes nothing"},
      {"# comment\n\n   \n\t# indented comment\n10 press up\n20 frob", 7, "unknown action"},
      {"10 press up\r\n20 press up\r\n30 bad\r\n", 4, "unknown action"},
  };
  for (const auto& c : cases) {
    ScratchDir work;
    const Outcome o = RunReplay(work.path(), "--until 1000", "0 dump early.txt\n" + c.script + "\n");
    const std::string where = "script.txt:" + std::to_string(c.line) + ": ";
    EXPECT_EQ(o.status, 2) << c.script;
    EXPECT_NE(o.err.find(where), std::string::npos) << c.script << "\n" << o.err;
    EXPECT_NE(o.err.find(c.why), std::string::npos) << c.script << "\n" << o.err;
    EXPECT_EQ(o.out, "") << c.script << ": the run must not start";
    EXPECT_FALSE(std::filesystem::exists(work / "early.txt")) << c.script;
  }
}

// The quoted text of a message shows control characters escaped: a NUL
// would cut the message short, a CR would hide what came before it.
TEST(ReplayScript, ControlCharactersInTheQuotedTextAreShownEscaped) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"10 press a\0b"s, "unknown key 'a\\x00b'"},
      {"10 press up\rdown", "unknown key 'up\\rdown'"},
      {"10 fr\x1Bob", "unknown action 'fr\\x1Bob'"},
      {"1\x7F" "0 quit", "'1\\x7F0' is not a time in milliseconds"},
      {"10 dump a\x01.bmp", "'a\\x01.bmp' does not end in .pgm, .png or .txt"},
      {"10 type caf\xC3\xA9", "cannot type the character '\\xC3'"},
  };
  for (const auto& [line, message] : cases) {
    ScratchDir work;
    const Outcome o = RunReplay(work.path(), "", "0 quit\n" + line + "\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("script.txt:2: " + message + "\n"), std::string::npos) << message << "\n" << o.err;
  }
}

// Lines are counted in 64 bits: past 2^31 the number is still right.
TEST(ReplayScript, LineNumbersPast2To31AreCountedRight) {
  std::vector<ScriptEvent> events;
  ScriptError error;
  EXPECT_FALSE(ParseScript("\n# comment\n10 frob\n", events, error, {}, std::uint64_t{1} << 31));
  EXPECT_EQ(error.line, (std::uint64_t{1} << 31) + 2);
  EXPECT_EQ(error.message, "unknown action 'frob'");
}

TEST(ReplayScript, AcceptsEveryActionCommentsBlankLinesTabsAndCrLf) {
  ScratchDir work;
  const Outcome o = RunReplay(work.path(), "",
                              "# every form the runner reads\r\n"
                              "\r\n"
                              "0\tpress\tup\r\n"
                              "  0 release up\n"
                              "10 press Y\n"
                              "10 release y\n"
                              "10 press 7\n"
                              "20 press left\n20 press right\n20 press down\n20 press escape\n"
                              "20 press backspace\n20 press space\n"
                              "30 type xyz ABC:\\/.*?\n"
                              "60 press escape\n"
                              "70 dump shot.txt\n"
                              "70 dump SHOT.PNG\n"
                              "80 quit\n"
                              "90 press break\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "ended: quit at 80 ms\n");
  EXPECT_TRUE(std::filesystem::exists(work / "shot.txt"));
  EXPECT_TRUE(std::filesystem::exists(work / "SHOT.PNG"));
}

// Replay files go from player to player: one that was cut short, edited
// into nonsense, made by another version or is no replay at all is refused
// before the run, naming the line, in a message fit for a terminal.
TEST(ReplayScript, ABadReplayFileIsRefusedNamingTheLine) {
  const std::string header = "# QUELVARNOSTIK replay, version 1.0\n# high score so far: 70\n";
  const BadScript cases[] = {
      {header + "420 press y\n440 release y\n5000 press ri", 5, "cut short"},
      {header + "420 press y\n440 release y\n", 4, "without its closing 'quit'"},
      {header + "420 press y\n44O release y\n900 quit\n", 4, "'44O' is not a time"},
      {header + "420 press y\n400 release y\n900 quit\n", 4, "earlier than the line before"},
      {header + "420 press y\n440 press kp_enter\n900 quit\n", 4, "unknown key 'kp_enter'"},
      {"# QUELVARNOSTIK replay, version 0.9\n420 press y\n900 quit\n", 1, "version '0.9'"},
      {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 1, "'\\x89PNG' is not a time"},
      {std::string("GIF89a\x40\x01\xF0\0\xF7\n", 12), 1, "'GIF89a@\\x01\\xF0\\x00\\xF7' is not a time"},
  };
  for (const auto& c : cases) {
    ScratchDir work;
    work.Write("replay.txt", c.script);
    const Outcome o = RunReplay(work.path(), "--summary --script replay.txt");
    EXPECT_EQ(o.status, 2) << c.script;
    EXPECT_NE(o.err.find("replay.txt:" + std::to_string(c.line) + ": "), std::string::npos) << c.script << "\n" << o.err;
    EXPECT_NE(o.err.find(c.why), std::string::npos) << c.script << "\n" << o.err;
    for (const char ch : o.err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << o.err;
    EXPECT_EQ(o.out, "") << c.script << ": the run must not start";
  }
}

// What a host delivered, written as a recording and read back: the same
// events in the same order, each in the millisecond of the sync that
// delivered it, then the quit at the moment of saving.
TEST(ReplayScript, ARecordingReadsBackAsTheEventsItKept) {
  ScriptRecorder recorder;
  recorder.Key(5'000'300, scan::kUp, true);
  recorder.Key(5'000'300, scan::kLeftShift, true);
  recorder.Key(7'999'999, 0x3B, true);  // F1
  recorder.Break(9'000'000);
  recorder.Key(9'000'000, scan::kLeftShift, false);
  const std::string text = recorder.Text(137, 12'700'000);
  EXPECT_TRUE(text.starts_with("# QUELVARNOSTIK replay, rules 1\n# high score so far: 137\n")) << text;
  EXPECT_NE(text.find("\n5 press up\n5 press leftshift\n7 press f1\n9 press break\n9 release leftshift\n12 quit\n"),
            std::string::npos)
      << text;
  std::vector<ScriptEvent> events;
  ScriptError error;
  ASSERT_TRUE(ParseScript(text, events, error, ScriptRules{.dumps = false})) << error.line << ": " << error.message;
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[2].make, 0x3B);
  EXPECT_EQ(events[3].kind, ScriptEvent::Kind::CtrlBreak);
  EXPECT_EQ(events[5].kind, ScriptEvent::Kind::Quit);
  EXPECT_EQ(events[5].atMs, 12u);

  // The window refuses dumps in a replay; the runner reads them.
  events.clear();
  EXPECT_FALSE(ParseScript("10 dump x.txt\n", events, error, ScriptRules{.dumps = false}));
  EXPECT_EQ(error.line, 1u);
}

// Every key of the PC keyboard has a name a script reads back, so whatever
// key a host gives the PC can be recorded.
TEST(ReplayScript, EveryKeyHasOneName) {
  for (const PhysicalKey& key : PhysicalKeys()) EXPECT_NE(KeyName(key.make), "") << key.code;
  for (int make = 0x01; make <= 0x58; ++make) {
    const std::string name = KeyName(static_cast<std::uint8_t>(make));
    if (make == 0x54 || make == 0x55) {
      EXPECT_EQ(name, "") << make;  // no key of the 102-key keyboard sends these
      continue;
    }
    ASSERT_NE(name, "") << make;
    EXPECT_EQ(KeyByName(name), std::optional<std::uint8_t>(static_cast<std::uint8_t>(make))) << name;
  }
}

TEST(ScriptPlayer, TellsWhenItsNextEventIsDue) {
  std::vector<ScriptEvent> events;
  ScriptError error;
  ASSERT_TRUE(ParseScript("0 press up\n0 release up\n250 dump a.txt\n", events, error));
  ScriptPlayer player(events, "test");
  EXPECT_EQ(player.NextEventNs(), 0u);
  Machine pc;
  player.Play(pc);  // at time 0: the press and the release
  EXPECT_EQ(player.NextEventNs(), 250'000'000u);
  EXPECT_EQ(ScriptPlayer({}, "test").NextEventNs(), UINT64_MAX);
}

TEST(ReplayCommandLine, BadArgumentsEndWithStatus2AndAMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"--frobnicate", "unknown argument"},
      {"--until", "--until needs"},
      {"--until 10s", "not a time"},
      {"--until -1", "not a time"},
      {"--script", "--script needs"},
      {"--script missing.txt", "cannot read missing.txt: "},
      {"--script .", "cannot read .: it is a folder"},
      {"--script https://example.org/#replay=U1+X", "quelvarnostik-replay: the link is damaged: character 3 of its data, '+'"},
      {"--final", "--final needs"},
      {"--final end.gif", "does not end in"},
      {"--movie", "--movie needs"},
      {"--movie end.png", "does not end in .gif"},
      {"--from 10", "--from is for --movie"},
      {"--scale 2", "--scale is for --movie"},
      {"--movie m.gif --from x", "not a time"},
      {"--movie m.gif --from 5000 --until 5000", "not before the end"},
      {"--movie m.gif --scale 0", "from 1 to 8"},
      {"--movie m.gif --scale 9", "from 1 to 8"},
  };
  for (const auto& [args, why] : cases) {
    ScratchDir work;
    const Outcome o = RunReplay(work.path(), args);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_NE(o.err.find(why), std::string::npos) << args << "\n" << o.err;
    EXPECT_EQ(o.out, "") << args;
  }
  ScratchDir work;
  const Outcome help = RunReplay(work.path(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quelvarnostik-replay"), std::string::npos);
  // The help offers --movie only where the build makes movies, and says so where it does not.
  work.AddCharSet();
  const Outcome movie = RunReplay(work.path(), "--movie m.gif --until 100");
  const bool refused = movie.err.find("makes no movies") != std::string::npos;
  EXPECT_EQ(help.out.find("--movie FILE.gif") != std::string::npos, !refused) << movie.err;
  EXPECT_EQ(help.out.find("makes no GIF movies") != std::string::npos, refused) << help.out;
}

}  // namespace
}  // namespace qv::test
