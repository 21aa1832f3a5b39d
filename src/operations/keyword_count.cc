#include "operations/keyword_count.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/case_fold.h"

namespace kelvaro {

namespace {

// The first start in [p, starts_end) where the keyword's first and last
// units both sit, or null; `span` is the keyword's length - 1. Four starts
// are tested at a time: a lane of x is zero where both units match, and
// (x - ones) & ~x & highs is non-zero exactly when some lane of x is zero.
// Testing the last unit too spares most comparisons of the whole keyword
// where its first letter is a common one.
const char16_t* FindCandidate(const char16_t* p, const char16_t* starts_end, char16_t first,
                              char16_t last, std::size_t span) {
  constexpr std::uint64_t kOnes = 0x0001000100010001;
  constexpr std::uint64_t kHighs = 0x8000800080008000;
  const std::uint64_t first_pattern = kOnes * first;
  const std::uint64_t last_pattern = kOnes * last;
  for (; starts_end - p >= 4; p += 4) {
    std::uint64_t at_first;
    std::uint64_t at_last;
    std::memcpy(&at_first, p, sizeof at_first);
    std::memcpy(&at_last, p + span, sizeof at_last);
    const std::uint64_t x = (at_first ^ first_pattern) | (at_last ^ last_pattern);
    if (((x - kOnes) & ~x & kHighs) != 0) break;
  }
  for (; p < starts_end; ++p) {
    if (p[0] == first && p[span] == last) return p;
  }
  return nullptr;
}

// Occurrences of `keyword` in `text`, overlapping, stopping once the count
// exceeds `limit`.
std::int64_t CountOverlapping(std::u16string_view text, std::u16string_view keyword,
                              std::int64_t limit) {
  std::int64_t count = 0;
  if (keyword.empty() || text.size() < keyword.size()) return count;
  const std::size_t span = keyword.size() - 1;
  const char16_t* p = text.data();
  // One past the last place an occurrence can start.
  const char16_t* const starts_end = text.data() + (text.size() - span);
  while ((p = FindCandidate(p, starts_end, keyword.front(), keyword.back(), span)) != nullptr) {
    if (std::char_traits<char16_t>::compare(p + 1, keyword.data() + 1, span) == 0 &&
        ++count > limit) {
      break;
    }
    ++p;
  }
  return count;
}

}  // namespace

KeywordCounter::KeywordCounter(std::u16string_view keyword, bool ignore_case)
    : ignore_case_(ignore_case) {
  if (ignore_case) {
    FoldCaseInto(keyword, &keyword_);
  } else {
    keyword_.assign(keyword);
  }
}

std::int64_t KeywordCounter::Count(std::u16string_view line, std::int64_t limit) {
  if (ignore_case_ && line.size() >= keyword_.size()) {
    FoldCaseInto(line, &folded_line_);
    line = folded_line_;
  }
  return CountOverlapping(line, keyword_, limit);
}

bool KeywordCounter::Matches(std::u16string_view line, std::int32_t n, CountComparison comparison) {
  // Every count is at least 0, so a negative n decides without counting.
  if (n < 0) return comparison > 0;
  // Counting stops one past n: "more than" is then true at once, and
  // "exactly" and "fewer than" are false, whatever follows.
  const std::int64_t count = Count(line, n);
  if (comparison > 0) return count > n;
  if (comparison == 0) return count == n;
  return count < n;
}

KeywordPartCounter::KeywordPartCounter(std::u16string_view keyword, bool ignore_case)
    : ignore_case_(ignore_case) {
  if (ignore_case) {
    FoldCaseInto(keyword, &keyword_);
  } else {
    keyword_.assign(keyword);
  }
}

void KeywordPartCounter::Start() {
  window_.clear();
  count_ = 0;
}

void KeywordPartCounter::Take(std::u16string_view text, std::int64_t limit) {
  if (keyword_.empty() || count_ > limit || text.empty()) return;
  if (ignore_case_) {
    FoldCaseInto(text, &folded_);
    text = folded_;
  }
  // The window keeps fewer units than the keyword has, so every occurrence
  // found in it ends in this part and none is counted twice.
  window_.append(text);
  count_ += CountOverlapping(window_, keyword_, limit - count_);
  const std::size_t keep = std::min(window_.size(), keyword_.size() - 1);
  window_.erase(0, window_.size() - keep);
}

bool KeywordPartCounter::Matches(std::int32_t n, CountComparison comparison) const {
  if (n < 0) return comparison > 0;
  if (comparison > 0) return count_ > n;
  if (comparison == 0) return count_ == n;
  return count_ < n;
}

bool KeywordCountMatches(std::u16string_view line, std::u16string_view keyword, std::int32_t n,
                         bool ignore_case, CountComparison comparison) {
  return KeywordCounter(keyword, ignore_case).Matches(line, n, comparison);
}

}  // namespace kelvaro
