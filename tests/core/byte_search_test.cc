#include "core/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kelvaro {
namespace {

std::string RandomBytes(std::mt19937& random, std::string_view alphabet, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& b : bytes) b = alphabet[random() % alphabet.size()];
  return bytes;
}

// The counts run 16 bytes at a time, in batches of 255 blocks: every start,
// every tail length, and runs of line ends long enough to fill a batch.
TEST(ByteSearch, LineEndsAreCountedAsOneByOne) {
  std::mt19937 random(7);
  std::vector<std::string> buffers = {std::string(9000, '\n'), std::string(9000, '\r')};
  std::string pairs;
  for (int i = 0; i < 4500; ++i) pairs += "\r\n";
  buffers.push_back(pairs);
  for (int i = 0; i < 50; ++i) buffers.push_back(RandomBytes(random, "\r\nx", random() % 300));
  for (const std::string& b : buffers) {
    for (std::size_t from = 0; from < 20 && from <= b.size(); ++from) {
      for (std::size_t to : {b.size(), b.size() - (b.size() - from) / 3, from}) {
        std::uint64_t feeds = 0;
        std::uint64_t pairs_in = 0;
        for (std::size_t i = from; i < to; ++i) {
          feeds += b[i] == '\n';
          pairs_in += i > from && b[i] == '\n' && b[i - 1] == '\r';
        }
        EXPECT_EQ(CountLineFeeds(b.data() + from, b.data() + to), feeds);
        EXPECT_EQ(CountCrLf(b.data() + from, b.data() + to), pairs_in);
      }
    }
  }
}

// Ignoring ASCII case folds only letters: "@" and "`", "[" and "{" differ by
// the same bit as "A" and "a" and must still be told apart.
TEST(ByteSearch, PatternsAreFoundWhereTheyFirstOccur) {
  std::mt19937 random(11);
  const std::string alphabet = "aAbB@`[{\xC1\xE1\x80";
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomBytes(random, alphabet, random() % 80);
    const std::string needle = RandomBytes(random, alphabet, 1 + random() % 4);
    const bool ignore_case = random() % 2 == 0;
    const auto same = [&](char t, char n) {
      const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      };
      return ignore_case ? lower(t) == lower(n) : t == n;
    };
    std::size_t expected = std::string::npos;
    std::int64_t count = 0;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
      bool match = true;
      for (std::size_t j = 0; j < needle.size() && match; ++j) match = same(text[i + j], needle[j]);
      if (!match) continue;
      if (expected == std::string::npos) expected = i;
      ++count;
    }
    const BytePattern pattern(needle, ignore_case);
    const char* found = pattern.Find(text.data(), text.data() + text.size());
    ASSERT_EQ(found == nullptr ? std::string::npos : static_cast<std::size_t>(found - text.data()),
              expected)
        << text << " / " << needle << (ignore_case ? " ignoring case" : "");
    if (!ignore_case) {
      EXPECT_EQ(pattern.Count(text, 1000), count);
      EXPECT_EQ(pattern.Count(text, 0), std::min<std::int64_t>(count, 1));
    }
  }
}

TEST(ByteSearch, TheUtf8FilterFindsEveryCaseFormOfTheKeyword) {
  struct Case {
    const char* name;
    std::u16string keyword;
    bool ignore_case;
    std::string text;
    std::size_t candidate;  // npos: none
    bool counts_on_bytes;
  } cases[] = {
      {"ExactBytes", u"中文", false, "a\xE4\xB8\xAD\xE6\x96\x87", 1, true},
      {"ExactMissesOtherCase", u"ab", false, "AB", std::string::npos, true},
      {"KelvinSignForK", u"k", true, "x\xE2\x84\xAA", 1, false},
      {"LongSForS", u"S", true, "xx\xC5\xBF", 2, false},
      {"AsciiCaseIgnored", u"Error", true, "an eRROR", 3, true},
      // k has the Kelvin sign among its case forms: its bytes cannot count it.
      {"AsciiWithAKelvinSign", u"ok", true, "OK", 0, false},
      {"ChineseFoundAsBytes", u"Kelvin中", true, "kelvin \xE4\xB8\xAD", 7, false},
      // Without a character that has another case form, case plays no part.
      {"NoCaseFormsCountsOnBytes", u"7，", true, "x7\xEF\xBC\x8C", 1, true},
      {"FullWidthOtherCase", u"\uFF41", true, "\xEF\xBC\xA1", 0, false},
      // A byte's escape or half of a pair gives no pattern of its own.
      {"EscapeBesideACharacter", u"a\xDC80", false, "ba\x80", 1, false},
      {"OnlyAnEscape", u"\xDC80", false, "xy", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8KeywordFilter filter(c.keyword, c.ignore_case);
    filter.NewRegion();
    const char* found = filter.Find(c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(
        found == nullptr ? std::string::npos : static_cast<std::size_t>(found - c.text.data()),
        c.candidate);
    EXPECT_EQ(filter.counts_on_bytes(), c.counts_on_bytes);
  }
}

}  // namespace
}  // namespace kelvaro
