// The keyword test shared by the line search and the deletion by keyword
// count: does a keyword occur more than, exactly or fewer than n times in a
// line? Occurrences are counted overlapping: each search starts one character
// after the start of the previous occurrence, so "aa" occurs twice in "aaa".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaro {

// Its sign alone selects the test: positive "more than n", zero "exactly n",
// negative "fewer than n".
using CountComparison = std::int32_t;
inline constexpr CountComparison kMoreThan = 1;
inline constexpr CountComparison kExactly = 0;
inline constexpr CountComparison kFewerThan = -1;

// The test with the keyword prepared once, for runs over many lines: Matches
// allocates nothing once its buffer has grown to the longest line.
//
// Ignoring case, line and keyword are compared after simple case folding
// (the folding of FoldCase), so full-width and other non-ASCII letters match
// their other case; folding keeps every character's place, so a position in
// the folded line is the position in the line.
//
// An empty keyword occurs in no line (callers refuse it before they count).
class KeywordCounter {
 public:
  KeywordCounter(std::u16string_view keyword, bool ignore_case);

  bool Matches(std::u16string_view line, std::int32_t n, CountComparison comparison);

  // The number of occurrences, counted no further than one past `limit`
  // (the answer is then known for every comparison with n = limit).
  std::int64_t Count(std::u16string_view line, std::int64_t limit);

 private:
  std::u16string keyword_;  // folded when ignoring case
  bool ignore_case_;
  std::u16string folded_line_;
};

// KeywordCounter's count for a line given as the texts of its parts, in
// order (core/line_parts.h: no part cuts a surrogate pair): occurrences that
// cross from one part into the next count as in the whole line, and case is
// folded part by part, which is folding the line.
class KeywordPartCounter {
 public:
  KeywordPartCounter(std::u16string_view keyword, bool ignore_case);

  // Before each line.
  void Start();
  // The next part's text; counting stops once the count is past `limit`.
  void Take(std::u16string_view text, std::int64_t limit);
  std::int64_t count() const { return count_; }
  // KeywordCounter::Matches for the line taken, which was given the limit n.
  bool Matches(std::int32_t n, CountComparison comparison) const;

 private:
  std::u16string keyword_;  // folded when ignoring case
  bool ignore_case_;
  std::u16string window_;  // the last keyword length - 1 units, then a part
  std::u16string folded_;
  std::int64_t count_ = 0;
};

// The one-off form of KeywordCounter::Matches; a pure function of its
// arguments.
bool KeywordCountMatches(std::u16string_view line, std::u16string_view keyword, std::int32_t n,
                         bool ignore_case, CountComparison comparison);

}  // namespace kelvaro
