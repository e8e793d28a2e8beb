// The one loader every host reads scripts, recordings and replay links with,
// and the runner's recordings (--record).
#include <gtest/gtest.h>

#include <string>

#include "hosts/common/scripts/replay_link.h"
#include "hosts/common/scripts/script.h"
#include "hosts/common/scripts/script_loader.h"
#include "support/replay_runner.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

const std::string kRecording = "# QUELVARNOSTIK replay, rules 1\n400 press y\n450 release y\n900 quit\n";
// kRecording as a link made by another deflate encoder (Python's zlib at level 1).
constexpr const char* kForeignLink = "U1YIDHX1CXMM8vMPDvH0VihKLchJrNRRKCrNSS1WMOQyMTBQKChKLS5WqOQyMTUAyuekJhanAnmWQJnC0swSLgA";

std::string LinkTo(const std::string& recording) {
  std::string encoded, error;
  EXPECT_TRUE(EncodeReplayLink(recording, encoded, error)) << error;
  return "https://example.org/play/#replay=" + encoded;
}

// What each text loads as: a replay or the user's own script, how many
// events, or why it is refused (and where).
struct LoadCase {
  const char* name;
  std::string text;
  bool loads;
  bool replay;        // when it loads
  std::size_t events; // when it loads
  std::uint64_t line; // when refused
  std::string why;    // part of the reason, when refused
};

TEST(ScriptLoader, TakesScriptsRecordingsAndLinksByTheSameRules) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string oldHeader = "# QUELVARNOSTIK replay, version 1.0\n";
  const LoadCase cases[] = {
      {"a script", "10 press y\n20 dump a.txt\n", true, false, 2, 0, ""},
      {"a recording", kRecording, true, true, 3, 0, ""},
      {"a recording headed with release 1.0", oldHeader + "400 press y\n900 quit\n", true, true, 2, 0, ""},
      {"a script after a byte-order mark", bom + "10 press y\r\n", true, false, 1, 0, ""},
      {"a recording after a byte-order mark", bom + kRecording, true, true, 3, 0, ""},
      {"a link", LinkTo(kRecording), true, true, 3, 0, ""},
      {"a link by another encoder", std::string("#replay=") + kForeignLink + "\n", true, true, 3, 0, ""},
      {"a link after a byte-order mark, with blanks", bom + "  " + LinkTo(kRecording) + " \r\n", true, true, 3, 0, ""},
      {"a line longer than a line may be", "10 press y\n20 type " + std::string(kLongestScriptLine, 'a') + "\n", false, false, 0, 2,
       "a line holds at most 4096"},
      {"a line that is only blanks, too long", std::string(kLongestScriptLine + 1, ' ') + "\n", false, false, 0, 1, "at most 4096"},
      {"other replay rules", "# QUELVARNOSTIK replay, rules 2\n400 press y\n900 quit\n", false, false, 0, 1,
       "made by replay rules '2'; this program plays the keys by replay rules 1"},
      {"another release", "# QUELVARNOSTIK replay, version 0.9\n400 press y\n900 quit\n", false, false, 0, 1,
       "made by version '0.9' of the program"},
      {"a dump in a recording", kRecording.substr(0, kRecording.size() - 9) + "500 dump ../x.txt\n900 quit\n", false, false, 0, 4,
       "a replay never writes files"},
      {"a dump in a link", LinkTo("10 press y\n20 dump x.txt\n30 quit\n"), false, false, 0, 2, "a replay never writes files"},
      {"a link to a recording cut short", LinkTo(kRecording.substr(0, kRecording.size() - 3)), false, false, 0, 4, "cut short"},
      {"a link with a character base64url has not", "#replay=U1YIDHX1+XMM", false, false, 0, 0,
       "character 9 of its data, '+', is not one base64url uses"},
      {"a link cut inside a character", std::string("#replay=") + std::string(kForeignLink).substr(0, 21), false, false, 0, 0,
       "cannot be whole bytes"},
      {"a link cut short", std::string("#replay=") + std::string(kForeignLink).substr(0, 40), false, false, 0, 0, "cut short"},
      {"a link whose data does not unpack", "#replay=_____________w", false, false, 0, 0, "does not unpack"},
      {"a link with more after its end", std::string("#replay=") + kForeignLink + "AAAA", false, false, 0, 0,
       "goes on past the end"},
      {"a link holding nothing", "https://example.org/#replay=", false, false, 0, 0, "holds no recording"},
      {"a link that unpacks to too much", LinkTo(std::string(kLargestLinkedRecording + 1, '#')), false, false, 0, 0,
       "unpacks to more than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    LoadedScript loaded;
    LoadError error;
    const bool loads = LoadScriptText(c.text, "x.txt", ScriptRules{.dumps = true}, loaded, error);
    ASSERT_EQ(loads, c.loads) << c.name << ": " << error.message;
    if (loads) {
      EXPECT_EQ(loaded.replay, c.replay) << c.name;
      EXPECT_EQ(loaded.events.size(), c.events) << c.name;
    } else {
      EXPECT_EQ(error.line, c.line) << c.name << ": " << error.message;
      EXPECT_NE(error.why.find(c.why), std::string::npos) << c.name << ": " << error.why;
      EXPECT_TRUE(error.message.ends_with(": " + error.why)) << error.message;
      for (const char ch : error.message) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << c.name << ": " << error.message;
    }
  }
}

