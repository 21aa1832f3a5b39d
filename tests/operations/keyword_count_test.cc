/*
 * Checks which lines KeywordCountMatches accepts for a keyword, a number n and a comparison, and
 * how a KeywordCounter behaves when it is kept for several lines. The decisions are a table of
 * named cases run through one parameterized test, so a new rule needs only a new row. Two further
 * tests call the counter itself, for what a single yes or no cannot show: reuse and the early
 * stop.
 */
#include "operations/keyword_count.h"

#include <string>

#include <gtest/gtest.h>

#include "core/case_fold.h"

namespace kelvaro {
namespace {

struct CountCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // Views of literals, which live as long as the program; a view of a temporary string would
  // dangle by the time its test runs.
  std::u16string_view line;
  std::u16string_view keyword;
  std::int32_t n;
  bool ignore_case;
  CountComparison comparison;
  bool expected;
};

class KeywordCountMatchesTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(KeywordCountMatchesTest, Decides) {
  const CountCase& c = GetParam();
  EXPECT_EQ(KeywordCountMatches(c.line, c.keyword, c.n, c.ignore_case, c.comparison), c.expected);
}

// Overlapping finds may share characters: "ana" is in "banana" at 1 and again at 3, with the
// middle a in both. n may also be 0 or -1, and more than -1 holds even for an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordCountMatchesTest,
    ::testing::Values(
        // Exactly n, counted overlapping.
        CountCase{"ThreeAsAreNotOne", u"banana", u"a", 1, false, kExactly, false},
        CountCase{"AnaTwiceInBanana", u"banana", u"ana", 2, false, kExactly, true},
        CountCase{"AaTwiceInAaa", u"aaa", u"aa", 2, false, kExactly, true},
        CountCase{"AaThriceInAaaa", u"aaaa", u"aa", 3, false, kExactly, true},
        CountCase{"AbaTwiceInAbaba", u"ababa", u"aba", 2, false, kExactly, true},
        CountCase{"KeywordLongerThanLine", u"ab", u"abc", 0, false, kExactly, true},
        CountCase{"AtTheVeryEnd", u"xxab", u"ab", 1, false, kExactly, true},
        // More than n.
        CountCase{"AbabIsMoreThanOneAb", u"abab", u"ab", 1, false, kMoreThan, true},
        CountCase{"OneAbIsNotMoreThanOne", u"ab", u"ab", 1, false, kMoreThan, false},
        CountCase{"NoneIsNotMoreThanOne", u"xyz", u"ab", 1, false, kMoreThan, false},
        CountCase{"AnythingIsMoreThanMinusOne", u"", u"ab", -1, false, kMoreThan, true},
        CountCase{"ManyAreMoreThanZero", u"aaaaaaaa", u"a", 0, false, kMoreThan, true},
        // Fewer than n.
        CountCase{"NoneIsFewerThanOne", u"xyz", u"ab", 1, false, kFewerThan, true},
        CountCase{"EmptyLineIsFewerThanOne", u"", u"ab", 1, false, kFewerThan, true},
        CountCase{"OneIsNotFewerThanOne", u"ab", u"ab", 1, false, kFewerThan, false},
        CountCase{"NothingIsFewerThanZero", u"", u"ab", 0, false, kFewerThan, false},
        CountCase{"TwoAreFewerThanThree", u"aXa", u"a", 3, false, kFewerThan, true},
        // Any sign selects its test, not only +1 and -1.
        CountCase{"PositiveSignIsMoreThan", u"abab", u"ab", 1, false, 7, true},
        CountCase{"NegativeSignIsFewerThan", u"x", u"ab", 1, false, -7, true},
        // Letter case.
        CountCase{"ExactMissesOtherCase", u"ABC", u"abc", 1, false, kExactly, false},
        CountCase{"IgnoringCaseFindsIt", u"ABC", u"abc", 1, true, kExactly, true},
        CountCase{"IgnoringCaseKeywordUpper", u"xabcx", u"ABC", 1, true, kExactly, true},
        CountCase{"FullWidthLetters", u"\uFF21\uFF22", u"\uFF41\uFF42", 1, true, kExactly, true},
        CountCase{"FullWidthExact", u"\uFF21\uFF22", u"\uFF41\uFF42", 1, false, kExactly, false},
        CountCase{"GreekSigma", u"\u03A3\u03C3", u"\u03C3", 2, true, kExactly, true},
        CountCase{"SupplementaryLetter", u"x\U00010400y", u"\U00010428Y", 1, true, kExactly, true},
        CountCase{"ChineseUnchanged", u"数据数据", u"数据", 2, true, kExactly, true},
        // Spaces are ordinary characters of a keyword.
        CountCase{"TwoSpacesTwiceInThree", u"a   b", u"  ", 2, false, kExactly, true},
        CountCase{"KeywordWithInnerSpace", u"a b a  b", u"a b", 1, false, kExactly, true},
        // Never asked for, but must not hang.
        CountCase{"EmptyKeywordOccursNowhere", u"abc", u"", 0, false, kExactly, true}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

TEST(KeywordCounterTest, ReusedOverLinesOfEveryLength) {
  // The keyword is given in mixed case and must match "ab", "AB" and "aB" alike, so neither side's
  // case may count.
  KeywordCounter counter(u"Ab", /*ignore_case=*/true);
  EXPECT_TRUE(counter.Matches(u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxabAB", 2, kExactly));
  EXPECT_TRUE(counter.Matches(u"aB", 1, kExactly));
  // A short line after a long one sees none of the long one's characters.
  EXPECT_TRUE(counter.Matches(u"a", 0, kExactly));
  EXPECT_TRUE(counter.Matches(u"", 0, kExactly));
}

TEST(KeywordCounterTest, CountingStopsOnePastTheLimit) {
  KeywordCounter counter(u"a", false);
  // With limit 2 the third find ends the count, since 3 already settles exactly, more than and
  // fewer than 2. A result of limit + 1 therefore means at least that many, while one up to the
  // limit, such as 8 under 100, is the true number.
  EXPECT_EQ(counter.Count(u"aaaaaaaa", 2), 3);
  EXPECT_EQ(counter.Count(u"aaaaaaaa", 100), 8);
}

}  // namespace
}  // namespace kelvaro
