// Searching a file's bytes for a keyword, block by block, instead of its
// decoded text: the line counts between hits, the patterns of bytes that
// lines holding the keyword must hold, and the UTF-8 filter that picks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

// The CR LF pairs whose both bytes lie in [begin, end).
std::uint64_t CountCrLf(const char* begin, const char* end);
// The LF bytes in [begin, end).
std::uint64_t CountLineFeeds(const char* begin, const char* end);

// A sequence of bytes to find, each byte exactly or, where the pattern has an
// ASCII letter and ASCII case is ignored, as either of its cases.
class BytePattern {
 public:
  BytePattern(std::string_view bytes, bool ignore_ascii_case);

  // Where the pattern first occurs whole in [begin, end), or null.
  const char* Find(const char* begin, const char* end) const;
  // Its occurrences in `bytes`, each search starting one byte after the
  // start of the previous occurrence, counted no further than one past
  // `limit`.
  std::int64_t Count(std::string_view bytes, std::int64_t limit) const;

  std::size_t size() const { return pattern_.size(); }

 private:
  // Whether the pattern occurs at `at`, whose first and last bytes match.
  bool MatchesAt(const char* at) const;

  std::string pattern_;  // letters in lower case where case is ignored
  std::string fold_;     // per byte: 0x20 where a letter's case is ignored, else 0
  bool exact_;
};

// What the UTF-8 bytes of a line hold whenever the line's decoded text holds
// a keyword (core/codec.h: a well-formed sequence decodes to its character
// wherever it starts, an ill-formed byte to its own escape, so the text of a
// run of characters sits in the line's bytes as their UTF-8). Compared as
// KeywordCounter compares: exactly, or after FoldCodePoint when ignoring
// case, where a character is found as any of its CaseForms.
//
// The filter takes the keyword's longest stretch that is easy to find:
// characters without other case forms (Chinese, digits, most punctuation)
// found as their bytes, else ASCII characters whose case forms are all ASCII
// found ignoring ASCII case, else the case forms of one character. A keyword
// with none (only lone surrogates) gives no filter: every line is a
// candidate.
class Utf8KeywordFilter {
 public:
  Utf8KeywordFilter(std::u16string_view keyword, bool ignore_case);

  // The first place in [begin, end) that starts one of the patterns (every
  // place when there is no filter), or null. Calls for one region go forward
  // with the same `end`; NewRegion comes before each region.
  const char* Find(const char* begin, const char* end);
  void NewRegion();

  // True when counting the keyword's UTF-8 bytes in a line's bytes counts
  // what KeywordCounter counts in its text: a keyword without lone
  // surrogates, compared exactly, or ignoring case made only of characters
  // without other case forms or only of ASCII characters whose case forms
  // are all ASCII (counted ignoring ASCII case). CountKeyword then counts
  // them, as KeywordCounter::Count does.
  bool counts_on_bytes() const { return counts_on_bytes_; }
  std::int64_t CountKeyword(std::string_view line, std::int64_t limit) const {
    return patterns_.front().Count(line, limit);
  }

 private:
  std::vector<BytePattern> patterns_;
  // Per pattern, with several: its first hit at or after where the last
  // search began, null when none up to the region's end.
  std::vector<const char*> next_;
  std::vector<bool> known_;
  bool every_line_ = false;
  bool counts_on_bytes_ = false;
};

}  // namespace kelvaro