// A script costs memory in proportion to its events: however it is made of
// lines that may each be read, it stops at kMostScriptEvents.
TEST(ScriptLoader, AScriptOfTooManyEventsIsRefusedAtTheLineThatPassesTheBound) {
  const std::string line = "10 type " + std::string(4000, 'A') + "\n";  // 4 events a character, with the shift
  std::string text;
  for (int i = 0; i < 100; ++i) text += line;
  LoadedScript loaded;
  LoadError error;
  ASSERT_FALSE(LoadScriptText(text, "many.txt", ScriptRules{.dumps = true}, loaded, error));
  EXPECT_EQ(error.line, kMostScriptEvents / 16000 + 1) << error.message;
  EXPECT_NE(error.why.find("more than 1048576 events"), std::string::npos) << error.why;
}

TEST(ReplayLink, ALinkIsRawDeflateInBase64UrlWithoutPadding) {
  // Every length modulo 3, and every byte value, come back as they went.
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (const std::string& text : {std::string(), std::string("1"), std::string("12"), kRecording, bytes}) {
    std::string encoded, decoded, error;
    ASSERT_TRUE(EncodeReplayLink(text, encoded, error)) << error;
    EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos)
        << encoded;
    ASSERT_TRUE(DecodeReplayLink(encoded, decoded, error)) << error;
    EXPECT_EQ(decoded, text);
  }
  // What another encoder made reads the same; a link is taken whole, as its
  // fragment, or as its data alone, and what follows a '&' is no part of it.
  for (const std::string& link : {std::string("https://example.org/q/#replay=") + kForeignLink, std::string("#replay=") + kForeignLink,
                                 std::string(kForeignLink), std::string("#replay=") + kForeignLink + "&speed=2"}) {
    std::string decoded, error;
    ASSERT_TRUE(DecodeReplayLink(link, decoded, error)) << link << ": " << error;
    EXPECT_EQ(decoded, kRecording) << link;
  }
}

// ---- The runner ---------------------------------------------------------

