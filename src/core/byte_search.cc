#include "core/byte_search.h"

#include <algorithm>
#include <cstring>

#include "core/case_fold.h"
#include "core/codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvaro {

namespace {

bool IsAsciiLetter(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

#if defined(__SSE2__)
// Adds up the bytes of lanes that are 0 or 1 (0xFF is subtracted as -1), in
// batches short enough that no lane passes 255.
std::uint64_t SumLanes(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::uint64_t>(_mm_extract_epi16(sums, 4));
}
#endif

}  // namespace

std::uint64_t CountLineFeeds(const char* begin, const char* end) {
  std::uint64_t n = 0;
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (int batch = 0; batch < 255 && end - p >= 16; ++batch, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, feed));
    }
    n += SumLanes(counts);
  }
#endif
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

std::uint64_t CountCrLf(const char* begin, const char* end) {
  if (end - begin < 2) return 0;
  std::uint64_t n = 0;
  // p walks the places of the LF; the CR is the byte before.
  const char* p = begin + 1;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i carriage = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    __m128i counts = _mm_setzero_si128();
    for (int batch = 0; batch < 255 && end - p >= 16; ++batch, p += 16) {
      const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
      counts = _mm_sub_epi8(
          counts, _mm_and_si128(_mm_cmpeq_epi8(at, feed), _mm_cmpeq_epi8(before, carriage)));
    }
    n += SumLanes(counts);
  }
#endif
  for (; p < end; ++p) n += p[0] == '\n' && p[-1] == '\r';
  return n;
}

BytePattern::BytePattern(std::string_view bytes, bool ignore_ascii_case)
    : pattern_(bytes), fold_(bytes.size(), '\0'), exact_(true) {
  if (!ignore_ascii_case) return;
  for (std::size_t i = 0; i < pattern_.size(); ++i) {
    const auto b = static_cast<unsigned char>(pattern_[i]);
    if (!IsAsciiLetter(b)) continue;
    pattern_[i] = static_cast<char>(b | 0x20);
    fold_[i] = 0x20;
    exact_ = false;
  }
}

bool BytePattern::MatchesAt(const char* at) const {
  if (exact_) {
    // Find has compared the first and the last byte already.
    const std::size_t m = pattern_.size();
    if (m <= 2) return true;
    if (m == 3) return at[1] == pattern_[1];
    return std::memcmp(at + 1, pattern_.data() + 1, m - 2) == 0;
  }
  for (std::size_t i = 0; i < pattern_.size(); ++i) {
    if ((at[i] | fold_[i]) != pattern_[i]) return false;
  }
  return true;
}

// The pattern's first and last bytes are compared at 16 starts at a time,
// and only the starts where both match are compared whole: far fewer than
// the places of a common first byte.
const char* BytePattern::Find(const char* begin, const char* end) const {
  const std::size_t m = pattern_.size();
  if (m == 0 || static_cast<std::size_t>(end - begin) < m) return nullptr;
  const char* const last_start = end - m;
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(pattern_[0]);
  const __m128i last = _mm_set1_epi8(pattern_[m - 1]);
  const __m128i first_fold = _mm_set1_epi8(fold_[0]);
  const __m128i last_fold = _mm_set1_epi8(fold_[m - 1]);
  for (; last_start - p >= 15; p += 16) {
    const __m128i at_first =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first_fold);
    const __m128i at_last =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1)), last_fold);
    auto starts = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
    while (starts != 0) {
      const char* at = p + __builtin_ctz(starts);
      if (MatchesAt(at)) return at;
      starts &= starts - 1;
    }
  }
#endif
  for (; p <= last_start; ++p) {
    if ((p[0] | fold_[0]) == pattern_[0] && (p[m - 1] | fold_[m - 1]) == pattern_[m - 1] &&
        MatchesAt(p)) {
      return p;
    }
  }
  return nullptr;
}

std::int64_t BytePattern::Count(std::string_view bytes, std::int64_t limit) const {
  std::int64_t count = 0;
  const char* const end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); (p = Find(p, end)) != nullptr; ++p) {
    if (++count > limit) break;
  }
  return count;
}

namespace {

// A keyword's code point, or a lone surrogate (a byte's escape, or half of
// a pair that the line may complete), which no filter can take.
struct KeywordChar {
  char32_t c;
  bool whole;
};

std::vector<KeywordChar> KeywordChars(std::u16string_view keyword) {
  std::vector<KeywordChar> chars;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    const char16_t unit = keyword[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < keyword.size() && keyword[i + 1] >= 0xDC00 &&
        keyword[i + 1] <= 0xDFFF) {
      chars.push_back(
          {0x10000 + ((char32_t{unit} - 0xD800) << 10) + (keyword[i + 1] - 0xDC00), true});
      ++i;
    } else {
      chars.push_back({unit, unit < 0xD800 || unit > 0xDFFF});
    }
  }
  return chars;
}

