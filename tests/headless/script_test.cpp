// The runner's command line and scripts: what it accepts and what it refuses
// before the run starts.
#include <gtest/gtest.h>

#include <sstream>

#include "hosts/common/script.h"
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
      {"10 press f1", 2, "unknown key 'f1'"},
      {"10 press ab", 2, "unknown key"},
      {"10 press -", 2, "unknown key"},
      {"10 release break", 2, "only be pressed"},
      {"10 release Break", 2, "only be pressed"},
      {"10 type", 2, "needs text"},
      {"10 type caf\xC3\xA9", 2, "cannot type"},
      {"10 type tab\there", 2, "cannot type"},
      {"10 dump", 2, "needs a file"},
      {"10 dump shot.bmp", 2, "does not end in .pgm, .png or .txt"},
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
  std::istringstream in("\n# comment\n10 frob\n");
  std::vector<ScriptEvent> events;
  ScriptError error;
  EXPECT_FALSE(ParseScript(in, events, error, std::uint64_t{1} << 31));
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

TEST(ReplayCommandLine, BadArgumentsEndWithStatus2AndAMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"--frobnicate", "unknown argument"},
      {"--until", "--until needs"},
      {"--until 10s", "not a time"},
      {"--until -1", "not a time"},
      {"--script", "--script needs"},
      {"--script missing.txt", "cannot read script"},
      {"--script .", "cannot read script"},
      {"--final", "--final needs"},
      {"--final end.gif", "does not end in"},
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
}

}  // namespace
}  // namespace qv::test
