#include "core/utf8_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;

// What converting must give: the bytes decoded whole, the text encoded as
// UTF-8.
std::string ThroughText(Charset from, std::string_view bytes) {
  return EncodeToBytes(Charset::Utf8, DecodeBytes(from, bytes));
}

// `bytes` converted in pieces cut at `cuts` (ascending offsets).
std::string InPieces(Charset from, std::string_view bytes, const std::vector<std::size_t>& cuts) {
  Utf8Converter converter(from);
  std::string out;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    converter.Convert(bytes.substr(at, cut - at), false, &out);
    at = cut;
  }
  converter.Convert(bytes.substr(at), true, &out);
  return out;
}

struct Case {
  const char* name;
  Charset from;
  std::string bytes;
  std::string utf8;
};

TEST(Utf8Converter, GivesWhatDecodingAndEncodingGive) {
  const auto le = [](std::u16string_view t) { return testing::Utf16(t, false); };
  const auto be = [](std::u16string_view t) { return testing::Utf16(t, true); };
  const Case cases[] = {
      {"gbk_pair", Charset::Gb2312, "a\xD6\xD0z", "a\xE4\xB8\xADz"},
      {"gbk_euro_alone", Charset::Gb2312, "\x80", "\xE2\x82\xAC"},
      {"gbk_lone_lead_at_the_end", Charset::Gb2312, "\xD6", "\xEF\xBF\xBD"},
      {"gbk_lead_before_newline", Charset::Gb2312, "\x81\n", "\xEF\xBF\xBD\n"},
      {"le_pair", Charset::Unicode, le(u"\U0001F600"), "\xF0\x9F\x98\x80"},
      {"le_lone_high_is_two_replacements", Charset::Unicode,
       le(u"\xD800"
          u"a"),
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "a"},
      {"le_lone_low", Charset::Unicode, le(u"\xDC00"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"le_odd_last_byte", Charset::Unicode, le(u"a") + "\x62", "a\xEF\xBF\xBD"},
      {"be_ascii_and_han", Charset::UnicodeBigEndian, be(u"ab\u4E2D"), "ab\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThroughText(c.from, c.bytes), c.utf8) << "the fixture itself";
    EXPECT_EQ(InPieces(c.from, c.bytes, {}), c.utf8);
  }
}

// Every cut of every random input, as one piece and as single bytes, gives
// the text's UTF-8; long ASCII runs take the vector path.
TEST(Utf8Converter, AnySplitOfTheInputGivesTheSameBytes) {
  std::mt19937 random(11);
  const std::vector<std::string> gbk = {"a",    "\n",   "\xD6\xD0", "\x81",
                                        "\x80", "\xFF", "\x81\x30", std::string(20, 'x')};
  const std::vector<std::u16string> units = {
      u"a",      u"\n",         u"\u4E2D", u"\xD800",
      u"\xDC00", u"\U0001F600", u"\u00E9", std::u16string(20, u'y')};
  for (int round = 0; round < 300; ++round) {
    const Charset from = round % 3 == 0   ? Charset::Gb2312
                         : round % 3 == 1 ? Charset::Unicode
                                          : Charset::UnicodeBigEndian;
    std::string bytes;
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      if (from == Charset::Gb2312) {
        bytes += gbk[random() % gbk.size()];
      } else {
        bytes += testing::Utf16(units[random() % units.size()], from == Charset::UnicodeBigEndian);
      }
    }
    if (from != Charset::Gb2312 && random() % 4 == 0) bytes += "\x0A";
    SCOPED_TRACE(round);
    const std::string expected = ThroughText(from, bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      ASSERT_EQ(InPieces(from, bytes, {cut}), expected) << "cut at " << cut;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < bytes.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(InPieces(from, bytes, every_byte), expected);
  }
}

TEST(Utf8Converter, EveryCodePage936PairConvertsAsItDecodes) {
  std::string bytes;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFF; ++trail) {
      bytes += static_cast<char>(lead);
      bytes += static_cast<char>(trail);
      bytes += ' ';
    }
  }
  EXPECT_EQ(InPieces(Charset::Gb2312, bytes, {}), ThroughText(Charset::Gb2312, bytes));
}

}  // namespace
}  // namespace kelvaro
