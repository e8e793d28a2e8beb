/*
 * Decides whether a player's name is acceptable and derives the forms it is shown and compared by.
 * The UTF-8 input is decoded and normalised to NFC first, so that the length limit and the
 * character rules see the same text whichever way accents were typed. One pass over the code
 * points then applies the rules. The three forms are filled in when all of them hold, and a broken
 * rule gives a 400 refusal instead. ICU's own failures are thrown as exceptions.
 */
#include "names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qv::scores {
namespace {

Refusal NameRefusal(std::string why) { return {400, std::move(why)}; }

std::string CodePoint(UChar32 c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

// Characters drawn as nothing that Unicode does not mark ignorable: the
// braille blank and the Hangul and Khmer fillers a default-ignorable check
// may miss in some versions.
bool DrawnBlank(UChar32 c) {
  switch (c) {
    case 0x2800: case 0x3164: case 0x115F: case 0x1160: case 0xFFA0: case 0x17B4: case 0x17B5: case 0x180E: case 0xFFFC:
      return true;
    default:
      return false;
  }
}

// Format characters count as unseen, so a zero-width joiner is refused even inside an emoji
// sequence. Unassigned depends on the Unicode version of the ICU in use.
bool Unseen(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_PRIVATE_USE_CHAR: case U_SURROGATE: case U_UNASSIGNED:
    case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_hasBinaryProperty(c, UCHAR_NONCHARACTER_CODE_POINT);
  }
}

bool IsMark(UChar32 c) {
  const auto t = u_charType(c);
  return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK;
}

std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString Nfc(const icu::UnicodeString& s) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this instance; it must not be deleted.
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU has no NFC: ") + u_errorName(status));
  icu::UnicodeString out = nfc->normalize(s, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU cannot normalise a name: ") + u_errorName(status));
  return out;
}

icu::UnicodeString Folded(const icu::UnicodeString& s) {
  icu::UnicodeString folded = s;
  folded.foldCase();
  // Case folding can leave text that is no longer in NFC, so it is normalised again.
  return Nfc(folded);
}

// UTS #39's skeleton, from one checker made once (ICU's checkers are safe to
// share between threads once made).
icu::UnicodeString Skeleton(const icu::UnicodeString& s) {
  // If making the checker throws, the static stays uninitialised and the next call tries again.
  static const std::unique_ptr<USpoofChecker, void (*)(USpoofChecker*)> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* c = uspoof_open(&status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU has no spoof checker: ") + u_errorName(status));
    return std::unique_ptr<USpoofChecker, void (*)(USpoofChecker*)>(c, uspoof_close);
  }();
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  uspoof_getSkeletonUnicodeString(checker.get(), 0, s, out, &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU cannot make a name's skeleton: ") + u_errorName(status));
  return out;
}

}  // namespace

std::optional<Refusal> CheckName(std::string_view utf8, NameForms* forms) {
  if (utf8.empty()) return NameRefusal("a name is needed (1 to " + std::to_string(kLongestName) + " characters)");
  // Far more bytes than 24 characters take, even with their marks: refused before any work.
  if (utf8.size() > 4 * 4 * kLongestName) return NameRefusal("the name is longer than " + std::to_string(kLongestName) + " characters");
  // UTF-16 never needs more units than UTF-8 has bytes; the extra one leaves room for the
  // terminator.
  std::vector<UChar> units(utf8.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return NameRefusal("the name is not valid UTF-8");
  const icu::UnicodeString name = Nfc(icu::UnicodeString(units.data(), length));

  // Code points, not UTF-16 units: a letter outside the BMP counts once, and e with a separate
  // acute has already been composed into one. A mark that cannot be composed counts as a
  // character.
  const int32_t count = name.countChar32();
  if (count > kLongestName) return NameRefusal("the name is longer than " + std::to_string(kLongestName) + " characters");
  bool blanksOnly = true, badSpace = false;
  UChar32 previous = ' ';  // as if a space came before the first character
  int marks = 0;
  // Steps by whole code points, so a surrogate pair is never split.
  for (int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
    const UChar32 c = name.char32At(i);
    if (c == ' ') {
      // Only noted here, so that a name of nothing but spaces gets its own message after the loop.
      if (previous == ' ') badSpace = true;
      previous = c;
      marks = 0;
      continue;
    }
    if (Unseen(c)) return NameRefusal("the name holds " + CodePoint(c) + ", a character that is not printable");
    if (DrawnBlank(c) || u_isUWhiteSpace(c) || u_charType(c) == U_SPACE_SEPARATOR)
      return NameRefusal("the name holds " + CodePoint(c) + ", a blank other than the space");
    if (IsMark(c)) {
      // After an accepted mark, previous is that mark, so further marks on the same letter pass
      // this test and are limited by the count below.
      if (previous == ' ') return NameRefusal("the name holds a combining mark with no letter under it (" + CodePoint(c) + ")");
      if (++marks > 4) return NameRefusal("the name holds more than four combining marks on one letter");
    } else {
      marks = 0;
    }
    blanksOnly = false;
    previous = c;
  }
  if (blanksOnly) return NameRefusal("the name is only blanks");
  // The loop leaves the last character in previous, which shows up a trailing space.
  if (badSpace || previous == ' ') return NameRefusal("the name starts or ends with a space, or holds two together");

  if (forms) {
    forms->display = Utf8(name);
    const icu::UnicodeString key = Folded(name);
    forms->key = Utf8(key);
    // The skeleton of the folded skeleton: lookalikes of either case meet.
    forms->skeleton = Utf8(Folded(Skeleton(Folded(Skeleton(name)))));
  }
  return std::nullopt;
}

}  // namespace qv::scores