// A recording, or a link, never writes a file: not through a dump to a
// folder above, nor over a file that is there, and the run does not start.
TEST(ReplayFiles, ARecordingOrALinkWithADumpWritesNothingAndIsRefused) {
  struct Case {
    std::string name, text, where;
  };
  std::vector<Case> cases = {
      {"recording", "# QUELVARNOSTIK replay, rules 1\n0 dump ../x.txt\n10 dump ../kept.txt\n900 quit\n", "replay.txt:2"},
      {"recording, old header", "# QUELVARNOSTIK replay, version 1.0\n0 dump ../x.txt\n10 dump ../kept.txt\n900 quit\n",
       "replay.txt:2"},
  };
  cases.push_back({"link", LinkTo("0 dump ../x.txt\n10 dump ../kept.txt\n900 quit\n") + "\n", "the recording in replay.txt:1"});
  for (const auto& [name, text, where] : cases) {
    ScratchDir top;
    top.Write("kept.txt", "mine");
    const fs::path work = top.MakeDir("work");
    top.Write("work/replay.txt", text);
    const Outcome o = RunReplay(work, "--summary --final end.txt --script replay.txt");
    EXPECT_EQ(o.status, 2) << name;
    EXPECT_NE(o.err.find(where + ": 'dump' writes a file, and a replay never writes files"), std::string::npos)
        << name << ": " << o.err;
    EXPECT_EQ(o.out, "") << name;
    EXPECT_FALSE(fs::exists(top / "x.txt")) << name;
    EXPECT_EQ(top.Read("kept.txt"), "mine") << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1) << name << ": only the recording";
  }
}

// A hand-written script becomes a recording: played again, it gives the
// same games, the same end and the same last picture; so does a link to it,
// given on the command line or in a file.
TEST(ReplayFiles, TheRecordOfARunPlaysTheSameRunAgain) {
  ScratchDir work;
  work.Write("CHARSET.BSV", BuiltCharSet());
  work.Write("play.txt", ReadAll(fs::path(QV_SOURCE_DIR) / "tests/golden/scripts/long-play.txt"));
  const std::string args = "--until 90000 --summary --final ";
  const Outcome first = RunReplay(work.path(), args + "first.png --script play.txt --record rec.txt");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("game 2: score "), std::string::npos) << first.out;
  const std::string recording = work.Read("rec.txt");
  EXPECT_TRUE(recording.starts_with("# QUELVARNOSTIK replay, rules 1\n# high score so far: ")) << recording;
  EXPECT_EQ(recording.find(" dump "), std::string::npos) << "a recording holds keys only";

  std::vector<std::pair<std::string, std::string>> again = {{"the recording", "--script rec.txt"}};
  const std::string link = LinkTo(recording);
  work.Write("link.txt", link + "\n");
  again.push_back({"a file holding a link", "--script link.txt"});
  again.push_back({"a link", "--script " + Quote(link)});
  for (const auto& [name, how] : again) {
    const Outcome o = RunReplay(work.path(), args + "again.png " + how);
    EXPECT_EQ(o.status, 0) << name << ": " << o.err;
    EXPECT_EQ(o.out, first.out) << name;
    EXPECT_EQ(work.Read("again.png"), work.Read("first.png")) << name;
  }

  // Recorded again, the recording comes out the same.
  const Outcome twice = RunReplay(work.path(), "--until 90000 --script rec.txt --record rec2.txt");
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(work.Read("rec2.txt"), recording);
}

// A recording that cannot be written leaves nothing new behind, neither
// the file asked for nor the one written first, and says why.
TEST(ReplayFiles, ARecordingThatCannotBeWrittenSaysWhyAndEndsWithStatus3) {
  const struct {
    const char* record;
    const char* why;
  } kCases[] = {
      {"nodir/rec.txt", "cannot write nodir/rec.txt: "},
      {"taken", "cannot write taken: "},  // a folder is in the way
  };
  for (const auto& c : kCases) {
    ScratchDir work;
    work.MakeDir("taken");
    const Outcome o = RunReplay(work.path(), std::string("--record ") + c.record, "100 quit\n");
    EXPECT_EQ(o.status, 3) << c.record;
    EXPECT_EQ(o.out, "ended: quit at 100 ms\n");
    EXPECT_NE(o.err.find(std::string("the recording was not written: ") + c.why), std::string::npos) << o.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1) << c.record;
    EXPECT_TRUE(fs::is_empty(work / "taken")) << c.record;
  }
}

}  // namespace
}  // namespace qv::test