std::string Utf8Of(const std::vector<KeywordChar>& chars, std::size_t from, std::size_t to) {
  std::u16string text;
  for (std::size_t i = from; i < to; ++i) {
    const char32_t c = chars[i].c;
    if (c >= 0x10000) {
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(c);
    }
  }
  return TextToUtf8(text);
}

// The UTF-8 of the longest stretch of chars that `takes`, longest by its
// bytes; empty when none does.
template <typename Takes>
std::string LongestStretch(const std::vector<KeywordChar>& chars, Takes takes) {
  std::string best;
  for (std::size_t i = 0; i < chars.size();) {
    if (!takes(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < chars.size() && takes(j)) ++j;
    std::string bytes = Utf8Of(chars, i, j);
    if (bytes.size() > best.size()) best = std::move(bytes);
    i = j;
  }
  return best;
}

}  // namespace

Utf8KeywordFilter::Utf8KeywordFilter(std::u16string_view keyword, bool ignore_case) {
  const std::vector<KeywordChar> chars = KeywordChars(keyword);
  const bool well_formed =
      std::all_of(chars.begin(), chars.end(), [](const KeywordChar& k) { return k.whole; });
  if (!ignore_case) {
    if (well_formed) {
      const std::string bytes = Utf8Of(chars, 0, chars.size());
      counts_on_bytes_ = !bytes.empty();
      if (counts_on_bytes_) patterns_.emplace_back(bytes, false);
    } else {
      const std::string bytes =
          LongestStretch(chars, [&](std::size_t i) { return chars[i].whole; });
      if (!bytes.empty()) patterns_.emplace_back(bytes, false);
    }
  } else {
    std::vector<char32_t> whole;
    for (const KeywordChar& k : chars) {
      if (k.whole) whole.push_back(k.c);
    }
    const std::vector<std::vector<char32_t>> forms = CaseForms(whole);
    // forms_of[i]: the case forms of chars[i], empty for a lone surrogate.
    std::vector<const std::vector<char32_t>*> forms_of(chars.size(), nullptr);
    for (std::size_t i = 0, w = 0; i < chars.size(); ++i) {
      if (chars[i].whole) forms_of[i] = &forms[w++];
    }
    const std::string alone = LongestStretch(
        chars, [&](std::size_t i) { return forms_of[i] != nullptr && forms_of[i]->size() == 1; });
    const std::string all = Utf8Of(chars, 0, chars.size());
    const std::string ascii = LongestStretch(chars, [&](std::size_t i) {
      return forms_of[i] != nullptr && std::all_of(forms_of[i]->begin(), forms_of[i]->end(),
                                                   [](char32_t c) { return c < 0x80; });
    });
    // A keyword none of whose characters has another case form is found
    // ignoring case exactly where it is found as it is, and one of ASCII
    // characters whose case forms are all ASCII where its bytes are found
    // ignoring ASCII case: its bytes count it.
    if (well_formed && alone == all) {
      patterns_.emplace_back(alone, false);
      counts_on_bytes_ = true;
    } else if (well_formed && ascii == all) {
      patterns_.emplace_back(ascii, true);
      counts_on_bytes_ = true;
    } else if (!alone.empty() && (alone.size() >= 3 || alone.size() >= ascii.size())) {
      // A pattern of three bytes or more already finds few places; ignoring
      // ASCII case costs a little per candidate, so it must be longer to win.
      patterns_.emplace_back(alone, false);
    } else if (!ascii.empty()) {
      patterns_.emplace_back(ascii, true);
    } else {
      // The character with the fewest case forms, each a pattern of its own.
      const std::vector<char32_t>* fewest = nullptr;
      for (const auto* f : forms_of) {
        if (f != nullptr && (fewest == nullptr || f->size() < fewest->size())) fewest = f;
      }
      if (fewest != nullptr) {
        for (char32_t c : *fewest) {
          const std::vector<KeywordChar> one = {{c, true}};
          patterns_.emplace_back(Utf8Of(one, 0, 1), false);
        }
      }
    }
  }
  every_line_ = patterns_.empty();
  next_.assign(patterns_.size(), nullptr);
  known_.assign(patterns_.size(), false);
}

void Utf8KeywordFilter::NewRegion() { std::fill(known_.begin(), known_.end(), false); }

const char* Utf8KeywordFilter::Find(const char* begin, const char* end) {
  if (every_line_) return begin < end ? begin : nullptr;
  if (patterns_.size() == 1) return patterns_[0].Find(begin, end);
  const char* first = nullptr;
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    // A hit before `begin` is passed; none up to the end stays none.
    if (!known_[i] || (next_[i] != nullptr && next_[i] < begin)) {
      next_[i] = patterns_[i].Find(begin, end);
      known_[i] = true;
    }
    if (next_[i] != nullptr && (first == nullptr || next_[i] < first)) first = next_[i];
  }
  return first;
}

}  // namespace kelvaro
