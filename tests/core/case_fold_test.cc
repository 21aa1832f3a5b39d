#include "core/case_fold.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvaro
