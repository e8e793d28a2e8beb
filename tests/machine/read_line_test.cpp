// ConsoleReadLine: keys from the type-ahead buffer, echo and line editing.
#include <gtest/gtest.h>

#include <deque>

#include "keyboard.h"
#include "pc_fixture.h"

namespace qv::test {
namespace {

// A typist: one keystroke (press and release) each emulated millisecond.
class Typist : public Host {
 public:
  // Each character must have a keystroke, because the result is dereferenced without a test;
  // printable ASCII qualifies, a tab does not.
  Typist& Text(std::string_view text) {
    for (char c : text) keys_.push_back(*KeystrokeForChar(c));
    return *this;
  }
  Typist& Key(std::uint8_t make, int times = 1) {
    for (int i = 0; i < times; ++i) keys_.push_back({make, false});
    return *this;
  }
  Typist& Break() {
    // Make code 0 marks a break in the queue; Sync turns it into CtrlBreak instead of a key press.
    keys_.push_back({0, false});
    return *this;
  }
  // The machine calls this as emulated time passes, and each call sends one queued entry. Once the
  // queue is empty nothing more is typed, so a test must end its keys with Enter or a break for
  // ConsoleReadLine to finish.
  void Sync(Machine& pc) override {
    if (keys_.empty()) return;
    const Keystroke k = keys_.front();
    keys_.pop_front();
    if (k.make == 0) return pc.CtrlBreak();
    // Shift goes down before the key and up after it, since the key's word depends on the shift
    // state at the moment of its press.
    if (k.shift) pc.KeyEvent(scan::kLeftShift, true);
    pc.KeyEvent(k.make, true);
    pc.KeyEvent(k.make, false);
    if (k.shift) pc.KeyEvent(scan::kLeftShift, false);
  }

 private:
  std::deque<Keystroke> keys_;
};

class ReadLine : public ::testing::Test {
 protected:
  // The typist must be declared before the machine, which is given its address: members are built
  // in this order and destroyed in reverse, so the host outlives the machine.
  Typist typist;
  Machine pc{&typist};
  MachineState& st = StateOf(pc);
  ScopedMachine use{pc};

