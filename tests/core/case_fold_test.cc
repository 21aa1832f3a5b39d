#include "core/case_fold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvaro {
namespace {

TEST(FoldCase, FoldsBeyondAsciiAndKeepsPositions) {
  struct Case {
    std::u16string text;
    std::u16string folded;
  } cases[] = {
      {u"Hello", u"hello"},
      {u"ＡＢｃ", u"ａｂｃ"},    // full-width letters
      {u"ΣΑΣ Ж", u"σασ ж"},      // Greek and Cyrillic
      {u"中文ABC", u"中文abc"},  // Chinese has no case
      {u"Straße", u"straße"},    // simple folding: ß stays one unit
      {u"𐐀x", u"𐐨x"},            // a supplementary letter folds within its pair
      {u"\xD801"
       u"A\xDC00",
       u"\xD801"
       u"a\xDC00"},  // lone surrogates stay
  };
  std::u16string reused = u"something much longer than every case here";
  for (const Case& c : cases) {
    EXPECT_TRUE(FoldCase(c.text) == c.folded);
    FoldCaseInto(c.text, &reused);
    EXPECT_TRUE(reused == c.folded);
    EXPECT_EQ(reused.size(), c.text.size());
  }
}

// The byte search of a case-insensitive find takes a character's case forms
// from FoldCodePoint: it must fold every code point as FoldCaseInto does.
TEST(FoldCase, OneCodePointFoldsAsInText) {
  std::u16string folded;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    std::u16string text;
    if (c >= 0x10000) {
      text = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
              static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    } else {
      text = {static_cast<char16_t>(c)};
    }
    FoldCaseInto(text, &folded);
    const char32_t f = FoldCodePoint(c);
    const std::u16string expected =
        f >= 0x10000 ? std::u16string{static_cast<char16_t>(0xD800 + ((f - 0x10000) >> 10)),
                                      static_cast<char16_t>(0xDC00 + ((f - 0x10000) & 0x3FF))}
                     : std::u16string{static_cast<char16_t>(f)};
    ASSERT_TRUE(folded == expected) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(FoldCase, CaseFormsAreEveryCodePointThatFoldsAlike) {
  struct Case {
    char32_t c;
    std::vector<char32_t> forms;
  } cases[] = {
      {U'k', {U'K', U'k', 0x212A}},  // the Kelvin sign
      {0x212A, {U'K', U'k', 0x212A}},
      {U's', {U'S', U's', 0x017F}},  // the long s
      {U'a', {U'A', U'a'}},
      {0xFF41, {0xFF21, 0xFF41}},  // full-width a
      {0x03C2, {0x03A3, 0x03C3, 0x03C2}},
      {0x00DF, {0x00DF, 0x1E9E}},  // sharp s: simple folding keeps it one character
      {0x4E2D, {0x4E2D}},          // Chinese has no case
      {U'7', {U'7'}},
      {0x10400, {0x10400, 0x10428}},
  };
  std::vector<char32_t> code_points;
  for (const Case& c : cases) code_points.push_back(c.c);
  const std::vector<std::vector<char32_t>> forms = CaseForms(code_points);
  ASSERT_EQ(forms.size(), std::size(cases));
  for (std::size_t i = 0; i < forms.size(); ++i) {
    std::vector<char32_t> expected = cases[i].forms;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(forms[i], expected) << std::hex << static_cast<unsigned>(cases[i].c);
  }
}

}  // namespace
}  // namespace kelvaro
