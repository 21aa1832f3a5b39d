#include "core/line_digest.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

// Texts that a careless digest would take for one: they differ in a unit's
// byte order, in a last unit that fills a block or spills past it, in a
// trailing NUL unit, or in a lone surrogate.
TEST(LineDigestTest, TellsNearlyEqualTextsApart) {
  const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
      {u"", std::u16string(1, u'\0')},
      {u"a", std::u16string(u"a") + u'\0'},
      {u"\u0100", u"\u0001"},
      {u"abc", u"abd"},
      {u"abcd", u"abce"},
      {u"abcde", u"abcdf"},
      {u"abcdefgh", u"abcdefgi"},
      {u"abcdefgh", u"abcdefghi"},
      {u"\xD800", u"\xDC00"},
      {u"\u4E2D\u6587", u"\u6587\u4E2D"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(std::to_string(a.size()) + " and " + std::to_string(b.size()) + " units");
    EXPECT_NE(DigestLine(a), DigestLine(b));
    EXPECT_EQ(DigestLine(a), DigestLine(std::u16string(a)));
  }
}

// Every length up to a few blocks, each text a prefix of the next: no two
// collide, in either half of the digest.
TEST(LineDigestTest, PrefixesOfEveryLengthDiffer) {
  std::u16string text;
  std::set<std::uint64_t> lows;
  std::set<std::uint64_t> highs;
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(lows.insert(DigestLine(text).low).second) << i;
    EXPECT_TRUE(highs.insert(DigestLine(text).high).second) << i;
    text += static_cast<char16_t>(u'a' + i % 3);
  }
}

}  // namespace
}  // namespace kelvaro