  std::string RowText(int row) const {
    std::string s;
    for (int c = 0; c < kTextColumns; ++c) s += static_cast<char>(st.memory.At(TextCellAddress(row - 1, c)));
    return s;
  }
  std::uint8_t AttributeAt(int row, int column) const { return st.memory.At(TextCellAddress(row - 1, column - 1) + 1); }
  std::pair<int, int> Cursor() const { return {st.console.row + 1, st.console.column + 1}; }
};

struct EditCase {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*type)(Typist&);
  std::string line;
};

TEST_F(ReadLine, ReturnsTheLineAsEditedAndEchoesWhatIsLeft) {
  const EditCase cases[] = {
      {"plain", [](Typist& t) { t.Text("abc"); }, "abc"},
      {"empty", [](Typist&) {}, ""},
      {"blanks kept", [](Typist& t) { t.Text("  a b  "); }, "  a b  "},
      {"shifted and path characters", [](Typist& t) { t.Text("C:\\Fonts\\CharSet.BSV"); }, "C:\\Fonts\\CharSet.BSV"},
      {"backspace", [](Typist& t) { t.Text("abc").Key(scan::kBackspace).Text("d"); }, "abd"},
      {"left arrow", [](Typist& t) { t.Text("abc").Key(scan::kLeft, 2).Text("x"); }, "ax"},
      {"erasing past the start", [](Typist& t) { t.Text("ab").Key(scan::kBackspace, 5).Text("c"); }, "c"},
      {"escape", [](Typist& t) { t.Text("abc").Key(scan::kEscape).Text("de"); }, "de"},
      {"escape on nothing", [](Typist& t) { t.Key(scan::kEscape); }, ""},
      {"other keys ignored", [](Typist& t) { t.Text("a").Key(scan::kUp).Key(0x3B).Key(scan::kTab).Text("b"); }, "ab"},
  };
  for (const auto& c : cases) {
    // The machine is new for each case but the typist is shared; the Enter closing each case is
    // its last key, so the queue is empty again for the next one.
    Machine fresh(&typist);
    ScopedMachine current(fresh);
    c.type(typist);
    typist.Key(scan::kEnter);
    ConsoleLocate(5, 3);
    ConsoleColours(7, 5);
    EXPECT_EQ(ConsoleReadLine(), c.line) << c.name;
    std::string row;
    for (int col = 2; col < 2 + 30; ++col) row += static_cast<char>(StateOf(fresh).memory.At(TextCellAddress(4, col)));
    // Padding with blanks to 30 cells also checks that erased characters left the screen: after
    // "abc" and Escape, "de" must be followed by blanks only.
    EXPECT_EQ(row, (c.line + std::string(30, ' ')).substr(0, 30)) << c.name;
    EXPECT_EQ((std::pair{StateOf(fresh).console.row, StateOf(fresh).console.column}), (std::pair{5, 0})) << c.name << ": Enter moves to the next row";
  }
}

TEST_F(ReadLine, EchoesInTheCurrentColours) {
  ConsoleLocate(14, 1);
  ConsoleColours(7, 5);
  typist.Text("ab").Key(scan::kEnter);
  ConsoleReadLine();
  // The attribute holds the background in its high four bits and the foreground in the low ones,
  // so 7 on 5 is 0x57. The third cell keeps 0x07 because Enter colours nothing.
  EXPECT_EQ(AttributeAt(14, 1), 0x57);
  EXPECT_EQ(AttributeAt(14, 2), 0x57);
  EXPECT_EQ(AttributeAt(14, 3), 0x07);
}

TEST_F(ReadLine, Holds255CharactersAndIgnoresTheRest) {
  std::string typed;
  for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
  typist.Text(typed).Key(scan::kEnter);
  ConsoleLocate(1, 1);
  EXPECT_EQ(ConsoleReadLine(), typed.substr(0, 255));
  // From the top left corner 255 characters fill three rows of 80 and 15 cells of row 4. The blank
  // in the sixteenth cell shows that the 256th was not echoed.
  EXPECT_EQ(RowText(4).substr(0, 16), typed.substr(240, 15) + " ");
  EXPECT_EQ(Cursor(), (std::pair{5, 1}));

  // At the limit an erase still works, and then one more character fits.
  typist.Text(typed).Key(scan::kBackspace).Text("Z").Key(scan::kEnter);
  // Of the 300 keys 255 are kept, the backspace takes off the last of those, and Z fills the free
  // place.
  EXPECT_EQ(ConsoleReadLine(), typed.substr(0, 254) + "Z");
}

TEST_F(ReadLine, WrapsAndScrollsWhileTypingAndErasingFollowsTheLineBack) {
  ConsoleLocate(24, 1);
  ConsolePrint("above");
  ConsoleLocate(25, 71);
  typist.Text("0123456789ABCDEFGHIJ");  // 10 on row 25, then a scroll, then 10 on the new row 25
  typist.Key(scan::kBackspace, 12);     // back onto the row above
  typist.Text("x").Key(scan::kEnter);
  // Twenty characters less twelve erased leave "01234567", and then x is added.
  EXPECT_EQ(ConsoleReadLine(), "01234567x");
  // The text moved up from row 24 by exactly one scroll. Enter is then pressed on row 24, so
  // moving to row 25 needs no second one.
  EXPECT_EQ(RowText(23).substr(0, 6), "above ");
  EXPECT_EQ(RowText(24).substr(70), "01234567x ");
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(Cursor(), (std::pair{25, 1}));
}

TEST_F(ReadLine, EscapeAfterAWrapClearsBothRows) {
  ConsoleLocate(10, 75);
  // Six cells remain from column 75, so "abcdef" ends row 10 and "ghij" starts row 11. Escape must
  // clear both parts and return to column 75, where k then appears.
  typist.Text("abcdefghij").Key(scan::kEscape);
  typist.Text("k").Key(scan::kEnter);
  EXPECT_EQ(ConsoleReadLine(), "k");
  EXPECT_EQ(RowText(10).substr(74), "k     ");
  EXPECT_EQ(RowText(11).substr(0, 6), std::string(6, ' '));
}

TEST_F(ReadLine, ReadsKeysAlreadyWaitingInTheBuffer) {
  // The typist has nothing queued here, so the whole line comes from words placed in the ring
  // before the read began.
  for (std::uint8_t make : {std::uint8_t{0x23}, std::uint8_t{0x17}, scan::kEnter}) pc.KeyEvent(make, true);  // h i Enter
  EXPECT_EQ(ConsoleReadLine(), "hi");
  EXPECT_FALSE(Keyboard::HasKey(st.memory));
}

TEST_F(ReadLine, CtrlBreakOrCtrlCWhileWaitingEndsTheProgramWithStatus0) {
  typist.Text("abc").Break();
  ProgramStop stop = StopOf([] { ConsoleReadLine(); });
  EXPECT_EQ(stop.reason, StopReason::ProgramExit);
  EXPECT_EQ(stop.status, 0);

  Machine fresh(&typist);
  ScopedMachine current(fresh);
  // Ctrl is never released, so the typist's key 0x2E gives the word 0x2E03 rather than a plain c.
  fresh.KeyEvent(scan::kCtrl, true);  // held: the C below is Ctrl+C
  typist.Key(0x2E);
  stop = StopOf([] { ConsoleReadLine(); });
  EXPECT_EQ(stop.status, 0);
}

TEST_F(ReadLine, WaitingCostsEmulatedTimeSoTheClockAndTicksGoOn) {
  for (int i = 0; i < 200; ++i) typist.Key(scan::kLeftShift);  // no key words: 200 ms of waiting
  typist.Key(scan::kEnter);
  EXPECT_EQ(ConsoleReadLine(), "");
  EXPECT_GE(pc.Now(), 200'000'000u);
  // A tick comes about every 54.9 ms, so 200 ms holds three, the third at about 164.8 ms. Address
  // 0x46C is the low byte of the tick count.
  EXPECT_GE(st.memory.At(0x46C), 3) << "the timer ticked while the line was awaited";
}

}  // namespace
}  // namespace qv::test
