// The start-up file check, end to end through quelvarnostik-replay run in a
// fresh folder: the prompt, its colours, the typed answer and what passes.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/replay_runner.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// These 65 characters start in column 12 and end in column 76, so columns 11 and 77 are the
// nearest cells outside the text.
const std::string kNotFound = "CHARSET.BSV was not found.  Please enter the path for CHARSET.BSV";
// Starting in column 1, these 49 characters make column 50 the first cell after the text.
const std::string kSyntax = "Syntax = Drive:\\Directory\\[Directory\\]CHARSET.BSV";

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kMagenta = 0xAA00AA;
constexpr std::uint32_t kLightGrey = 0xAAAAAA;

// Text dumps are compared as full 80-column rows, so the expected text is filled with blanks, and
// anything past column 80 is cut off. The not-found row is 11 + 65 = 76 characters and gains 4
// blanks.
std::string Padded(const std::string& s) { return (s + std::string(80, ' ')).substr(0, 80); }

// Checks that cells (row, first..last) show their characters in `fg` on `bg`:
// every dot one of the two, blanks in `bg` alone, and some `fg` dots in all.
void ExpectCells(const Image& image, const std::string& text, int row, int first, std::uint32_t fg, std::uint32_t bg) {
  // Checking each cell for the two permitted colours would also accept a row painted in the
  // background alone. This flag demands that at least one cell of the text shows the foreground.
  bool anyForeground = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int column = first + static_cast<int>(i);
    const auto colours = image.CellColours(row, column);
    for (std::uint32_t c : colours) EXPECT_TRUE(c == fg || c == bg) << "row " << row << " column " << column << " colour " << std::hex << c;
    if (text[i] == ' ') {
      EXPECT_EQ(colours, (std::set<std::uint32_t>{bg})) << "row " << row << " column " << column;
    }
    anyForeground = anyForeground || colours.count(fg);
  }
  EXPECT_TRUE(anyForeground) << "row " << row << ": no character drawn in the foreground colour";
}

TEST(FileCheck, InAnEmptyFolderShowsThePromptAtRow12Column12InMagentaOnLightGrey) {
  ScratchDir work;
  // Both dumps are taken at the same moment, before the quit, so the text and the colours checked
  // below belong to one screen.
  const Outcome o = RunReplay(work.path(), "", "100 dump prompt.txt\n100 dump prompt.png\n150 quit\n");
  EXPECT_EQ(o.out, "ended: quit at 150 ms\n");
  const auto lines = TextLines(work / "prompt.txt");
  ASSERT_EQ(lines.size(), 25u);
  for (int row = 1; row <= 25; ++row) {
    // Rows count from 1 here and in ExpectCells, while the dumped lines count from 0: row 12 is
    // lines[11].
    const std::string expected = row == 12 ? Padded(std::string(11, ' ') + kNotFound) : row == 13 ? Padded(kSyntax) : Padded("");
    EXPECT_EQ(lines[row - 1], expected) << "row " << row;
  }
  Image image;
  ASSERT_TRUE(ReadPng(work / "prompt.png", image));
  ExpectCells(image, kNotFound, 12, 12, kMagenta, kLightGrey);
  ExpectCells(image, kSyntax, 13, 1, kMagenta, kLightGrey);
  // The first clear came in the colours found at start, 7 on 0.
  for (const auto& [row, column] : {std::pair{12, 11}, std::pair{12, 77}, std::pair{13, 50}, std::pair{1, 1}, std::pair{25, 80}})
    EXPECT_EQ(image.CellColours(row, column), (std::set<std::uint32_t>{kBlack})) << row << "," << column;
}

