// Players' names: which may stand in the table, and which are one name or
// imitate one another.
#include "api/names.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::scores {
namespace {

// Runs every row through CheckName alone, without asking for the name's forms. The two rows of 24
// accented letters pin down what the length limit counts: 24 precomposed letters are 48 bytes, and
// 24 decomposed ones are 48 code points in 72 bytes, yet both stand.
TEST(Names, LettersOfEveryLanguageStandAndWhatCannotBeSeenIsRefused) {
  const struct {
    const char* what;
    // A \x escape takes every hex digit after it, so a literal is split where the next letter is
    // one: "\xae" "cd" unsplit would be a single escape too large for a char.
    std::string name;
    const char* refusal;  // a part of the reason, or nullptr when the name stands
  } cases[] = {
      {"plain", "Topper", nullptr},
      {"words", "Top Per 2", nullptr},
      {"accents", "Zo\xc3\xab \xc3\xa9t\xc3\xa9", nullptr},                  // Zoë été
      {"Cyrillic", "\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0", nullptr},              // Анна
      {"CJK", "\xe5\xbc\xa0\xe4\xbc\x9f", nullptr},                          // 张伟
      {"Arabic", "\xd8\xb9\xd9\x84\xd9\x8a", nullptr},                       // علي
      {"Devanagari with its marks", "\xe0\xa4\xb0\xe0\xa4\xbe\xe0\xa4\xae", nullptr},  // राम
      {"a symbol", "\xe2\x98\x83", nullptr},                                 // ☃
      {"24 characters, 48 bytes", [] { std::string s; for (int i = 0; i < 24; ++i) s += "\xc3\xa9"; return s; }(), nullptr},
      {"decomposed accents count once", [] { std::string s; for (int i = 0; i < 24; ++i) s += "e\xcc\x81"; return s; }(), nullptr},
      {"empty", "", "needed"},
      {"25 characters", std::string(25, 'x'), "longer than 24"},
      {"not UTF-8", "\xff\xfe", "UTF-8"},
      {"overlong /", "\xc0\xaf", "UTF-8"},
      {"a surrogate", "\xed\xa0\x80", "UTF-8"},
      {"cut short", "ab\xc3", "UTF-8"},
      {"a tab", "a\tb", "not printable"},
      {"DEL", "a\x7f", "not printable"},
      {"a direction change", "ab\xe2\x80\xae" "cd", "U+202E"},
      {"a zero-width space", "To\xe2\x80\x8bpper", "U+200B"},
      {"a word joiner", "To\xe2\x81\xa0pper", "U+2060"},
      {"a soft hyphen", "To\xc2\xadpper", "U+00AD"},
      {"an Arabic letter mark", "ab\xd8\x9c", "U+061C"},
      {"a tag character", "ab\xf3\xa0\x81\x81", "U+E0041"},
      {"private use", "ab\xee\x80\x80", "U+E000"},
      {"a noncharacter", "ab\xef\xbf\xbf", "U+FFFF"},
      {"unassigned", "ab\xf0\xaf\xbf\xbd", "U+2FFFD"},
      {"a hair space", "Top\xe2\x80\x8aper", "U+200A"},
      {"a no-break space", "Top\xc2\xa0per", "U+00A0"},
      {"an ideographic space", "Top\xe3\x80\x80per", "U+3000"},
      {"the Hangul filler alone", "\xe3\x85\xa4", "U+3164"},
      {"the braille blank alone", "\xe2\xa0\x80", "U+2800"},
      {"Hangul choseong filler", "a\xe1\x85\x9f", "U+115F"},
      {"Hangul jungseong filler", "a\xe1\x85\xa0", "U+1160"},
      {"halfwidth Hangul filler", "a\xef\xbe\xa0", "U+FFA0"},
      {"only spaces", "   ", "only blanks"},
      {"a leading space", " Topper", "starts or ends"},
      {"a trailing space", "Topper ", "starts or ends"},
      {"two spaces", "Top  per", "starts or ends"},
      {"a mark first", "\xcc\x81" "abc", "no letter under it"},
      {"a mark on a space", "ab \xcc\x81", "no letter under it"},
      {"a pile of marks", "a\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85\xcc\x86", "more than four"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto refusal = CheckName(c.name);
    // A row without a reason ends here, because the checks below read a refusal that an accepted
    // name does not have.
    if (!c.refusal) {
      EXPECT_FALSE(refusal) << refusal->error;
      continue;
    }
    // Must be an ASSERT: the next lines dereference the refusal. A name wrongly accepted therefore
    // also ends the test before the later rows run.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->httpStatus, 400);
    EXPECT_NE(refusal->error.find(c.refusal), std::string::npos) << refusal->error;
  }
}

// Gives the forms CheckName fills in for a name that must be acceptable. A refused name fails the
// calling test but still returns, since gtest's ASSERT macros cannot be used in a function that
// returns a value.
NameForms Forms(const std::string& name) {
  NameForms forms;
  const auto refusal = CheckName(name, &forms);
  EXPECT_FALSE(refusal) << name << ": " << refusal->error;
  return forms;
}

TEST(Names, OneNameWhateverItsCaseOrCompositionAndLookalikesShareASkeleton) {
  const NameForms topper = Forms("Topper");
  // The same name: case, and Zoë precomposed or decomposed.
  EXPECT_EQ(Forms("topper").key, topper.key);
  EXPECT_EQ(Forms("TOPPER").key, topper.key);
  // \x45 is a capital E with U+0308 after it, so this pair differs in case and composition at
  // once.
  EXPECT_EQ(Forms("Zo\xc3\xab").key, Forms("ZO\x45\xcc\x88").key);
  EXPECT_EQ(Forms("Zo" "e\xcc\x88").display, "Zo\xc3\xab");  // shown composed
  // Lowercasing alone would not do: ß has to fold to ss before the two keys can match.
  EXPECT_EQ(Forms("Stra\xc3\x9f" "e").key, Forms("STRASSE").key);  // Straße

  // Other names that look the same: a Cyrillic Т, a zero for an O, a one for an l.
  for (const std::string lookalike : {"\xd0\xa2opper", "T0pper", "\xd0\xa2\xd0\xbe\xd1\x80\xd1\x80\xd0\xb5\xd0\xb3", "Toppe\xd0\xb3"}) {
    SCOPED_TRACE(lookalike);
    const NameForms forms = Forms(lookalike);
    // Both halves matter: equal keys would make these one name, and different skeletons would let
    // the imitation go unnoticed.
    EXPECT_NE(forms.key, topper.key);
    EXPECT_EQ(forms.skeleton, topper.skeleton);
  }
  EXPECT_EQ(Forms("Pau1").skeleton, Forms("paul").skeleton);
  // A capital L looks nothing like a 1, so this holds only if the skeleton ignores case as well.
  EXPECT_EQ(Forms("PAUL").skeleton, Forms("pau1").skeleton);
  // Names that only share letters stay apart.
  EXPECT_NE(Forms("Topper").skeleton, Forms("Tapper").skeleton);
  // Two wholly Cyrillic names of four letters: a skeleton that dropped letters outside the Latin
  // alphabet would make them equal.
  EXPECT_NE(Forms("\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0").skeleton, Forms("\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd").skeleton);  // Анна, Иван
}

}  // namespace
}  // namespace qv::scores
