// Players' names: which names may stand in the table, and the forms two
// names are compared in (with Debian's ICU).
//
// A name is 1 to 24 characters of letters, marks, digits, punctuation and
// symbols in any script, with single ASCII spaces between words. It refuses
// what a reader cannot see or that changes how the rest reads: control,
// format (zero-width, direction, soft hyphen, tags), private-use,
// unassigned and noncharacter code points, every blank other than the ASCII
// space (and fillers drawn blank, such as U+3164 or U+2800), and combining
// marks that belong to no letter (at the start, after a space, or more than
// four in a row).
//
// Two names are the same name when their keys are equal: NFC, then case
// folding. A name imitates another when their skeletons are equal (UTS #39
// confusables: "Тopper" with a Cyrillic Т, "T0pper" with a zero), whatever
// their case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "replay/recording_check.h"

namespace qv::scores {

struct NameForms {
  std::string display;   // the name as the table shows it: NFC
  std::string key;       // the same name, whatever its case or composition
  std::string skeleton;  // what it looks like: equal for names a reader takes for one another
};

constexpr int kLongestName = 24;  // characters

// The name's forms when it may stand in the table, otherwise why not (400).
std::optional<Refusal> CheckName(std::string_view utf8, NameForms* forms = nullptr);

}  // namespace qv::scores