TEST(FileCheck, TheAnswerIsEchoedInLightGreyOnMagentaAndEachRepeatClearsTheScreenMagenta) {
  ScratchDir work;
  const std::string answer = "C:\\A\\Long\\Path\\To\\Somewhere\\That\\Does\\Not\\Exist\\CHARSET.BSV";
  // The first pair of dumps comes before Enter and catches the answer while it is being typed; the
  // second comes after Enter, once the lookup has failed and the prompt is back.
  const Outcome o = RunReplay(work.path(), "",
                              "100 type " + answer + "\n"
                              "200 dump typing.txt\n200 dump typing.png\n"
                              "300 press enter\n"
                              "400 dump again.txt\n400 dump again.png\n"
                              "500 quit\n");
  EXPECT_EQ(o.out, "ended: quit at 500 ms\n");

  const auto typing = TextLines(work / "typing.txt");
  ASSERT_EQ(typing.size(), 25u);
  EXPECT_EQ(typing[13], Padded(answer)) << "the whole answer, longer than the key buffer";
  Image image;
  ASSERT_TRUE(ReadPng(work / "typing.png", image));
  // The answer is 59 characters long and fits in row 14, just below the prompt. Its colours are
  // the prompt's with foreground and background exchanged.
  ExpectCells(image, answer, 14, 1, kLightGrey, kMagenta);

  const auto again = TextLines(work / "again.txt");
  ASSERT_EQ(again.size(), 25u);
  EXPECT_EQ(again[11], Padded(std::string(11, ' ') + kNotFound));
  EXPECT_EQ(again[12], Padded(kSyntax));
  EXPECT_EQ(again[13], Padded("")) << "the old answer is gone";
  ASSERT_TRUE(ReadPng(work / "again.png", image));
  ExpectCells(image, kNotFound, 12, 12, kMagenta, kLightGrey);
  // Four of these cells were black around the first prompt. Magenta now shows that the repeat
  // cleared the whole screen and not only the rows it prints.
  for (const auto& [row, column] : {std::pair{1, 1}, std::pair{12, 11}, std::pair{13, 50}, std::pair{20, 40}, std::pair{25, 80}})
    EXPECT_EQ(image.CellColours(row, column), (std::set<std::uint32_t>{kMagenta})) << row << "," << column;
}

TEST(FileCheck, AnEmptyLineEndsTheProgramWithStatus0LeavingThePrompt) {
  ScratchDir work;
  // Escape has to discard the typed letters, or Enter would submit abc instead of an empty line.
  // The script has no quit, so the run ends through the program's own exit.
  const Outcome o = RunReplay(work.path(), "--final end.txt", "100 type abc\n150 press escape\n200 press enter\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "ended: program exit 0 at 200 ms\n");
  EXPECT_EQ(o.err, "");
  const auto lines = TextLines(work / "end.txt");
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[11], Padded(std::string(11, ' ') + kNotFound));
  EXPECT_EQ(lines[12], Padded(kSyntax));
}

enum class Expect {
  Passes,       // the check passes and the file loads: the run reaches the graphics screen
  PassesOnly,   // the check passes, but loading the path as typed fails
  AsksAgain,    // not found: the prompt comes back
};

struct AnswerCase {
  const char* name;
  std::vector<std::string> files;  // made in the working folder with the built character set
  std::string typed;               // "<dir>" stands for the working folder, typed the DOS way
  Expect expect;
  bool windowsCanHaveIt = true;    // false for names Windows cannot give a file
};

