#include "operations/sort_keys.h"

#include <unicode/ucol.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvaro {
namespace {

using namespace std::string_literals;

std::string Key(SortKeyMaker* maker, std::u16string_view line) {
  std::string key;
  EXPECT_TRUE(maker->AppendKey(line, &key));
  return key;
}

std::u16string Repeat(char16_t unit, std::size_t n) { return std::u16string(n, unit); }

class SortKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SortKeyMaker::Create(&maker_).ok()); }
  std::unique_ptr<SortKeyMaker> maker_;
};

// Each pair in the order the lines table puts it, first before second.
TEST_F(SortKeysTest, KeysOrderLinesAsTheLinesTableDoes) {
  const std::u16string piece = Repeat(u'x', kPieceLength);
  const std::u16string pieces = Repeat(u'a', kLongLine);
  struct Case {
    const char* name;
    std::u16string first;
    std::u16string second;
  };
  const Case cases[] = {
      {"letters alphabetically", u"a", u"b"},
      {"case second", u"a", u"A"},
      {"case after the letter", u"A", u"b"},
      {"pinyin, not code points", u"阿", u"白"},
      {"pinyin again", u"白", u"中"},
      {"Chinese before Latin", u"中", u"a"},
      {"an empty line first", u"", u"a"},
      {"an unassigned piece first", piece, piece + u"a"},
      {"an earlier piece decides", piece + u"z", u"X" + piece.substr(1) + u"a"},
      {"no Text before an empty Text", pieces, pieces + u"a"},
      {"an empty Text before a longer one", pieces + u"a", pieces + u"ab"},
      {"what the collator ignores, by the bytes", u"a", u"a\x01"},
      {"ignored, then by the bytes", u"a\x01", u"a\x02"},
      {"a zero byte before any other", u"a\0"s, u"a\x01"},
      {"an undecodable byte as the collator saw it", u"中", std::u16string{0xDD81}},
  };
  for (const Case& c : cases) {
    EXPECT_LT(Key(maker_.get(), c.first), Key(maker_.get(), c.second)) << c.name;
  }
  EXPECT_EQ(Key(maker_.get(), u"白"), Key(maker_.get(), u"白"));
}

// The key holds the stored form of every column, which is the line's own
// bytes for most UTF-8 lines, and from which the line's text comes back.
TEST_F(SortKeysTest, TheKeyGivesBackEachColumnsStoredForm) {
  const std::u16string cases[] = {
      u"",
      u"abc 中文",
      u"a\0b\0"s,
      std::u16string{u'a', 0xDC80, u'b'},
      std::u16string{0xDD81, u'x', 0xDEFF, 0xD800},  // escapes, and a lone lead last
      u"\u00E9\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
      Repeat(u'z', kPieceLength - 1) + u"\U0001F600",  // a pair cut by a piece boundary
      Repeat(u'a', kLongLine),
      Repeat(u'b', kLongLine + 1),
      Repeat(u'c', kLongLine + 2) + u"\0"s,
      Repeat(u'中', 3000),
  };
  for (const std::u16string& line : cases) {
    SCOPED_TRACE(line.size());
    std::string expected;
    const std::size_t n = line.size();
    const std::size_t pieces =
        n > kLongLine ? kPieceColumns : (n == 0 ? 1 : (n - 1) / kPieceLength + 1);
    for (std::size_t k = 0; k < pieces; ++k) {
      AppendStoredText(std::u16string_view(line).substr(k * kPieceLength, kPieceLength), &expected);
    }
    if (n > kLongLine)
      AppendStoredText(std::u16string_view(line).substr(kPieceColumns * kPieceLength), &expected);
    std::string stored;
    AppendStoredLineOfKey(Key(maker_.get(), line), &stored);
    EXPECT_EQ(stored, expected);
    // And from the stored form the line comes back unit for unit.
    std::u16string text;
    AppendTextOfStored(stored, &text);
    EXPECT_EQ(text, line);
  }
}

// A long Text gets its collation key in parts; they make the key a whole
// one would.
TEST_F(SortKeysTest, ALongTextsKeyIsTheCollatorsWholeKey) {
  std::u16string text;
  for (int i = 0; i < 70000; ++i) text += u"aB中ｚ1\x01"[i % 6];
  const std::u16string line = Repeat(u'a', kPieceColumns * kPieceLength) + text;

  std::string expected;
  for (int k = 0; k < kPieceColumns; ++k) {
    expected += Key(maker_.get(), Repeat(u'a', kPieceLength));
  }
  UErrorCode error = U_ZERO_ERROR;
  UCollator* collator = ucol_open("zh", &error);
  ASSERT_TRUE(U_SUCCESS(error));
  std::vector<uint8_t> whole(text.size() * 8);
  const int32_t size = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text.data()),
                                       static_cast<int32_t>(text.size()), whole.data(),
                                       static_cast<int32_t>(whole.size()));
  ucol_close(collator);
  expected.append(reinterpret_cast<const char*>(whole.data()), static_cast<std::size_t>(size));
  AppendStoredText(text, &expected);
  expected += "\0\0"s;
  EXPECT_TRUE(Key(maker_.get(), line) == expected);
}

}  // namespace
}  // namespace kelvaro