TEST(FileCheck, ATypedAnswerIsLookedUpAsTyped) {
  const AnswerCase cases[] = {
      {"another folder, backslashes and other case", {"Fonts/Set.Bsv"}, "FONTS\\SET.BSV", Expect::Passes},
      {"forward slashes", {"Fonts/Set.Bsv"}, "fonts/set.bsv", Expect::Passes},
      {"drive letter", {"Fonts/Set.Bsv"}, "C:Fonts\\Set.Bsv", Expect::Passes},
      {"absolute path", {"Deep/Er/cs.bsv"}, "<dir>\\DEEP\\ER\\CS.BSV", Expect::Passes},
      {"a line of blanks names a file of blanks", {"   "}, "   ", Expect::Passes, false},  // Windows drops trailing blanks
      {"a line of blanks", {"Fonts/Set.Bsv"}, "   ", Expect::AsksAgain},
      {"wildcards", {"X.BSV"}, "*.BSV", Expect::PassesOnly},
      {"ending in a backslash", {"Fonts/Set.Bsv"}, "Fonts\\", Expect::PassesOnly},
      {"ending in a colon", {"X.BSV"}, "C:", Expect::PassesOnly},
      {"a folder", {"Fonts/Set.Bsv"}, "Fonts", Expect::AsksAgain},
      {"a missing folder", {"Fonts/Set.Bsv"}, "Nowhere\\Set.Bsv", Expect::AsksAgain},
      {"a missing file", {"Fonts/Set.Bsv"}, "Fonts\\Other.Bsv", Expect::AsksAgain},
  };
  // Every file made in a case gets these same contents, so the outcomes differ only through the
  // typed path.
  const std::string charSet = BuiltCharSet();
  for (const auto& c : cases) {
#ifdef _WIN32
    if (!c.windowsCanHaveIt) continue;
#endif
    // A new folder for each case keeps one case's files from satisfying another's lookup and makes
    // the listing at the end exact.
    ScratchDir work;
    for (const auto& f : c.files) work.Write(f, charSet);
    std::string typed = c.typed;
    // The scratch folder's path is known only at run time. It goes in with backslashes and in
    // capitals, so the lookup has to match an absolute path whatever its separators and case.
    if (const auto at = typed.find("<dir>"); at != std::string::npos) {
      std::string dir = work.path().string();
      std::replace(dir.begin(), dir.end(), '/', '\\');
      // The unsigned parameter matters: toupper is undefined for a negative char, which a byte
      // above 127 in the path could be.
      std::transform(dir.begin(), dir.end(), dir.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      typed.replace(at, 5, dir);
    }
    // No quit is scripted, so a run that neither exits nor fails lasts to the 2000 ms limit.
    const Outcome o = RunReplay(work.path(), "--until 2000 --final end.txt", "100 type " + typed + "\n400 press enter\n401 release enter\n");
    const auto lines = TextLines(work / "end.txt");
    switch (c.expect) {
      case Expect::Passes:
        EXPECT_EQ(o.out, "ended: limit at 2000 ms\n") << c.name << "\n" << o.err;
        // A check that passed and a prompt that came back both end at the limit with the same
        // output. The final text dump tells them apart: none in graphics mode, 25 rows at the
        // prompt.
        EXPECT_TRUE(lines.empty()) << c.name << ": the run is in the graphics mode, so no text dump";
        break;
      case Expect::PassesOnly:
        EXPECT_EQ(o.status, 1) << c.name;
        // Only the start of the line is compared, which leaves the time of the exit open.
        EXPECT_EQ(o.out.rfind("ended: program exit 1 at ", 0), 0u) << c.name << ": " << o.out;
        ASSERT_EQ(lines.size(), 25u) << c.name;
        EXPECT_EQ(lines[0].rfind("Error ", 0), 0u) << c.name << ": the report on the cleared screen: " << lines[0];
        EXPECT_EQ(lines[11], Padded("")) << c.name << ": no prompt after the check passed";
        break;
      case Expect::AsksAgain:
        EXPECT_EQ(o.out, "ended: limit at 2000 ms\n") << c.name << "\n" << o.err;
        ASSERT_EQ(lines.size(), 25u) << c.name;
        EXPECT_EQ(lines[11], Padded(std::string(11, ' ') + kNotFound)) << c.name;
        // Row 14 held the typed answer, so a blank row proves that the screen was cleared for a
        // new prompt and is not still showing the first one.
        EXPECT_EQ(lines[13], Padded("")) << c.name;
        break;
    }
    std::vector<std::string> left;
    // Both lists use relative paths with forward slashes and are sorted, since the directory
    // iterator promises no order.
    for (const auto& e : fs::recursive_directory_iterator(work.path())) left.push_back(e.path().lexically_relative(work.path()).generic_string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> made;
    for (const auto& f : c.files) {
      // The recursive listing names folders too, so each file brings in its parents:
      // Deep/Er/cs.bsv adds Deep/Er and Deep. The loop ends because the parent of a single
      // relative name is empty.
      for (fs::path p = f; !p.empty(); p = p.parent_path()) made.push_back(p.generic_string());
    }
    made.push_back("end.txt");
    std::sort(made.begin(), made.end());
    made.erase(std::unique(made.begin(), made.end()), made.end());
    // A run that ends in graphics mode leaves no text file. The find cannot miss, because end.txt
    // was added just above.
    if (c.expect == Expect::Passes) made.erase(std::find(made.begin(), made.end(), "end.txt"));
    EXPECT_EQ(left, made) << c.name << ": nothing else is written";
  }
}

TEST(FileCheck, WithTheFileInPlaceTheProgramGoesStraightOn) {
  ScratchDir work;
  work.Write("CHARSET.BSV", BuiltCharSet());
  // No answer is typed, so the run can reach the graphics screen only if the check passes by
  // itself. The dump at 10 ms looks at the text screen before that.
  const Outcome o = RunReplay(work.path(), "--until 1000 --final end.pgm", "10 dump start.txt\n");
  EXPECT_EQ(o.out, "ended: limit at 1000 ms\n") << o.err;
  for (const auto& line : TextLines(work / "start.txt")) EXPECT_EQ(line, Padded("")) << "nothing is printed";
  EXPECT_TRUE(fs::exists(work / "end.pgm")) << "the run reached the graphics screen";
}

}  // namespace
}  // namespace qv::test
